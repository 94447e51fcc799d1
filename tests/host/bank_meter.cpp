// tavro-bank-meter: plays every patch of a bank on the phrase of its category and prints what a musician
// and an audio engineer would measure.
//
//   tavro-bank-meter [--module PATH] [--bank FOLDER] [--quick | --rates | --keys [--step N]] [--spectrum KEY]
//                    [--wav FOLDER] [NAME ...]
//
// Columns: loudness of the phrase at velocity 100 (LUFS); true peak over every render (dBTP) and of the
// renders at velocity 127 and with the wheel at 127; loudness from velocity 40 to 127 (LU); tail after the
// last release to -60 dB (s); first sample against the peak at velocity 127; pitch bend +8191 (cents, by
// the partials, and by the spectrum's centre for a band of noise); the mod wheel at 127 against none
// (difference in dB); DC on a held C3 (dBFS); on the mixed phrase at 44.1, 48 and 96 kHz, the loudness of
// its soft and hard notes and triad and of its four-note chord (LUFS) and the true peak (dBTP), then the
// largest loudness difference of a part between those rates (LU). Then, unless --quick: the swing of the
// mono sum below 200 Hz on a held C2 (dB); the largest fall in 10 ms of a held C4 (dB); the inharmonic
// share of a held note 96 at 48 and 192 kHz (dB); the time the held C4 takes to fall 20 dB (s); the
// phrase's share above 2 kHz (dB); the spectral peak of held notes 55 and 67 (Hz). NAMEs pick the patches
// whose file name contains one of them. --rates prints only the mixed phrase's columns. --keys prints
// instead each patch played one key at a time across its playing range at 44.1 kHz (every N semitones,
// 3 unless --step gives N): the loudest key against the quietest (LU), the largest difference of two keys
// an octave apart (LU) and the lower of them, the true peak over the keys (dBTP); then for the rolled
// chord, the struck chord and the repeated note, the loudness at 44.1, 48 and 96 kHz (LUFS), the true
// peak (dBTP) and the spread between the rates (LU); and on a second line each key's loudness. --spectrum
// prints instead the third-octave levels of the key held at velocities 40, 100 and 127 (0.1 to 1.5 s). --wav
// writes each patch's phrase at velocity 100 into the folder, as "<category> - <name>.wav", to listen to.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host/patch_meter.h"

namespace {

namespace fs = std::filesystem;
constexpr float kRate = 48000.0f;
constexpr double kLoudnessTail = 2.0;  // rendered after the last release for the loudness figures
constexpr double kTail = 6.0;          // rendered after the last release for the tail figure

void printSpectrum(const std::string& patch, const std::string& module, uint8_t key) {
    meter::PatchPlayer player(module, meter::readProgramFile(patch), kRate);
    std::string error;
    if (!player.prepare(error)) {
        std::printf("%s: %s\n", patch.c_str(), error.c_str());
        return;
    }
    std::printf("%s, key %d\n  Hz  ", fs::path(patch).stem().string().c_str(), key);
    for (double hz : meter::kThirdOctaves) std::printf(" %5.0f", hz);
    for (uint8_t velocity : {40, 100, 127}) {
        const std::vector<float> out = player.render(meter::heldNote(key, velocity, 1.5), 1.5);
        std::printf("\n  v%-3d", velocity);
        for (double level : meter::thirdOctaveDb(out, kRate, 0.1, 1.5)) std::printf(" %5.0f", level);
    }
    std::printf("\n");
}

// A stereo float WAV file for listening; false when it cannot be written.
bool writeWav(const fs::path& path, const std::vector<float>& stereo) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / 2);
    const bool written = sf_writef_float(file, stereo.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// The mixed phrase at each host rate: the loudness of its notes and of its chord and the true peak, then
// the largest loudness difference of a part between the rates.
void printRates(const meter::PatchPlayer& player) {
    const meter::Phrase phrase = meter::mixedPhrase();
    double notes[2] = {1e9, -1e9}, chord[2] = {1e9, -1e9};
    for (float rate : meter::kHostRates) {
        const std::vector<float> out = player.render(phrase, phrase.lastRelease + kLoudnessTail, rate);
        const meter::MixedLoudness level = meter::mixedLoudness(out, rate);
        notes[0] = std::min(notes[0], level.notes);
        notes[1] = std::max(notes[1], level.notes);
        chord[0] = std::min(chord[0], level.chord);
        chord[1] = std::max(chord[1], level.chord);
        std::printf(" %6.1f %6.1f %5.1f", level.notes, level.chord, meter::truePeakDb(out));
    }
    std::printf(" %4.1f", std::max(notes[1] - notes[0], chord[1] - chord[0]));
}

// The patch across its playing range at 44.1 kHz: the loudness of each key, their spread and the largest
// difference an octave apart, the largest true peak; then the rolled and the struck six-note chords and
// the repeated note at each host rate: loudness at each, true peak, spread between the rates.
void printKeys(const meter::PatchPlayer& player, const std::string& category, int step) {
    const std::vector<float> rates(std::begin(meter::kHostRates), std::end(meter::kHostRates));
    const meter::KeySweep sweep = meter::sweepKeys(player, meter::rangeKeys(category, step), rates.front());
    uint8_t octaveFrom = 0;
    const double octave = sweep.worstOctave(&octaveFrom);
    std::printf(" %5.1f %5.1f %3d %5.1f", sweep.spread(), octave, octaveFrom, sweep.truePeak);
    for (const meter::Phrase& phrase :
         {meter::rolledChord(category), meter::blockChord(category), meter::repeatedNote(category)}) {
        const meter::RateFigures figures = meter::measureAtRates(player, phrase, kLoudnessTail, rates);
        for (double lufs : figures.lufs) std::printf(" %6.1f", lufs);
        std::printf(" %5.1f %4.1f", figures.truePeak, figures.spread());
    }
    std::printf("\n   ");
    for (size_t i = 0; i < sweep.keys.size(); ++i) std::printf(" %d:%.1f", sweep.keys[i], sweep.lufs[i]);
}

void printRow(const std::string& patch, const std::string& category, const std::string& module, bool quick,
              bool ratesOnly, bool keysOnly, int keyStep, const std::string& wavFolder) {
    meter::PatchPlayer player(module, meter::readProgramFile(patch), kRate);
    std::string error;
    if (!player.prepare(error)) {
        std::printf("%-34s %s\n", fs::path(patch).stem().string().c_str(), error.c_str());
        return;
    }
    if (keysOnly) {
        std::printf("%-22s %-8s", fs::path(patch).stem().string().c_str(), category.c_str());
        printKeys(player, category, keyStep);
        std::printf("\n");
        std::fflush(stdout);
        return;
    }
    if (ratesOnly) {
        std::printf("%-22s %-8s", fs::path(patch).stem().string().c_str(), category.c_str());
        printRates(player);
        std::printf("\n");
        std::fflush(stdout);
        return;
    }
    const meter::Phrase soft = meter::categoryPhrase(category, 40), medium = meter::categoryPhrase(category, 100),
                        hard = meter::categoryPhrase(category, 127);
    const double end = medium.lastRelease + kLoudnessTail;
    const std::vector<float> mediumLong = player.render(medium, medium.lastRelease + kTail);
    const std::vector<float> mediumOut(mediumLong.begin(),
                                       mediumLong.begin() + static_cast<std::ptrdiff_t>(2 * std::llround(end * kRate)));
    const std::vector<float> softOut = player.render(soft, end), hardOut = player.render(hard, end);
    const std::vector<float> wheel = player.render(meter::withLeadIn(medium, {{0.0, 0xB0, 1, 127}}), end);
    const std::vector<float> bend = player.render(meter::withLeadIn(medium, {{0.0, 0xE0, 127, 127}}), end);
    const double lufs = meter::loudnessLufs(mediumOut, kRate);
    if (!wavFolder.empty()) {
        const fs::path wav = fs::path(wavFolder) / (category + " - " + fs::path(patch).stem().string() + ".wav");
        if (!writeWav(wav, mediumLong))
            std::fprintf(stderr, "tavro-bank-meter: cannot write %s\n", wav.string().c_str());
    }
    double peak = -300.0;
    for (const auto* out : {&mediumOut, &softOut, &hardOut, &wheel, &bend})
        peak = std::max(peak, meter::truePeakDb(*out));
    std::printf("%-22s %-8s %6.1f %6.1f %5.1f %5.1f %5.1f %5.1f %5.3f %6.1f %6.1f %6.1f %6.1f",
                fs::path(patch).stem().string().c_str(), category.c_str(), lufs, peak, meter::truePeakDb(hardOut),
                meter::truePeakDb(wheel), meter::loudnessLufs(hardOut, kRate) - meter::loudnessLufs(softOut, kRate),
                meter::tailSeconds(mediumLong, kRate, medium.lastRelease), meter::onsetRatio(hardOut, kRate),
                meter::pitchShiftCents(mediumOut, bend, kRate, 0.1, medium.lastRelease),
                meter::centroidShiftCents(mediumOut, bend, kRate, 0.1, medium.lastRelease),
                meter::differenceDb(mediumOut, wheel),
                meter::dcDb(player.render(meter::heldNote(48, 100, 3.0), 3.0), kRate, 0.5, 3.0));
    printRates(player);
    if (!quick) {
        const std::vector<float> c2 = player.render(meter::heldNote(36, 100, 6.0), 6.0);
        meter::PatchPlayer fast(module, meter::readProgramFile(patch), 4 * kRate);
        fast.prepare(error);
        const double f96 = 8.175799 * std::pow(2.0, 96.0 / 12.0);
        const std::vector<float> high = player.render(meter::heldNote(96, 100, 2.0), 2.0);
        const std::vector<float> highFast = fast.render(meter::heldNote(96, 100, 2.0), 2.0);
        const std::vector<float> c4 = player.render(meter::heldNote(60, 100, 4.0), 4.0);
        const double ring = meter::secondsToFall(c4, kRate, 20.0);
        const std::vector<float> g3 = player.render(meter::heldNote(55, 100, 1.5), 1.5);
        const std::vector<float> g4 = player.render(meter::heldNote(67, 100, 1.5), 1.5);
        std::printf(" %5.1f %5.1f %6.1f %6.1f %4.1f %6.1f %5.0f %5.0f", meter::monoLowSwingDb(c2, kRate, 0.5, 6.0),
                    meter::largestFallDb(c4, kRate, 0.1, 4.0), meter::inharmonicDb(high, kRate, f96 / 2, 0.3, 2.0),
                    meter::inharmonicDb(highFast, 4 * kRate, f96 / 2, 0.3, 2.0), ring,
                    meter::shareAboveDb(mediumOut, kRate, 2000.0, 0.0, medium.lastRelease),
                    meter::spectralPeakHz(g3, kRate, 0.3, 1.5), meter::spectralPeakHz(g4, kRate, 0.3, 1.5));
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string module = TAVRO_MODULE_PATH;
    fs::path bank = fs::path(TAVRO_SOURCE_DIR) / "data" / "patches" / "Brovane Factory";
    bool quick = false, ratesOnly = false, keysOnly = false;
    int keyStep = 3;
    int spectrumKey = -1;
    std::string wavFolder;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--module") && i + 1 < argc)
            module = argv[++i];
        else if (!std::strcmp(argv[i], "--bank") && i + 1 < argc)
            bank = argv[++i];
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--rates"))
            ratesOnly = true;
        else if (!std::strcmp(argv[i], "--keys"))
            keysOnly = true;
        else if (!std::strcmp(argv[i], "--step") && i + 1 < argc)
            keyStep = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--wav") && i + 1 < argc)
            wavFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--spectrum") && i + 1 < argc)
            spectrumKey = std::atoi(argv[++i]);
        else
            names.push_back(argv[i]);
    }
    std::vector<fs::path> patches;
    std::error_code failure;
    for (auto it = fs::recursive_directory_iterator(bank, failure); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().extension() == ".tvp") patches.push_back(it->path());
    std::sort(patches.begin(), patches.end());
    if (keysOnly) {
        std::printf("%-22s %-8s %5s %5s %3s %5s", "patch", "category", "keyLU", "oct", "at", "tpK");
        for (const char* phrase : {"rc", "bc", "rp"})
            for (const char* column : {"44", "48", "96", "tp", "LU"})
                std::printf(column[0] == 't' ? " %5s" : column[0] == 'L' ? " %4s" : " %6s",
                            (std::string(phrase) + column).c_str());
        std::printf("\n");
    } else if (spectrumKey < 0) {
        std::printf("%-22s %-8s", "patch", "category");
        if (!ratesOnly)
            std::printf(" %6s %6s %5s %5s %5s %5s %5s %6s %6s %6s %6s", "LUFS", "dBTP", "tp127", "tpW", "vel", "tail",
                        "onset", "bend", "band", "wheel", "DC");
        std::printf(" %6s %6s %5s %6s %6s %5s %6s %6s %5s %4s", "nt44", "ch44", "tp44", "nt48", "ch48", "tp48", "nt96",
                    "ch96", "tp96", "LU");
        if (!quick && !ratesOnly)
            std::printf(" %5s %5s %6s %6s %4s %6s %5s %5s", "mono", "fall", "inh48", "inh192", "ring", ">2k", "pk55",
                        "pk67");
        std::printf("\n");
    }
    for (const fs::path& patch : patches) {
        const std::string file = patch.filename().string();
        if (!names.empty() && std::none_of(names.begin(), names.end(),
                                           [&](const std::string& n) { return file.find(n) != std::string::npos; }))
            continue;
        if (spectrumKey >= 0 && !keysOnly)
            printSpectrum(patch.string(), module, static_cast<uint8_t>(spectrumKey));
        else
            printRow(patch.string(), patch.parent_path().filename().string(), module, quick, ratesOnly, keysOnly,
                     keyStep, wavFolder);
    }
    return 0;
}
