// Voices rendered in groups (the Ladder cascades and the Std and EQ sections of several voices at once)
// must sound exactly like voices rendered one after another, and the engine groups only where that holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/synth_engine.h"
#include "engine_test_support.h"

namespace {

enum OscillatorType { Wave = 0, Noise = 1, Analog = 2 };
enum FilterTypeValue { Std = 0, Eq = 1, Ladder = 2, Delay = 4, String = 6 };
enum StdMode { LowPass = 0, BandPass = 1, HighPass = 2 };
enum EqMode { LowShelf = 0, Peak = 1, HighShelf = 2 };

struct Patch {
    const char* name;
    std::function<void(VoiceContext&)> set;
    bool grouped;  // whether the engine may group its voices
};

void useOscillator(VoiceContext& c, int32_t slot, int32_t type, int32_t stage) {
    c.osc[slot].On = 1.0f;
    c.osc[slot].Type = static_cast<float>(type);
    c.osc[slot].STG = static_cast<float>(stage);
}

// `mode` is the Ladder tap, the Std or the EQ mode.
void useFilter(VoiceContext& c, int32_t slot, int32_t type, float mode = 0.0f) {
    FilterParams& f = c.filter[slot];
    const float offset = 8.0f * static_cast<float>(slot);
    f.on = 1.0f;
    f.type = static_cast<float>(type);
    f.ladder = LadderFilterParams{mode, 70.0f + offset, 0.7f, 0.8f, 1.0f, 0.4f};
    f.standard = StdFilterParams{mode, 66.0f + offset, 0.6f, 0.7f, 1.2f, 0.4f};
    f.eq = EqFilterParams{mode, 56.0f + offset, 0.4f, 0.6f - 0.5f * static_cast<float>(slot), 1.1f, 0.6f};
    f.keyTrack = 0.5f;
    f.string.frequency = 50.0f;
}

// Noise and analog oscillators draw random numbers every chunk; three Ladder taps with resonance.
void threeLadders(VoiceContext& c) {
    useOscillator(c, 1, Noise, 0);
    useOscillator(c, 2, Analog, 0);
    useFilter(c, 0, Ladder, 0.0f);
    useFilter(c, 1, Ladder, 1.0f);
    useFilter(c, 2, Ladder, 2.0f);
}

const Patch kPatches[] = {
    {"three ladders", threeLadders, true},
    {"oscillator entering at the first grouped stage",
     [](VoiceContext& c) {
         useFilter(c, 0, Delay);
         useFilter(c, 1, Ladder, 3.0f);
         useOscillator(c, 1, Noise, 2);
         c.fxSend[1] = 2.0f;  // B before the first grouped stage
         c.fxSendC[1] = 0.0f;
     },
     true},
    {"parallel routing",
     [](VoiceContext& c) {
         threeLadders(c);
         c.VC = 1.0f;
     },
     true},
    {"String filter before the first grouped stage",
     [](VoiceContext& c) {
         useOscillator(c, 1, Noise, 0);
         useFilter(c, 0, String);
         useFilter(c, 1, Ladder, 0.0f);
     },
     true},
    {"one bus fed from one phase",
     [](VoiceContext& c) {
         threeLadders(c);
         c.fxSend[0] = 1.0f;  // A and B both send after the grouped filter of A
         c.fxSendC[0] = 0.0f;
         c.fxSend[1] = 1.0f;
         c.fxSendC[1] = 0.0f;
         c.fxSend[2] = 2.0f;
         c.fxSendC[2] = 1.0f;
     },
     true},
    {"oscillator entering after the first grouped stage",
     [](VoiceContext& c) {
         threeLadders(c);
         useOscillator(c, 3, Noise, 3);
     },
     false},
    {"oscillator entering at G",
     [](VoiceContext& c) {
         threeLadders(c);
         useOscillator(c, 3, Analog, 6);
     },
     false},
    {"String filter after the first grouped stage",
     [](VoiceContext& c) {
         threeLadders(c);
         useFilter(c, 2, String);
     },
     false},
    {"one bus fed from two phases",
     [](VoiceContext& c) {
         threeLadders(c);
         c.fxSend[0] = 1.0f;
         c.fxSendC[0] = 0.0f;
         c.fxSend[2] = 1.0f;
         c.fxSendC[2] = 0.0f;
     },
     false},
    {"Std low-pass following the amplitude envelope, Std high-pass",
     [](VoiceContext& c) {
         useOscillator(c, 1, Noise, 0);
         useOscillator(c, 2, Analog, 0);
         useFilter(c, 0, Std, LowPass);
         useFilter(c, 2, Std, HighPass);
         // EG1 moves the low-pass's note in attack, decay and release: voices crossfade in some sub-blocks
         // and not in others, side by side in one group.
         c.SRC[0] = static_cast<float>(SourceEg1 + 1);
         c.DST1[0] = static_cast<float>(DestFilterFirst + 1);
         c.AMT1[0] = 30.0f;
         c.routingDirty = 1;
     },
     true},
    {"Std band-pass, Ladder, Std high-pass",
     [](VoiceContext& c) {
         threeLadders(c);
         useFilter(c, 0, Std, BandPass);
         useFilter(c, 2, Std, HighPass);
         c.fxSend[2] = 3.0f;
         c.fxSendC[2] = 0.0f;
     },
     true},
    {"EQ low shelf, peak, high shelf",
     [](VoiceContext& c) {
         useOscillator(c, 1, Noise, 0);
         useOscillator(c, 2, Analog, 0);
         useFilter(c, 0, Eq, LowShelf);
         useFilter(c, 1, Eq, Peak);
         useFilter(c, 2, Eq, HighShelf);
     },
     true},
    {"no grouped filter",
     [](VoiceContext& c) {
         useOscillator(c, 1, Noise, 0);
         useFilter(c, 0, Delay);
     },
     false},
};

// Thirteen keys (a group of eight and one of five), some released, over uneven chunk sizes; the
// engine's master output and every send bus's content shape the result.
std::vector<float> play(const Patch& patch, bool group, bool* allowed) {
    auto engine = makeEngine();
    engine->groupVoices = group;
    patch.set(engine->voiceContext);
    engine->voiceContext.planStages();
    *allowed = engine->voiceContext.groupingAllowed != 0;
    std::vector<float> out;
    const int32_t sizes[] = {512, 37, 64, 1, 200, 512, 32, 511};
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t k = 0; k < 13; ++k) noteOn(*engine, 40 + 3 * k + round, 40 + 6 * k);
        for (int32_t size : sizes) {
            const StereoBlock block = render(*engine, static_cast<size_t>(size));
            out.insert(out.end(), block.left.begin(), block.left.end());
            out.insert(out.end(), block.right.begin(), block.right.end());
        }
        for (int32_t k = 0; k < 13; k += 2) noteOff(*engine, 40 + 3 * k + round);
    }
    return out;
}

}  // namespace

TEST(VoiceGroups, SoundExactlyLikeVoiceAfterVoice) {
    for (const Patch& patch : kPatches) {
        bool allowed = false, unused = false;
        const std::vector<float> grouped = play(patch, true, &allowed);
        const std::vector<float> single = play(patch, false, &unused);
        EXPECT_EQ(allowed, patch.grouped) << patch.name;
        ASSERT_EQ(grouped.size(), single.size());
        size_t differing = 0;
        float peak = 0.0f;
        for (size_t i = 0; i < grouped.size(); ++i) {
            differing += std::memcmp(&grouped[i], &single[i], sizeof(float)) != 0 ? 1 : 0;
            peak = std::max(peak, std::fabs(single[i]));
        }
        EXPECT_EQ(differing, 0u) << patch.name;
        EXPECT_GT(peak, 1e-3f) << patch.name << " is silent";
    }
}
