/*
 * Tests how chunk identifiers resolve to registry records, how dictionary blocks of NUL-separated
 * names are parsed and written, and how missing dependencies are reported. A ChunkIdentifierIndex
 * is built from a TestRegistry and answers lookups by hash or by name with record indices plus one
 * word converter per index, and it can tell when the registry has changed since it was built. The
 * writer's block is fed back through parseDictionaryBlock to check its contents. The dependency
 * report goes through a temporary OS message hook, which is restored before the captured text is
 * checked.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "state/chunk_resolution.h"
#include "state_fixture.h"

using statetest::TestRegistry;

namespace {

TEST(ChunkIdentifierIndex, ResolvesByHashAndByNameInBackwardOrder) {
    TestRegistry r;
    // A second record with the id of the first: both take the value, the later one first.
    float twin = 0.0f;
    // add appends, so the twin sits at the last index and shares its id with record 0.
    r.registry.add(10, 10, "Vol|Twin Volume", "", &twin, Linear, 0.5f, 0.5f, nullptr);
    const ChunkIdentifierIndex index(r.registry);
    // The hash lookup must list this index before 0: the later record comes first.
    const int32_t last = r.size() - 1;

    struct Case {
        const char* what;
        ChunkTarget target;
        std::vector<int32_t> indices;
        bool converted;
    };
    // Each case resolves up front; indices are in the expected order, and converted says whether
    // every converter is doubleFloatWord, as only the shared alias expects.
    const Case cases[] = {
        {"hash of a doubled id", index.resolveIdentifierByCrc(hashName("Vol")), {last, 0}, false},
        {"unknown hash", index.resolveIdentifierByCrc(0xDEADBEEF), {}, false},
        {"long name", index.resolveIdentifierByName("Cutoff"), {r.registry.indexOf("Cut")}, false},
        {"id", index.resolveIdentifierByName("Amt"), {r.registry.indexOf("Amt")}, false},
        {"names are case-sensitive", index.resolveIdentifierByName("cutoff"), {}, false},
        {"alias shared by three records",
         index.resolveIdentifierByName("Filter Gain"),
         {r.registry.indexOf("F2Gain"), r.registry.indexOf("F1Gain"), r.registry.indexOf("F0Gain")},
         true},
        {"alias shadows a record id", index.resolveIdentifierByName("Vol"), {r.registry.indexOf("Pan")}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.target.indices, c.indices) << c.what;
        // Asserted rather than expected, because the converter loop below relies on one converter
        // per index.
        ASSERT_EQ(c.target.converters.size(), c.target.indices.size()) << c.what;
        for (ChunkWordConverter converter : c.target.converters)
            EXPECT_EQ(converter == statetest::doubleFloatWord, c.converted) << c.what;
    }
    EXPECT_TRUE(index.isBuiltFor(r.registry));
    // Adding a record after the build makes isBuiltFor false, so the index has to be rebuilt
    // whenever the registry grows.
    r.registry.add(10, 10, "Late", "", &twin, Linear, 0.5f, 0.5f, nullptr);
    EXPECT_FALSE(index.isBuiltFor(r.registry));
}

TEST(DictionaryBlock, SplitsThePayloadAtEachNul) {
    const uint8_t payload[] = {'a', 0, 'b', 'c', 0, 'd'};
    std::vector<std::string> dictionary{"old"};
    // Pieces are appended after the existing "old": 'a' then NUL gives "a", 'b','c' then NUL gives
    // "bc", and the trailing 'd' has no NUL, so it is dropped.
    parseDictionaryBlock(dictionary, payload, sizeof payload);
    EXPECT_EQ(dictionary, (std::vector<std::string>{"old", "a", "bc"}));
    // A zero length adds nothing.
    parseDictionaryBlock(dictionary, payload, 0);
    EXPECT_EQ(dictionary.size(), 3u);
}

TEST(MissingDependencies, ListsNamesByAscendingHashWithTheTrailer) {
    const std::vector<std::string> dictionary = {"Pad.sfz", "Bells.sfz", "Unrelated", "PAD.SFZ"};
    const uint32_t pad = hashName("Pad.sfz");
    const uint32_t bells = hashName("Bells.sfz");
    // The order depends on the hash values, so the expected text is built from whichever hash is
    // smaller.
    const std::string first = pad < bells ? "Pad.sfz\nPAD.SFZ\n" : "Bells.sfz\n";
    const std::string second = pad < bells ? "Bells.sfz\n" : "Pad.sfz\nPAD.SFZ\n";
    // The hash folds case, so both spellings of the pad belong to its word.
    EXPECT_EQ(buildMissingDependencyMessage({pad, bells, 0x1234u}, dictionary),
              first + second + "\nabove external dependencies for\nthis patch could not be found");
    // A word that matches no dictionary name gives an empty message, without the trailer.
    EXPECT_EQ(buildMissingDependencyMessage({0x1234u}, dictionary), "");
    // An empty dictionary gives an empty message as well.
    EXPECT_EQ(buildMissingDependencyMessage({pad}, {}), "");

    std::vector<std::string> shown;
    // The previous hook is kept so it can be put back, and every shown message is recorded as
    // caption|text.
    const OsMessageHook previous = osSetMessageHook(
        [&shown](const std::string& caption, const std::string& text) { shown.push_back(caption + "|" + text); });
    // Nothing to report returns false and shows nothing, so only the bells message is captured.
    EXPECT_FALSE(reportMissingDependencies({0x1234u}, dictionary));
    EXPECT_TRUE(reportMissingDependencies({bells}, dictionary));
    osSetMessageHook(previous);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Kutrem Tavro|Bells.sfz\n\nabove external dependencies for\nthis patch could not be found"}));
}

TEST(DictionaryBlock, WriterListsEachSelectedItemOnceAndGrowsWithLongNames) {
    TestRegistry r;
    float longList = 0.0f;
    // A 20000-character item forces the block to grow past any small buffer.
    const std::string longName = std::string(20000, 'p') + ".sfz";
    r.registry.add(10, 10, "Long", "", &longList, Stepped, 0.0f, 0.0f, nullptr).setItems(longName);
    std::vector<uint8_t> block;
    writeDictionaryBlock(block, r.registry);
    // The header is "CRC-Dictionary" with its NUL (15 bytes), then a 4-byte big-endian length, so
    // the payload starts at byte 19.
    ASSERT_GE(block.size(), 19u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "CRC-Dictionary");
    // The length word counts only the payload after the header.
    EXPECT_EQ(readWordBE(&block[15]), block.size() - 19);
    std::vector<std::string> names;
    parseDictionaryBlock(names, block.data() + 19, block.size() - 19);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Band Pass", "KO\\Saw", " ", longName}));
}

}  // namespace
