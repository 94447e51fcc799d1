/*
 * Tests ParameterRecord, which points at a float value and a flag held elsewhere (here a Bound).
 * It maps that value to and from a 0..1 normalized range through a curve chosen by number:
 * Stepped, Exponential, Cubic or Linear. The record also splits a declaration text into an id and
 * names, writes host texts of eight characters, and keeps bar-separated item lists with labels and
 * aliases. It stores its value as a 32-bit chunk word, which is a name hash for item lists and the
 * float's bits otherwise. hashName folds ASCII case, so names match whatever their case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "os/os.h"
#include "params/parameter_record.h"

namespace {

// Storage the record writes into; construction sets flag to 1.
struct Bound {
    float value = 0.0f;
    uint8_t flag = 0;
};

// decl defaults to "X|X", so a test that does not care about names still gets an id and a name.
ParameterRecord makeRecord(Bound& b, int32_t curve, float centre, float half, const char* decl = "X|X") {
    return ParameterRecord(10, 10, decl, "", &b.value, curve, centre, half, &b.flag);
}

TEST(HashName, FoldsCaseOnlyForAsciiLetters) {
    EXPECT_EQ(hashName("abc"), 0xCA6598D0u);
    EXPECT_EQ(hashName("ABC"), 0xCA6598D0u);
    EXPECT_EQ(hashName(""), 0u);
    // Null and empty both hash to 0, which the zero-word tests below rely on.
    EXPECT_EQ(hashName(static_cast<const char*>(nullptr)), 0u);
    EXPECT_NE(hashName("\xC4"), hashName("\xE4"));  // bytes above 0x7F are not folded
}

TEST(ParameterRecord, DeclarationTextSplitsIntoIdNameAndAltName) {
    struct Case {
        const char* declaration;
        const char* id;
        const char* name;
        const char* altName;
    } cases[] = {
        {"MasterV|Master Volume", "MasterV", "Master Volume", "Master Volume"},
        {"Plain", "Plain", "Plain", "Plain"},
        {"EG0AT|Envelope Generator 0 Attack Time|Envelope Generator 1 Attack Time", "EG0AT",
         "Envelope Generator 0 Attack Time", "Envelope Generator 1 Attack Time"},
        {"A|B|C|D", "A", "B", "C|D"},
        {"ElevenChars|Long", "ElevenCh", "Long", "Long"},
    };
    for (const Case& c : cases) {
        Bound b;
        // The id is cut to eight characters ("ElevenChars" becomes "ElevenCh"), a missing name
        // falls back to the id and a missing alt name to the name, and anything after the third
        // bar stays in the alt name ("C|D").
        ParameterRecord r = makeRecord(b, Linear, 0.5f, 0.5f, c.declaration);
        EXPECT_EQ(r.getId(), c.id) << c.declaration;
        EXPECT_EQ(r.getName(), c.name) << c.declaration;
        EXPECT_EQ(r.getAltName(), c.altName) << c.declaration;
        EXPECT_EQ(r.idCrc, hashName(c.id)) << c.declaration;
    }
}

TEST(ParameterRecord, ConstructionClampsTheStartValueIntoTheDefault) {
    Bound b;
    b.value = 7.0f;
    // Stepped with centre 1.5 and half 1.5 spans 0..3, so the start value 7 is clamped to 3, which
    // also becomes the default.
    ParameterRecord r = makeRecord(b, Stepped, 1.5f, 1.5f);
    EXPECT_EQ(b.value, 3.0f);
    EXPECT_EQ(r.getDefaultPlain(), 3.0f);
    EXPECT_EQ(b.flag, 1);
}

TEST(ParameterRecord, CurvesMapBothWays) {
    struct Case {
        int32_t curve;
        float centre, half;
        float plainIn;       // setPlain argument
        float storedPlain;   // what it stores
        float normalized;    // getNormalized afterwards
    } cases[] = {
        {Stepped, 1.5f, 1.5f, 2.5f, 3.0f, 1.0f},
        {Stepped, 1.5f, 1.5f, 1.49f, 1.0f, 1.0f / 3.0f},
        {Stepped, 1.5f, 1.5f, -7.0f, 0.0f, 0.0f},
        {Stepped, 1.5f, 1.5f, 99.0f, 3.0f, 1.0f},
        {Stepped, 0.0f, 5.0f, -1.5f, -1.0f, 0.4f},
        {Exponential, 0.5f, 6.0f, 0.0f, 0.0078125f, 0.0f},
        {Exponential, 0.5f, 6.0f, 100.0f, 32.0f, 1.0f},
        {Cubic, 0.0f, 100.0f, 12.5f, 12.5f, 0.75f},
        {Cubic, 0.0f, 100.0f, -12.5f, -12.5f, 0.25f},
        {Linear, 0.0f, 1.0f, 0.5f, 0.5f, 0.75f},
    };
    // Worked: Stepped 1.5/1.5 spans 0..3, so 1.49 gives 1 and 1/3 normalized; Exponential 0.5/6
    // spans 0.5·2^-6 = 0.0078125 to 0.5·2^6 = 32; Cubic 0/100 maps 0.75 to (2·0.75 − 1)³·100 =
    // 12.5; Linear 0/1 maps 0.5 to 0.75.
    for (const Case& c : cases) {
        Bound b;
        ParameterRecord r = makeRecord(b, c.curve, c.centre, c.half);
        r.setPlain(c.plainIn);
        EXPECT_NEAR(b.value, c.storedPlain, 1e-4f) << "curve " << c.curve << " in " << c.plainIn;
        EXPECT_NEAR(r.getNormalized(), c.normalized, 1e-5f) << "curve " << c.curve << " in " << c.plainIn;
    }
}

TEST(ParameterRecord, SetNormalizedClampsAndRoundsHalfAwayFromZero) {
    Bound b;
    ParameterRecord stepped = makeRecord(b, Stepped, 0.0f, 5.0f);
    stepped.setNormalized(0.35f);
    // -5 + 0.35 × 10 = -1.5, which rounds away from zero to -2.
    EXPECT_EQ(b.value, -2.0f);

    Bound e;
    ParameterRecord exponential = makeRecord(e, Exponential, 0.5f, 6.0f);
    exponential.setNormalized(1.0f);
    EXPECT_FLOAT_EQ(e.value, 32.0f);
    exponential.setNormalized(0.5f);
    EXPECT_FLOAT_EQ(e.value, 0.5f);
    exponential.setNormalized(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(e.value, 32.0f);  // a NaN goes to the top
    // A NaN or a value below the exponential range maps to the bottom, 0.
    EXPECT_EQ(exponential.toNormalized(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(exponential.toNormalized(0.0f), 0.0f);

    Bound c;
    ParameterRecord cubic = makeRecord(c, Cubic, 0.0f, 100.0f);
    cubic.setNormalized(0.75f);
    EXPECT_FLOAT_EQ(c.value, 12.5f);
    cubic.setNormalized(-3.0f);
    // -3 is clamped to 0, the bottom of the range, which is -100.
    EXPECT_FLOAT_EQ(c.value, -100.0f);
}

TEST(ParameterRecord, ZeroHalfRangeLinearGivesTheClampedCentre) {
    Bound b;
    ParameterRecord r = makeRecord(b, Linear, 0.25f, 0.0f);
    // With a zero half range the result is the centre clamped to 0..1, whatever the input: 0.25
    // stays and 3 becomes 1.
    EXPECT_FLOAT_EQ(r.toNormalized(99.0f), 0.25f);
    EXPECT_FLOAT_EQ(r.toNormalized(-99.0f), 0.25f);
    Bound big;
    ParameterRecord over = makeRecord(big, Linear, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(over.toNormalized(0.0f), 1.0f);
}

TEST(ParameterRecord, UnknownCurveMapsEverythingToZero) {
    Bound b;
    b.value = 5.0f;
    // Curve 9 is none of the known curves, so construction sets the value to 0 and every mapping,
    // text and word is empty or zero.
    ParameterRecord r = makeRecord(b, 9, 1.0f, 1.0f);
    EXPECT_EQ(b.value, 0.0f);
    EXPECT_EQ(r.toNormalized(0.7f), 0.0f);
    char text[9];
    r.getDisplayText(text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(r.getChunkWord(), 0u);
}

TEST(ParameterRecord, HostTextsAreCutToEightCharactersAndNulTerminated) {
    Bound b;
    ParameterRecord r(10, 10, "LongIdentifier|Name", "semitones", &b.value, Linear, 0.0f, 20000.0f, &b.flag);
    char buffer[16];
    // The 'Z' fill shows which bytes get written: at most eight characters and a NUL at position
    // 8.
    std::memset(buffer, 'Z', sizeof buffer);
    r.getIdText(buffer);
    EXPECT_STREQ(buffer, "LongIden");
    EXPECT_EQ(buffer[9], 'Z');  // nothing beyond position 8 is written
    r.getUnitText(buffer);
    EXPECT_STREQ(buffer, "semitone");

    b.value = 12345.678f;
    r.getDisplayText(buffer);
    // The text is cut at eight characters, so the last digit shown is not rounded up.
    EXPECT_STREQ(buffer, "12345.67");
    r.setPlain(-19999.5f);
    r.getDisplayText(buffer);
    EXPECT_STREQ(buffer, "-19999.5");
    EXPECT_EQ(buffer[9], 'Z');

    Bound s;
    ParameterRecord stepped = makeRecord(s, Stepped, 1.5f, 1.5f);
    stepped.setPlain(2.0f);
    stepped.getDisplayText(buffer);
    // A stepped value shows as a whole number.
    EXPECT_STREQ(buffer, "2");
}

TEST(ParameterRecord, ItemTextsSplitOnBars) {
    Bound b;
    ParameterRecord r = makeRecord(b, Stepped, 1.0f, 1.0f);
    // "A||B" gives three items with an empty one in the middle, and takeItemsChanged reports a
    // change once and then clears it.
    r.setItems("A||B");
    ASSERT_EQ(r.getItemCount(), 3u);
    EXPECT_STREQ(r.getItemName(1), "");
    EXPECT_TRUE(r.takeItemsChanged());
    EXPECT_FALSE(r.takeItemsChanged());

    r.setItems("A|B|");
    // A trailing bar adds no item; a label replaces an item's text, a missing label falls back to
    // the name, and an index past the end gives null.
    ASSERT_EQ(r.getItemCount(), 2u);
    r.setItemLabels("X");
    EXPECT_STREQ(r.getItemText(0), "X");
    EXPECT_STREQ(r.getItemText(1), "B");
    EXPECT_EQ(r.getItemText(2), nullptr);
    r.setItemLabels("|Y");
    EXPECT_STREQ(r.getItemText(0), "A");  // an empty label falls back to the name
    EXPECT_STREQ(r.getItemText(1), "Y");

    // An empty text clears the list and still counts as a change.
    r.setItems("");
    EXPECT_FALSE(r.hasItems());
    EXPECT_TRUE(r.takeItemsChanged());
}

TEST(ParameterRecord, ChunkWordsResolveThroughNamesAliasesLettersAndFileNames) {
    Bound b;
    b.value = 1.0f;  // the default
    ParameterRecord r = makeRecord(b, Stepped, 1.0f, 1.0f);
    r.setItems("Low Pass|Band Pass|High Pass");
    r.setItemAliases("LP|BP|HP");

    struct Case {
        uint32_t word;
        float value;
        bool resolved;
    } cases[] = {
        {hashName("High Pass"), 2.0f, true},
        {hashName("lp"), 0.0f, true},
        {hashName("BP"), 1.0f, true},
        {hashName("l"), 0.0f, false},  // first-letter rule: taken, but counted as unresolved
        {hashName("nothing"), 1.0f, false},  // default value
    };
    for (const Case& c : cases) {
        // Each case starts from 2 so that a write shows; item names and aliases match
        // case-insensitively, a lone first letter selects its item but returns false, and an
        // unknown word sets the default 1 and returns false.
        b.value = 2.0f;
        EXPECT_EQ(r.applyChunkWord(c.word, true), c.resolved) << c.word;
        EXPECT_EQ(b.value, c.value) << c.word;
    }

    Bound f;
    ParameterRecord files = makeRecord(f, Stepped, 1.0f, 1.0f);
    files.setItems("<empty>|KO\\Saw|KO\\Sub\\Pad");
    // A word matching only the part after the last backslash selects the file item, while
    // getChunkWord hashes the full item name.
    EXPECT_TRUE(files.applyChunkWord(hashName("Pad"), true));
    EXPECT_EQ(f.value, 2.0f);
    f.value = 1.0f;
    EXPECT_EQ(files.getChunkWord(), hashName("KO\\Saw"));
}

// Items are named in UTF-8 on every system; a program stored by a version that listed files through
// the ANSI interface of Windows holds the hash of the ANSI-code-page name ("W\xE4rme" in Windows-1252),
// which osAnsiName gives on Windows (tested there under wine) and which selects the item too.
TEST(ParameterRecord, AnAnsiStoredNameSelectsItsItem) {
    Bound b;
    ParameterRecord r = makeRecord(b, Stepped, 1.0f, 1.0f);
    r.setItems("KO\\Saw|W\xC3\xA4rme|Pulse");
    // Each item's ansiCrc is hashName of osAnsiName of its UTF-8 name.
    EXPECT_EQ(r.items[1].ansiCrc, hashName(osAnsiName("W\xC3\xA4rme")));
    r.items[1].ansiCrc = hashName("W\xE4rme");
    EXPECT_TRUE(r.applyChunkWord(hashName("W\xE4rme"), true));
    EXPECT_EQ(b.value, 1.0f);
    b.value = 0.0f;
    EXPECT_EQ(r.getChunkWord(), hashName("KO\\Saw"));
    b.value = 1.0f;
    EXPECT_EQ(r.getChunkWord(), hashName("W\xC3\xA4rme"));  // written as UTF-8
    // An item without an ANSI form (0) never matches the word 0 through it.
    b.value = 2.0f;
    // An ansiCrc of 0 means the item has no ANSI form, so the ANSI word finds no match.
    r.items[1].ansiCrc = 0;
    r.applyChunkWord(hashName("W\xE4rme"), true);
    EXPECT_NE(b.value, 1.0f);
}

TEST(ParameterRecord, ZeroWordSelectsAnEmptyNameOrTheFirstItemWithoutAlias) {
    Bound b;
    // Stepped 5/5 spans 0..10, and 9 lies past both items, so the word is 0; word 0 then skips
    // "A", which has an alias, and selects "B" at index 1.
    ParameterRecord r = makeRecord(b, Stepped, 5.0f, 5.0f);
    r.setItems("A|B");
    r.setItemAliases("a");
    b.value = 9.0f;  // outside the list
    EXPECT_EQ(r.getChunkWord(), 0u);
    EXPECT_TRUE(r.applyChunkWord(0, true));
    EXPECT_EQ(b.value, 1.0f);

    Bound e;
    ParameterRecord withEmpty = makeRecord(e, Stepped, 1.0f, 1.0f);
    // The empty middle item hashes to 0 and is picked even though it has an alias.
    withEmpty.setItems("A||B");
    withEmpty.setItemAliases("a|x|b");
    EXPECT_TRUE(withEmpty.applyChunkWord(0, true));
    EXPECT_EQ(e.value, 1.0f);
}

TEST(ParameterRecord, ContinuousAndPermutationWordsAreFloatBits) {
    Bound b;
    ParameterRecord r = makeRecord(b, Linear, 0.0f, 10.0f);
    float v = 3.25f;
    uint32_t word;
    std::memcpy(&word, &v, sizeof word);
    EXPECT_TRUE(r.applyChunkWord(word, true));
    EXPECT_EQ(b.value, 3.25f);
    EXPECT_EQ(r.getChunkWord(), word);

    Bound p;
    // Stepped 2519.5/2519.5 spans 0..5039, one index for each of the 7! = 5040 orders of the seven
    // items; a permutation stores float bits, not an item hash.
    ParameterRecord order = makeRecord(p, Stepped, 2519.5f, 2519.5f);
    order.setItems("ChF|Phs|Dst|Del|Rev|Lim|Eq");
    order.isPermutation = 1;
    float index = 720.0f;
    std::memcpy(&word, &index, sizeof word);
    EXPECT_TRUE(order.applyChunkWord(word, true));
    EXPECT_EQ(p.value, 720.0f);
    EXPECT_EQ(order.getChunkWord(), word);
}

TEST(ParameterRecord, KeepOnPresetLoadIgnoresUnforcedWrites) {
    Bound b;
    b.value = 0.5f;
    ParameterRecord r = makeRecord(b, Linear, 0.5f, 0.5f);
    // With keepOnPresetLoad an unforced chunk word returns true but leaves the value alone, an
    // unforced reset is ignored, and only a forced reset restores 0.5.
    r.keepOnPresetLoad = 1;
    r.setPlain(0.8f);
    EXPECT_TRUE(r.applyChunkWord(0, false));
    EXPECT_FLOAT_EQ(b.value, 0.8f);
    r.resetToDefault(false);
    EXPECT_FLOAT_EQ(b.value, 0.8f);
    r.resetToDefault(true);
    EXPECT_FLOAT_EQ(b.value, 0.5f);
}

TEST(ParameterRecord, ValueTextShowsLabelsNumbersAndOrders) {
    Bound b;
    ParameterRecord list = makeRecord(b, Stepped, 5.0f, 5.0f);
    list.setItems("POLY|LEGATO|MONO|ARP");
    list.setPlain(2.0f);
    EXPECT_EQ(list.valueText(), "MONO");
    list.setPlain(7.0f);
    // A value past the four items shows as its number.
    EXPECT_EQ(list.valueText(), "7");

    Bound p;
    ParameterRecord order = makeRecord(p, Stepped, 2519.5f, 2519.5f);
    order.setItems("ChF|Phs|Dst|Del|Rev|Lim|Eq");
    order.isPermutation = 1;
    EXPECT_EQ(order.valueText(), "ChFPhsDstDelRevLimEq");
    order.setPlain(5039.0f);
    // Index 0 lists the items in order and the last index, 5039, lists them reversed.
    EXPECT_EQ(order.valueText(), "EqLimRevDelDstPhsChF");

    Bound l;
    ParameterRecord linear = makeRecord(l, Linear, 0.0f, 10.0f);
    linear.setPlain(1.5f);
    // A linear value shows with three decimals.
    EXPECT_EQ(linear.valueText(), "1.500");
}

}  // namespace
