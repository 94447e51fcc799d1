// tavro-render turns a standard MIDI file into a stereo WAV at the chosen rate and block size.

#include <gtest/gtest.h>
#include <smf.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/midi_render.h"
#include "host/plugin_host.h"

namespace {

namespace fs = std::filesystem;

// A one-track file: two notes, the last event at 1.5 s.
fs::path writePhrase(const fs::path& folder) {
    const fs::path path = folder / "phrase.mid";
    smf_t* smf = smf_new();
    smf_track_t* track = smf_track_new();
    smf_add_track(smf, track);
    smf_track_add_event_seconds(track, smf_event_new_from_bytes(0x90, 60, 100), 0.0);
    smf_track_add_event_seconds(track, smf_event_new_from_bytes(0x90, 64, 100), 0.5);
    smf_track_add_event_seconds(track, smf_event_new_from_bytes(0x80, 60, 0), 1.0);
    smf_track_add_event_seconds(track, smf_event_new_from_bytes(0x80, 64, 0), 1.5);
    const int saved = smf_save(smf, path.c_str());
    smf_delete(smf);
    EXPECT_EQ(saved, 0);
    return path;
}

struct WavFacts {
    bool readable = false;
    int rate = 0;
    int channels = 0;
    sf_count_t frames = 0;
    bool finite = true;
};

WavFacts readWav(const fs::path& path) {
    WavFacts facts;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return facts;
    facts.readable = true;
    facts.rate = info.samplerate;
    facts.channels = info.channels;
    facts.frames = info.frames;
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    for (float sample : samples)
        facts.finite = facts.finite && std::isfinite(sample);
    sf_close(file);
    return facts;
}

// RMS of both channels over the first `frames` frames of a stereo WAV; -1 when it cannot be read.
double leadingRms(const fs::path& path, sf_count_t frames) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file || info.channels != 2)
        return -1.0;
    std::vector<float> samples(static_cast<size_t>(frames * 2));
    const sf_count_t got = sf_readf_float(file, samples.data(), frames);
    sf_close(file);
    double sum = 0.0;
    for (sf_count_t i = 0; i < 2 * got; ++i)
        sum += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
    return got > 0 ? std::sqrt(sum / static_cast<double>(2 * got)) : -1.0;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("tavro_render_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(RenderTool, CommandWritesTheWholePhraseAtTheChosenRate) {
    const fs::path midi = writePhrase(folder);
    const fs::path wav = folder / "out.wav";
    const std::string command = std::string(TAVRO_RENDER_PATH) + " --rate 48000 --block 100 --tail 0.5 '" +
                                midi.string() + "' '" + wav.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const WavFacts facts = readWav(wav);
    ASSERT_TRUE(facts.readable);
    EXPECT_EQ(facts.rate, 48000);
    EXPECT_EQ(facts.channels, 2);
    EXPECT_EQ(facts.frames, 96000);  // 1.5 s of events and 0.5 s of tail
    EXPECT_TRUE(facts.finite);
}

// The tool tells the plug-in that it renders offline: the Rompler patch, loaded right before the render,
// has its samples from the first note on (its blocks wait for the loader instead of playing silence).
TEST_F(RenderTool, RomplerPatchSoundsFromTheFirstNote) {
    const fs::path patch = fs::path(TAVRO_MODULE_PATH).parent_path() / "kutrem_tavro_data" / "patches" / "Tavro" /
                           "Rompler" / "Rompler Keys and Flute.tvp";
    ASSERT_TRUE(fs::exists(patch)) << patch;
    const fs::path midi = writePhrase(folder);
    const fs::path wav = folder / "rompler.wav";
    const std::string command = std::string(TAVRO_RENDER_PATH) + " --tail 0 --program '" + patch.string() + "' '" +
                                midi.string() + "' '" + wav.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_GT(leadingRms(wav, 2205), 1e-3);  // the first 50 ms
}

TEST_F(RenderTool, CommandFailsClearlyOnBadInput) {
    const fs::path wav = folder / "out.wav";
    const std::string missing = std::string(TAVRO_RENDER_PATH) + " '" + (folder / "none.mid").string() + "' '" +
                                wav.string() + "' 2> /dev/null";
    EXPECT_NE(std::system(missing.c_str()), 0);
    EXPECT_FALSE(fs::exists(wav));
    const std::string badRate = std::string(TAVRO_RENDER_PATH) + " --rate -5 a.mid b.wav 2> /dev/null";
    EXPECT_NE(std::system(badRate.c_str()), 0);
}

TEST_F(RenderTool, DeliversEveryEventWithBlocksOfAnySize) {
    const fs::path midi = writePhrase(folder);
    for (int32_t block : {1, 64, 441, 4096}) {
        std::string error;
        std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
        ASSERT_TRUE(host) << error;
        RenderOptions options;
        options.sampleRate = 44100.0f;
        options.blockSize = block;
        options.tailSeconds = 0.0;
        const RenderResult result = renderMidiFileToWav(*host, midi.string(), (folder / "b.wav").string(), options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.frames, 66150) << block;
        // The last note-off lies exactly at the end: it is sent only if the end gets a block.
        EXPECT_GE(result.events, 3) << block;
        EXPECT_EQ(host->blockSize(), block);
    }
}

}  // namespace
