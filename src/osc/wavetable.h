#pragma once
// One morph frame of the wave-shaper oscillator: 512 samples, their spectrum, and band-limited copies
// of the frame (harmonics 1..level) that are built on first use.

#include <cstdint>

#include <kissfft/kiss_fftr.h>

constexpr int32_t kWaveFrameSize = 512;
constexpr int32_t kWaveSpectrumBins = kWaveFrameSize / 2 + 1;  // 257: bins 0..256
constexpr int32_t kBandLimitLevels = 256;                     // copies for harmonic counts 0..255
// A band-limited copy is followed by a repeat of its first sample, so that a reader may take samples i and
// i + 1 together for every i < 512.
constexpr int32_t kBandLimitedStride = kWaveFrameSize + 1;
// The floats of all the copies of a frame, level after level.
constexpr int32_t kAllCopiesFloats = kBandLimitLevels * kBandLimitedStride;

// A unit phasor per bin 1..256 (element k belongs to bin k + 1), used to give frames common phases.
struct WavePhasor {
    float re;
    float im;
};

class Wavetable {
public:
    // source: 512 samples, or null for the default falling ramp from +0.5 to -0.5.
    explicit Wavetable(const float* source = nullptr);
    // A frame that uses the given plans (for 512 points, forward and inverse) and does not free them: the
    // frames of an oscillator slot share their slot's plans. The frame is set by setWave(source, boost,
    // phases). Thread: whoever holds the plans.
    Wavetable(const float* source, float boost, const WavePhasor* phases, kiss_fftr_cfg forward,
              kiss_fftr_cfg inverse);
    ~Wavetable();
    Wavetable(const Wavetable&) = delete;
    Wavetable& operator=(const Wavetable&) = delete;

    // Replaces the frame. boost 0..1 raises the fundamental and lowers the other harmonics; phases, when
    // given (256 unit phasors), replace the phases of bins 1..256. Clears the band-limited copies (their
    // memory is kept).
    // Thread: whoever holds the owning slot's frame guard (audio or editor).
    void setWave(const float* source, float boost, const WavePhasor* phases);

    // The frame reduced to bin 0 and harmonics 1..level, level 0..255, followed by its first sample again
    // (513 floats); built on the first request after setWave (the first request of any level allocates
    // the cache of all levels).
    // Thread: whoever holds the owning slot's frame guard (the audio thread while rendering).
    const float* bandLimited(int32_t level);

    // The frame as played at full bandwidth and shown by the wave displays. Thread: any (read only).
    const float* samples() const { return frameSamples; }
    const kiss_fft_cpx* spectrumBins() const { return spectrum; }
    // True once the copy of this level is up to date. For tests and displays.
    bool isBuilt(int32_t level) const { return built[level] != 0; }
    // Every copy, level after level (kAllCopiesFloats floats), when all of them are up to date; else null.
    // Thread: whoever holds the owning slot's frame guard.
    const float* allCopies() const;
    // Takes every copy from copies (as allCopies gives them), which must have been made from a spectrum
    // equal to this frame's. False, changing nothing, when there is no memory for them. Thread: whoever
    // holds the owning slot's frame guard (never audio: it may allocate).
    bool adoptCopies(const float* copies);

private:
    kiss_fftr_cfg forwardPlan = nullptr;
    kiss_fftr_cfg inversePlan = nullptr;
    float frameSamples[kWaveFrameSize];
    kiss_fft_cpx spectrum[kWaveSpectrumBins];
    float* bandLimitedCache = nullptr;
    uint8_t built[kBandLimitLevels];
    bool ownsPlans = true;
};

// Allocates the forward and the inverse plan for frames of 512 points; throws std::bad_alloc (allocating
// neither) when there is no memory. Thread: any (not audio).
void allocateWavePlans(kiss_fftr_cfg& forward, kiss_fftr_cfg& inverse);

// Unit phasors of bins 1..256 of a spectrum (element k for bin k + 1); a bin whose squared magnitude is
// not above 2^-46 gets the phase (0, 1). Thread: any.
void computeUnitPhasors(const kiss_fft_cpx* spectrum, WavePhasor* phasors);
