// The sound of three stored programs (tests/data/perf: the default program as it was stored, the
// worst-case patch of the speed benchmarks and the Rompler patch) over fixed chords, kept as a few
// measurements: the level of each channel and the strongest spectrum peaks. Speed work must leave them
// where they are; the figures were taken from renders that matched the unoptimised engine sample for
// sample. The Rompler patch plays the shipped sample maps: its figures move when those are made anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/synth_engine.h"
#include "host/plugin_host.h"
#include "osc/osc_test_support.h"
#include "plugin/kutrem_tavro.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 64;  // small blocks: the per-block paths are the ones most changed by speed work
constexpr int32_t kFrames = 24576;
constexpr size_t kWindow = 16384;
constexpr size_t kWindowStart = kFrames - kWindow;

std::vector<char> readProgram(const char* file) {
    const std::string path = std::string(TAVRO_SOURCE_DIR) + "/tests/data/perf/" + file;
    std::vector<char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(f);
    }
    return bytes;
}

struct Peak {
    double hz;
    double db;
};

struct Expected {
    const char* file;
    int32_t keys;       // chord size (keys 36 + (7 i mod 48) + i / 7)
    bool waitSamples;   // Rompler: the sample maps load in the background
    double levelDb[2];  // RMS of left and right over the whole render
    Peak peaks[3];      // strongest local maxima of the mono spectrum of the last 16384 frames, strongest first
};

// The three strongest local maxima of a magnitude spectrum.
std::vector<Peak> strongestPeaks(const std::vector<double>& m, double binHz) {
    std::vector<Peak> peaks;
    for (size_t k = 2; k + 1 < m.size(); ++k)
        if (m[k] > m[k - 1] && m[k] >= m[k + 1]) peaks.push_back({static_cast<double>(k) * binHz, osctest::toDb(m[k])});
    std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.db > b.db; });
    peaks.resize(std::min<size_t>(peaks.size(), 3));
    return peaks;
}

TEST(StoredProgramSound, LevelsAndSpectrumPeaksStayAsMeasured) {
    const Expected cases[] = {
        {"default.tvp", 8, false, {-16.1100, -17.2215}, {{73.2422, -25.4069}, {292.9688, -25.5740}, {219.7266, -25.9641}}},
        {"worst_case.tvp", 24, false, {-21.7060, -20.8838},
         {{246.0938, -29.1948}, {275.3906, -29.4072}, {146.4844, -30.7129}}},
        {"rompler.tvp", 8, true, {-22.7693, -22.8867}, {{146.4844, -27.8965}, {196.2891, -30.5147}, {292.9688, -31.2196}}},
    };
    for (const Expected& c : cases) {
        std::string error;
        std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
        ASSERT_TRUE(host) << error;
        host->start(kRate, kBlock);
        std::vector<char> chunk = readProgram(c.file);
        ASSERT_EQ(host->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data()), 1) << c.file;
        if (c.waitSamples) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (int32_t i = 0; i < c.keys; ++i) host->addMidiEvent(0, 0x90, static_cast<uint8_t>(36 + (i * 7) % 48 + i / 7), 100);
        std::vector<float> channel[2], mono;
        std::vector<float> left(kBlock), right(kBlock);
        for (int32_t done = 0; done < kFrames; done += kBlock) {
            host->sendEvents();
            host->processReplacing(left.data(), right.data(), kBlock);
            channel[0].insert(channel[0].end(), left.begin(), left.end());
            channel[1].insert(channel[1].end(), right.begin(), right.end());
            for (int32_t i = 0; i < kBlock; ++i) mono.push_back(0.5f * (left[i] + right[i]));
        }
        const std::vector<Peak> peaks =
            strongestPeaks(osctest::magnitudeSpectrum(mono, kWindowStart, kWindow), kRate / static_cast<double>(kWindow));
        ASSERT_EQ(peaks.size(), 3u) << c.file;
        for (int32_t ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(osctest::toDb(osctest::rms(channel[ch])), c.levelDb[ch], 0.01) << c.file << " channel " << ch;
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(peaks[k].hz, c.peaks[k].hz, 0.01) << c.file << " peak " << k;
            EXPECT_NEAR(peaks[k].db, c.peaks[k].db, 0.01) << c.file << " peak " << k;
        }
    }
}

VstIntPtr VSTCALLBACK plainHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// A plug-in instance made in this process, played through its class.
struct Instance {
    std::unique_ptr<kutrem_tavro> plugin = std::make_unique<kutrem_tavro>(plainHost);
    Instance() {
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(kBlock);
        plugin->resume();
    }
    void load(const char* file) {
        std::vector<char> chunk = readProgram(file);
        ASSERT_EQ(plugin->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false), 1) << file;
        plugin->engine->waitForSampleMaps(10000);
    }
    void chord(int32_t keys, int32_t status) {
        for (int32_t i = 0; i < keys; ++i) plugin->engine->handleMidiEvent(status, 36 + (i * 7) % 48 + i / 7, 100);
    }
    std::vector<float> render(int32_t frames) {
        std::vector<float> out, left(kBlock), right(kBlock);
        float* outputs[2] = {left.data(), right.data()};
        for (int32_t done = 0; done < frames; done += kBlock) {
            plugin->processReplacing(nullptr, outputs, kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        return out;
    }
};

// A voice's parts are made at its first note, on memory nothing had written: a fresh instance must sound
// exactly as one whose every voice, stage and effect has played, sample for sample. The played one is
// brought to where the fresh one starts: voices off, then effects cleared in a silent block (which also
// starts the output's memories again), and the random generator at the fresh one's state.
TEST(StoredProgramSound, AFreshInstanceSoundsExactlyLikeOneThatHasPlayed) {
    struct Case {
        const char* file;
        int32_t keys;
    };
    const Case cases[] = {{"default.tvp", 8}, {"worst_case.tvp", 24}, {"rompler.tvp", 8}};
    for (const Case& c : cases) {
        Instance fresh;
        fresh.load(c.file);
        fresh.render(kBlock);
        const EngineRandom start = fresh.plugin->engine->rng;
        fresh.chord(c.keys, 0x90);
        const std::vector<float> expected = fresh.render(kFrames);

        Instance played;
        played.load("worst_case.tvp");  // every voice, every stage and effect in use
        played.chord(kVoiceCount, 0x90);
        played.render(kFrames / 2);
        played.chord(kVoiceCount, 0x80);
        played.render(kFrames / 2);
        played.load(c.file);
        played.plugin->engine->allVoicesOff(false);
        played.render(kBlock);
        played.plugin->engine->allVoicesOff(true);
        played.render(kBlock);
        played.plugin->engine->rng = start;
        played.chord(c.keys, 0x90);
        const std::vector<float> heard = played.render(kFrames);

        ASSERT_EQ(heard.size(), expected.size());
        size_t first = 0;
        while (first < heard.size() && heard[first] == expected[first]) ++first;
        EXPECT_EQ(first, heard.size()) << c.file << ": the first different sample is frame " << first / 2;
        EXPECT_GT(osctest::rms(expected), 1e-3) << c.file;
    }
}

}  // namespace
