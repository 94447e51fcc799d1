// The program chunk as a host sees it: the built module loaded by its entry, chunks taken with
// effGetChunk and given back with effSetChunk, parameters read and written through the effect record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/message_log.h"
#include "host/plugin_host.h"
#include "params/parameter_record.h"
#include "state/chunk_bytes.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlockSize = 256;
constexpr size_t kDictionaryHeader = 19;

using Bytes = std::vector<uint8_t>;

std::unique_ptr<PluginHost> loadModule() {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    EXPECT_TRUE(host) << error;
    if (host) host->start(kSampleRate, kBlockSize);
    return host;
}

Bytes getChunk(PluginHost& host, bool isPreset = false) {
    void* data = nullptr;
    const VstIntPtr size = host.dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    return Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

VstIntPtr setChunk(PluginHost& host, const Bytes& bytes, bool isPreset = false) {
    return host.dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(bytes.size()),
                         bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data()));
}

// Every record the host sees, by its normalized value.
std::vector<float> parameters(PluginHost& host) {
    std::vector<float> out;
    for (VstInt32 i = 0; i < host.effect()->numParams; ++i) out.push_back(host.getParameter(i));
    return out;
}

int32_t parameterIndex(PluginHost& host, const char* id) {
    for (VstInt32 i = 0; i <= host.effect()->numParams; ++i)
        if (host.getString(effGetParamName, i) == id) return i;
    return -1;
}

size_t nameOffset(size_t n) { return 48 + 4 * n + 4; }
size_t valuesOffset(size_t n) { return nameOffset(n) + 64; }

float floatAt(const Bytes& bytes, size_t at) { return readFloatBE(&bytes.at(at)); }

class ChunkThroughHost : public ::testing::Test {
protected:
    void SetUp() override {
        host = loadModule();
        ASSERT_TRUE(host);
        n = static_cast<size_t>(host->effect()->numParams) + 1;
    }
    std::unique_ptr<PluginHost> host;
    size_t n = 0;  // records, the hidden one included
};

TEST_F(ChunkThroughHost, FreshChunkHoldsStampIdentifiersNameValuesAndDictionary) {
    const Bytes chunk = getChunk(*host);
    ASSERT_GE(chunk.size(), 8 * n + 116 + kDictionaryHeader);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 48), "KelvanOstrum####Tavro###20080818Program#########");
    for (size_t i = 0; i + 1 < n; ++i) {
        const std::string id = host->getString(effGetParamName, static_cast<VstInt32>(i));
        EXPECT_EQ(readWordBE(&chunk[48 + 4 * i]), hashName(id)) << i << " " << id;
    }
    // The hidden save counter, the last record, is no parameter of the host's.
    EXPECT_EQ(readWordBE(&chunk[48 + 4 * (n - 1)]), hashName("GLC"));
    EXPECT_EQ(readWordBE(&chunk[48 + 4 * n]), 0u);
    const size_t base = 8 * n + 116;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&chunk[base])), "CRC-Dictionary");
    EXPECT_EQ(chunk.size(), base + kDictionaryHeader + readWordBE(&chunk[base + 15]));
}

TEST_F(ChunkThroughHost, EveryGetChunkRaisesTheSaveCounterByOne) {
    const Bytes first = getChunk(*host);
    const Bytes second = getChunk(*host);
    const size_t last = valuesOffset(n) + 4 * (n - 1);
    EXPECT_EQ(floatAt(second, last) - floatAt(first, last), 1.0f);
}

TEST_F(ChunkThroughHost, RandomPatchesAndNamesRoundTripIntoAFreshInstance) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 3; ++trial) {
        std::unique_ptr<PluginHost> source = loadModule();
        ASSERT_TRUE(source);
        for (VstInt32 i = 0; i < source->effect()->numParams; ++i) source->setParameter(i, unit(rng));
        Bytes chunk = getChunk(*source);
        // A full 64-character name field without NUL.
        const std::string name(64, static_cast<char>('A' + trial));
        std::memcpy(&chunk[nameOffset(n)], name.data(), name.size());

        std::unique_ptr<PluginHost> target = loadModule();
        ASSERT_TRUE(target);
        ASSERT_EQ(setChunk(*target, chunk), 1);
        EXPECT_EQ(parameters(*target), parameters(*source)) << trial;
        EXPECT_EQ(target->getString(effGetProgramName), name.substr(0, 23));
        // Written back, the loaded patch gives the chunk it came from, save counter one higher and the
        // name ended within its field.
        Bytes again = getChunk(*target);
        ASSERT_EQ(again.size(), chunk.size());
        const size_t counter = valuesOffset(n) + 4 * (n - 1);
        EXPECT_EQ(floatAt(again, counter), floatAt(chunk, counter) + 1.0f);
        writeFloatBE(&again[counter], floatAt(chunk, counter));
        EXPECT_EQ(again[nameOffset(n) + 63], 0);
        chunk[nameOffset(n) + 63] = 0;
        size_t differs = 0;
        while (differs < chunk.size() && again[differs] == chunk[differs]) ++differs;
        EXPECT_EQ(differs, chunk.size()) << trial << " record " << (differs - valuesOffset(n)) / 4 << " of " << n;
    }
}

TEST_F(ChunkThroughHost, PresetKeepsTheRecordsFlaggedKeepWhileAHostChunkSetsThem) {
    std::unique_ptr<PluginHost> source = loadModule();
    ASSERT_TRUE(source);
    const int32_t volume = parameterIndex(*source, "MasterV");
    const int32_t tab = parameterIndex(*source, "MATTAB");
    ASSERT_GE(volume, 0);
    ASSERT_GE(tab, 0);
    source->setParameter(volume, 0.2f);
    source->setParameter(tab, 1.0f);
    source->setParameter(0, source->getParameter(0) > 0.5f ? 0.0f : 1.0f);
    const Bytes chunk = getChunk(*source);

    for (bool isPreset : {true, false}) {
        std::unique_ptr<PluginHost> target = loadModule();
        ASSERT_TRUE(target);
        target->setParameter(volume, 0.9f);
        target->setParameter(tab, 0.5f);
        // The save counter is read from the chunks: every chunk taken raises it by one.
        const size_t counterAt = valuesOffset(n) + 4 * (n - 1);
        const float counter = floatAt(getChunk(*target), counterAt);
        ASSERT_EQ(setChunk(*target, chunk, isPreset), 1);
        EXPECT_EQ(target->getParameter(0), source->getParameter(0));
        EXPECT_EQ(target->getParameter(volume), isPreset ? 0.9f : source->getParameter(volume)) << isPreset;
        EXPECT_EQ(target->getParameter(tab), isPreset ? 0.5f : source->getParameter(tab)) << isPreset;
        EXPECT_EQ(floatAt(getChunk(*target), counterAt), (isPreset ? counter : floatAt(chunk, counterAt)) + 1.0f);
    }
}

TEST_F(ChunkThroughHost, DamagedChunksLeaveThePatchUntouched) {
    // The current patch: something other than the default program.
    for (VstInt32 i = 0; i < host->effect()->numParams; i += 3) host->setParameter(i, 0.3f);
    Bytes valid = getChunk(*host);
    const std::string name = host->getString(effGetProgramName);
    const size_t base = 8 * n + 116;

    std::vector<Bytes> bad;
    for (size_t len = 1; len <= 48; ++len) bad.emplace_back(valid.begin(), valid.begin() + static_cast<long>(len));
    for (size_t at : {size_t{3}, size_t{17}}) {
        Bytes stamp = valid;
        stamp[at] ^= 0x20;
        bad.push_back(stamp);
    }
    for (size_t cut : {size_t{49}, 48 + 4 * n, nameOffset(n) + 30, valuesOffset(n) + 4 * (n / 2) + 1, base - 1})
        bad.emplace_back(valid.begin(), valid.begin() + static_cast<long>(cut));
    Bytes noZero = valid;  // identifier list without its zero word
    std::memset(&noZero[48 + 4 * n], 0xAB, noZero.size() - 48 - 4 * n);
    bad.push_back(noZero);

    std::mt19937 rng(5);
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::vector<float> before = parameters(*host);
        EXPECT_EQ(setChunk(*host, bad[i], (i & 1u) != 0), -1) << "case " << i;
        EXPECT_EQ(parameters(*host), before) << "case " << i;
        EXPECT_EQ(host->getString(effGetProgramName), name) << "case " << i;
    }

    // An oversized block length ends the block list; the chunk itself applies.
    Bytes oversized(valid.begin(), valid.begin() + static_cast<long>(base));
    const uint8_t tail[] = {'X', 0, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    oversized.insert(oversized.end(), tail, tail + sizeof tail);
    EXPECT_EQ(setChunk(*host, oversized), 1);

    // Random flips: applied whole or rejected without a change.
    for (int trial = 0; trial < 40; ++trial) {
        Bytes bytes = valid;
        for (int f = 0; f < 4; ++f) bytes[48 + rng() % (bytes.size() - 48)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const std::vector<float> before = parameters(*host);
        const VstIntPtr result = setChunk(*host, bytes);
        if (result == -1) {
            EXPECT_EQ(parameters(*host), before) << trial;
        } else {
            EXPECT_EQ(result, 1) << trial;
        }
    }
}

// A name read from a chunk ends within its field at a character: a name that another writer cut inside a
// UTF-8 character, or that fills the field without a NUL, comes back cut before that character, at most
// 63 bytes and terminated. Text that is not UTF-8 (a code page) keeps its bytes, up to 63 of them.
TEST_F(ChunkThroughHost, NamesReadFromChunksEndAtACharacterWithinTheirField) {
    const std::string a61(61, 'a'), a62(62, 'a'), a63(63, 'a');
    const std::string valid63 = std::string(51, 'v') + "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" + "end";  // 63 bytes
    const struct {
        const char* what;
        std::string stored;  // the name field's bytes; a field not filled is NUL-padded
        size_t field;        // 64, or 24 for version "20080723"
        std::string read;
    } cases[] = {
        {"cut after the lead of a 2-byte character", a62 + "\xC3", 64, a62},
        {"cut after 1 byte of a 3-byte character", a62 + "\xE2", 64, a62},
        {"cut after 2 bytes of a 3-byte character", a61 + "\xE2\x82", 64, a61},
        {"cut after 3 bytes of a 4-byte character", std::string(60, 'a') + "\xF0\x9D\x84", 64, std::string(60, 'a')},
        {"64 bytes, cut inside a 3-byte character", a62 + "\xE2\x82", 64, a62},
        {"64 bytes, cut inside a 4-byte character", a61 + "\xF0\x9D\x84", 64, a61},
        {"64 bytes ending in a 2-byte character", a62 + "\xC3\xA9", 64, a62},
        {"64 bytes ending in a 3-byte character", a61 + "\xE2\x82\xAC", 64, a61},
        {"64 bytes without NUL", a63 + "z", 64, a63},
        {"valid 63-byte name", valid63, 64, valid63},
        {"code page name ending in a letter", "Caf\xE9 cr\xE8me br\xFBl\xE9", 64, "Caf\xE9 cr\xE8me br\xFBl\xE9"},
        {"code page name ending in a letter after ASCII", "Fort\xE9", 64, "Fort\xE9"},
        {"64 bytes of code page text", "Caf\xE9" + std::string(58, 'x') + "\xE9\xE9", 64,
         "Caf\xE9" + std::string(58, 'x') + "\xE9"},
        {"24 bytes, cut inside a 3-byte character", std::string(22, 's') + "\xE2\x82", 24, std::string(22, 's')},
        {"23 bytes, cut after the lead of a 2-byte character", std::string(22, 's') + "\xC3", 24, std::string(22, 's')},
        {"24 bytes of code page text", std::string(20, 's') + "\xE9t\xE9\xE9", 24, std::string(20, 's') + "\xE9t\xE9\xE9"},
    };
    const Bytes current = getChunk(*host);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.stored.size(), c.field);
        Bytes chunk = current;
        std::fill(chunk.begin() + static_cast<long>(nameOffset(n)), chunk.begin() + static_cast<long>(valuesOffset(n)), 0);
        if (c.field == 24) {  // the older version with a 24-byte name field
            std::memcpy(&chunk[24], "20080723", 8);
            chunk.erase(chunk.begin() + static_cast<long>(nameOffset(n) + 24), chunk.begin() + static_cast<long>(valuesOffset(n)));
        }
        std::memcpy(&chunk[nameOffset(n)], c.stored.data(), c.stored.size());
        ASSERT_EQ(setChunk(*host, chunk), 1);
        // The host's 24-byte view, and the name field of the chunk the host takes next.
        EXPECT_EQ(host->getString(effGetProgramName), c.read.substr(0, std::min<size_t>(c.read.size(), 23)));
        const Bytes again = getChunk(*host);
        const std::string field(again.begin() + static_cast<long>(nameOffset(n)), again.begin() + static_cast<long>(valuesOffset(n)));
        EXPECT_EQ(field, c.read + std::string(64 - c.read.size(), '\0'));
    }
}

// Peak resident memory of the process so far, in KiB.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A valid stamp in front of an identifier list of tens of MB that never ends: rejected as
// damaged before any memory grows with the list, in both identifier forms, the patch untouched.
TEST_F(ChunkThroughHost, HugeIdentifierListsAreRejectedWithoutGrowingMemory) {
    for (VstInt32 i = 0; i < host->effect()->numParams; i += 5) host->setParameter(i, 0.7f);
    const Bytes valid = getChunk(*host);
    const std::vector<float> before = parameters(*host);
    constexpr size_t kHugeBytes = size_t{64} << 20;
    Bytes crcForm(kHugeBytes, 0x5A);  // hash words without the zero word
    std::memcpy(crcForm.data(), valid.data(), 48);
    Bytes namesForm(kHugeBytes);  // one-letter names without the empty name
    const uint8_t name[8] = {'q', 0, 'q', 0, 'q', 0, 'q', 0};
    for (size_t i = 0; i < namesForm.size(); i += sizeof name) std::memcpy(&namesForm[i], name, sizeof name);
    std::memcpy(namesForm.data(), valid.data(), 48);

    for (const char* namesVersion : {"", "20071202", "########"}) {  // hash words, names, legacy names
        const Bytes& chunk = namesVersion[0] == '\0' ? crcForm : namesForm;
        if (namesVersion[0] != '\0') std::memcpy(namesForm.data() + 24, namesVersion, 8);
        const long start = peakResidentKiB();
        EXPECT_EQ(setChunk(*host, chunk), -1) << namesVersion;
        EXPECT_LT(peakResidentKiB() - start, 32L << 10) << "KiB of growth for a " << (kHugeBytes >> 20) << " MB chunk";
        EXPECT_EQ(parameters(*host), before);
    }
}

TEST(ChunkThroughHostReport, MissingItemsAreListedByAscendingHashOnce) {
    MessageLog messages;
    ASSERT_TRUE(messages.ok());
    std::unique_ptr<PluginHost> host = loadModule();
    ASSERT_TRUE(host);
    const int32_t row0 = parameterIndex(*host, "MM0SRC");
    const int32_t row1 = parameterIndex(*host, "MM1SRC");
    ASSERT_GE(row0, 0);
    ASSERT_GE(row1, 0);

    Bytes chunk = getChunk(*host);
    const size_t n = static_cast<size_t>(host->effect()->numParams) + 1;
    writeWordBE(&chunk[valuesOffset(n) + 4 * static_cast<size_t>(row0)], hashName("Pad.sfz"));
    writeWordBE(&chunk[valuesOffset(n) + 4 * static_cast<size_t>(row1)], hashName("Bells.sfz"));
    chunk.resize(8 * n + 116);
    const std::string payload("Bells.sfz\0Pad.sfz\0Other\0", 24);
    const std::string tag("CRC-Dictionary", 15);
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    chunk.resize(chunk.size() + 4);
    writeWordBE(&chunk[chunk.size() - 4], static_cast<uint32_t>(payload.size()));
    chunk.insert(chunk.end(), payload.begin(), payload.end());

    ASSERT_EQ(setChunk(*host, chunk), 1);
    const std::string log = messages.take();
    const bool padFirst = hashName("Pad.sfz") < hashName("Bells.sfz");
    const std::string names = padFirst ? "Pad.sfz\nBells.sfz\n" : "Bells.sfz\nPad.sfz\n";
    EXPECT_EQ(log, "Kutrem Tavro: " + names + "\nabove external dependencies for\nthis patch could not be found\n");
    EXPECT_EQ(host->getParameter(row0), 0.0f);  // unresolved: the default, no source
}

}  // namespace
