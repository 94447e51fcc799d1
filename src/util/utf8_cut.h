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

// How many bytes to keep, for at most limit bytes, of a text another writer stored in a field of
// fieldSize bytes (the text ends at the first NUL or at the field's end): utf8CutLength of it; and when
// the text reaches the end of its field, where its writer may have cut it inside a character, without
// an unfinished last character, provided every byte before that is UTF-8. Text that is not UTF-8 (a code
// page), and text that ends before its field's end, keep their bytes.
size_t utf8FieldTextLength(const char* field, size_t fieldSize, size_t limit);
