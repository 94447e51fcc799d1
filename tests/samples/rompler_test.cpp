#include "samples/rompler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "osc/oscillator_slot.h"
#include "params/parameter_registry.h"
#include "samples/sample_files.h"
#include "samples/sample_pool.h"

using namespace sample_files;

namespace {

constexpr float kRate = 44100.0f;

// A Rompler slot over a temporary samples folder, with the process-wide pool and its loader thread.
class RomplerFixture : public testing::Test {
protected:
    TempFolder folder;
    std::unique_ptr<OscillatorSlot> slot = std::make_unique<OscillatorSlot>();
    ParameterRegistry registry;
    RomplerVoice voice;
    EngineRandom rng;
    ModBuffer mod[OscModInputs] = {};

    void SetUp() override {
        acquireSamplePool(folder.path().string());
        slot->On = 1.0f;
        slot->Type = 4.0f;
        slot->Amp = 0.5f;
        slot->Pan = 0.5f;
        slot->US = 0.0f;
        slot->USS = 0.0f;
    }
    void TearDown() override {
        slot.reset();  // releases its map while the pool is there
        releaseSamplePool();
    }

    // The choice list of the slot: "<empty>" and the given zone files.
    void zoneFiles(const std::string& items) {
        RomplerSampleSelection& s = slot->romplerSample;
        s.registry = &registry;
        s.recordIndex = registry.size();
        const float half = static_cast<float>(std::count(items.begin(), items.end(), '|') + 1) * 0.5f;
        registry.add(48, 11, "O0R-S|Oscillator 0 Rompler Sample|Oscillator 1 Rompler Sample", "", &s.value, Stepped,
                     half, half, &s.changed)
            .setItems("<empty>|" + items);
    }
    // Chooses item k and waits until its map is loaded.
    void choose(int k) {
        slot->romplerSample.value = static_cast<float>(k);
        ASSERT_TRUE(slot->romplerSample.reloadIfChanged());
        const int32_t handle = slot->romplerSample.handle.load();
        const auto start = std::chrono::steady_clock::now();
        while (k != 0 && !getSampleMapZones(handle)) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // One map with one zone file text, chosen and loaded.
    void map(const std::string& zoneText) {
        writeText(folder.path() / "m.sfz", zoneText);
        zoneFiles("m.sfz");
        choose(1);
    }
    void noteOn(int note, float velocity = 1.0f) {
        voice.noteOn(slot.get(), 1, note, velocity, 1);
        for (ModBuffer& m : mod)
            for (float& v : m.values)
                v = 0.0f;
        for (float& v : mod[OscModPitch].values)
            v = static_cast<float>(note);  // the key-tracked pitch the voice render writes
    }
    std::vector<float> render(int frames, float rate = kRate) {
        std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
        for (int done = 0; done < frames; done += kMaxChunkFrames) {
            const int n = frames - done < kMaxChunkFrames ? frames - done : kMaxChunkFrames;
            voice.renderWith(rate, rng, slot.get(), mod, out.data() + 2 * done, n, 1.0f);
        }
        return out;
    }
    void sineSample(const std::string& name, double hz, int frames, uint32_t rate, int loopStart, int loopEnd) {
        RiffFile f;
        f.chunk("fmt ", fmtBody(3, 1, rate, 32));
        f.chunk("data", encodeSamples(sine(frames, hz / rate, 0.5f), 32, true));
        if (loopEnd >= 0)
            f.chunk("smpl", smplBody({{0, static_cast<uint32_t>(loopStart), static_cast<uint32_t>(loopEnd)}}));
        writeFile(folder.path() / name, f.build());
    }
};

double pitchOf(const std::vector<float>& out, int skip, float rate = kRate) {
    return crossingFrequency(out.data() + 2 * skip, out.size() / 2 - skip, 2) * rate;
}

double levelOf(const std::vector<float>& out, int from, int to) { return rms(out.data() + 2 * from, to - from, 2); }

}  // namespace

TEST_F(RomplerFixture, PlaysAtTheZonePitch) {
    // 441 Hz is one cycle per 100 frames: the loop 22000..44000 holds whole cycles.
    sineSample("sine.wav", 441.0, 44100, 44100, 22000, 44000);
    map("<region> sample=sine.wav pitch_keycenter=60");
    struct Case {
        int note;
        float rate;
        double hz;
    };
    for (const Case& c : {Case{60, 44100.0f, 441.0}, Case{72, 44100.0f, 882.0}, Case{60, 48000.0f, 441.0},
                          Case{53, 96000.0f, 441.0 * std::pow(2.0, -7.0 / 12)}}) {
        noteOn(c.note);
        ASSERT_EQ(voice.count, 1);
        const std::vector<float> out = render(static_cast<int>(c.rate * 1.5f), c.rate);
        EXPECT_NEAR(pitchOf(out, static_cast<int>(c.rate * 0.1f), c.rate), c.hz, 0.5) << c.note << " " << c.rate;
        // Pan 0.5 gives 0.75 of amp 0.5 on both sides of a 0.5 sine, after the loop as before it.
        const double expected = 0.375 * 0.5 / std::sqrt(2.0);
        EXPECT_NEAR(levelOf(out, 1000, 20000), expected, 0.005);
        EXPECT_NEAR(levelOf(out, static_cast<int>(c.rate), static_cast<int>(c.rate * 1.4f)), expected, 0.005);
    }
}

TEST_F(RomplerFixture, ZonesMatchByTransposedKeyAndRoundedVelocity) {
    sineSample("s.wav", 441.0, 1000, 44100, 0, -1);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "<region> sample=s.wav lokey=10 hikey=20\n";
    text += "<region> sample=s.wav key=60 lovel=64 hivel=64\n";  // zone 40
    text += "<region> sample=s.wav key=60 lovel=65\n";           // zone 41
    map(text);

    noteOn(15);
    EXPECT_EQ(voice.count, kMaxRegionVoices);  // 40 match, the first 32 start
    EXPECT_EQ(voice.regions[31].zoneIndex, 31);

    noteOn(60, 0.5f);  // 127 x 0.5 rounds to 64
    ASSERT_EQ(voice.count, 1);
    EXPECT_EQ(voice.regions[0].zoneIndex, 40);
    noteOn(60, 0.51f);  // 65
    ASSERT_EQ(voice.count, 1);
    EXPECT_EQ(voice.regions[0].zoneIndex, 41);

    slot->Ocs = 1.0f;  // key 48 plays as 60
    noteOn(48, 0.5f);
    EXPECT_EQ(voice.count, 1);
    slot->Ocs = 0.0f;
    slot->Semi = -2.0f;
    noteOn(62, 0.5f);
    EXPECT_EQ(voice.count, 1);
    slot->Semi = 0.0f;
    slot->Det = 100.0f;  // detune does not move the key
    noteOn(59, 0.5f);
    EXPECT_EQ(voice.count, 0);

    slot->On = 0.0f;
    noteOn(15);
    EXPECT_EQ(voice.count, 0);
}

TEST_F(RomplerFixture, OneShotStopsAndWholeSampleLoopRepeats) {
    sineSample("s.wav", 441.0, 4400, 44100, 0, -1);  // 44 whole cycles, no loop in the file
    writeText(folder.path() / "once.sfz", "<region> sample=s.wav key=60");
    writeText(folder.path() / "again.sfz", "<region> sample=s.wav key=60 loop_end=0");
    zoneFiles("once.sfz|again.sfz");

    choose(1);
    noteOn(60);
    std::vector<float> out = render(22050);
    EXPECT_GT(levelOf(out, 500, 4000), 0.1);
    EXPECT_LT(levelOf(out, 5000, 22050), 1e-4);

    choose(2);
    noteOn(60);
    out = render(22050);
    EXPECT_GT(levelOf(out, 500, 4000), 0.1);
    EXPECT_GT(levelOf(out, 10000, 22050), 0.1);
    EXPECT_NEAR(pitchOf(out, 100), 441.0, 1.0);
}

TEST_F(RomplerFixture, ShortLoopsWrapAtAnyStep) {
    // One cycle per 32 frames at 8 kHz is 250 Hz; four octaves up it sounds at 4000 Hz.
    sineSample("short.wav", 250.0, 320, 8000, 160, 192);
    // A loop of two frames, far shorter than one step eight octaves up.
    sineSample("tiny.wav", 1000.0, 64, 8000, 10, 12);
    writeText(folder.path() / "short.sfz", "<region> sample=short.wav pitch_keycenter=60");
    writeText(folder.path() / "tiny.sfz", "<region> sample=tiny.wav pitch_keycenter=60");
    zoneFiles("short.sfz|tiny.sfz");

    choose(1);
    noteOn(108);
    std::vector<float> out = render(44100);
    EXPECT_NEAR(pitchOf(out, 4410), 4000.0, 4000.0 * 0.002);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    EXPECT_LT(voice.regions[0].position, 2 * 192.0 + 6.0);  // at most one step beyond the loop end

    choose(2);
    noteOn(127);
    slot->Ocs = 4.0f;
    out = render(8192);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GE(voice.regions[0].position, 0.0);
    EXPECT_LT(voice.regions[0].position, 2 * 12.0 + 300.0);
}

TEST_F(RomplerFixture, NonFiniteStepSilencesTheRegion) {
    sineSample("s.wav", 441.0, 44100, 44100, 22000, 44000);
    map("<region> sample=s.wav key=60");
    noteOn(60);
    std::vector<float> out = render(1024, 0.0f);  // no engine rate: an infinite step
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    noteOn(60);
    mod[OscModPitch][0] = std::nanf("");
    out = render(1024);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    noteOn(60);  // a new note plays again
    EXPECT_GT(levelOf(render(4096), 100, 4096), 0.1);
}

TEST_F(RomplerFixture, StartPhaseWithFreeRange) {
    sineSample("s.wav", 441.0, 1000, 44100, 0, -1);
    map("<region> sample=s.wav key=60 loop_end=0");
    slot->Phase = 0.75f;
    slot->Free = 0.5f;
    const double end = 2000.0;
    bool sawWrapped = false, sawLate = false;
    for (int i = 0; i < 40; ++i) {
        noteOn(0);  // the zone key range does not matter for the start phase
        noteOn(60);
        for (float& v : mod[OscModPitch].values)
            v = -1000.0f;  // a step of almost 0: the position stays where it started
        render(1);
        const double start = voice.regions[0].position;
        EXPECT_TRUE((start >= 0.75 * end && start <= end) || (start >= 0.0 && start < 0.25 * end)) << start;
        sawWrapped |= start < 0.25 * end;
        sawLate |= start >= 0.75 * end;
    }
    EXPECT_TRUE(sawWrapped && sawLate);
}

TEST_F(RomplerFixture, EmptyChoiceAndOtherTypesReleaseTheMap) {
    sineSample("s.wav", 441.0, 1000, 44100, 0, -1);
    map("<region> sample=s.wav key=60");
    const int32_t handle = slot->romplerSample.handle.load();
    ASSERT_NE(handle, 0);

    slot->romplerSample.value = 0.0f;
    noteOn(60);  // the note-on takes the new choice
    EXPECT_EQ(voice.count, 0);
    EXPECT_EQ(slot->romplerSample.handle.load(), 0);
    EXPECT_EQ(getSampleMapZones(handle), nullptr);

    choose(1);
    ASSERT_NE(slot->romplerSample.handle.load(), 0);
    voice.noteOn(slot.get(), 1, 60, 1.0f, 0);  // the slot is no longer a Rompler
    EXPECT_EQ(voice.count, 0);
    EXPECT_EQ(slot->romplerSample.handle.load(), 0);
    EXPECT_EQ(slot->romplerSample.loadedIndex, -1);
}

TEST_F(RomplerFixture, ChangingTheMapWhileNotesPlayIsSafe) {
    sineSample("a.wav", 441.0, 44100, 44100, 22000, 44000);
    writeText(folder.path() / "a.sfz", "<region> sample=a.wav key=60");
    writeText(folder.path() / "b.sfz", "<region> sample=missing.wav key=60");
    zoneFiles("a.sfz|b.sfz");
    choose(1);
    noteOn(60);
    std::atomic<bool> done{false};
    std::thread chooser([&] {
        ParameterRecord& choice = registry[slot->romplerSample.recordIndex];
        for (int i = 0; i < 200; ++i) {
            choice.setPlain(static_cast<float>(1 + i % 2));  // as the host or a control writes it
            slot->romplerSample.reloadIfChanged();
        }
        done = true;
    });
    while (!done) {
        noteOn(60);   // takes the choice on this thread too (only trying the pool lock)
        render(512);  // reads zones while the other thread releases and requests maps
    }
    chooser.join();
}

TEST_F(RomplerFixture, StereoSamplesKeepTheirChannels) {
    std::vector<float> samples;
    for (int i = 0; i < 44100; ++i) {
        samples.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / 44100)));
        samples.push_back(1.0f);  // full scale is limited, never beyond
    }
    writeFile(folder.path() / "st.wav", simpleWav(samples, 2, 44100, 32, true));
    map("<region> sample=st.wav key=60 loop_start=22000 loop_end=44000");
    slot->Amp = 1.0f;
    slot->Pan = 0.0f;  // left only
    noteOn(60);
    std::vector<float> out = render(20000);
    EXPECT_NEAR(pitchOf(out, 1000), 441.0, 0.5);
    EXPECT_NEAR(levelOf(out, 1000, 19000), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(rms(out.data() + 1, 19000, 2), 1e-6);  // right is silent
    slot->Pan = 1.0f;
    noteOn(60);
    out = render(20000);
    for (size_t i = 2000; i < out.size(); i += 2)
        ASSERT_LE(std::fabs(out[i + 1]), 1.001f);  // the full-scale channel is limited before the decimator
    EXPECT_NEAR(out[2 * 10000 + 1], 1.0f, 0.01f);
    EXPECT_LT(rms(out.data(), 19000, 2), 1e-6);
}
