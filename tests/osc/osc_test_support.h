#pragma once
// Measurement helpers for the oscillator tests: render a voice for a while, look at the spectrum.

#include <cmath>
#include <cstdint>
#include <vector>

#include <kissfft/kiss_fftr.h>

#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "osc/oscillator_slot.h"

namespace osctest {

constexpr float kRate = 44100.0f;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// One slot, one voice and the slot's eight modulation inputs, rendered without an engine.
struct VoiceRig {
    OscillatorSlot slot;
    OscillatorVoice voice;
    EngineRandom rng;
    ModBuffer mod[OscModInputs] = {};
    float sampleRate = kRate;

    VoiceRig() {
        // The values a patch gets from the declared defaults, with the pitch walk off for measuring.
        slot.On = 1.0f;
        slot.ShpTm = slot.ShpTm1 = slot.ShpTw = slot.ShpTw1 = 1.0f;
        slot.ShpAm = slot.ShpAm1 = slot.ShpAw = slot.ShpAw1 = 1.0f;
        slot.S_C = 1.0f;
        slot.US = 0.0f;
        slot.Amp = 0.25f;
        slot.shapeChanged = 1;
    }
    // Key tracking 127: the PITCH input follows the key one semitone per key.
    void setPitch(float semitones) {
        for (float& v : mod[OscModPitch].values) v = semitones;
    }
    void setInput(int32_t input, float value) {
        for (float& v : mod[input].values) v = value;
    }
    void start(int32_t note, bool retrigger = true) {
        setPitch(static_cast<float>(note));
        voice.start(&slot, retrigger, note, 1.0f, rng);
    }
    // Renders `frames` frames in chunks of `chunk` frames, each chunk into a cleared buffer.
    Stereo render(int32_t frames, int32_t chunk = kMaxChunkFrames) {
        Stereo result;
        result.left.reserve(static_cast<size_t>(frames));
        result.right.reserve(static_cast<size_t>(frames));
        std::vector<float> buffer(2 * kMaxChunkFrames);
        for (int32_t done = 0; done < frames;) {
            const int32_t n = frames - done < chunk ? frames - done : chunk;
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            voice.renderWith(sampleRate, rng, mod, buffer.data(), n);
            for (int32_t i = 0; i < n; ++i) {
                result.left.push_back(buffer[2 * i]);
                result.right.push_back(buffer[2 * i + 1]);
            }
            done += n;
        }
        return result;
    }
};

// Magnitude spectrum (Hann window, amplitude-normalised so that a full-scale sine of amplitude a shows
// about a) of the first n samples (n even).
inline std::vector<double> magnitudeSpectrum(const std::vector<float>& x, size_t start, size_t n,
                                             bool window = true) {
    kiss_fftr_cfg plan = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
    std::vector<float> in(n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = window ? 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n)) : 1.0;
        windowSum += w;
        in[i] = static_cast<float>(x[start + i] * w);
    }
    std::vector<kiss_fft_cpx> out(n / 2 + 1);
    kiss_fftr(plan, in.data(), out.data());
    kiss_fftr_free(plan);
    std::vector<double> magnitude(out.size());
    for (size_t k = 0; k < out.size(); ++k) {
        magnitude[k] = 2.0 * std::hypot(out[k].r, out[k].i) / windowSum;
    }
    return magnitude;
}

// Largest magnitude of bins within +-width Hz of hz.
inline double levelNear(const std::vector<double>& magnitude, double hz, double binHz, double width) {
    const long lo = std::lround((hz - width) / binHz);
    const long hi = std::lround((hz + width) / binHz);
    double best = 0.0;
    for (long k = lo < 0 ? 0 : lo; k <= hi && k < static_cast<long>(magnitude.size()); ++k) {
        if (magnitude[static_cast<size_t>(k)] > best) best = magnitude[static_cast<size_t>(k)];
    }
    return best;
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio + 1e-30); }

// Frequency of the strongest peak between loHz and hiHz, refined by a parabola through the log
// magnitudes of the peak bin and its neighbours.
inline double peakFrequency(const std::vector<float>& x, size_t start, size_t n, double rate, double loHz,
                            double hiHz) {
    const std::vector<double> m = magnitudeSpectrum(x, start, n);
    const double binHz = rate / static_cast<double>(n);
    size_t best = 1;
    for (size_t k = 1; k + 1 < m.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz < loHz || hz > hiHz) continue;
        if (m[k] > m[best] || best == 1) best = k;
    }
    const double a = std::log(m[best - 1] + 1e-30);
    const double b = std::log(m[best] + 1e-30);
    const double c = std::log(m[best + 1] + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(best) + offset) * binHz;
}

inline double rms(const std::vector<float>& x, size_t start = 0) {
    double sum = 0.0;
    for (size_t i = start; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return x.size() > start ? std::sqrt(sum / static_cast<double>(x.size() - start)) : 0.0;
}

inline double mean(const std::vector<float>& x, size_t start, size_t n) {
    double sum = 0.0;
    for (size_t i = start; i < start + n; ++i) sum += x[i];
    return sum / static_cast<double>(n);
}

inline double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb + 1e-30);
}

inline double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

}  // namespace osctest
