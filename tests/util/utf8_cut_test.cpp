/*
 * Checks how many leading bytes of a text fit a byte limit without splitting a UTF-8 character:
 * utf8CutLength comes in a sized and a NUL-terminated form, and utf8FieldTextLength works on a
 * fixed-size, NUL-padded field. Bytes that don't read as UTF-8 count as a code page and are cut at
 * the limit byte by byte.
 */
#include "util/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
    const char* what;
    std::string text;
    size_t limit;
    size_t kept;
};

}  // namespace

// Example: in "a" plus a 3-byte character plus "z", a limit of 3 ends two bytes into the
// character, so the cut falls back to 1. In "\xA3\xB0\xB1x" the first byte is a continuation with
// no lead, so the text counts as a code page and limit 2 keeps 2.
TEST(Utf8Cut, KeepsWholeCharactersAndCutsOtherBytesAtTheLimit) {
    const CutCase cases[] = {
        {"fits", "ab\xC3\xA9", 4, 4},
        {"ASCII", "abcdef", 3, 3},
        {"before a 2-byte character", "a\xC3\xA9z", 1, 1},
        {"inside a 2-byte character", "a\xC3\xA9z", 2, 1},
        {"after a 2-byte character", "a\xC3\xA9z", 3, 3},
        {"1 byte into a 3-byte character", "a\xE2\x82\xACz", 2, 1},
        {"2 bytes into a 3-byte character", "a\xE2\x82\xACz", 3, 1},
        {"1 byte into a 4-byte character", "\xF0\x9D\x84\x9Ez", 1, 0},
        {"3 bytes into a 4-byte character", "\xF0\x9D\x84\x9Ez", 3, 0},
        // Text in a code page, not UTF-8: a lead byte without its continuation, continuation bytes
        // without a lead, and a character the text ends inside.
        {"code page letter", "Caf\xE9 au lait", 4, 4},
        {"code page symbols", "\xA3\xB0\xB1x", 2, 2},
        {"unfinished character", "ab\xE2\x82", 3, 3},
        {"limit 0", "\xC3\xA9", 0, 0},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(utf8CutLength(c.text.data(), c.text.size(), c.limit), c.kept) << c.what;
        // The NUL-terminated form must give the same lengths, bounded by the terminator instead of
        // a size.
        EXPECT_EQ(utf8CutLength(c.text.c_str(), c.limit), c.kept) << c.what << " (NUL-terminated)";
    }
}

struct FieldCase {
    const char* what;
    std::string field;  // the field's bytes, NUL-padded to its size
    size_t kept;
};

// The limit leaves one byte of the field for a NUL. "abcde" plus two bytes of a 3-byte character
// fills 7 bytes and drops the unfinished end, keeping 5. The same ending after a leading code-page
// byte keeps all 7. Text ending at 6 bytes, short of the limit, keeps its unfinished end.
TEST(Utf8Cut, TextThatFillsItsFieldLosesAnUnfinishedLastCharacterUnlessItIsInACodePage) {
    constexpr size_t kField = 8;
    constexpr size_t kLimit = kField - 1;
    const FieldCase cases[] = {
        {"filled, cut inside a 3-byte character", std::string("abcde\xE2\x82", 7), 5},
        {"filled without NUL, the limit leaves a character unfinished", std::string("abcd\xF0\x9D\x84", 7) + "z", 4},
        {"filled without NUL, unfinished at the limit", std::string("abcdef\xC3\xA9", 8), 6},
        {"filled, a whole character last", std::string("abcd\xE2\x82\xAC", 7), 7},
        {"filled, code page before the unfinished end", std::string("\xE9" "bcde\xE2\x82", 7), 7},
        {"filled, a continuation byte alone before it", std::string("\xA9" "bcde\xC3", 6) + "z", 7},
        {"filled, a character broken inside", std::string("ab\xE2z" "de\xC3", 7), 7},
        {"short of its field, a letter of a code page last", std::string("abcd\xE9", 5), 5},
        {"short of its field, cut inside a character", std::string("abcd\xE2\x82", 6), 6},
    };
    for (const FieldCase& c : cases) {
        // Shorter fields are padded with NULs to 8 bytes; the 8-byte cases have no NUL at all.
        std::string field = c.field;
        field.resize(kField, '\0');
        EXPECT_EQ(utf8FieldTextLength(field.data(), kField, kLimit), c.kept) << c.what;
    }
}
