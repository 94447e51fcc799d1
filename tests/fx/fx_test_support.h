#pragma once
// Shared fixtures for the master-effect tests: an engine for the sample rate, tempo and held keys, units
// with their registered defaults, chunked processing and signal measurements.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"

namespace fxtest {

constexpr int32_t kChunk = 512;
constexpr double kPi = 3.141592653589793;

// Interleaved stereo frames.
struct Stereo {
    std::vector<float> data;
    explicit Stereo(int32_t frames = 0) : data(2 * static_cast<size_t>(frames), 0.0f) {}
    int32_t frames() const { return static_cast<int32_t>(data.size() / 2); }
    float& left(int32_t i) { return data[2 * static_cast<size_t>(i)]; }
    float& right(int32_t i) { return data[2 * static_cast<size_t>(i) + 1]; }
    float left(int32_t i) const { return data[2 * static_cast<size_t>(i)]; }
    float right(int32_t i) const { return data[2 * static_cast<size_t>(i) + 1]; }
};

// An effect unit and its parameter block on the heap (the rings are large), zero-filled as inside the
// engine, with the registration's defaults written and init called.
template <class Effect, class Params>
struct Unit {
    std::unique_ptr<Params> params = std::make_unique<Params>();
    std::unique_ptr<Effect> effect = std::make_unique<Effect>();
    ParameterRegistry registry;

    template <class Register>
    Unit(SynthEngine* engine, Register registerParameters) {
        registerParameters(params.get(), &registry);
        effect->init(engine, params.get());
    }
    Params& p() { return *params; }
    Effect& fx() { return *effect; }
};

// Runs process(buffer, frames) over the signal in chunks of at most 512 frames.
inline void processChunks(Stereo& signal, const std::function<void(float*, int32_t)>& process,
                          int32_t chunk = kChunk) {
    for (int32_t start = 0; start < signal.frames(); start += chunk) {
        const int32_t n = std::min(chunk, signal.frames() - start);
        process(signal.data.data() + 2 * start, n);
    }
}

inline Stereo sine(int32_t frames, double hz, double rate, float amplitude, double rightPhase = 0.0) {
    Stereo s(frames);
    for (int32_t i = 0; i < frames; ++i) {
        const double t = 2.0 * kPi * hz * i / rate;
        s.left(i) = amplitude * static_cast<float>(std::sin(t));
        s.right(i) = amplitude * static_cast<float>(std::sin(t + rightPhase));
    }
    return s;
}

// Uniform noise in -amplitude..amplitude from a fixed linear congruence.
inline Stereo noise(int32_t frames, float amplitude, uint32_t seed = 12345) {
    Stereo s(frames);
    for (float& v : s.data) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

// RMS of one channel (0 left, 1 right) over frames [from, to).
inline double rms(const Stereo& s, int32_t channel, int32_t from, int32_t to) {
    double sum = 0.0;
    for (int32_t i = from; i < to; ++i) {
        const double v = s.data[2 * static_cast<size_t>(i) + channel];
        sum += v * v;
    }
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

inline double peak(const Stereo& s, int32_t channel, int32_t from, int32_t to) {
    double m = 0.0;
    for (int32_t i = from; i < to; ++i)
        m = std::max(m, std::fabs(static_cast<double>(s.data[2 * static_cast<size_t>(i) + channel])));
    return m;
}

// Amplitude of the component at hz (Goertzel-style projection) over frames [from, to).
inline double toneAmplitude(const Stereo& s, int32_t channel, double hz, double rate, int32_t from, int32_t to) {
    double re = 0.0, im = 0.0;
    for (int32_t i = from; i < to; ++i) {
        const double v = s.data[2 * static_cast<size_t>(i) + channel];
        const double t = 2.0 * kPi * hz * i / rate;
        re += v * std::cos(t);
        im += v * std::sin(t);
    }
    return 2.0 * std::sqrt(re * re + im * im) / (to - from);
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

inline bool allFinite(const Stereo& s) {
    for (float v : s.data)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace fxtest
