/*
 * Tests ProgramChunk's binary layout, its write and read paths and the standalone writer against
 * the fixture registry. Chunks come either from a ProgramChunk over a second TestRegistry or byte
 * by byte from ChunkBuilder, and are then read into a fresh instance through the helpers below.
 * Offsets are derived from the record count n: a 48-byte stamp, n identifier words, a zero word, a
 * 64-byte name field, n value words, then tagged extension blocks such as the dictionary.
 * Rejection tests take a PatchState before the read and compare it with one taken after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "state/chunk_bytes.h"
#include "state/program_chunk.h"
#include "state_fixture.h"

using statetest::ChunkBuilder;
using statetest::TestRegistry;

namespace {

// Returns the bytes that write reports through its out pointer, copied into a vector the test owns
// and can index freely.
std::vector<uint8_t> writeChunk(ProgramChunk& chunk) {
    void* data = nullptr;
    const int32_t size = chunk.write(&data);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Passes the vector's size as int32_t. Tests expect 1 for an applied chunk and -1 for a rejected
// one. isPreset selects preset loading, which keeps the records flagged keepOnPresetLoad.
int32_t readChunk(ProgramChunk& chunk, const std::vector<uint8_t>& bytes, bool isPreset = false) {
    return chunk.read(bytes.data(), static_cast<int32_t>(bytes.size()), isPreset);
}

// Reinterprets a value word's bits as a float with memcpy, which avoids the undefined behaviour of
// a pointer cast.
float floatFromWord(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// A valid chunk with every record set away from its default, written by a second instance.
std::vector<uint8_t> nonDefaultChunk(const std::string& name = "Stored Patch") {
    TestRegistry other;
    ProgramChunk chunk(other.registry);
    // Indices follow the fixture's add order: 0 Vol, 1 MasterV, 2 TAB, 3 FType, 4 Cut, 6 Sample,
    // 12 MM0SRC. Stepped records take item indices, so TAB 2.0 selects C.
    other.registry[0].setPlain(0.25f);
    other.registry[1].setPlain(1.5f);
    other.registry[2].setPlain(2.0f);
    other.registry[3].setPlain(2.0f);
    other.registry[4].setPlain(250.0f);
    other.registry[6].setPlain(2.0f);
    other.registry[12].setPlain(3.0f);
    chunk.setProgramName64(name.c_str());
    // This write also raises the second instance's save counter, so GLC is stored as 1.0 rather
    // than its starting 0.
    return writeChunk(chunk);
}

// Everything a rejected chunk must leave as it was.
struct PatchState {
    std::vector<float> values;
    std::string name;
    std::vector<uint8_t> templateBytes;

    // Captures the plain value of every record, the program name and the chunk's own buffer up to
    // its base size.
    PatchState(const TestRegistry& r, const ProgramChunk& c)
        : values(r.snapshot()), name(c.programName()), templateBytes(c.data(), c.data() + c.getChunkBaseSize()) {}
    // Equal only when all three parts match, so a read that alters just the name or just the
    // buffer bytes still fails the check.
    bool operator==(const PatchState& o) const {
        return values == o.values && name == o.name && templateBytes == o.templateBytes;
    }
};

TEST(ProgramChunk, FreshChunkHasStampIdentifiersNameValuesAndDictionary) {
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    const std::vector<uint8_t> bytes = writeChunk(chunk);
    // With the fixture's 16 records, n is 16. The base size is 8*16+116 = 244, the name starts at
    // 4*16+52 = 116 and the value words start at 180.
    const size_t n = static_cast<size_t>(r.size());

    ASSERT_EQ(chunk.getChunkBaseSize(), static_cast<int32_t>(8 * n + 116));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 48), "KelvanOstrum####Tavro###20080818Program#########");
    // Identifier words are the records' idCrc values, big-endian and in registry order, and one
    // zero word ends the list.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(readWordBE(&bytes[48 + 4 * i]), r.registry.records[i].idCrc) << i;
    EXPECT_EQ(readWordBE(&bytes[48 + 4 * n]), 0u);
    EXPECT_EQ(chunk.getProgramNameOffset(), static_cast<int32_t>(4 * n + 52));
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[4 * n + 52]), "- init -");
    const size_t valuesAt = 4 * n + 116;
    // Value words are compared with each record's getChunkWord(), so the test does not fix how
    // each kind of record encodes its value.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(readWordBE(&bytes[valuesAt + 4 * i]), r.registry.records[i].getChunkWord()) << i;

    // Dictionary: each distinct selected item name once, in registry order.
    const size_t base = 8 * n + 116;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[base])), "CRC-Dictionary");
    // The tag takes 14 bytes plus its NUL, so the big-endian payload length sits at base+15 and
    // the payload starts at base+19. The chunk must end exactly where the payload does.
    const uint32_t length = readWordBE(&bytes[base + 15]);
    ASSERT_EQ(bytes.size(), base + 19 + length);
    const std::string payload(bytes.begin() + static_cast<long>(base + 19), bytes.end());
    const char expected[] = "A\0Band Pass\0KO\\Saw\0 \0";  // " " is selected twice, written once
    // With the fixture's stored values, TAB 0 selects A, FType 1 selects Band Pass and Sample 0
    // selects KO\Saw, while MM0SRC 0 and MM0DST1 0 both select " ".
    EXPECT_EQ(payload, std::string(expected, sizeof expected - 1));
}

TEST(ProgramChunk, EveryWriteRaisesTheSaveCounterByOne) {
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    const std::vector<uint8_t> first = writeChunk(chunk);
    const std::vector<uint8_t> second = writeChunk(chunk);
    // The hidden save counter is the last record, so its value word is the four bytes just before
    // the dictionary.
    const size_t last = static_cast<size_t>(chunk.getChunkBaseSize()) - 4;
    EXPECT_FLOAT_EQ(floatFromWord(readWordBE(&second[last])) - floatFromWord(readWordBE(&first[last])), 1.0f);
}

TEST(ProgramChunk, RoundTripReproducesValuesAndNameForRandomSettings) {
    // A fixed seed keeps the 20 random patches the same on every run.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial) {
        TestRegistry source;
        ProgramChunk sourceChunk(source.registry);
        // setNormalized leaves the mapping from [0,1) to each record's kind, so stepped lists get
        // random items too.
        for (ParameterRecord& record : source.registry.records) record.setNormalized(unit(rng));
        const std::string name = "Patch " + std::to_string(trial);
        sourceChunk.setProgramName64(name.c_str());
        const std::vector<uint8_t> bytes = writeChunk(sourceChunk);

        TestRegistry target;
        ProgramChunk targetChunk(target.registry);
        ASSERT_EQ(readChunk(targetChunk, bytes), 1);
        EXPECT_EQ(target.snapshot(), source.snapshot()) << trial;
        EXPECT_EQ(targetChunk.programName(), name);
        // Every identifier written by the same registry layout resolves, so nothing is reported
        // unresolved.
        EXPECT_TRUE(targetChunk.lastUnresolvedWords().empty());
    }
}

TEST(ProgramChunk, PresetKeepsRecordsFlaggedKeepWhileHostChunkSetsThem) {
    const std::vector<uint8_t> bytes = nonDefaultChunk();
    for (bool isPreset : {true, false}) {
        TestRegistry r;
        ProgramChunk chunk(r.registry);
        r.registry[1].setPlain(0.75f);  // MasterV
        r.registry[2].setPlain(1.0f);   // TAB
        // Vol is not kept, so it comes from the chunk in both modes. MasterV, TAB and GLC are
        // flagged keepOnPresetLoad and keep their current values only when isPreset is true.
        ASSERT_EQ(readChunk(chunk, bytes, isPreset), 1);
        EXPECT_FLOAT_EQ(r.at("Vol"), 0.25f);
        EXPECT_FLOAT_EQ(r.at("MasterV"), isPreset ? 0.75f : 1.5f);
        EXPECT_FLOAT_EQ(r.at("TAB"), isPreset ? 1.0f : 2.0f);
        // On a preset load GLC keeps its starting 0. A host load takes the 1.0 that the second
        // instance stored when its write raised its counter.
        EXPECT_FLOAT_EQ(r.at("GLC"), isPreset ? 0.0f : 1.0f);
    }
}

TEST(ProgramChunk, ResetsParametersTheChunkDoesNotName) {
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    r.at("Pan") = 0.5f;
    ChunkBuilder b;
    // A hand-built current chunk naming only Vol: one identifier, the zero word, a short name
    // padded to 64 bytes and one value word.
    b.word(hashName("Vol")).word(0).name("Short", 64).floatWord(0.125f);
    ASSERT_EQ(readChunk(chunk, b.bytes), 1);
    EXPECT_FLOAT_EQ(r.at("Vol"), 0.125f);
    // Pan is absent from the chunk, so the read sets it back to 0 instead of keeping the 0.5
    // written before.
    EXPECT_FLOAT_EQ(r.at("Pan"), 0.0f);
    EXPECT_EQ(chunk.programName(), "Short");
}

TEST(ProgramChunk, DamagedChunksAreRejectedWithoutChangingAnything) {
    const std::vector<uint8_t> valid = nonDefaultChunk();
    TestRegistry probe;
    const size_t n = static_cast<size_t>(probe.size());
    const size_t base = 8 * n + 116;

    std::vector<std::vector<uint8_t>> bad;
    // Every prefix from empty up to the bare 48-byte stamp lacks a complete identifier list.
    for (size_t len = 0; len <= 48; ++len) bad.emplace_back(valid.begin(), valid.begin() + static_cast<long>(len));
    std::vector<uint8_t> wrongAuthor = valid;
    // A single changed stamp byte must be refused even though the rest of the chunk is intact.
    wrongAuthor[0] = 'k';
    bad.push_back(wrongAuthor);
    std::vector<uint8_t> wrongProduct = valid;
    wrongProduct[20] = 'X';
    bad.push_back(wrongProduct);
    // Cut inside the identifier list, the zero word, the name and the value words.
    for (size_t cut : {size_t{50}, 48 + 4 * n, 48 + 4 * n + 3, 4 * n + 52 + 10, base - 1})
        bad.emplace_back(valid.begin(), valid.begin() + static_cast<long>(cut));
    // Identifier list without its zero word.
    ChunkBuilder noZero;
    // Forty nonzero words fill the chunk without the zero word that ends the identifier list.
    for (size_t i = 0; i < 40; ++i) noZero.word(0x12345678u + static_cast<uint32_t>(i));
    bad.push_back(noZero.bytes);
    // Names form whose name list runs to the end, and one without its closing empty name.
    ChunkBuilder openName("20071202");
    // The "20071202" form lists names as NUL-ended text. Here the second "Vol" runs to the end
    // without its NUL.
    openName.text("Vol").bytes.insert(openName.bytes.end(), {'V', 'o', 'l'});
    bad.push_back(openName.bytes);
    ChunkBuilder unclosed("20071202");
    // Both names end, but the empty name that closes the list is missing.
    unclosed.text("Vol").text("Pan");
    bad.push_back(unclosed.bytes);
    // A legacy chunk whose names never end.
    ChunkBuilder legacy("########");
    legacy.bytes.insert(legacy.bytes.end(), {'V', 'o', 'l'});
    bad.push_back(legacy.bytes);

    for (bool isPreset : {false, true}) {
        for (size_t i = 0; i < bad.size(); ++i) {
            TestRegistry r;
            ProgramChunk chunk(r.registry);
            // Loading a valid chunk first sets non-default values and the name "Current", so any
            // partial apply of a bad chunk would show in the state.
            ASSERT_EQ(readChunk(chunk, nonDefaultChunk("Current")), 1);
            const PatchState before(r, chunk);
            // Each case must be rejected with -1 in both host and preset modes and leave values,
            // name and buffer untouched.
            EXPECT_EQ(readChunk(chunk, bad[i], isPreset), -1) << "case " << i;
            EXPECT_TRUE(PatchState(r, chunk) == before) << "case " << i;
        }
    }
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    // A null buffer and a negative size are both rejected.
    EXPECT_EQ(chunk.read(nullptr, 100, false), -1);
    EXPECT_EQ(chunk.read(valid.data(), -5, false), -1);
}

TEST(ProgramChunk, BadExtensionBlocksEndTheBlockListButTheChunkApplies) {
    const std::vector<uint8_t> valid = nonDefaultChunk();
    TestRegistry probe;
    const size_t base = 8 * static_cast<size_t>(probe.size()) + 116;
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
    };
    // The tails hold a length of 0x7FFFFFFF past the end, a length with its sign bit set, a length
    // word cut after two bytes, a tag with no NUL, and 0xFFFFFFFF.
    const std::vector<Case> cases = {
        {"length past end", {'X', 0, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}},
        {"negative length", {'X', 0, 0xFF, 0xFF, 0xFF, 0xF0, 1, 2}},
        {"length word cut", {'X', 0, 0}},
        {"tag without NUL", {'X', 'Y'}},
        {"huge length", {'X', 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
    };
    for (const Case& c : cases) {
        // Each case keeps the valid chunk up to its base size and puts a malformed block where the
        // dictionary was.
        std::vector<uint8_t> bytes(valid.begin(), valid.begin() + static_cast<long>(base));
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        TestRegistry r;
        ProgramChunk chunk(r.registry);
        // A bad block only ends block parsing. The core before it is complete, so the read returns
        // 1 and Cut takes the stored 250.
        EXPECT_EQ(readChunk(chunk, bytes), 1) << c.what;
        EXPECT_FLOAT_EQ(r.at("Cut"), 250.0f) << c.what;
    }
}

TEST(ProgramChunk, RandomByteFlipsAreRejectedWholeOrApplied) {
    const std::vector<uint8_t> valid = nonDefaultChunk();
    std::mt19937 rng(99);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> bytes = valid;
        const int flips = 1 + static_cast<int>(rng() % 8);
        // One to eight single-bit flips at random positions, and in about a quarter of trials a
        // cut to a random shorter length.
        for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        TestRegistry r;
        ProgramChunk chunk(r.registry);
        const PatchState before(r, chunk);
        const int32_t result = readChunk(chunk, bytes, (rng() & 1u) != 0);
        // A flipped chunk may still parse, so the only requirement is all or nothing: -1 with
        // nothing changed, or else exactly 1.
        if (result == -1) {
            EXPECT_TRUE(PatchState(r, chunk) == before) << trial;
        } else {
            EXPECT_EQ(result, 1);
        }
    }
}

TEST(ProgramChunk, OlderVersionsReadWithTheirFormsAndWriteBackCurrent) {
    // "20080723": hash words and a 24-byte name.
    {
        ChunkBuilder b("20080723");
        // The word after the float is FType's value: the hash of "HP", which resolves through the
        // item alias HP to High Pass, index 2.
        b.word(hashName("Vol")).word(hashName("FType")).word(0).name("Twenty-four", 24).floatWord(0.75f).word(hashName("HP"));
        TestRegistry r;
        ProgramChunk chunk(r.registry);
        ASSERT_EQ(readChunk(chunk, b.bytes), 1);
        EXPECT_FLOAT_EQ(r.at("Vol"), 0.75f);
        EXPECT_FLOAT_EQ(r.at("FType"), 2.0f);
        EXPECT_EQ(chunk.programName(), "Twenty-four");
    }
    // "20071202": names (id, long name, older alias) and a 24-byte name; written back as "20080818".
    {
        ChunkBuilder b("20071202");
        // Names form: four names, the empty name that ends the list, then the 24-byte name field
        // and one float per listed name in the same order.
        b.text("Vol").text("Cutoff").text("Filter Gain").text("Removed Thing").text("").name("Old Name", 24);
        // Values in name order: Vol 0.25, Cutoff 500, Filter Gain 10, Removed Thing 3.
        b.floatWord(0.25f).floatWord(500.0f).floatWord(10.0f).floatWord(3.0f);
        TestRegistry r;
        ProgramChunk chunk(r.registry);
        ASSERT_EQ(readChunk(chunk, b.bytes), 1);
        // "Vol" is an alias of "Pan", which shadows the record id "Vol".
        EXPECT_FLOAT_EQ(r.at("Pan"), 0.25f);
        // The Vol record is not named by the chunk and ends at 0.5.
        EXPECT_FLOAT_EQ(r.at("Vol"), 0.5f);
        EXPECT_FLOAT_EQ(r.at("Cut"), 500.0f);
        // The shared old name feeds all three gains through doubleFloatWord, so 10 becomes 20 in
        // each.
        for (const char* gain : {"F0Gain", "F1Gain", "F2Gain"}) EXPECT_FLOAT_EQ(r.at(gain), 20.0f) << gain;
        EXPECT_TRUE(chunk.lastUnresolvedWords().empty());  // a removed parameter is skipped silently
        EXPECT_EQ(chunk.programName(), "Old Name");

        const std::vector<uint8_t> again = writeChunk(chunk);
        // Bytes 24 to 32 carry the current version. The identifiers switch to the hash form,
        // starting with Vol as the first record.
        EXPECT_EQ(std::string(again.begin() + 24, again.begin() + 32), "20080818");
        EXPECT_EQ(readWordBE(&again[48]), hashName("Vol"));
        TestRegistry fresh;
        ProgramChunk freshChunk(fresh.registry);
        ASSERT_EQ(readChunk(freshChunk, again), 1);
        EXPECT_EQ(fresh.snapshot(), r.snapshot());
        EXPECT_EQ(freshChunk.programName(), "Old Name");
    }
    // An unlisted version reads like the current one.
    {
        ChunkBuilder b("29991231");
        b.word(hashName("Vol")).word(0).name("Future", 64).floatWord(0.125f);
        TestRegistry r;
        ProgramChunk chunk(r.registry);
        ASSERT_EQ(readChunk(chunk, b.bytes), 1);
        EXPECT_FLOAT_EQ(r.at("Vol"), 0.125f);
    }
}

TEST(ProgramChunk, ProgramNamesStayInsideTheirField) {
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    const std::string sixtyFour(64, 'N');
    ChunkBuilder full;
    full.word(hashName("Vol")).word(0).name(sixtyFour, 64).floatWord(0.125f);
    ASSERT_EQ(readChunk(chunk, full.bytes), 1);
    // getProgramName64 writes at most 63 characters and a NUL, so a full 64-byte field without a
    // NUL comes back as 63 characters.
    char text64[65];
    chunk.getProgramName64(text64);
    EXPECT_EQ(std::string(text64), std::string(63, 'N'));
    char host[24];
    // The host form holds 23 characters plus the NUL.
    chunk.getProgramName(host);
    EXPECT_EQ(std::string(host), std::string(23, 'N'));

    // A 24-byte name without NUL after the long one: the older tail does not run on.
    ChunkBuilder shortName("20080723");
    // In this version the name field is 24 bytes, so the 24 's' fill it completely and the value
    // word follows directly.
    shortName.word(hashName("Vol")).word(0).name(std::string(24, 's'), 24).floatWord(0.25f);
    ASSERT_EQ(readChunk(chunk, shortName.bytes), 1);
    EXPECT_EQ(chunk.programName(), std::string(24, 's'));

    // The 24-byte name of the oldest version, rebuilt before it is read, cut inside a UTF-8 character.
    ChunkBuilder legacy("########");
    // 21 letters plus three bytes of a character cut short fill the 24 bytes, and the partial
    // character is dropped.
    legacy.text("Vol").text("").name(std::string(21, 'l') + "\xF0\x9D\x84", 24).floatWord(0.5f);
    ASSERT_EQ(readChunk(chunk, legacy.bytes), 1);
    EXPECT_EQ(chunk.programName(), std::string(21, 'l'));

    // A longer name is truncated to the 63 characters that fit the 64-byte field with its NUL.
    chunk.setProgramName64(std::string(100, 'x').c_str());
    EXPECT_EQ(chunk.programName(), std::string(63, 'x'));
}

TEST(ProgramChunk, UnresolvedItemsAreCollectedAndOtherTagsSkipped) {
    ChunkBuilder b;
    // Three records carry hashed list values. Sample's item is not in its list, FType's matches
    // only by first letter, and MM0SRC's EG1 is item 2.
    b.word(hashName("Sample")).word(hashName("FType")).word(hashName("MM0SRC")).word(0).name("Deps", 64);
    b.word(hashName("Strings.sfz")).word(hashName("l")).word(hashName("EG1"));
    // The unknown tag is skipped by its length word, and the dictionary names only the selected
    // items.
    b.block("Other", std::string("xyz\0", 4));
    b.block("CRC-Dictionary", std::string("Strings.sfz\0EG1\0", 16));
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    ASSERT_EQ(readChunk(chunk, b.bytes), 1);
    EXPECT_FLOAT_EQ(r.at("Sample"), 0.0f);  // default
    EXPECT_FLOAT_EQ(r.at("FType"), 0.0f);   // first-letter rule takes the value but counts as unresolved
    EXPECT_FLOAT_EQ(r.at("MM0SRC"), 2.0f);
    // EG1 resolves through MM0SRC's items, so only the two words that found no exact item remain.
    const std::set<uint32_t> expected = {hashName("Strings.sfz"), hashName("l")};
    EXPECT_EQ(chunk.lastUnresolvedWords(), expected);
}

TEST(ProgramChunk, ReapplyingTheTemplateKeepsTheLoadedValues) {
    TestRegistry r;
    ProgramChunk chunk(r.registry);
    ASSERT_EQ(readChunk(chunk, nonDefaultChunk()), 1);
    const std::vector<float> loaded = r.snapshot();
    // Applying the stored template again must reproduce the values the read just set.
    chunk.reapplyValues(true);
    EXPECT_EQ(r.snapshot(), loaded);
}

}  // namespace

namespace {

TEST(ProgramChunk, StandaloneWriterMatchesTheTemplateWithoutBlocks) {
    TestRegistry r;
    r.registry[0].setPlain(0.3f);
    r.registry[3].setPlain(2.0f);
    // writeProgramChunk builds the core chunk, without extension blocks, directly from the
    // registry.
    const std::vector<uint8_t> bytes = writeProgramChunk(r.registry, "Standalone");
    ProgramChunk chunk(r.registry);
    chunk.setProgramName64("Standalone");
    std::vector<uint8_t> templ = writeChunk(chunk);
    // Cutting the template's output to its base size drops the dictionary block.
    templ.resize(static_cast<size_t>(chunk.getChunkBaseSize()));
    // The template's write raised the save counter; everything else is equal.
    ASSERT_EQ(bytes.size(), templ.size());
    // Only the last four bytes, the save counter, may differ.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end() - 4, templ.begin()));

    TestRegistry fresh;
    ProgramChunk freshChunk(fresh.registry);
    ASSERT_EQ(readChunk(freshChunk, bytes), 1);
    EXPECT_FLOAT_EQ(fresh.at("Vol"), 0.3f);
    EXPECT_FLOAT_EQ(fresh.at("FType"), 2.0f);
    EXPECT_EQ(freshChunk.programName(), "Standalone");
}

}  // namespace

namespace {

TEST(ProgramChunk, DictionaryOfLongItemNamesGrowsTheBufferAndReadsBack) {
    TestRegistry r;
    float sampleA = 0.0f;
    float sampleB = 1.0f;
    // Each item name is over 12000 bytes, so the two selected names make a dictionary far beyond
    // 16000 bytes.
    const std::string longA = std::string(12000, 'a') + "\\Pad.sfz";
    const std::string longB = std::string(12000, 'b') + "\\Bells.sfz";
    // Both new records list the same two names. LongA's 0 selects the first and LongB's 1 selects
    // the second.
    r.registry.add(10, 10, "LongA", "", &sampleA, Stepped, 0.5f, 0.5f, nullptr).setItems(longA + "|" + longB);
    r.registry.add(10, 10, "LongB", "", &sampleB, Stepped, 0.5f, 0.5f, nullptr).setItems(longA + "|" + longB);
    ProgramChunk chunk(r.registry);
    const std::vector<uint8_t> bytes = writeChunk(chunk);
    const size_t base = static_cast<size_t>(chunk.getChunkBaseSize());
    ASSERT_GT(bytes.size(), base + 16000);
    EXPECT_EQ(readWordBE(&bytes[base + 15]), bytes.size() - base - 19);
    std::vector<std::string> names;
    // parseDictionaryBlock splits the NUL-separated payload. The long names are the last two
    // entries, in the order of the records that select them.
    parseDictionaryBlock(names, &bytes[base + 19], bytes.size() - base - 19);
    EXPECT_EQ(names.back(), longB);
    EXPECT_EQ(names[names.size() - 2], longA);
    EXPECT_EQ(readChunk(chunk, bytes), 1);
    // The read resolves LongB's value back to the second item.
    EXPECT_FLOAT_EQ(sampleB, 1.0f);
}

}  // namespace
