// A long evening of hostile use, compressed: random notes, controllers, pitch bend, pressure and
// all-notes-off, random values for every record of the registry, blocks of 1 to 4096 frames and sample
// rate switches, all through the plug-in's binary interface. Every output sample must be finite; after
// all-notes-off and enough silence the output is exact zero and no voice is left. Fixed seeds, so a
// failure is reproduced by its seed and block.
//
// And automation at its most restless: a held chord while every parameter takes a new random value in
// every block. Filters, feedback loops, integrators and glides keep state from block to block while their
// settings jump; none may run away. Each block's peak stays far below where a runaway goes.
//
// And automation in rounds, as a project plays it: every parameter moved, then the effect order flipping,
// then all held; the output guard never has anything to silence and held settings do not grow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "in_process_plugin.h"
#include "test_budget.h"

namespace {

constexpr float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
constexpr int32_t kMaxBlock = 4096;
constexpr int32_t kSilenceBlock = 512;

class Soak {
public:
    explicit Soak(uint32_t seed) : rng(seed), instance(44100.0f, kMaxBlock), effect(instance.effect()) {
        left.resize(kMaxBlock);
        right.resize(kMaxBlock);
        // The starting patch, to come back to before the silence check (see silence()).
        startChunk = instance.chunk();
    }

    // One block of random use; false (with a message) when an output sample is not finite.
    bool step(int32_t block, std::string& failure) {
        if (uniform(0, 40) == 0) instance.setRate(kRates[uniform(0, 4)], kMaxBlock);
        const int32_t records = effect->numParams;
        for (int32_t k = uniform(0, 6); k > 0; --k) {
            const int32_t which = uniform(0, 9);
            const float value = which == 0 ? 0.0f : which == 1 ? 1.0f : unit();
            effect->setParameter(effect, uniform(0, records - 1), value);
        }
        const int32_t frames = blockSize();
        std::vector<VstMidiEvent> events;
        for (int32_t k = uniform(0, 5); k > 0; --k) events.push_back(randomEvent(frames));
        if (uniform(0, 60) == 0) events.push_back(midi(uniform(0, frames - 1), 0xB0, 123, 0));  // all notes off
        send(events);
        if (!render(frames)) {
            failure = "block " + std::to_string(block) + " of " + std::to_string(frames) + " frames at " +
                      std::to_string(instance.engine().sampleRate) + " Hz: output not finite";
            return false;
        }
        return true;
    }

    // All notes off, then the starting patch back (random settings may have left an effect feeding itself
    // back without end), then silence: true once a whole block is exact zero with no voice in use, within
    // `seconds` of audio.
    bool silence(double seconds, std::string& failure) {
        send({midi(0, 0xB0, 64, 0), midi(0, 0xB0, 123, 0)});
        if (!render(kSilenceBlock)) {
            failure = "not finite after all notes off";
            return false;
        }
        instance.setChunk(startChunk);
        const int32_t blocks = static_cast<int32_t>(seconds * instance.engine().sampleRate / kSilenceBlock);
        for (int32_t b = 0; b < blocks; ++b) {
            if (!render(kSilenceBlock)) {
                failure = "not finite while dying away";
                return false;
            }
            bool zero = true;
            for (int32_t i = 0; i < kSilenceBlock; ++i) zero = zero && left[i] == 0.0f && right[i] == 0.0f;
            if (zero && instance.engine().voicesInUse == 0) return true;
        }
        failure = "no exact silence within " + std::to_string(seconds) + " s; voices in use " +
                  std::to_string(instance.engine().voicesInUse);
        return false;
    }

    uint32_t nonFiniteSamples() const { return instance.engine().nonFiniteSamples; }

private:
    int32_t uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); }

    // 1..4096 frames, every size as likely per doubling.
    int32_t blockSize() {
        const int32_t bits = uniform(0, 12);
        const int32_t size = (1 << bits) + uniform(0, (1 << bits) - 1);
        return size < kMaxBlock ? size : kMaxBlock;
    }
    static VstMidiEvent midi(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
        return InProcessPlugin::midi(offset, status, data1, data2);
    }
    VstMidiEvent randomEvent(int32_t frames) {
        const int32_t offset = uniform(0, frames - 1);
        const uint8_t a = static_cast<uint8_t>(uniform(0, 127));
        const uint8_t b = static_cast<uint8_t>(uniform(0, 127));
        switch (uniform(0, 7)) {
        case 0:
        case 1:
        case 2:
            return midi(offset, 0x90, a, b);  // note on (velocity 0 is a note off)
        case 3:
            return midi(offset, 0x80, a, b);
        case 4:
            return midi(offset, 0xB0, a, b);  // any controller, the mode messages included
        case 5:
            return midi(offset, 0xE0, a, b);  // pitch bend
        case 6:
            return midi(offset, 0xD0, a, 0);  // channel pressure
        default:
            return midi(offset, 0xA0, a, b);  // key pressure
        }
    }
    void send(std::vector<VstMidiEvent> events) { instance.send(std::move(events)); }
    bool render(int32_t frames) {
        float* outputs[2] = {left.data(), right.data()};
        if (uniform(0, 7) == 0) {
            std::fill(left.begin(), left.begin() + frames, 0.0f);
            std::fill(right.begin(), right.begin() + frames, 0.0f);
            effect->process(effect, nullptr, outputs, frames);
        } else {
            effect->processReplacing(effect, nullptr, outputs, frames);
        }
        for (int32_t i = 0; i < frames; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }

    std::mt19937 rng;
    InProcessPlugin instance;
    AEffect* effect;
    std::vector<uint8_t> startChunk;
    std::vector<float> left;
    std::vector<float> right;
};

// Each seed is its own test, so that the seeds run side by side and a failure names its seed.
class SoakTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SoakTest, RandomUseStaysFiniteAndEndsInExactSilence) {
    const int32_t blocks = kSanitizedTestBuild ? 300 : 2000;
    Soak soak(GetParam());
    std::string failure;
    for (int32_t block = 0; block < blocks; ++block) ASSERT_TRUE(soak.step(block, failure)) << failure;
    EXPECT_TRUE(soak.silence(60.0, failure)) << failure;
    EXPECT_EQ(soak.nonFiniteSamples(), 0u) << "samples the output guard had to silence";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakTest, ::testing::Range(1u, 7u));

// A chord held while every host parameter gets a new random value in every block of 256 frames.
//
// Levels: what held settings may give on purpose is large already. A filter's gain of 8 three times
// over, a voice EQ stage lifting its shelf 64 times, a shaper's gain of 8 on a drive of 16, a limiter
// lifting a quiet passage 256 times before its own gain of 8, an equalizer band of amount 36 lifting a
// shelf by 144 dB: held, each is a level the patch is meant to have, and together they pass any bound.
// So the parameters that set a level take the middle or the quiet part of their ranges (the equalizer's
// amounts within +-6, gains within an octave of 1, the voice amplitude at most 0.25, the master volume
// at most 1, limiter thresholds from 1/16 up), and every other parameter (types, modes, frequencies,
// resonances, feedbacks, lengths, the matrix, the effect order, the routing) takes its whole range. Held
// patches then stay within a few hundred; a loop that runs away passes the bound within seconds (the
// equalizer's bands once reached a million within half a minute at every seed).
class HeldChordSoak {
public:
    static constexpr int32_t kBlock = 256;
    static constexpr float kPeakBound = 1000.0f;

    // equalizerAmount: the equalizer bands' amounts are drawn from +-this.
    explicit HeldChordSoak(uint32_t seed, float equalizerAmount = 6.0f)
        : rng(seed), instance(44100.0f, kBlock), effect(instance.effect()) {
        left.resize(kBlock);
        right.resize(kBlock);
        startChunk = instance.chunk();
        low.assign(static_cast<size_t>(effect->numParams), 0.0f);
        high.assign(static_cast<size_t>(effect->numParams), 1.0f);
        for (const Range& range : levelRanges(equalizerAmount)) {
            const int32_t index = instance.indexOf(range.id.c_str());
            if (index < 0 || index >= effect->numParams) {
                missing.push_back(range.id);
                continue;
            }
            low[static_cast<size_t>(index)] = range.low;
            high[static_cast<size_t>(index)] = range.high;
        }
    }
    // Level parameters named here that the registry does not know.
    const std::vector<std::string>& unknownLevelParameters() const { return missing; }
    // Samples the engine's last guard before the host had to silence.
    uint32_t nonFiniteSamples() const { return instance.engine().nonFiniteSamples; }

    int32_t uniform(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); }

    void holdChord() {
        std::vector<VstMidiEvent> chord;
        for (int32_t k = 0; k < 5; ++k) chord.push_back(midi(0x90, static_cast<uint8_t>(48 + 5 * k), 100));
        send(chord);
    }

    // One block with new values for every parameter; its peak (NaN when a sample is not a number).
    float step() {
        for (int32_t i = 0; i < effect->numParams; ++i) move(i);
        return render();
    }

    // A new random value for `count` parameters drawn at random.
    void moveSome(int32_t count) {
        for (int32_t k = 0; k < count; ++k) move(uniform(0, effect->numParams - 1));
    }
    // Part `part` of `parts` of every parameter moving once in a random order (drawn anew at part 0).
    void movePartOfAll(int32_t part, int32_t parts) {
        if (part == 0) {
            turns.resize(static_cast<size_t>(effect->numParams));
            for (size_t i = 0; i < turns.size(); ++i) turns[i] = static_cast<int32_t>(i);
            std::shuffle(turns.begin(), turns.end(), rng);
        }
        const size_t from = turns.size() * static_cast<size_t>(part) / static_cast<size_t>(parts);
        const size_t to = turns.size() * static_cast<size_t>(part + 1) / static_cast<size_t>(parts);
        for (size_t i = from; i < to; ++i) move(turns[i]);
    }
    // The effect order to one of its 5040 values, as normalized value.
    void setEffectOrder(float normalized) { instance.set("FxOrder", normalized); }

    // One block; its peak (NaN when a sample is not a number).
    float render() {
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, nullptr, outputs, kBlock);
        float peak = 0.0f;
        for (int32_t i = 0; i < kBlock; ++i) {
            const float m = std::max(std::fabs(left[i]), std::fabs(right[i]));
            if (!(m <= peak)) peak = m;  // NaN stays
        }
        return peak;
    }

    // All notes off, the starting patch back (the last random settings may hold an effect near its end
    // stops for a long tail), then true once a whole block is exact zero with no voice in use.
    bool silence(double seconds) {
        send({midi(0xB0, 64, 0), midi(0xB0, 123, 0)});
        instance.setChunk(startChunk);
        float* outputs[2] = {left.data(), right.data()};
        for (int32_t b = 0; b < static_cast<int32_t>(seconds * 44100.0 / kBlock); ++b) {
            effect->processReplacing(effect, nullptr, outputs, kBlock);
            bool zero = instance.engine().voicesInUse == 0;
            for (int32_t i = 0; i < kBlock && zero; ++i) zero = left[i] == 0.0f && right[i] == 0.0f;
            if (zero) return true;
        }
        return false;
    }

private:
    // A level parameter and the part of its normalized range that the soak draws from.
    struct Range {
        std::string id;
        float low, high;
    };
    static std::vector<Range> levelRanges(float equalizerAmount) {
        constexpr float kOctave = 1.0f / 6.0f;  // gains run +-3 octaves around 1 over 0..1
        const float amount = equalizerAmount / 72.0f;  // the amounts run -36..36 over 0..1
        std::vector<Range> ranges = {
            {"EqLSA", 0.5f - amount, 0.5f + amount}, {"EqPeqA", 0.5f - amount, 0.5f + amount},
            {"EqHSA", 0.5f - amount, 0.5f + amount}, {"VA", 0.0f, 0.25f},
            {"MasterV", 0.0f, 0.5f},                 {"LimT", 0.5f, 1.0f},
            {"LimG", 0.0f, 0.5f},                    {"DstG", 0.0f, 0.5f},
            {"DstLFB", 0.0f, 0.5f},
        };
        for (int32_t slot = 0; slot < 3; ++slot) {
            const std::string f = "F" + std::to_string(slot);
            for (const char* gain : {"SG", "EG", "LG", "OG", "DG", "PDG", "S-G", "DnG"})
                ranges.push_back({f + gain, 0.5f - kOctave, 0.5f + kOctave});
            ranges.push_back({f + "DnR", 0.0f, 0.5f});   // dynamics threshold: a gain of at most 1.5
            ranges.push_back({f + "EB", 0.25f, 0.75f});  // voice EQ boost: a shelf of at most 8 times
            ranges.push_back({"S" + std::to_string(slot) + "G", 0.5f - kOctave, 0.5f + kOctave});
        }
        return ranges;
    }
    void move(int32_t index) {
        const size_t k = static_cast<size_t>(index);
        effect->setParameter(effect, index, low[k] + unit() * (high[k] - low[k]));
    }
    static VstMidiEvent midi(uint8_t status, uint8_t data1, uint8_t data2) {
        return InProcessPlugin::midi(0, status, data1, data2);
    }
    void send(std::vector<VstMidiEvent> events) { instance.send(std::move(events)); }

    std::mt19937 rng;
    InProcessPlugin instance;
    AEffect* effect;
    std::vector<uint8_t> startChunk;
    std::vector<float> low;  // per parameter: the part of 0..1 its values are drawn from
    std::vector<float> high;
    std::vector<std::string> missing;
    std::vector<int32_t> turns;  // parameter indices in the order movePartOfAll moves them
    std::vector<float> left;
    std::vector<float> right;
};

class HeldChordSoakTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HeldChordSoakTest, EveryParameterMovingEveryBlockNeverRunsAway) {
    // A minute of audio (ten seconds under the sanitizers, which run several times slower).
    const int32_t blocks = static_cast<int32_t>((kSanitizedTestBuild ? 10.0 : 60.0) * 44100.0 / HeldChordSoak::kBlock);
    HeldChordSoak soak(GetParam());
    ASSERT_TRUE(soak.unknownLevelParameters().empty()) << soak.unknownLevelParameters().front();
    soak.holdChord();
    for (int32_t block = 0; block < blocks; ++block) {
        const float peak = soak.step();
        ASSERT_LT(peak, HeldChordSoak::kPeakBound) << "block " << block;
    }
    EXPECT_TRUE(soak.silence(60.0)) << "no exact silence within a minute of all notes off";
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeldChordSoakTest, ::testing::Range(1u, 7u));

// Automation as a long evening in a project brings it, in rounds: every parameter moves once to a new
// random value, in a random order over a quarter second to two seconds; then the effect order flips
// between two orders, every 23 ms to every quarter second, for 2 to 8 seconds while now and then a
// parameter moves with it; then everything is held still for 1.5 to 3 seconds. The chord sounds
// throughout, the equalizer's amounts within +-12 and the other levels as above (held, such settings
// stay within a few thousand). An order change once let the equalizer and a tail (reverb, delay, chorus)
// feed each other their held signal, more at every flip, until the output reached the largest float. Now
// the output guard never has to silence a sample, no block comes near where a runaway goes, and held
// settings do not grow: the last half second of each held stretch is no louder than ten times the
// loudest before it (or than 1 after a quieter start).
//
// By hand, for longer runs and more seeds: TAVRO_SOAK_SECONDS (audio per seed) and TAVRO_SOAK_SEEDS.
class AutomationSoakTest : public ::testing::TestWithParam<uint32_t> {};

double soakSetting(const char* name, double otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && std::atof(text) > 0.0 ? std::atof(text) : otherwise;
}

TEST_P(AutomationSoakTest, EffectOrderFlipsAndHeldSettingsStayBounded) {
    constexpr float kRunawayPeak = 1e7f;
    constexpr float kHeldGrowth = 10.0f;
    constexpr float kQuiet = 0.1f;  // the growth that counts starts from at least this level
    constexpr int32_t kHalfSecond = 86;  // blocks of 256 frames
    const double seconds = soakSetting("TAVRO_SOAK_SECONDS", kSanitizedTestBuild ? 60.0 : 300.0);
    const int64_t total = static_cast<int64_t>(seconds * 44100.0 / HeldChordSoak::kBlock);
    HeldChordSoak soak(GetParam(), 12.0f);
    ASSERT_TRUE(soak.unknownLevelParameters().empty()) << soak.unknownLevelParameters().front();
    soak.holdChord();
    int64_t block = 0;
    float worst = 0.0f;
    const auto play = [&soak, &block, &worst] {
        const float peak = soak.render();
        ++block;
        if (!(peak <= worst)) worst = peak;  // NaN stays
        return peak;
    };
    while (block < total) {
        const int32_t moving = soak.uniform(kHalfSecond / 2, 4 * kHalfSecond);
        for (int32_t b = 0; b < moving; ++b) {
            soak.movePartOfAll(b, moving);
            play();
        }
        const float orders[2] = {soak.unit(), soak.unit()};
        const int32_t flipEvery = soak.uniform(4, kHalfSecond / 2);
        const int32_t flipping = soak.uniform(4 * kHalfSecond, 16 * kHalfSecond);
        for (int32_t b = 0; b < flipping; ++b) {
            if (soak.uniform(0, 8) == 0) soak.moveSome(1);
            if (b % flipEvery == 0) soak.setEffectOrder(orders[(b / flipEvery) % 2]);
            play();
        }
        float before = 0.0f;
        const int32_t halfSeconds = soak.uniform(3, 6);
        for (int32_t h = 0; h < halfSeconds; ++h) {
            float peak = 0.0f;
            for (int32_t b = 0; b < kHalfSecond; ++b) peak = std::max(peak, play());
            if (h + 1 < halfSeconds) before = std::max(before, peak);
            else EXPECT_LE(peak, kHeldGrowth * std::max(before, kQuiet)) << "held settings grew by block " << block;
        }
    }
    std::printf("seed %u: %.0f s of audio, worst block peak %g, samples the guard silenced %u\n", GetParam(),
                seconds, static_cast<double>(worst), soak.nonFiniteSamples());
    EXPECT_LT(worst, kRunawayPeak);
    EXPECT_EQ(soak.nonFiniteSamples(), 0u) << "samples the output guard had to silence";
}

INSTANTIATE_TEST_SUITE_P(Seeds, AutomationSoakTest,
                         ::testing::Range(1u, 1u + static_cast<uint32_t>(soakSetting("TAVRO_SOAK_SEEDS", 6.0))));

}  // namespace
