// The shipped sounds as a musician meets them, through the built module: the default program bends and
// takes vibrato from the wheel, its reverb is heard, feedback knobs at their end stops die away, the EQ's
// peak at full resonance leaves the signal alone, the Rompler patch is as loud as the default program,
// follows velocity, and its Keys samples loop without ticks. Every figure is measured on the output: pitch
// from zero crossings, level in LU (K-weighted) or RMS dB. The demo renders are left as WAV files under
// the build folder (artifacts/sound) for listening.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/loudness.h"
#include "engine/synth_engine.h"
#include "host/midi_render.h"
#include "host/patch_meter.h"
#include "host/plugin_host.h"
#include "state/default_program.h"
#include "state/patch_writer.h"
#include "state/program_chunk.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr char kRomplerPatch[] = "/data/patches/Tavro/Rompler/Rompler Keys and Flute.tvp";

double dB(double ratio) { return 20.0 * std::log10(ratio + 1e-30); }

std::filesystem::path artifactFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(TAVRO_MODULE_PATH).parent_path() / "artifacts" / "sound";
    std::filesystem::create_directories(folder);
    return folder;
}

// The default program with some values changed, as a preset chunk with its dictionary block.
std::vector<uint8_t> defaultProgramWith(const std::vector<PatchValue>& values, const std::vector<PatchItem>& items = {}) {
    auto engine = std::make_unique<SynthEngine>();
    ProgramChunk reader(*engine->registry);
    EXPECT_EQ(reader.read(kDefaultProgramChunk, static_cast<int32_t>(kDefaultProgramChunkSize), false), 1);
    std::string error;
    for (const PatchValue& v : values) EXPECT_TRUE(applyPatchValue(*engine->registry, v, error)) << error;
    std::vector<uint8_t> chunk = writePatchChunk(*engine->registry, "test", items, error);
    EXPECT_FALSE(chunk.empty()) << error;
    return chunk;
}

std::vector<uint8_t> shippedRomplerPatch() {
    std::ifstream file(std::string(TAVRO_SOURCE_DIR) + kRomplerPatch, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string text(bytes.begin(), bytes.end());
    const size_t start = text.find("KelvanOstrum####");
    EXPECT_NE(start, std::string::npos);
    if (start == std::string::npos) return {};
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start), bytes.end());
}

struct Instrument {
    std::unique_ptr<PluginHost> host;

    Instrument() {
        std::string error;
        host = PluginHost::load(TAVRO_MODULE_PATH, error);
        EXPECT_TRUE(host) << error;
        if (host) host->start(kRate, kBlock);
    }
    bool ok() const { return host != nullptr; }
    // Loads a program as the preset browser does.
    bool load(std::vector<uint8_t> chunk) {
        return host->dispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), chunk.data()) == 1;
    }
    // Loads a program that plays sample maps, then waits until a probe chord (keys from every zone of the
    // shipped maps, soft and hard) sounds the same three times in a row, 100 ms apart, so that every sample
    // file the program names has loaded in the background.
    bool loadWithSamples(std::vector<uint8_t> chunk) {
        if (!load(std::move(chunk))) return false;
        const auto begin = std::chrono::steady_clock::now();
        double previous = -300.0;
        for (int same = 0; same < 2;) {
            midi(0x90, 36, 64);
            midi(0x90, 60, 90);
            midi(0x90, 84, 127);
            const std::vector<float> probe = render(4096);
            for (uint8_t key : {36, 60, 84}) midi(0x80, key, 0);
            if (!silence()) return false;  // every tail played out: nothing of the probe is left in the effects
            const double level = rmsDb(probe, 0, probe.size() / 2);
            same = level > -60.0 && std::fabs(level - previous) < 0.05 ? same + 1 : 0;
            previous = level;
            if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(20)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    void midi(uint8_t status, uint8_t a, uint8_t b) { host->addMidiEvent(0, status, a, b); }
    // Renders (after sending the queued events) into interleaved stereo.
    std::vector<float> render(int32_t frames) {
        std::vector<float> out;
        out.reserve(2 * static_cast<size_t>(frames) + 2 * kBlock);
        std::vector<float> left(kBlock), right(kBlock);
        for (int32_t done = 0; done < frames; done += kBlock) {
            host->sendEvents();
            host->processReplacing(left.data(), right.data(), kBlock);
            for (int32_t i = 0; i < kBlock; ++i) out.push_back(left[i]), out.push_back(right[i]);
        }
        return out;
    }
    // Renders until a block is exactly silent; false when that takes longer than the limit.
    bool silence(double limitSeconds = 60.0) { return framesToSilence(limitSeconds) >= 0; }
    int64_t framesToSilence(double limitSeconds, float* peak = nullptr) {
        std::vector<float> left(kBlock), right(kBlock);
        for (int64_t done = 0; done < static_cast<int64_t>(limitSeconds * kRate); done += kBlock) {
            host->sendEvents();
            host->processReplacing(left.data(), right.data(), kBlock);
            bool silent = true;
            for (int32_t i = 0; i < kBlock; ++i) {
                silent = silent && left[i] == 0.0f && right[i] == 0.0f;
                if (peak) *peak = std::max({*peak, std::fabs(left[i]), std::fabs(right[i])});
            }
            if (silent) return done;
        }
        return -1;
    }
    // The demo phrase of tests/data/demo.mid, written as a WAV artifact and read back.
    std::vector<float> renderDemo(const std::string& name) {
        const std::string path = (artifactFolder() / name).string();
        RenderOptions options;
        options.tailSeconds = 2.0;
        const RenderResult result =
            renderMidiFileToWav(*host, std::string(TAVRO_SOURCE_DIR) + "/tests/data/demo.mid", path, options);
        EXPECT_TRUE(result.ok) << result.error;
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr || info.channels != 2) return {};
        std::vector<float> out(static_cast<size_t>(info.frames) * 2);
        out.resize(static_cast<size_t>(sf_readf_float(file, out.data(), info.frames)) * 2);
        sf_close(file);
        return out;
    }
    static double rmsDb(const std::vector<float>& stereo, size_t fromFrame, size_t toFrame) {
        double sum = 0.0;
        for (size_t i = 2 * fromFrame; i < 2 * toFrame && i < stereo.size(); ++i) sum += double(stereo[i]) * stereo[i];
        return 10.0 * std::log10(sum / std::max<double>(1.0, 2.0 * (toFrame - fromFrame)) + 1e-30);
    }
};

// The left channel smoothed by four one-pole low passes at about cornerHz, leaving the fundamental of a
// bright tone as a near sine whose zero crossings mark whole periods.
std::vector<double> fundamentalOf(const std::vector<float>& stereo, double cornerHz) {
    const double c = 1.0 - std::exp(-2.0 * M_PI * cornerHz / kRate);
    double m[4] = {0, 0, 0, 0};
    std::vector<double> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        double x = stereo[2 * i];
        for (double& s : m) x = s += (x - s) * c;
        out[i] = x;
    }
    return out;
}

// Times (in frames) of the rising zero crossings from frame `from` on, interpolated.
std::vector<double> risingCrossings(const std::vector<double>& x, size_t from) {
    std::vector<double> times;
    for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i)
        if (x[i - 1] < 0.0 && x[i] >= 0.0) times.push_back((i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    return times;
}

double pitchHz(const std::vector<float>& stereo, double cornerHz, size_t from) {
    const std::vector<double> t = risingCrossings(fundamentalOf(stereo, cornerHz), from);
    return t.size() > 2 ? kRate * (t.size() - 1) / (t.back() - t.front()) : 0.0;
}

}  // namespace

// Both shipped programs: the default program's saw and the Rompler patch's sampled keys and flute.
TEST(PlayingTheShippedPrograms, PitchBendUpRaisesTheNoteByTwoSemitones) {
    for (bool rompler : {false, true}) {
        const char* name = rompler ? "Rompler patch" : "default program";
        Instrument piano;
        ASSERT_TRUE(piano.ok());
        if (rompler) {
            ASSERT_TRUE(piano.loadWithSamples(shippedRomplerPatch()));
        }
        piano.midi(0x90, 57, 100);
        const double plain = pitchHz(piano.render(22050), 330.0, 4410);
        piano.midi(0xE0, 0x7F, 0x7F);  // +8191
        piano.render(8192);             // the wheel's smoothing settles
        const double bent = pitchHz(piano.render(22050), 330.0, 4410);
        const double cents = 1200.0 * std::log2(bent / plain);
        std::printf("[figure] %s, pitch bend +8191: %.2f cents (%.2f Hz -> %.2f Hz)\n", name, cents, plain, bent);
        EXPECT_NEAR(plain, 220.0, 1.0) << name;
        EXPECT_NEAR(cents, 200.0, 3.0) << name;
        piano.midi(0xE0, 0x00, 0x40);  // centre: back to the key
        piano.render(8192);
        EXPECT_NEAR(pitchHz(piano.render(22050), 330.0, 4410), plain, 0.5) << name;
    }
}

// A hard note of the default program starts without a click and its level glides down to the held level
// without a step.
TEST(PlayingTheDefaultProgram, HeldNoteStartsAndDecaysWithoutAStep) {
    Instrument piano;
    ASSERT_TRUE(piano.ok());
    piano.midi(0x90, 57, 127);
    const std::vector<float> out = piano.render(88200);
    const double onset = meter::onsetRatio(out, kRate);
    const double fall = meter::largestFallDb(out, kRate, 0.05, 2.0, 0.05);
    std::printf("[figure] default program, held note at velocity 127: onset %.3f, largest fall in 50 ms %.2f dB\n",
                onset, fall);
    EXPECT_LT(onset, 0.1);
    EXPECT_LT(fall, 1.0);
}

TEST(PlayingTheDefaultProgram, ModulationWheelGivesAVibrato) {
    Instrument piano;
    ASSERT_TRUE(piano.ok());
    // Pitch over every four periods (about 18 ms), in cents against the key, with the wheel down and then
    // fully up.
    auto pitchTrack = [](const std::vector<float>& out) {
        const std::vector<double> t = risingCrossings(fundamentalOf(out, 330.0), 8820);
        std::vector<double> cents;
        for (size_t i = 4; i < t.size(); ++i)
            cents.push_back(1200.0 * std::log2(4.0 * kRate / (t[i] - t[i - 4]) / 220.0));
        return cents;
    };
    auto swing = [](const std::vector<double>& c) { return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()); };
    piano.midi(0x90, 57, 100);
    const std::vector<double> still = pitchTrack(piano.render(88200));
    piano.midi(0xB0, 1, 127);
    const std::vector<double> vibrato = pitchTrack(piano.render(88200));
    ASSERT_GT(vibrato.size(), 200u);
    // The wheel's vibrato: how often the pitch passes its mean, per second (twice the vibrato rate).
    double mean = 0.0;
    for (double c : vibrato) mean += c;
    mean /= static_cast<double>(vibrato.size());
    int passes = 0;
    for (size_t i = 1; i < vibrato.size(); ++i) passes += (vibrato[i - 1] < mean) != (vibrato[i] < mean);
    const double seconds = (vibrato.size() / 220.0);
    const double rate = passes / seconds / 2.0;
    std::printf("[figure] vibrato: %.1f cents peak to peak at %.1f Hz (wheel down: %.1f cents)\n", swing(vibrato),
                rate, swing(still));
    EXPECT_LT(swing(still), 20.0);  // the program's light random pitch walk
    EXPECT_GT(swing(vibrato), swing(still) + 25.0);
    EXPECT_LT(swing(vibrato), 80.0);  // gentle
    EXPECT_NEAR(rate, 6.0, 1.5);
}

TEST(PlayingTheDefaultProgram, ReverbIsHeardOnTheDemoPhrase) {
    Instrument withReverb, withoutReverb;
    ASSERT_TRUE(withReverb.ok() && withoutReverb.ok());
    ASSERT_TRUE(withoutReverb.load(defaultProgramWith({{"RevOn", "0"}})));
    ASSERT_TRUE(withReverb.load(defaultProgramWith({})));
    const std::vector<float> full = withReverb.renderDemo("demo_default.wav");
    const std::vector<float> dry = withoutReverb.renderDemo("demo_default_dry.wav");
    ASSERT_EQ(full.size(), dry.size());
    ASSERT_FALSE(full.empty());
    std::vector<float> wet(full.size());
    for (size_t i = 0; i < full.size(); ++i) wet[i] = full[i] - dry[i];
    const double share = loudness::integratedLufs(wet, kRate) - loudness::integratedLufs(dry, kRate);
    std::printf("[figure] reverb wet share on the demo phrase: %.1f LU against the dry sound\n", share);
    EXPECT_GT(share, -22.0);  // heard
    EXPECT_LT(share, -8.0);   // a room, not a wash
}

// The peak sits on the played key's fundamental; the reference is the same slot with a flat peak (no boost),
// so both go through the slot's gain and pan law alike.
TEST(PlayingTheDefaultProgram, EqPeakAtFullResonancePassesTheSignalUnchanged) {
    Instrument eq, flat;
    ASSERT_TRUE(eq.ok() && flat.ok());
    const std::vector<PatchValue> peak = {{"RevOn", "0"}, {"F0T", "EQ"}, {"F0ET", "Peak"}};
    std::vector<PatchValue> boosted = peak, unboosted = peak;
    boosted.insert(boosted.end(), {{"F0ER", "1"}, {"F0EB", "1"}});
    unboosted.insert(unboosted.end(), {{"F0ER", "0.5"}, {"F0EB", "0"}});
    ASSERT_TRUE(eq.load(defaultProgramWith(boosted)));
    ASSERT_TRUE(flat.load(defaultProgramWith(unboosted)));
    for (Instrument* i : {&eq, &flat}) i->midi(0x90, 45, 100);
    const std::vector<float> a = eq.render(44100), b = flat.render(44100);
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < a.size(); ++i) difference += double(a[i] - b[i]) * (a[i] - b[i]), level += double(b[i]) * b[i];
    std::printf("[figure] EQ peak at resonance 1, boost +36 dB: difference %.1f dB below the signal\n",
                10.0 * std::log10(difference / level + 1e-30));
    EXPECT_GT(level, 0.0);
    EXPECT_LT(difference, level * 1e-8);  // 80 dB down
}

// Each feedback loop at its end stop (and a type at its own defaults) after a held chord: the level stays
// bounded and the output returns to exact silence, so the silence gate closes.
TEST(PlayingTheDefaultProgram, FeedbackAtItsEndStopDiesAway) {
    struct Case {
        const char* name;
        std::vector<PatchValue> values;
        bool steady;  // no LFO sweeps the loop: a held chord settles to a level
    };
    const Case cases[] = {
        {"phaser +1", {{"PhsOn", "1"}, {"PhsFb", "1"}, {"PhsM", "1"}}, false},
        {"phaser -1", {{"PhsOn", "1"}, {"PhsFb", "-1"}, {"PhsM", "1"}}, false},
        // The chorus with short delays, so that its echoes die away in a test's time.
        {"chorus +1", {{"ChFOn", "1"}, {"ChFFb", "1"}, {"ChFDl", "10"}, {"ChFD2", "15"}}, false},
        {"chorus -1", {{"ChFOn", "1"}, {"ChFFb", "-1"}, {"ChFDl", "10"}, {"ChFD2", "15"}}, false},
        {"filter Delay feedback 1", {{"F0T", "Delay"}, {"F0DT", "DLYFB"}, {"F0DR", "1"}}, true},
        {"filter String defaults", {{"F0T", "String"}}, true},
    };
    for (const Case& c : cases) {
        Instrument synth;
        ASSERT_TRUE(synth.ok());
        std::vector<PatchValue> values = c.values;
        values.push_back({"O0US", "0"});  // a steady pitch: the resonances settle
        ASSERT_TRUE(synth.load(defaultProgramWith(values))) << c.name;
        for (uint8_t key : {48, 55, 60, 64}) synth.midi(0x90, key, 127);
        float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // of each second held
        for (float& p : peaks)
            for (float v : synth.render(44100)) p = std::max(p, std::fabs(v));
        for (uint8_t key : {48, 55, 60, 64}) synth.midi(0x80, key, 0);
        float peak = *std::max_element(std::begin(peaks), std::end(peaks));
        const int64_t frames = synth.framesToSilence(60.0, &peak);
        std::printf("[figure] %s: peak %.1f dBFS (last held second %+.1f dB against the one before), exact "
                    "silence %.1f s after the release\n",
                    c.name, dB(peak), dB(peaks[3] / peaks[2]), frames / kRate);
        EXPECT_GE(frames, 0) << c.name;
        if (c.steady) {
            EXPECT_LT(peaks[3], peaks[2] * 1.06f) << c.name;  // no longer growing
        }
        // Bounded: a loop gain of 0.99 raises what it resonates with by at most 40 dB.
        EXPECT_LT(peak, 32.0f) << c.name;
    }
}

TEST(PlayingTheRomplerPatch, DemoIsAsLoudAsTheDefaultProgram) {
    Instrument rompler, init;
    ASSERT_TRUE(rompler.ok() && init.ok());
    ASSERT_TRUE(rompler.loadWithSamples(shippedRomplerPatch()));
    const double romplerLufs = loudness::integratedLufs(rompler.renderDemo("demo_rompler.wav"), kRate);
    const double initLufs = loudness::integratedLufs(init.renderDemo("demo_default_program.wav"), kRate);
    std::printf("[figure] demo phrase: Rompler patch %.1f LUFS, default program %.1f LUFS, difference %.1f LU\n",
                romplerLufs, initLufs, romplerLufs - initLufs);
    EXPECT_NEAR(romplerLufs, initLufs, 2.0);
}

TEST(PlayingTheRomplerPatch, VelocityRampRisesOverTwelveDecibels) {
    Instrument rompler;
    ASSERT_TRUE(rompler.ok());
    ASSERT_TRUE(rompler.loadWithSamples(shippedRomplerPatch()));
    const int velocities[] = {1, 2, 3, 8, 16, 24, 32, 48, 64, 80, 96, 100, 101, 112, 127};
    std::vector<double> levels;
    std::string ramp;
    for (int v : velocities) {
        rompler.midi(0x90, 60, static_cast<uint8_t>(v));
        levels.push_back(Instrument::rmsDb(rompler.render(22050), 2205, 22050));
        rompler.midi(0x80, 60, 0);
        ASSERT_TRUE(rompler.silence());
        ramp += " " + std::to_string(v) + ":" + std::to_string(static_cast<int>(std::lround(levels.back() * 10))) ;
    }
    std::printf("[figure] velocity ramp (velocity:RMS dB x 10):%s; span %.1f dB\n", ramp.c_str(),
                levels.back() - levels.front());
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1]) << velocities[i];
    EXPECT_GE(levels.back() - levels.front(), 12.0);
}

// A held note of each looped map (the Keys loop every half second, the Flute every second, the Pad every
// two seconds): the largest curvature of the waveform (second difference) in any 10 ms window stays close
// to that of its neighbours; a seam at the loop wrap would stand out.
TEST(PlayingTheRomplerPatch, HeldNotesLoopWithoutClicks) {
    struct Case {
        const char* map;
        uint8_t key;
        int32_t seconds;
    };
    const Case cases[] = {{"Tavro Keys.sfz", 36, 3}, {"Tavro Keys.sfz", 60, 3}, {"Tavro Keys.sfz", 84, 3},
                          {"Tavro Flute.sfz", 69, 4}, {"Tavro Pad.sfz", 48, 4}};
    for (const Case& c : cases) {
        Instrument sampler;
        ASSERT_TRUE(sampler.ok());
        ASSERT_TRUE(sampler.loadWithSamples(defaultProgramWith(
            {{"RevOn", "0"}, {"O0Type", "Rompler"}, {"O0US", "0"}, {"F0O", "0"}}, {{"O0R-S", c.map}})));
        sampler.midi(0x90, c.key, 100);
        const std::vector<float> out = sampler.render(c.seconds * 44100);
        constexpr size_t kWindow = 441;
        std::vector<double> curvature;
        for (size_t start = 44100; start + kWindow <= out.size() / 2; start += kWindow) {
            double m = 0.0;
            for (size_t i = start; i < start + kWindow; ++i)
                for (size_t ch = 0; ch < 2; ++ch)
                    m = std::max(m, std::fabs(double(out[2 * i + ch]) - 2.0 * out[2 * i + ch - 2] + out[2 * i + ch - 4]));
            curvature.push_back(m);
        }
        double worst = 0.0;
        for (size_t i = 3; i + 3 < curvature.size(); ++i) {
            std::vector<double> around = {curvature[i - 3], curvature[i - 2], curvature[i + 2], curvature[i + 3]};
            std::sort(around.begin(), around.end());
            worst = std::max(worst, curvature[i] / (0.5 * (around[1] + around[2])));
        }
        std::printf("[figure] held note %d of %s: largest window curvature %.2f x its neighbours'\n", c.key, c.map,
                    worst);
        EXPECT_LT(worst, 1.25) << c.map << " " << int(c.key);
    }
}
