#pragma once
// Programme loudness of a stereo render as a listener's meter gives it: K-weighting (a high shelf of +4 dB
// above about 1.7 kHz and a high pass near 38 Hz), mean square over 400 ms blocks overlapping by 75 %,
// an absolute gate at -70 LUFS and a relative gate 10 LU below the ungated level. Figures are LUFS; a
// difference of two figures is in LU.

#include <cmath>
#include <cstddef>
#include <vector>

namespace loudness {

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

inline Biquad highShelf(double rate) {
    constexpr double kHz = 1681.974450955533, kGainDb = 3.999843853973347, kQ = 0.7071752369554196;
    const double a = std::pow(10.0, kGainDb / 40.0), w = 2.0 * M_PI * kHz / rate;
    const double alpha = std::sin(w) / (2.0 * kQ), c = std::cos(w), s = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) - (a - 1) * c + s;
    return Biquad{a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                  a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
                  ((a + 1) - (a - 1) * c - s) / a0};
}

inline Biquad highPass(double rate) {
    constexpr double kHz = 38.13547087602444, kQ = 0.5003270373238773;
    const double w = 2.0 * M_PI * kHz / rate, alpha = std::sin(w) / (2.0 * kQ), c = std::cos(w);
    const double a0 = 1 + alpha;
    return Biquad{(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// Integrated loudness in LUFS of interleaved stereo; -inf-like (-200) for silence.
inline double integratedLufs(const std::vector<float>& stereo, double rate) {
    const size_t frames = stereo.size() / 2;
    std::vector<double> power(frames, 0.0);
    for (int c = 0; c < 2; ++c) {
        Biquad shelf = highShelf(rate), pass = highPass(rate);
        for (size_t i = 0; i < frames; ++i) {
            const double y = pass.run(shelf.run(stereo[2 * i + c]));
            power[i] += y * y;
        }
    }
    const size_t block = static_cast<size_t>(0.4 * rate), hop = block / 4;
    std::vector<double> blocks;
    for (size_t start = 0; start + block <= frames; start += hop) {
        double sum = 0.0;
        for (size_t i = start; i < start + block; ++i) sum += power[i];
        blocks.push_back(sum / static_cast<double>(block));
    }
    auto gatedMean = [&](double gateLufs) {
        double sum = 0.0;
        size_t count = 0;
        for (double z : blocks) {
            if (-0.691 + 10.0 * std::log10(z + 1e-30) > gateLufs) sum += z, ++count;
        }
        return count ? sum / static_cast<double>(count) : 0.0;
    };
    const double ungated = gatedMean(-70.0);
    if (ungated <= 0.0) return -200.0;
    const double relativeGate = -0.691 + 10.0 * std::log10(ungated) - 10.0;
    const double gated = gatedMean(relativeGate);
    return gated > 0.0 ? -0.691 + 10.0 * std::log10(gated) : -200.0;
}

}  // namespace loudness
