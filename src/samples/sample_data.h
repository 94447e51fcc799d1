#pragma once
// One decoded sample with its rate levels.
//
// Level 0 holds the file's signal at twice its own rate with 64 zero frames before and after it; each
// further level halves the rate of the one before. Every level is band-limited by the same half-band
// filter, so the Rompler can read any level with steps of up to about two frames without aliasing. All
// sample positions of zone files and of the Rompler count frames of level 0 (the doubled rate).
//
// Thread: written only by the loader thread, before the map that names it becomes usable; read by the
// audio thread only through a loaded map.

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kSampleLevelCount = 10;
constexpr int32_t kLevelGuardFrames = 64;                     // zero frames before the data of a level
constexpr int32_t kLevelPaddingFrames = 2 * kLevelGuardFrames;  // guard frames per level and channel
constexpr float kSampleDataDefaultRate = 44100.0f;

struct SampleData {
    std::string path;
    std::vector<float> levels[kSampleLevelCount];  // interleaved frames
    float sampleRate = kSampleDataDefaultRate;
    bool isStereo = false;
    int32_t loopStart = -1;  // level-0 frames, -1 for none
    int32_t loopEnd = -1;

    // Back to the values of a new record, storage released.
    void reset();
};

// The state of one channel of the half-band low-pass: two second-order all-pass cascades (a and b)
// whose half sum, with one value of delay on the b side, passes the lower half of the band.
struct HalfBandState {
    float x1 = 0.0f, x2 = 0.0f;  // the last two inputs
    float a1m1 = 0.0f, a1m2 = 0.0f, a2m1 = 0.0f, a2m2 = 0.0f;
    float b1m1 = 0.0f, b1m2 = 0.0f, b2m1 = 0.0f, b2m2 = 0.0f;

    // One value through the filter (the input is not limited here); returns the low-passed value.
    float step(float x) {
        constexpr float kA1 = 0.079866424f;
        constexpr float kA2 = 0.54535365f;
        constexpr float kB1 = 0.28382933f;
        constexpr float kB2 = 0.8344119f;
        const float a1 = x2 + kA1 * (x - a1m2);
        const float a2 = a1m2 + kA2 * (a1 - a2m2);
        const float b1 = x2 + kB1 * (x - b1m2);
        const float b2 = b1m2 + kB2 * (b1 - b2m2);
        const float out = 0.5f * (a2 + b2m1);
        x2 = x1;
        x1 = x;
        a1m2 = a1m1;
        a1m1 = a1;
        a2m2 = a2m1;
        a2m1 = a2;
        b1m2 = b1m1;
        b1m1 = b1;
        b2m2 = b2m1;
        b2m1 = b2;
        return out;
    }
};

// Decodes sample.path into the record. The zone loop points (level-0 frames, negative for none) override
// the file's own loops. A file that cannot be read leaves the record as it was. Thread: loader.
void loadSampleFile(SampleData& sample, int32_t zoneLoopStart, int32_t zoneLoopEnd);

// Writes every source value twice (2n values) and filters them.
void upsample2x(float* destination, const float* source, int32_t n);

// Filters count values spaced stride apart, in place: backward, forward, backward, forward passes (and a
// fifth, backward one when asked), each from a zero state, with the input of every pass limited to -1..1.
void halfBandFilter(float* data, int32_t count, int32_t stride, bool finalBackwardPass);

// Builds levels 1 to 9 from level 0 (level 9 is sized and left at zero).
void buildSampleLevels(std::vector<float>* levels, bool stereo);
