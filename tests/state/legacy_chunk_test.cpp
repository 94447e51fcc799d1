/*
 * Checks the conversion of chunks stamped "########" into the names form. The 48-byte header is
 * copied unchanged, plain names such as "Volume" are kept, the mod-matrix names are replaced by
 * the matrix row field names, and each program becomes a 24-byte name, its plain floats and one
 * matrix block. Names of the form "Mod Matrix DEST += SOURCE" are parsed into source and
 * destination entries, then placed into rows grouped by source, two destinations per row.
 * legacyChunk builds the inputs, convertedNames walks the converted name list, and the last tests
 * load through ProgramChunk::read and cut inputs short byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "state/legacy_chunk.h"
#include "state/program_chunk.h"
#include "state_fixture.h"

using statetest::ChunkBuilder;
using statetest::TestRegistry;

namespace {

// A legacy chunk: names, the empty name, then programs of a 24-byte name and one float per name.
std::vector<uint8_t> legacyChunk(const std::vector<std::string>& names, const std::vector<std::vector<float>>& programs) {
    // The stamp that marks a chunk for conversion.
    ChunkBuilder b("########");
    for (const std::string& name : names) b.text(name);
    // The empty name ends the name list.
    b.text("");
    int k = 0;
    for (const std::vector<float>& values : programs) {
        // Each program name fills a 24-byte field.
        b.name("Legacy " + std::to_string(k++), 24);
        for (float v : values) b.floatWord(v);
    }
    return b.bytes;
}

// The names of a converted chunk, from byte 48 to the empty name, and the offset after it.
std::vector<std::string> convertedNames(const std::vector<uint8_t>& out, size_t& after) {
    std::vector<std::string> names;
    // Names start right after the copied 48-byte header.
    size_t p = 48;
    while (out.at(p) != 0) {
        names.emplace_back(reinterpret_cast<const char*>(&out[p]));
        p += names.back().size() + 1;
    }
    // after points past the NUL of the empty name, where the programs begin.
    after = p + 1;
    return names;
}

// Field f of row r is the big-endian word at r * kMatrixRowBytes + 4 * f.
uint32_t rowWord(const uint8_t* block, int row, int field) { return readWordBE(block + row * kMatrixRowBytes + 4 * field); }
float rowFloat(const uint8_t* block, int row, int field) { return readFloatBE(block + row * kMatrixRowBytes + 4 * field); }

TEST(LegacyChunk, OtherVersionsAreNotConverted) {
    ChunkBuilder b("20071202");
    b.text("Volume").text("");
    EXPECT_TRUE(convertLegacyChunk(b.bytes.data(), b.bytes.size()).empty());
    // Twenty bytes are too short to hold the header, so the result is empty.
    EXPECT_TRUE(convertLegacyChunk(b.bytes.data(), 20).empty());
}

TEST(LegacyChunk, RebuildsVolumeAndOneConnectionIntoTheNamesForm) {
    const std::vector<uint8_t> in = legacyChunk({"Volume", "Mod Matrix O0-AMP += EG1"}, {{0.8f, 0.25f}});
    const std::vector<uint8_t> out = convertLegacyChunk(in.data(), in.size());
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 48, out.begin()));

    size_t p = 0;
    const std::vector<std::string> names = convertedNames(out, p);
    // "Volume" plus 252 matrix names: 36 rows of 7 fields, MM0SRC through MM35SCAL, with names[7]
    // the last field of row 0.
    ASSERT_EQ(names.size(), 1u + 252u);
    EXPECT_EQ(names[0], "Volume");
    EXPECT_EQ(names[1], "MM0SRC");
    EXPECT_EQ(names[7], "MM0SCAL");
    EXPECT_EQ(names[252], "MM35SCAL");

    // One program: its 24-byte name, one float for "Volume" and the block; the connection's value
    // appears only in the block.
    ASSERT_EQ(out.size(), p + 24 + 4 + kMatrixBlockBytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[p])), "Legacy 0");
    EXPECT_FLOAT_EQ(readFloatBE(&out[p + 24]), 0.8f);
    const uint8_t* block = &out[p + 28];
    EXPECT_EQ(rowWord(block, 0, MatrixSrc), hashName("EG1"));
    // The connection's 0.25 is stored as 25.
    EXPECT_FLOAT_EQ(rowFloat(block, 0, MatrixAmt1), 25.0f);
    EXPECT_EQ(rowWord(block, 0, MatrixDst1), hashName("O0-AMP"));
    // Only the first three words of row 0 are set; every other word of the block stays zero.
    for (size_t i = 0; i < kMatrixBlockBytes; i += 4)
        if (i != 0 && i != 4 && i != 8) {
            EXPECT_EQ(readWordBE(block + i), 0u) << i;
        }
}

TEST(LegacyChunk, ConnectionsFillRowsOfTheirSourceTwoAtATime) {
    // LFO0 feeds three destinations and EG0 one, so rows are grouped by source and overflow into a
    // new row.
    const std::vector<uint8_t> in = legacyChunk({"Mod Matrix O0-PITCH += LFO0", "Mod Matrix O1-AMP += EG0",
                                                 "Mod Matrix O1-PITCH += LFO0", "Mod Matrix O2-PITCH += LFO0",
                                                 "Mod Matrix O3-AMP += EG1"},
                                                {{1.0f, 0.5f, 2.0f, 3.0f, 1e-8f}});
    const std::vector<uint8_t> out = convertLegacyChunk(in.data(), in.size());
    size_t p = 0;
    convertedNames(out, p);
    const uint8_t* block = &out[p + 24];
    struct Row {
        const char* src;
        const char* dst1;
        float amt1;
        const char* dst2;
        float amt2;
    };
    // The LFO0 row takes O0-PITCH and O1-PITCH, then O2-PITCH needs a third row; EG0's 0.5 to
    // O1-AMP is stored as 50, while pitch amounts are kept as given.
    const Row rows[] = {{"LFO0", "O0-PITCH", 1.0f, "O1-PITCH", 2.0f}, {"EG0", "O1-AMP", 50.0f, nullptr, 0.0f},
                        {"LFO0", "O2-PITCH", 3.0f, nullptr, 0.0f}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rowWord(block, r, MatrixSrc), hashName(rows[r].src)) << r;
        EXPECT_EQ(rowWord(block, r, MatrixDst1), hashName(rows[r].dst1)) << r;
        EXPECT_FLOAT_EQ(rowFloat(block, r, MatrixAmt1), rows[r].amt1) << r;
        EXPECT_EQ(rowWord(block, r, MatrixDst2), rows[r].dst2 ? hashName(rows[r].dst2) : 0u) << r;
        EXPECT_FLOAT_EQ(rowFloat(block, r, MatrixAmt2), rows[r].amt2) << r;
    }
    // The 1e-8 amount to O3-AMP is left out, so row 3 stays empty.
    EXPECT_EQ(rowWord(block, 3, MatrixSrc), 0u);  // the 1e-8 connection is left out
}

TEST(LegacyChunk, NameParsingScalesAndFallsBackToEntryZero) {
    struct Case {
        const char* name;
        bool isPlain;
        int32_t source;
        int32_t destination;
        float scale;
    };
    // Unknown sources or destinations fall back to entry 0, a name without "+=" keeps both at 0,
    // and detune names are plain values scaled by 100.
    const Case cases[] = {
        {"Mod Matrix O1-PITCH += LFO0", false, 4, 10, 1.0f},
        {"Osc 1 Detune", true, 0, 0, 100.0f},
        {"Osc 1 Super Spread", true, 0, 0, 100.0f},
        {"Mod Matrix O0-HARM += SEQ0 Detune", false, 0, 2, 1.0f},
        {"Mod Matrix O2-SPREAD", false, 0, 0, 1.0f},
        {"Mod Matrix Nowhere += CC100", false, 14, 0, 100.0f},
        {"Volume", true, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        const LegacyEntry e = parseLegacyModMatrixName(7, c.name);
        EXPECT_EQ(e.position, 7u);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.isPlain, c.isPlain) << c.name;
        EXPECT_EQ(e.source, c.source) << c.name;
        EXPECT_EQ(e.destination, c.destination) << c.name;
        EXPECT_FLOAT_EQ(e.scale, c.scale) << c.name;
    }
    // A name of over 1000 characters still yields its source EG1 (1).
    const std::string huge = "Mod Matrix " + std::string(1000, 'x') + " += EG1";
    EXPECT_EQ(parseLegacyModMatrixName(0, huge).source, 1);
}

TEST(LegacyChunk, DetuneValuesAreScaledAndEveryProgramConverted) {
    const std::vector<uint8_t> in = legacyChunk({"Osc Detune", "Mod Matrix O0-AMP += EG0"}, {{0.5f, 0.1f}, {0.25f, 0.0f}});
    const std::vector<uint8_t> out = convertLegacyChunk(in.data(), in.size());
    size_t p = 0;
    convertedNames(out, p);
    const size_t program = 24 + 4 + kMatrixBlockBytes;
    ASSERT_EQ(out.size(), p + 2 * program);
    // The detune 0.5 becomes 50, and the EG0 amount 0.1 becomes 10.
    EXPECT_FLOAT_EQ(readFloatBE(&out[p + 24]), 50.0f);
    EXPECT_FLOAT_EQ(rowFloat(&out[p + 28], 0, MatrixAmt1), 10.0f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[p + program])), "Legacy 1");
    EXPECT_FLOAT_EQ(readFloatBE(&out[p + program + 24]), 25.0f);
    // The second program's connection is 0, so its row stays empty.
    EXPECT_EQ(rowWord(&out[p + program + 28], 0, MatrixSrc), 0u);

    // Names without programs: stamp and names only. A program cut short is left out.
    const std::vector<uint8_t> bare = legacyChunk({"Volume"}, {});
    const std::vector<uint8_t> bareOut = convertLegacyChunk(bare.data(), bare.size());
    convertedNames(bareOut, p);
    EXPECT_EQ(bareOut.size(), p);
    // Cutting one byte leaves the last program incomplete, so exactly one program's bytes are
    // missing from the output.
    const std::vector<uint8_t> cut = convertLegacyChunk(in.data(), in.size() - 1);
    EXPECT_EQ(cut.size(), out.size() - program);
}

TEST(LegacyChunk, ExcessConnectionsAreDropped) {
    std::vector<uint8_t> block(kMatrixBlockBytes, 0);
    // Forty sources for 36 rows: sources 1 to 36 take one row each and 37 to 40 are dropped.
    for (uint32_t s = 1; s <= 40; ++s) placeLegacyModMatrixEntry(block.data(), s, 1.0f, 7u);
    EXPECT_EQ(rowWord(block.data(), 35, MatrixSrc), 36u);
    // The second pass gives each of those rows its second destination.
    for (uint32_t s = 1; s <= 36; ++s) placeLegacyModMatrixEntry(block.data(), s, 2.0f, 8u);
    // Source 1's only row already holds two destinations, so destination 9 is placed nowhere.
    placeLegacyModMatrixEntry(block.data(), 1u, 3.0f, 9u);  // every row of source 1 is full
    EXPECT_EQ(rowWord(block.data(), 0, MatrixDst2), 8u);
    for (int r = 0; r < kMatrixRowCount; ++r) EXPECT_NE(rowWord(block.data(), r, MatrixDst1), 9u);
}

TEST(LegacyChunk, LoadsThroughTheReaderIntoTheMatrixRow) {
    const std::vector<uint8_t> in = legacyChunk({"Volume", "Mod Matrix O1-PITCH += LFO0"}, {{0.75f, 0.5f}});
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    ASSERT_EQ(chunk.read(in.data(), static_cast<int32_t>(in.size()), false), 1);
    // The plain value is stored unscaled here.
    EXPECT_FLOAT_EQ(r.at("Vol"), 0.75f);  // "Volume" is the long name of "Vol"
    // Matrix sources and destinations arrive as item numbers.
    EXPECT_FLOAT_EQ(r.at("MM0SRC"), 3.0f);   // LFO0
    // The pitch amount 0.5 is kept as given.
    EXPECT_FLOAT_EQ(r.at("MM0AMT1"), 0.5f);
    EXPECT_FLOAT_EQ(r.at("MM0DST1"), 4.0f);  // O1-PITCH
    EXPECT_EQ(chunk.programName(), "Legacy 0");
}

TEST(LegacyChunk, TruncatedInputsNeverReadPastTheEnd) {
    const std::vector<uint8_t> in = legacyChunk({"Volume", "Mod Matrix O0-AMP += EG1"}, {{0.8f, 0.25f}});
    for (size_t len = 0; len <= in.size(); ++len) {
        // An exact-size copy, so an address sanitizer catches any read past the end.
        std::vector<uint8_t> cut(in.begin(), in.begin() + static_cast<long>(len));  // exact size for ASan
        const std::vector<uint8_t> out = convertLegacyChunk(cut.data(), cut.size());
        // 81 bytes cover the whole name list: the 48-byte header, "Volume" with its NUL (7), the
        // connection name with its NUL (25) and the empty name (1). Anything shorter converts to
        // nothing.
        EXPECT_EQ(out.empty(), len < 48 + 7 + 25 + 1) << len;
    }
}

}  // namespace
