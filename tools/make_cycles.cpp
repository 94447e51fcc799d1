// Writes the single-cycle waves shipped in data/cycles: additive spectra summed from sines, each one
// cycle of 2048 frames, normalised to a peak of 0.9, stored as mono 32-bit float WAV files.
//
//   make_cycles <output folder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 2048;
constexpr int kRate = 44100;
constexpr double kPeak = 0.9;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxHarmonic = 200;

// Amplitude and phase (in cycles) of harmonic n.
struct Partial {
    double amplitude;
    double phase;
};
using Spectrum = Partial (*)(int n);

// Drawbars 16', 8', 5 1/3', 4', 2 2/3', 2' of a tone-wheel organ.
Partial organ(int n) {
    switch (n) {
        case 1: return {1.0, 0.0};
        case 2: return {0.8, 0.0};
        case 3: return {0.6, 0.0};
        case 4: return {0.5, 0.0};
        case 6: return {0.3, 0.0};
        case 8: return {0.25, 0.0};
        default: return {0.0, 0.0};
    }
}
// Odd harmonics falling faster than a square: a hollow, clarinet-like tone.
Partial hollow(int n) { return {n % 2 == 1 && n <= 31 ? std::pow(static_cast<double>(n), -1.5) : 0.0, 0.0}; }
// Every harmonic at 1/n with alternating phase: a bright, buzzy tone of 64 partials.
Partial bright(int n) { return {n <= 64 ? 1.0 / n : 0.0, n % 2 == 0 ? 0.5 : 0.0}; }
// Harmonics of a 110 Hz voice weighted by the formants of the vowel "a" (800 Hz and 1150 Hz).
Partial vowelA(int n) {
    const double hz = 110.0 * n;
    auto peak = [hz](double centre, double width) { return std::exp(-0.5 * std::pow((hz - centre) / width, 2.0)); };
    const double envelope = 0.15 / n + peak(800.0, 120.0) + 0.6 * peak(1150.0, 150.0) + 0.2 * peak(2900.0, 200.0);
    return {hz < 5000.0 ? envelope : 0.0, 0.0};
}
// A pulse of a quarter cycle's width, 48 partials softened by a raised-cosine taper.
Partial pulse25(int n) {
    if (n > 48) return {0.0, 0.0};
    const double taper = 0.5 + 0.5 * std::cos(kPi * n / 49.0);
    return {std::fabs(std::sin(kPi * n * 0.25)) / n * taper, std::sin(kPi * n * 0.25) < 0.0 ? 0.5 : 0.0};
}

struct Wave {
    const char* name;  // relative to the output folder
    Spectrum spectrum;
};
const Wave kWaves[] = {
    {"Additive/Organ.wav", organ},    {"Additive/Hollow.wav", hollow}, {"Additive/Bright.wav", bright},
    {"Formant/Vowel A.wav", vowelA}, {"Pulse 25.wav", pulse25},
};

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFFu);
    put16(b, v >> 16);
}
void putText(std::vector<uint8_t>& b, const char* text) {
    for (const char* p = text; *p != 0; ++p) b.push_back(static_cast<uint8_t>(*p));
}

std::vector<uint8_t> floatWav(const std::vector<float>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    std::vector<uint8_t> b;
    putText(b, "RIFF");
    put32(b, 36 + dataBytes);
    putText(b, "WAVEfmt ");
    put32(b, 16);
    put16(b, 3);  // IEEE float
    put16(b, 1);  // mono
    put32(b, kRate);
    put32(b, kRate * 4);
    put16(b, 4);
    put16(b, 32);
    putText(b, "data");
    put32(b, dataBytes);
    for (float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        put32(b, bits);
    }
    return b;
}

std::vector<float> synthesize(Spectrum spectrum) {
    std::vector<double> x(kFrames, 0.0);
    for (int n = 1; n <= kMaxHarmonic; ++n) {
        const Partial p = spectrum(n);
        if (p.amplitude == 0.0) continue;
        for (int i = 0; i < kFrames; ++i) {
            x[static_cast<size_t>(i)] += p.amplitude * std::sin(2.0 * kPi * (n * static_cast<double>(i) / kFrames + p.phase));
        }
    }
    double mean = 0.0;
    for (double v : x) mean += v / kFrames;
    double peak = 0.0;
    for (double& v : x) {
        v -= mean;
        peak = std::max(peak, std::fabs(v));
    }
    std::vector<float> out(kFrames);
    for (size_t i = 0; i < x.size(); ++i) out[i] = static_cast<float>(x[i] * kPeak / peak);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_cycles <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    for (const Wave& wave : kWaves) {
        const std::filesystem::path path = folder / wave.name;
        std::filesystem::create_directories(path.parent_path());
        const std::vector<uint8_t> bytes = floatWav(synthesize(wave.spectrum));
        FILE* f = std::fopen(path.string().c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "make_cycles: cannot write %s\n", path.string().c_str());
            if (f != nullptr) std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }
    std::printf("make_cycles: %zu cycles in %s\n", sizeof kWaves / sizeof kWaves[0], folder.string().c_str());
    return 0;
}
