/*
 * Each factorial digit, weighted by (n-1-p)!, picks which of the items still left goes to position
 * p.
 */
#include "params/permutation.h"

uint32_t factorial(uint32_t n) {
    uint32_t result = 1;
    // 13! does not fit in 32 bits, so n is limited to kMaxPermutationItems.
    for (uint32_t k = n; k >= 2; --k) result *= k;
    return result;
}

void decodePermutation(uint8_t* order, uint32_t n, int32_t index) {
    if (n == 0) return;
    for (uint32_t p = 0; p < n; ++p) order[p] = static_cast<uint8_t>(p);
    if (n > kMaxPermutationItems) return;  // beyond what a 32-bit index can address: natural order
    if (index < 0) index = 0;
    const uint32_t count = factorial(n);
    uint32_t remaining = static_cast<uint32_t>(index);
    if (remaining >= count) remaining = count - 1;
    uint32_t w = factorial(n - 1);
    // For n=3 and index 3, w=2 gives d=1 and the order 1,0,2. Then remaining=1 and w=1 give d=1,
    // which moves 2 forward: the order is 1,2,0.
    for (uint32_t p = 0; p + 1 < n; ++p) {
        uint32_t d = remaining / w;
        if (d > 0) {
            uint8_t taken = order[p + d];
            for (uint32_t k = p + d; k > p; --k) order[k] = order[k - 1];
            order[p] = taken;
        }
        remaining -= w * d;
        w /= (n - 1 - p);
    }
}

int32_t encodePermutation(const uint8_t* order, uint32_t n) {
    // With 0 or 1 items there is one order, index 0.
    if (n <= 1 || n > kMaxPermutationItems) return 0;
    uint8_t work[kMaxPermutationItems];
    for (uint32_t p = 0; p < n; ++p) work[p] = order[p];
    uint32_t w = factorial(n - 1);
    uint32_t sum = 0;
    for (uint32_t p = 0; p + 1 < n; ++p) {
        uint8_t d = work[p];
        // Later items above d move down by one, so each becomes its rank among the items still
        // left.
        for (uint32_t k = p + 1; k < n; ++k)
            if (work[k] > d) --work[k];
        sum += w * d;
        w /= (n - 1 - p);
    }
    return static_cast<int32_t>(sum);
}
