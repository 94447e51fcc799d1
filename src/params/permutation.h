#pragma once
// Factorial-number-system coding between an order of n items (n = 1..12) and its index 0..n!-1.
// Index 0 is the natural order; indices count the orders lexicographically. Thread: any.

#include <cstdint>

constexpr uint32_t kMaxPermutationItems = 12;

// n! in 32-bit arithmetic; 1 for n < 2.
uint32_t factorial(uint32_t n);
// Writes the order for index into order[0..n-1]. A negative index counts as 0, an index at or above n!
// as n! - 1. Never writes past order[n-1].
void decodePermutation(uint8_t* order, uint32_t n, int32_t index);
// The index of order[0..n-1]; the array is not changed.
int32_t encodePermutation(const uint8_t* order, uint32_t n);
