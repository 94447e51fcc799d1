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
        EXPECT_EQ(utf8CutLength(c.text.c_str(), c.limit), c.kept) << c.what << " (NUL-terminated)";
    }
}
