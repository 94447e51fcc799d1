// The wave shaper's render is built several times for different instruction sets (groups of four super
// voices and four frames of a voice in the lanes, the same in the AVX encoding, groups of eight and eight
// frames of a voice in the lanes with AVX2). Every build this processor runs must give bit for bit the
// samples of the baseline build that runs every control step by groups of voices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "osc_test_support.h"

namespace {

using osctest::VoiceRig;

constexpr int32_t kFrames = 640;
constexpr float kRate = 48000.0f;
constexpr int32_t kNote = 30;         // low enough that the pitch walk keeps the highest band limit
constexpr int32_t kMorphEvery = 160;  // frames between morph moves in the crossfading cases
constexpr float kMorphFar = 64.0f;    // a morph input that picks another frame

struct BuildCase {
    int32_t count;  // super voices
    int32_t chunk;  // frames per render call
    bool fade;      // the morph moves: crossfades between frames
    bool moving;    // pan and level move at every control step: the gains step within each step
};

struct Rendered {
    std::vector<float> out;
    uint32_t rngState = 0;
    bool faded = false;
};

Rendered renderCase(OscillatorSlot& slot, WaveRenderBuild build, const BuildCase& c) {
    slot.S_C = static_cast<float>(c.count);
    auto voice = std::make_unique<OscillatorVoice>();
    EngineRandom rng;
    rng.seed(static_cast<uint32_t>(1000 + c.count));
    ModBuffer mod[OscModInputs] = {};
    for (float& v : mod[OscModPitch].values) v = static_cast<float>(kNote);
    voice->start(&slot, true, kNote, 1.0f, rng);
    Rendered result;
    std::vector<float> buffer(2 * kMaxChunkFrames);
    for (int32_t done = 0; done < kFrames; done += c.chunk) {
        const int32_t n = kFrames - done < c.chunk ? kFrames - done : c.chunk;
        if (c.moving) {
            for (int32_t k = 0; k < kModBufferLength; ++k) {
                const auto x = static_cast<float>(done + 7 * k);
                mod[OscModPan][k] = 40.0f * std::sin(x * 0.01f);
                mod[OscModAmp][k] = 20.0f * std::cos(x * 0.013f);
            }
        }
        if (c.fade) {
            for (float& v : mod[OscModMorph].values) v = (done / kMorphEvery) % 2 != 0 ? kMorphFar : 0.0f;
        }
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        voice->renderWaveShaperOn(build, kRate, rng, &slot, mod, buffer.data(), n);
        result.faded = result.faded || voice->renderState == 2;
        result.out.insert(result.out.end(), buffer.begin(), buffer.begin() + 2 * n);
    }
    result.rngState = rng.state;
    return result;
}

TEST(WaveRenderBuilds, EveryBuildGivesTheSamplesOfTheGroupsOfVoices) {
    std::vector<WaveRenderBuild> builds;
    for (WaveRenderBuild b : {WaveRenderBuild::Plain, WaveRenderBuild::Vex, WaveRenderBuild::Wide}) {
        if (waveRenderBuildRuns(b)) builds.push_back(b);
    }

    VoiceRig rig;  // its slot, shared by every case: the frames are shaped once
    OscillatorSlot& slot = rig.slot;
    slot.US = 0.4f;  // the pitch walks: the increments step
    slot.USS = 0.3f;
    slot.S_S = 40.0f;
    slot.S_W = 1.0f;
    slot.S_P = 0.3f;
    slot.S_F = 0.7f;
    const int32_t chunks[] = {1, 3, 5, 7, 13, 31, 32, 33, 97, 250};
    for (int32_t count = 1; count <= kMaxSuperVoices; ++count) {
        for (int32_t chunk : chunks) {
            for (bool fade : {false, true}) {
                for (bool moving : {false, true}) {
                    const BuildCase c{count, chunk, fade, moving};
                    SCOPED_TRACE(testing::Message() << count << " voices, chunks of " << chunk
                                                    << (fade ? ", crossfades" : "") << (moving ? ", moving gains" : ""));
                    const Rendered plain = renderCase(slot, WaveRenderBuild::PlainGroups, c);
                    EXPECT_EQ(plain.faded, fade);
                    for (WaveRenderBuild b : builds) {
                        const Rendered other = renderCase(slot, b, c);
                        ASSERT_EQ(other.out.size(), plain.out.size());
                        EXPECT_EQ(std::memcmp(other.out.data(), plain.out.data(), plain.out.size() * sizeof(float)), 0)
                            << "build " << static_cast<int32_t>(b);
                        EXPECT_EQ(other.rngState, plain.rngState) << "build " << static_cast<int32_t>(b);
                    }
                }
            }
        }
    }
}

}  // namespace
