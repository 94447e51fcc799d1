#include "util/utf8_cut.h"

namespace {

constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationBits = 0x80;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr unsigned char kFirstTwoByteLead = 0xC2;  // 0xC0 and 0xC1 would only spell ASCII the long way
constexpr unsigned char kFirstThreeByteLead = 0xE0;
constexpr unsigned char kFirstFourByteLead = 0xF0;
constexpr unsigned char kLastFourByteLead = 0xF4;

bool isContinuation(unsigned char byte) { return (byte & kContinuationMask) == kContinuationBits; }

// The length of the character a byte starts: 2 to 4 for a lead byte, 1 for anything else.
size_t characterLength(unsigned char lead) {
    if (lead < kFirstTwoByteLead || lead > kLastFourByteLead) return 1;
    if (lead >= kFirstFourByteLead) return 4;
    return lead >= kFirstThreeByteLead ? 3 : 2;
}

// Where the unfinished character that ends text[0, length) starts, when every byte before it is UTF-8;
// length when the text ends with a whole character or holds a byte that is not UTF-8.
size_t unfinishedCharacterStart(const unsigned char* bytes, size_t length) {
    size_t at = 0;
    while (at < length) {
        const size_t size = characterLength(bytes[at]);
        if (size == 1) {
            if (bytes[at] >= kFirstNonAscii) return length;  // no UTF-8 character starts so: a code page
            ++at;
            continue;
        }
        size_t have = 1;
        while (have < size && at + have < length && isContinuation(bytes[at + have])) ++have;
        if (have < size) return at + have == length ? at : length;
        at += size;
    }
    return length;
}

}  // namespace

size_t utf8CutLength(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The character that holds the byte at limit starts at most three bytes before it.
    for (size_t back = 1; back < kUtf8LongestCharacter && back <= limit; ++back) {
        const size_t start = limit - back;
        if (isContinuation(bytes[start])) continue;
        const size_t size = characterLength(bytes[start]);
        if (size <= back || start + size > length) return limit;  // ends before the cut, or is not UTF-8
        for (size_t i = start + 1; i < start + size; ++i)
            if (!isContinuation(bytes[i])) return limit;
        return start;
    }
    return limit;
}

size_t utf8FieldTextLength(const char* field, size_t fieldSize, size_t limit) {
    const size_t stored = strnlen(field, fieldSize);
    const size_t kept = utf8CutLength(field, stored, limit);
    // A text shorter than its field allows was not cut there: a last byte that starts a character is
    // a letter of a code page.
    if (stored + 1 < fieldSize) return kept;
    return unfinishedCharacterStart(reinterpret_cast<const unsigned char*>(field), kept);
}
