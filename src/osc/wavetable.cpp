/*
 * Builds one 512-sample wave frame and its band-limited copies using kissfft real transforms.
 * setWave takes or makes the samples, removes their mean, scales them and transforms them into
 * spectrum. It can then reshape bin 1 and the phases, write the inverse transform back into the
 * frame and mark every copy stale. bandLimited later inverts a truncated copy of that spectrum
 * into one cache block holding all levels. Plans are either allocated here and freed with the
 * frame, or borrowed from the caller.
 */
#include "osc/wavetable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr float kFloatEpsilon = 1.1920929e-7f;  // 2^-23
constexpr float kSilentSum = 0.001f;
constexpr float kMeanAbsGain = 0.4f;
constexpr float kPeakGain = 0.8f;
constexpr float kBoostMinMagnitude = 0.01f;
constexpr float kBoostMaxMagnitude = 2.0f;
constexpr float kBoostTarget = 0.4f;
constexpr float kPhasorFloor = 1.4210855e-14f;  // 2^-46, squared magnitude

// Clamps x into [lo, hi] without branches, given lo <= hi: x = 0.005, lo = 0.01, hi = 2 gives
// (0.005 + 2.01 - 1.995) / 2 = 0.01.
float clampSymmetric(float x, float lo, float hi) {
    return (std::fabs(x - lo) + lo + hi - std::fabs(x - hi)) * 0.5f;
}
}  // namespace

void allocateWavePlans(kiss_fftr_cfg& forward, kiss_fftr_cfg& inverse) {
    forward = kiss_fftr_alloc(kWaveFrameSize, 0, nullptr, nullptr);
    inverse = kiss_fftr_alloc(kWaveFrameSize, 1, nullptr, nullptr);
    // Both plans are released and nulled on either failure, so the caller never holds half a pair.
    if (forward == nullptr || inverse == nullptr) {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
        forward = inverse = nullptr;
        throw std::bad_alloc();
    }
}

Wavetable::Wavetable(const float* source) {
    allocateWavePlans(forwardPlan, inversePlan);
    setWave(source, 0.0f, nullptr);
    std::memset(built, 0, sizeof built);
}

// ownsPlans is false here, so the destructor leaves these plans to their owner.
Wavetable::Wavetable(const float* source, float boost, const WavePhasor* phases, kiss_fftr_cfg forward,
                     kiss_fftr_cfg inverse)
    : forwardPlan(forward), inversePlan(inverse), ownsPlans(false) {
    setWave(source, boost, phases);
}

Wavetable::~Wavetable() {
    std::free(bandLimitedCache);
    bandLimitedCache = nullptr;
    std::memset(built, 0, sizeof built);
    if (ownsPlans) {
        kiss_fftr_free(forwardPlan);
        kiss_fftr_free(inversePlan);
    }
}

void Wavetable::setWave(const float* source, float boost, const WavePhasor* phases) {
    float* s = frameSamples;
    if (source != nullptr) {
        std::memcpy(s, source, sizeof frameSamples);
    } else {
        // Default ramp: i = 0 gives 0.5 and i = 511 gives -0.5.
        for (int32_t i = 0; i < kWaveFrameSize; ++i) {
            s[i] = 0.5f - static_cast<float>(i) / static_cast<float>(kWaveFrameSize - 1);
        }
    }

    float total = 0.0f;
    for (int32_t i = 0; i < kWaveFrameSize; ++i) total += s[i];
    const float mean = total * (1.0f / kWaveFrameSize);
    if (std::fabs(mean) > kFloatEpsilon) {
        for (int32_t i = 0; i < kWaveFrameSize; ++i) s[i] -= mean;
    }

    float sum = 0.0f;
    float peak = 0.0f;
    for (int32_t i = 0; i < kWaveFrameSize; ++i) {
        const float a = std::fabs(s[i]);
        sum += a;
        // Branch-free max(peak, a).
        peak = (peak + a + std::fabs(peak - a)) * 0.5f;
    }
    // kissfft's inverse real transform is unscaled, so the round trip multiplies samples by 512.
    // The gain averages one giving mean |x| 0.4 and one giving peak 0.8 after that factor;
    // near-silent frames stay unscaled.
    if (sum > kSilentSum) {
        const float gain = 0.5f * (kMeanAbsGain / sum + kPeakGain / (kWaveFrameSize * peak));
        for (int32_t i = 0; i < kWaveFrameSize; ++i) s[i] *= gain;
    }

    kiss_fftr(forwardPlan, s, spectrum);

    // Example: magnitude 0.1, boost 0.5 gives g = 4, fundamentalGain 2.5 and others 0.5; at boost
    // 1 bin 1 ends at magnitude 0.4 and bins 2..256 are silent. A magnitude under 0.01 is first
    // replaced by (0.01, 0).
    if (boost > kFloatEpsilon) {
        kiss_fft_cpx& fundamental = spectrum[1];
        const float magnitude = std::sqrt(fundamental.r * fundamental.r + fundamental.i * fundamental.i);
        if (magnitude < kBoostMinMagnitude) {
            fundamental.r = kBoostMinMagnitude;
            fundamental.i = 0.0f;
        }
        const float g = kBoostTarget / clampSymmetric(magnitude, kBoostMinMagnitude, kBoostMaxMagnitude);
        const float fundamentalGain = (g - 1.0f) * boost + 1.0f;
        fundamental.r *= fundamentalGain;
        fundamental.i *= fundamentalGain;
        const float others = 1.0f - boost;
        for (int32_t k = 2; k < kWaveSpectrumBins; ++k) {
            spectrum[k].r *= others;
            spectrum[k].i *= others;
        }
    }

    // Keeps each bin's magnitude and takes the given phase; bin 0 is untouched.
    if (phases != nullptr) {
        for (int32_t k = 1; k < kWaveSpectrumBins; ++k) {
            const float magnitude = std::sqrt(spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i);
            spectrum[k].r = magnitude * phases[k - 1].re;
            spectrum[k].i = magnitude * phases[k - 1].im;
        }
    }

    // Copies derive from spectrum, which just changed, so all are stale; the inverse then
    // overwrites the frame in place.
    std::memset(built, 0, sizeof built);
    kiss_fftri(inversePlan, spectrum, s);
}

const float* Wavetable::bandLimited(int32_t level) {
    if (level < 0) level = 0;
    if (level >= kBandLimitLevels) level = kBandLimitLevels - 1;
    // One block holds all 256 levels at 513 floats each, the layout allCopies returns and
    // adoptCopies fills; on failure nothing is marked built.
    if (bandLimitedCache == nullptr) {
        // The one allocation the audio thread may make: the copies of a frame on their first use.
        bandLimitedCache = static_cast<float*>(
            std::malloc(sizeof(float) * static_cast<size_t>(kBandLimitLevels) * kBandLimitedStride));
        if (bandLimitedCache == nullptr) return nullptr;
    }
    float* copy = bandLimitedCache + static_cast<size_t>(level) * kBandLimitedStride;
    if (built[level] != 0) return copy;
    built[level] = 1;
    // Bins above level are zeroed; the same unscaled inverse keeps copies at frameSamples' scale.
    kiss_fft_cpx reduced[kWaveSpectrumBins];
    for (int32_t k = 0; k < kWaveSpectrumBins; ++k) {
        if (k <= level) {
            reduced[k] = spectrum[k];
        } else {
            reduced[k].r = 0.0f;
            reduced[k].i = 0.0f;
        }
    }
    kiss_fftri(inversePlan, reduced, copy);
    copy[kWaveFrameSize] = copy[0];
    return copy;
}

const float* Wavetable::allCopies() const {
    if (bandLimitedCache == nullptr) return nullptr;
    // A partly built cache is never returned.
    for (uint8_t b : built)
        if (b == 0) return nullptr;
    return bandLimitedCache;
}

bool Wavetable::adoptCopies(const float* copies) {
    if (bandLimitedCache == nullptr) {
        bandLimitedCache = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(kAllCopiesFloats)));
        if (bandLimitedCache == nullptr) return false;
    }
    std::memcpy(bandLimitedCache, copies, sizeof(float) * static_cast<size_t>(kAllCopiesFloats));
    std::memset(built, 1, sizeof built);
    return true;
}

// Unit phasors of a spectrum's bins 1..256; bins that are near zero get the phase (0, 1).
void computeUnitPhasors(const kiss_fft_cpx* spectrum, WavePhasor* phasors) {
    for (int32_t k = 1; k < kWaveSpectrumBins; ++k) {
        const float re = spectrum[k].r;
        const float im = spectrum[k].i;
        const float power = re * re + im * im;
        // Bins at or below 2^-46 squared magnitude get (0, 1) rather than a division by a
        // near-zero magnitude.
        if (power > kPhasorFloor) {
            const float magnitude = std::sqrt(power);
            phasors[k - 1].re = re / magnitude;
            phasors[k - 1].im = im / magnitude;
        } else {
            phasors[k - 1].re = 0.0f;
            phasors[k - 1].im = 1.0f;
        }
    }
}
