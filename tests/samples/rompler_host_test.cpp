// The Rompler through the built module, as a host drives it: a slot set to Rompler plays a shipped zone
// file at the right pitch, and a program that names a zone file we do not have is reported and the rest
// of it still plays.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/message_log.h"
#include "host/plugin_host.h"
#include "params/parameter_record.h"
#include "samples/sample_files.h"
#include "state/chunk_bytes.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

struct Host {
    std::unique_ptr<PluginHost> host;

    Host() {
        std::string error;
        host = PluginHost::load(TAVRO_MODULE_PATH, error);
        EXPECT_TRUE(host) << error;
        if (host)
            host->start(kRate, kBlock);
    }
    int32_t index(const char* id) {
        for (VstInt32 i = 0; i <= host->effect()->numParams; ++i)
            if (host->getString(effGetParamName, i) == id)
                return i;
        ADD_FAILURE() << "no parameter " << id;
        return 0;
    }
    // Renders frames (after sending the queued events) into interleaved stereo.
    std::vector<float> render(int32_t frames) {
        std::vector<float> out;
        std::vector<float> left(kBlock), right(kBlock);
        host->sendEvents();
        for (int32_t done = 0; done < frames; done += kBlock) {
            host->processReplacing(left.data(), right.data(), kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        return out;
    }
    void note(uint8_t key, bool on) { host->addMidiEvent(0, on ? 0x90 : 0x80, key, on ? 100 : 0); }
};

double level(const std::vector<float>& out) { return sample_files::rms(out.data(), out.size() / 2, 2); }

}  // namespace

TEST(RomplerThroughHost, ShippedFlutePlaysAtItsPitch) {
    Host h;
    ASSERT_TRUE(h.host);
    // Slot 1 alone, as a Rompler on "Tavro Flute.sfz" (item 2 of "<empty>" and the four shipped maps).
    for (int k = 1; k < 4; ++k)
        h.host->setParameter(h.index(("O" + std::to_string(k) + "On").c_str()), 0.0f);
    h.host->setParameter(h.index("O0Type"), 1.0f);
    const int32_t choice = h.index("O0R-S");
    h.host->setParameter(choice, 0.5f);
    ASSERT_EQ(h.host->getString(effGetParamDisplay, choice), "2");

    // The first note asks for the map; notes sound once the loader has read it.
    std::vector<float> out;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        h.note(69, true);
        out = h.render(8192);
        h.note(69, false);
        h.render(kBlock);
        if (level(out) > 1e-3)
            break;
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the map never loaded";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    h.note(69, true);
    out = h.render(44100);
    const double hz = sample_files::crossingFrequency(out.data() + 2 * 8820, out.size() / 2 - 8820, 2) * kRate;
    EXPECT_NEAR(hz, 440.0, 1.0);
}

TEST(RomplerThroughHost, MissingZoneFileIsReportedAndTheRestPlays) {
    MessageLog messages;
    ASSERT_TRUE(messages.ok());
    Host h;
    ASSERT_TRUE(h.host);
    const int32_t type = h.index("O1Type");
    const int32_t choice = h.index("O1R-S");

    // A program whose second slot plays a Rompler map named "Gone Strings.sfz", with its dictionary.
    void* data = nullptr;
    const VstIntPtr size = h.host->dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const size_t n = static_cast<size_t>(h.host->effect()->numParams) + 1;
    const size_t values = 48 + 4 * n + 4 + 64;
    writeWordBE(&chunk[values + 4 * static_cast<size_t>(choice)], hashName("Gone Strings.sfz"));
    writeWordBE(&chunk[values + 4 * static_cast<size_t>(type)], hashName("Rompler"));
    chunk.resize(8 * n + 116);
    const std::string payload("Gone Strings.sfz\0", 17);
    const std::string tag("CRC-Dictionary", 15);
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    chunk.resize(chunk.size() + 4);
    writeWordBE(&chunk[chunk.size() - 4], static_cast<uint32_t>(payload.size()));
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    ASSERT_EQ(h.host->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data()), 1);

    const std::string log = messages.take();
    EXPECT_NE(log.find("Gone Strings.sfz\n"), std::string::npos) << log;
    EXPECT_EQ(h.host->getParameter(choice), 0.0f);  // unresolved: "<empty>"
    EXPECT_EQ(h.host->getParameter(type), 1.0f);    // the rest of the program applied

    h.note(60, true);
    EXPECT_GT(level(h.render(8192)), 1e-3);  // the other slots still play
}

TEST(RomplerThroughHost, ShippedRomplerPatchLoadsCleanAndPlays) {
    MessageLog messages;
    ASSERT_TRUE(messages.ok());
    Host h;
    ASSERT_TRUE(h.host);
    std::ifstream file(std::string(TAVRO_SOURCE_DIR) + "/data/patches/Tavro/Rompler/Rompler Keys and Flute.tvp",
                       std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string text(bytes.begin(), bytes.end());
    const size_t start = text.find("KelvanOstrum####");
    ASSERT_NE(start, std::string::npos);
    ASSERT_EQ(h.host->dispatch(effSetChunk, 1, static_cast<VstIntPtr>(bytes.size() - start), bytes.data() + start), 1);
    EXPECT_EQ(messages.take(), "");  // both zone files are there

    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        h.note(60, true);
        const double l = level(h.render(4096));
        h.note(60, false);
        h.render(kBlock);
        if (l > 1e-3)
            break;
        ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20)) << "the patch never sounded";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
