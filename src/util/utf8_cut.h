#pragma once
// Cutting text to a byte limit without splitting a UTF-8 character: names cut to a field of fixed size
// (the program name) must stay valid UTF-8, or the file and menu names made from them would not be.
//
// Thread: any.

#include <cstddef>
#include <cstring>

// The longest UTF-8 character, in bytes.
constexpr size_t kUtf8LongestCharacter = 4;

// How many bytes of text[0, length) to keep for at most limit bytes: all of them when they fit; else
// limit, moved back to the start of the character that the limit would split. Only a whole, well-formed
// multi-byte character moves the cut: bytes that are not UTF-8 (text in a code page) are cut at limit.
size_t utf8CutLength(const char* text, size_t length, size_t limit);

// The same for a NUL-terminated text, read no further than the cut needs.
inline size_t utf8CutLength(const char* text, size_t limit) {
    return utf8CutLength(text, strnlen(text, limit + kUtf8LongestCharacter), limit);
}
