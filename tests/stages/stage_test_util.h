#pragma once
// Helpers of the stage tests: signals, a chunked runner and level measurement.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/mod_buffer.h"
#include "stages/filter.h"

namespace stagetest {

constexpr double kPi = 3.141592653589793;
constexpr float kRate = 44100.0f;
constexpr int32_t kChunk = 512;

// Interleaved stereo sine, the same on both channels.
inline std::vector<float> sine(double hz, float rate, int32_t frames, float amplitude = 1.0f) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        float v = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * i / rate));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

inline std::vector<float> constant(float value, int32_t frames) {
    return std::vector<float>(2 * static_cast<size_t>(frames), value);
}

inline std::vector<float> impulse(int32_t frames, float left = 1.0f, float right = 1.0f) {
    std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
    out[0] = left;
    out[1] = right;
    return out;
}

// One channel (0 left, 1 right) of frames [from, to).
inline std::vector<float> channel(const std::vector<float>& stereo, int32_t which, size_t from = 0,
                                  size_t to = SIZE_MAX) {
    size_t frames = stereo.size() / 2;
    to = std::min(to, frames);
    std::vector<float> out;
    for (size_t i = from; i < to; ++i) out.push_back(stereo[2 * i + static_cast<size_t>(which)]);
    return out;
}

// Amplitude of the component at hz (single-bin DFT over a whole number of periods where possible).
inline double amplitudeAt(const std::vector<float>& x, double hz, float rate) {
    size_t n = x.size();
    size_t periods = static_cast<size_t>(std::floor(n * hz / rate));
    if (periods > 0) n = static_cast<size_t>(std::floor(periods * rate / hz));
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double a = 2.0 * kPi * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(a);
        im -= x[i] * std::sin(a);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n);
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

inline double peakAbs(const std::vector<float>& x) {
    double m = 0.0;
    for (float v : x) m = std::max(m, static_cast<double>(std::fabs(v)));
    return m;
}

inline bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

// The frequency in lo..hi (step) whose DFT magnitude is largest.
inline double strongestFrequency(const std::vector<float>& x, double lo, double hi, double step, float rate) {
    double best = lo, bestAmp = -1.0;
    for (double f = lo; f <= hi; f += step) {
        double a = amplitudeAt(x, f, rate);
        if (a > bestAmp) bestAmp = a, best = f;
    }
    return best;
}

// Frequency from rising zero crossings (linear interpolation between samples).
inline double zeroCrossingHz(const std::vector<float>& x, float rate) {
    double first = -1.0, last = -1.0;
    int32_t count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            else ++count;
            last = t;
        }
    }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

// Note number of a frequency.
inline float noteOf(double hz) { return static_cast<float>(12.0 * std::log2(hz / 8.175799)); }

// A filter slot with its voice state, zero modulation and an engine-like context.
struct FilterRig {
    FilterParams params;
    std::unique_ptr<FilterVoiceState> state{new FilterVoiceState};
    ModBuffer mod[5];
    EngineRandom random;
    float rate;

    explicit FilterRig(int32_t type, float sampleRate = kRate) : rate(sampleRate) {
        initFilterParams(&params);
        initFilterVoice(state.get());
        std::memset(mod, 0, sizeof mod);
        params.on = 1.0f;
        params.type = static_cast<float>(type);
    }
    FilterRig(const FilterRig&) = delete;
    FilterRig& operator=(const FilterRig&) = delete;

    FilterRunContext context() { return FilterRunContext{rate, &random}; }

    // Processes the whole signal in chunks of `chunk` frames.
    void run(std::vector<float>& signal, int32_t chunk = kChunk) {
        int32_t frames = static_cast<int32_t>(signal.size() / 2);
        for (int32_t at = 0; at < frames; at += chunk) {
            int32_t count = std::min(chunk, frames - at);
            runFilter(state.get(), context(), &params, mod, signal.data() + 2 * at, count);
        }
    }

    // Steady-state gain at hz on the left channel (the first half of the signal is settling time).
    double gainAt(double hz, int32_t frames = 44100) {
        state.reset(new FilterVoiceState);
        initFilterVoice(state.get());
        std::vector<float> x = sine(hz, rate, frames);
        run(x);
        return amplitudeAt(channel(x, 0, static_cast<size_t>(frames / 2)), hz, rate);
    }
};

}  // namespace stagetest
