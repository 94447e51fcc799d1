/*
 * Builds test phrases as timed note events, renders them through freshly loaded instances of a
 * plug-in module set to a stored patch, and measures the interleaved stereo float output.
 * PatchPlayer::open loads the module, starts it at a chosen rate with 512-frame blocks and sets
 * the patch chunk; render opens such an instance for each call, while prepare keeps one open in
 * keeper and waits for sample-based patches to settle. The measures map time windows in seconds to
 * frames clamped to the buffer. Spectral measures share powerSpectrum, which averages kissfft
 * frames over a window.
 */
#include "host/patch_meter.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/loudness.h"
#include "host/plugin_host.h"

namespace meter {
namespace {

// Block size of every instance opened here.
constexpr int32_t kBlock = 512;
constexpr double kTwoPi = 6.283185307179586;

// Times are in seconds from the phrase's start.
struct Note {
    double on, off;
    uint8_t key;
    uint8_t velocity = 0;  // 0: the phrase's
};

// Each note gives a note-on 0x90 at its start and a note-off 0x80 with velocity 0 at its end;
// lastRelease is raised to the latest end.
Phrase phraseOf(const std::vector<Note>& notes, uint8_t velocity) {
    Phrase phrase;
    for (const Note& n : notes) {
        phrase.events.push_back({n.on, 0x90, n.key, n.velocity != 0 ? n.velocity : velocity});
        phrase.events.push_back({n.off, 0x80, n.key, 0});
        phrase.lastRelease = std::max(phrase.lastRelease, n.off);
    }
    // In time order; at one time the releases come first, so that a repeated key starts anew.
    std::stable_sort(phrase.events.begin(), phrase.events.end(), [](const TimedMidi& a, const TimedMidi& b) {
        if (a.seconds != b.seconds) return a.seconds < b.seconds;
        // Example: in the Lead phrase key 60 ends and key 62 starts at 0.5 s; the 0x80 moves
        // ahead, and the stable sort keeps the input order otherwise.
        return a.status == 0x80 && b.status != 0x80;
    });
    return phrase;
}

// Rounds to the nearest frame and clamps into 0..frames: 0.25 s at 48000 Hz is 12000, a negative
// time is 0.
size_t frameAt(double seconds, double rate, size_t frames) {
    return std::min(frames, static_cast<size_t>(std::max(0.0, std::round(seconds * rate))));
}

// Power spectrum of the window (both channels summed), frames of `size` with half overlap, averaged.
// blackmanHarris: the 4-term window whose side lobes lie 92 dB down; otherwise Hann.
std::vector<double> powerSpectrum(const std::vector<float>& stereo, double rate, double from, double to, size_t size,
                                  bool blackmanHarris) {
    // Power is summed over both channels, is not scaled down (kissfft's forward transform is
    // unscaled), and is divided by the frame count.
    const size_t frames = stereo.size() / 2;
    const size_t first = frameAt(from, rate, frames), last = frameAt(to, rate, frames);
    std::vector<double> power(size / 2 + 1, 0.0);
    // An empty or reversed window gives all zero bins.
    if (last <= first) return power;
    std::vector<float> window(size);
    for (size_t i = 0; i < size; ++i) {
        // The half-sample offset centres the window on each sample.
        const double x = kTwoPi * (static_cast<double>(i) + 0.5) / static_cast<double>(size);
        window[i] = static_cast<float>(blackmanHarris ? 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                                                            0.01168 * std::cos(3 * x)
                                                      : 0.5 - 0.5 * std::cos(x));
    }
    kiss_fftr_cfg plan = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
    std::vector<float> in(size);
    std::vector<kiss_fft_cpx> out(size / 2 + 1);
    int count = 0;
    const size_t hop = size / 2;
    // A window shorter than one frame is analysed as one zero-padded frame.
    for (size_t start = first; count == 0 || start + size <= last; start += hop) {
        for (int ch = 0; ch < 2; ++ch) {
            for (size_t i = 0; i < size; ++i) {
                const size_t at = start + i;
                // Samples at or past the window's end are zero, which also pads a window shorter
                // than one frame.
                in[i] = at < last ? stereo[2 * at + static_cast<size_t>(ch)] * window[i] : 0.0f;
            }
            kiss_fftr(plan, in.data(), out.data());
            for (size_t k = 0; k < out.size(); ++k)
                power[k] += static_cast<double>(out[k].r) * out[k].r + static_cast<double>(out[k].i) * out[k].i;
        }
        ++count;
        // Example: window frames 0 to 3000, size 1024, hop 512: frames start at 0, 512, 1024 and
        // 1536; one at 2048 would pass 3000, so the last 440 frames are not analysed.
        if (start + size >= last) break;
    }
    kiss_fftr_free(plan);
    // count is at least 1, as the loop body always runs once.
    for (double& p : power) p /= count;
    return power;
}

// The largest power of two that fits the window (at least 1024).
size_t analysisSize(double rate, double seconds) {
    // Example: 0.1 s at 48000 Hz is 4800 samples, giving 4096; 0.7 s at 44100 Hz gives 16384.
    size_t size = 1024;
    while (static_cast<double>(2 * size) <= rate * seconds) size *= 2;
    return size;
}

// The tiny offset keeps a zero ratio finite at -300 dB.
double powerDb(double ratio) { return 10.0 * std::log10(ratio + 1e-30); }

// The 4x reconstruction filter: a Kaiser-windowed sinc, 12 taps of the original rate each side.
struct Upsampler {
    static constexpr int kPhases = 4, kHalf = 12;
    float taps[kPhases][2 * kHalf];
    Upsampler() {
        const double beta = 8.0;
        // Series for the zeroth-order modified Bessel function, used by the Kaiser window.
        auto bessel = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 30; ++k) {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        for (int p = 0; p < kPhases; ++p) {
            double sum = 0.0;
            for (int m = 0; m < 2 * kHalf; ++m) {
                // Output at original position k + p / 4 from input k - m + kHalf.
                const double t = static_cast<double>(m - kHalf + 1) - 1.0 + static_cast<double>(p) / kPhases;
                // t is the distance in input samples between the output point and the input the
                // tap weighs; sinc is taken as 1 at t = 0.
                const double sinc = t == 0.0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
                // r reaches ±1 at 13 samples, just outside the 12 on each side, so the outer taps
                // are not zeroed.
                const double r = t / (kHalf + 1.0);
                const double kaiser = std::fabs(r) < 1.0 ? bessel(beta * std::sqrt(1.0 - r * r)) / bessel(beta) : 0.0;
                taps[p][m] = static_cast<float>(sinc * kaiser);
                sum += sinc * kaiser;
            }
            // Each phase's taps sum to 1, so a constant input passes at its own level.
            for (float& tap : taps[p]) tap = static_cast<float>(tap / sum);
        }
    }
};

}  // namespace

// Known category names pick fixed notes (MIDI keys, times in seconds); any other name gets the
// Keys phrase. v is the velocity of every note here, as none has its own.
Phrase categoryPhrase(const std::string& category, uint8_t v) {
    if (category == "Pluck")  // a held arpeggio, each string left to ring
        return phraseOf(
            {{0.0, 2.5, 48}, {0.25, 2.5, 55}, {0.5, 2.5, 60}, {0.75, 2.5, 64}, {1.0, 2.5, 67}, {1.25, 2.5, 72}}, v);
    if (category == "Bass")
        return phraseOf({{0.0, 0.4, 36}, {0.5, 0.9, 36}, {1.0, 1.45, 43}, {1.5, 1.9, 46}, {2.0, 2.9, 41}}, v);
    if (category == "Lead")
        return phraseOf({{0.0, 0.5, 60},
                         {0.5, 0.75, 62},
                         {0.75, 1.0, 64},
                         {1.0, 2.0, 67},
                         {2.0, 2.25, 65},
                         {2.25, 2.5, 64},
                         {2.5, 3.0, 62}},
                        v);
    if (category == "Pad") return phraseOf({{0.0, 3.0, 48}, {0.0, 3.0, 55}, {0.0, 3.0, 60}, {0.0, 3.0, 64}}, v);
    if (category == "Arp") return phraseOf({{0.0, 3.0, 48}, {0.0, 3.0, 52}, {0.0, 3.0, 55}}, v);
    if (category == "FX") return phraseOf({{0.0, 3.0, 48}, {0.0, 3.0, 60}}, v);
    // Keys (and the sampled patches): a chord under a melody.
    return phraseOf({{0.0, 2.0, 48},
                     {0.0, 2.0, 55},
                     {0.0, 2.0, 64},
                     {0.0, 0.5, 72},
                     {0.5, 0.75, 74},
                     {0.75, 1.25, 76},
                     {1.25, 2.0, 79}},
                    v);
}

// Every note has its own velocity, so the phrase velocity 0 is never used: a soft note, a hard
// one, a chord, then a chord at kMixedChordAt.
Phrase mixedPhrase() {
    constexpr double kChordEnd = kMixedChordAt + 2.0;
    return phraseOf({{0.0, 1.0, 60, 40},
                     {1.0, 2.0, 67, 127},
                     {2.0, 3.5, 60, 100},
                     {2.0, 3.5, 64, 100},
                     {2.0, 3.5, 67, 100},
                     {kMixedChordAt, kChordEnd, 48, 100},
                     {kMixedChordAt, kChordEnd, 55, 90},
                     {kMixedChordAt, kChordEnd, 60, 110},
                     {kMixedChordAt, kChordEnd, 64, 127}},
                    0);
}

MixedLoudness mixedLoudness(const std::vector<float>& stereo, double rate) {
    // frameAt clamps, so the split never passes the buffer's end; the two figures are before and
    // from the chord.
    const size_t chordFrame = frameAt(kMixedChordAt, rate, stereo.size() / 2);
    const auto split = stereo.begin() + static_cast<std::ptrdiff_t>(2 * chordFrame);
    return {loudnessLufs(std::vector<float>(stereo.begin(), split), rate),
            loudnessLufs(std::vector<float>(split, stereo.end()), rate)};
}

KeyRange playingRange(const std::string& category) {
    // Inclusive bounds, in MIDI keys.
    return category == "Bass" ? KeyRange{24, 72} : KeyRange{36, 84};
}

std::vector<uint8_t> rangeKeys(const std::string& category, int step) {
    const KeyRange range = playingRange(category);
    std::vector<uint8_t> keys;
    // Steps below 1 count as 1; the top key is always added. Example: Bass with step 12 gives 24,
    // 36, 48, 60, 72; other categories with step 5 give 36 to 81 in fives, then 84.
    for (int key = range.low; key < range.high; key += std::max(step, 1)) keys.push_back(static_cast<uint8_t>(key));
    keys.push_back(range.high);
    return keys;
}

double KeySweep::spread() const {
    // Loudest minus quietest key, or 0 when nothing was measured.
    if (lufs.empty()) return 0.0;
    const auto [quietest, loudest] = std::minmax_element(lufs.begin(), lufs.end());
    return *loudest - *quietest;
}

// Looks at every pair where a later key is exactly 12 above an earlier one; on equal gaps the
// later pair wins. Without such a pair it returns 0 and leaves *lowerKey unchanged.
double KeySweep::worstOctave(uint8_t* lowerKey) const {
    double worst = 0.0;
    for (size_t i = 0; i < keys.size() && i < lufs.size(); ++i)
        for (size_t j = i + 1; j < keys.size() && j < lufs.size(); ++j)
            if (keys[j] == keys[i] + 12 && std::fabs(lufs[j] - lufs[i]) >= worst) {
                worst = std::fabs(lufs[j] - lufs[i]);
                if (lowerKey != nullptr) *lowerKey = keys[i];
            }
    return worst;
}

namespace {

// kChordStrikes strikes, kChordEvery seconds apart; string i starts roll × i seconds after its
// strike, all are released kChordHeld after the strike, at velocity 127.
Phrase sixNotes(uint8_t root, const int (&intervals)[6], double roll) {
    std::vector<Note> notes;
    for (int strike = 0; strike < kChordStrikes; ++strike)
        for (int i = 0; i < 6; ++i) {
            const double on = kChordEvery * strike + roll * i;
            notes.push_back({on, kChordEvery * strike + kChordHeld, static_cast<uint8_t>(root + intervals[i])});
        }
    return phraseOf(notes, 127);
}

}  // namespace

Phrase rolledChord(const std::string& category) {
    static const int kOpenStrings[6] = {0, 5, 10, 15, 19, 24};
    // Example: root 40 gives keys 40, 45, 50, 55, 59, 64, each 30 ms after the one before.
    return sixNotes(category == "Bass" ? 28 : 40, kOpenStrings, 0.03);
}

Phrase blockChord(const std::string& category) {
    static const int kClose[6] = {0, 4, 7, 12, 16, 19};
    // Example: root 60 gives 60, 64, 67, 72, 76, 79, all struck together.
    return sixNotes(category == "Bass" ? 48 : 60, kClose, 0.0);
}

Phrase repeatedNote(const std::string& category) {
    const uint8_t key = category == "Bass" ? 36 : 60;
    std::vector<Note> notes;
    // Sixteen 80 ms notes every 125 ms; the last ends at 1.955 s.
    for (int i = 0; i < 16; ++i) notes.push_back({0.125 * i, 0.125 * i + 0.08, key});
    return phraseOf(notes, 110);
}

Phrase heldNote(uint8_t key, uint8_t velocity, double seconds) { return phraseOf({{0.0, seconds, key}}, velocity); }

// The lead-in events all move to time 0 and go ahead of the phrase's, so render sends them first
// within the first block; lastRelease is unchanged.
Phrase withLeadIn(Phrase phrase, const std::vector<TimedMidi>& before) {
    std::vector<TimedMidi> events = before;
    for (TimedMidi& e : events) e.seconds = 0.0;
    events.insert(events.end(), phrase.events.begin(), phrase.events.end());
    phrase.events = std::move(events);
    return phrase;
}

std::vector<uint8_t> readProgramFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file; an unreadable file gives no bytes and so an empty result.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string text(bytes.begin(), bytes.end());
    const size_t start = text.find("KelvanOstrum####");
    if (start == std::string::npos) return {};
    // Keeps the bytes from the first occurrence of the marker text to the end; without the marker
    // the result is empty.
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

PatchPlayer::PatchPlayer(std::string modulePath, std::vector<uint8_t> chunk, float sampleRate)
    : modulePath(std::move(modulePath)), chunk(std::move(chunk)), rate(sampleRate) {}

PatchPlayer::~PatchPlayer() = default;

// Each call loads a separate instance, so renders share no plug-in state with each other.
std::unique_ptr<PluginHost> PatchPlayer::open(std::string& error, float atRate) const {
    std::unique_ptr<PluginHost> host = PluginHost::load(modulePath, error);
    if (!host) return nullptr;
    host->start(atRate, kBlock);
    // The copy gives dispatch a writable pointer while the stored chunk stays const in this
    // method.
    std::vector<uint8_t> bytes = chunk;
    // In the VST 2 convention index 1 marks the data as a single program; any answer but 1 counts
    // as failure and the instance is dropped.
    if (host->dispatch(effSetChunk, 1, static_cast<VstIntPtr>(bytes.size()), bytes.data()) != 1) {
        error = "the patch does not load";
        return nullptr;
    }
    return host;
}

bool PatchPlayer::prepare(std::string& error) {
    // keeper stays open after this returns; render still opens its own instances.
    keeper = open(error, rate);
    if (!keeper) return false;
    // Only sample maps load in the background; the chunk's dictionary names the zone files it uses.
    static const std::string kZoneFile = ".sfz";
    // Without the zone-file text the patch is ready at once.
    if (std::search(chunk.begin(), chunk.end(), kZoneFile.begin(), kZoneFile.end()) == chunk.end()) return true;
    // Keys from every zone of the shipped maps, hard and then soft (both velocity layers).
    Phrase probe = phraseOf({{0.0, 0.3, 36}, {0.0, 0.3, 60}, {0.0, 0.3, 84}}, 127);
    const Phrase soft = phraseOf({{0.35, 0.65, 36}, {0.35, 0.65, 60}, {0.35, 0.65, 84}}, 60);
    // The soft notes start after the hard ones end, so appending keeps the events in time order.
    probe.events.insert(probe.events.end(), soft.events.begin(), soft.events.end());
    // A sound that also has other sources (noise) is steady before its samples play: the probe must
    // stay the same for half a second.
    constexpr int kSameProbes = 5;
    const auto begin = std::chrono::steady_clock::now();
    // Starts far below any level, so the first probe never counts as unchanged.
    double previous = -300.0;
    for (int same = 0; same < kSameProbes;) {
        const double level = rmsDb(render(probe, 0.7), rate, 0.0, 0.7);
        // Example: levels -20.5, -18.2, then five more at -18.2 end the wait; any change of 0.01
        // dB or more, or a level at or below -100 dB, starts the count again.
        same = level > -100.0 && std::fabs(level - previous) < 0.01 ? same + 1 : 0;
        previous = level;
        // Checked after each probe, so the limit includes the render time, not just the sleeps.
        if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(30)) {
            error = "the patch's samples do not load";
            return false;
        }
        if (same < kSameProbes) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<float> PatchPlayer::render(const Phrase& phrase, double seconds, float atRate) const {
    std::string error;
    std::unique_ptr<PluginHost> host = open(error, atRate);
    std::vector<float> out;
    if (!host) return out;
    // Example: 0.7 s at 48000 Hz is 33600 frames: 65 full blocks and one of 320.
    const int64_t total = std::llround(seconds * atRate);
    out.reserve(static_cast<size_t>(total) * 2);
    std::vector<float> left(kBlock), right(kBlock);
    size_t next = 0;
    for (int64_t position = 0; position < total; position += kBlock) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(kBlock, total - position));
        // The phrase must be in time order: the scan stops at the first event past this block.
        while (next < phrase.events.size()) {
            const TimedMidi& e = phrase.events[next];
            const int64_t at = std::llround(e.seconds * atRate);
            if (at >= position + frames) break;
            // Offsets below 0 clamp to the block's start.
            host->addMidiEvent(static_cast<int32_t>(std::max<int64_t>(at - position, 0)), e.status, e.data1, e.data2);
            ++next;
        }
        host->sendEvents();
        host->processReplacing(left.data(), right.data(), frames);
        // The output is interleaved left, right; a failed open gives an empty buffer and the error
        // text is dropped.
        for (int32_t i = 0; i < frames; ++i) {
            out.push_back(left[static_cast<size_t>(i)]);
            out.push_back(right[static_cast<size_t>(i)]);
        }
    }
    return out;
}

KeySweep sweepKeys(const PatchPlayer& player, const std::vector<uint8_t>& keys, float rate) {
    KeySweep sweep;
    sweep.keys = keys;
    // Each key is held kRangeKeyHeld seconds at velocity 100 and rendered with kRangeKeyTail more;
    // lufs follows the order of keys.
    for (uint8_t key : keys) {
        const std::vector<float> out =
            player.render(heldNote(key, 100, kRangeKeyHeld), kRangeKeyHeld + kRangeKeyTail, rate);
        sweep.lufs.push_back(loudnessLufs(out, rate));
        // Keeps the highest true peak over all keys.
        sweep.truePeak = std::max(sweep.truePeak, truePeakDb(out));
    }
    return sweep;
}

double RateFigures::spread() const {
    if (lufs.empty()) return 0.0;
    const auto [quietest, loudest] = std::minmax_element(lufs.begin(), lufs.end());
    return *loudest - *quietest;
}

RateFigures measureAtRates(const PatchPlayer& player, const Phrase& phrase, double tail,
                           const std::vector<float>& rates) {
    RateFigures figures;
    for (float rate : rates) {
        // Renders to the last release plus the tail at each rate; lufs follows the order of rates.
        const std::vector<float> out = player.render(phrase, phrase.lastRelease + tail, rate);
        figures.lufs.push_back(loudnessLufs(out, rate));
        figures.truePeak = std::max(figures.truePeak, truePeakDb(out));
    }
    return figures;
}

double loudnessLufs(const std::vector<float>& stereo, double rate) { return loudness::integratedLufs(stereo, rate); }

double truePeakDb(const std::vector<float>& stereo) {
    // Built once on first use.
    static const Upsampler up;
    const size_t frames = stereo.size() / 2;
    float samplePeak = 0.0f;
    for (float v : stereo) samplePeak = std::max(samplePeak, std::fabs(v));
    // Peaks between samples lie next to large samples: only those neighbourhoods are reconstructed.
    const float near = 0.5f * samplePeak;
    float peak = samplePeak;
    for (size_t k = 0; k < frames; ++k) {
        for (size_t ch = 0; ch < 2; ++ch) {
            if (std::fabs(stereo[2 * k + ch]) < near) continue;
            for (size_t at = k > 0 ? k - 1 : 0; at <= k; ++at)
                for (int p = 1; p < Upsampler::kPhases; ++p) {
                    // For a sample at k, the points after k - 1 and after k are built, covering
                    // both gaps beside it; inputs outside the buffer count as zero.
                    double y = 0.0;
                    for (int m = 0; m < 2 * Upsampler::kHalf; ++m) {
                        const int64_t i = static_cast<int64_t>(at) - (m - Upsampler::kHalf);
                        if (i >= 0 && i < static_cast<int64_t>(frames))
                            y += up.taps[p][m] * stereo[2 * static_cast<size_t>(i) + ch];
                    }
                    peak = std::max(peak, static_cast<float>(std::fabs(y)));
                }
        }
    }
    // Silence gives about -600 dB.
    return 20.0 * std::log10(peak + 1e-30);
}

double tailSeconds(const std::vector<float>& stereo, double rate, double from, double floorDb) {
    float peak = 0.0f;
    for (float v : stereo) peak = std::max(peak, std::fabs(v));
    // Example: peak 0.5, floorDb -60: floor 0.0005.
    const float floor = peak * static_cast<float>(std::pow(10.0, floorDb / 20.0));
    size_t last = 0;
    for (size_t i = 0; i < stereo.size(); ++i)
        if (std::fabs(stereo[i]) > floor) last = i / 2;
    // Example: last frame above the floor at 2.0 s, from 1.5 s: 0.5 s. Silence gives 0, and so
    // does a last loud frame before from.
    return std::max(0.0, static_cast<double>(last) / rate - from);
}

double onsetRatio(const std::vector<float>& stereo, double rate) {
    const size_t frames = stereo.size() / 2;
    size_t first = 0;
    while (first < frames && stereo[2 * first] == 0.0f && stereo[2 * first + 1] == 0.0f) ++first;
    // An all-zero buffer gives 0.
    if (first == frames) return 0.0;
    float start = 0.0f, peak = 0.0f;
    const size_t end = std::min(frames, first + static_cast<size_t>(0.1 * rate));
    for (size_t i = first; i < end; ++i) {
        const float v = std::max(std::fabs(stereo[2 * i]), std::fabs(stereo[2 * i + 1]));
        if (i < first + 2) start = std::max(start, v);
        peak = std::max(peak, v);
    }
    // Largest level in the first two non-silent frames over the largest in the 100 ms from there:
    // near 1 for an attack that is full at once, small for a slow one.
    return peak > 0.0f ? start / peak : 0.0;
}

double dcDb(const std::vector<float>& stereo, double rate, double from, double to) {
    const size_t frames = stereo.size() / 2;
    const size_t first = frameAt(from, rate, frames), last = frameAt(to, rate, frames);
    double worst = 0.0;
    for (size_t ch = 0; ch < 2; ++ch) {
        double sum = 0.0, weights = 0.0;
        for (size_t i = first; i < last; ++i) {
            // A Hann weight over the window, so its edges count less in the mean.
            const double w = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(i - first) + 0.5) /
                                                  static_cast<double>(last - first));
            sum += w * stereo[2 * i + ch];
            weights += w;
        }
        // The larger channel's absolute weighted mean wins; an empty window gives about -600 dB.
        if (weights > 0.0) worst = std::max(worst, std::fabs(sum / weights));
    }
    return 20.0 * std::log10(worst + 1e-30);
}

double monoLowSwingDb(const std::vector<float>& stereo, double rate, double from, double to) {
    // Two Butterworth low-pass sections at 200 Hz (fourth order).
    const double w = kTwoPi * 200.0 / rate, alpha = std::sin(w) / (2.0 * std::sqrt(0.5)), c = std::cos(w);
    // Coefficients for a low-pass biquad with Q of √0.5, divided by a0.
    const double a0 = 1.0 + alpha;
    loudness::Biquad lowPass{(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    loudness::Biquad second = lowPass;
    const size_t frames = stereo.size() / 2;
    const size_t first = frameAt(from, rate, frames), last = frameAt(to, rate, frames);
    const size_t window = static_cast<size_t>(0.05 * rate);
    double sum = 0.0, lowest = 1e300, highest = 0.0;
    size_t count = 0;
    // The filters run from frame 0 so they have settled by the window's start.
    for (size_t i = 0; i < last; ++i) {
        // Both sections filter the mean of left and right.
        const double y = second.run(lowPass.run(0.5 * (stereo[2 * i] + stereo[2 * i + 1])));
        if (i < first) continue;
        sum += y * y;
        // Mean square over each full 50 ms block; a shorter block at the end is dropped.
        if (++count == window) {
            lowest = std::min(lowest, sum / static_cast<double>(window));
            highest = std::max(highest, sum / static_cast<double>(window));
            sum = 0.0;
            count = 0;
        }
    }
    // Loudest over quietest block, in dB; no full block or no signal gives 0.
    return highest > 0.0 ? powerDb(highest / std::max(lowest, 1e-30)) : 0.0;
}

double inharmonicDb(const std::vector<float>& stereo, double rate, double f0, double from, double to) {
    // Example: 1 s at 48000 Hz gives size 32768 and bins of 1.465 Hz.
    const size_t size = analysisSize(rate, to - from);
    const std::vector<double> power = powerSpectrum(stereo, rate, from, to, size, true);
    const double bin = rate / static_cast<double>(size);
    double harmonic = 0.0, other = 0.0;
    // Bin 0 is skipped and bins above 20 kHz are not counted.
    for (size_t k = 1; k < power.size(); ++k) {
        const double hz = static_cast<double>(k) * bin;
        if (hz > 20000.0) break;
        const double n = std::round(hz / f0);
        // Tolerance grows with the harmonic: for f0 220 Hz at 1.465 Hz bins, harmonic 10 at 2200
        // Hz takes bins within 8.8 + 11 = 19.8 Hz. Bins within 6 bins of 0 Hz (n = 0) count as
        // harmonic.
        const bool onHarmonic = std::fabs(hz - n * f0) <= 6.0 * bin + n * f0 * 0.005;
        (onHarmonic ? harmonic : other) += power[k];
    }
    // Share of power off the harmonics, in dB.
    return powerDb(other / std::max(harmonic + other, 1e-300));
}

double pitchShiftCents(const std::vector<float>& plain, const std::vector<float>& shifted, double rate, double from,
                       double to) {
    const size_t size = analysisSize(rate, 0.7);
    const std::vector<double> a = powerSpectrum(plain, rate, from, to, size, false);
    const std::vector<double> b = powerSpectrum(shifted, rate, from, to, size, false);
    // Magnitudes on a grid of one cent from 50 Hz to 12 kHz.
    const double low = 50.0;
    // 1200 × log2(240) gives 9488 one-cent points.
    const int points = static_cast<int>(1200.0 * std::log2(12000.0 / low));
    auto onGrid = [&](const std::vector<double>& p) {
        std::vector<double> grid(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i) {
            const double k = low * std::pow(2.0, i / 1200.0) * static_cast<double>(size) / rate;
            const size_t k0 = static_cast<size_t>(k);
            const double f = k - static_cast<double>(k0);
            // Linear interpolation of magnitudes, the square roots of power, between the two
            // nearest bins.
            grid[static_cast<size_t>(i)] = std::sqrt(p[k0]) * (1.0 - f) + std::sqrt(p[k0 + 1]) * f;
        }
        return grid;
    };
    // Smoothed over a quarter of a semitone, so that a noise's fine structure, which moves with nothing,
    // does not hold the spectra in place while its band moves.
    auto smoothed = [](const std::vector<double>& grid) {
        constexpr int kHalf = 12;
        std::vector<double> out(grid.size(), 0.0);
        double sum = 0.0;
        const int n = static_cast<int>(grid.size());
        // Running sum over the 25 points from i - 12 to i + 12, fewer at the edges; it is a sum,
        // not a mean, which does not move the best lag.
        for (int i = 0; i < n + kHalf; ++i) {
            if (i < n) sum += grid[static_cast<size_t>(i)];
            if (i - 2 * kHalf - 1 >= 0) sum -= grid[static_cast<size_t>(i - 2 * kHalf - 1)];
            if (i - kHalf >= 0) out[static_cast<size_t>(i - kHalf)] = sum;
        }
        return out;
    };
    const std::vector<double> ga = smoothed(onGrid(a)), gb = smoothed(onGrid(b));
    constexpr int kLags = 400;
    std::vector<double> score(2 * kLags + 1, 0.0);
    for (int lag = -kLags; lag <= kLags; ++lag) {
        double sum = 0.0;
        for (int i = std::max(0, -lag); i < points && i + lag < points; ++i)
            sum += ga[static_cast<size_t>(i)] * gb[static_cast<size_t>(i + lag)];
        score[static_cast<size_t>(lag + kLags)] = sum;
    }
    const size_t best = static_cast<size_t>(std::max_element(score.begin(), score.end()) - score.begin());
    double offset = 0.0;
    if (best > 0 && best + 1 < score.size()) {
        const double l = score[best - 1], c = score[best], r = score[best + 1];
        const double d = l - 2.0 * c + r;
        // A parabola through the peak and its neighbours refines the lag. Example: scores 8, 10, 9
        // give d = -3 and an offset of 0.167 cents toward the right.
        if (d < 0.0) offset = 0.5 * (l - r) / d;
    }
    return static_cast<double>(best) - kLags + offset;
}

double centroidShiftCents(const std::vector<float>& plain, const std::vector<float>& shifted, double rate, double from,
                          double to) {
    const size_t size = analysisSize(rate, 0.1);
    // Power-weighted mean of log2 frequency over bins from 50 Hz to 16 kHz; no power there gives
    // 0.
    auto centroid = [&](const std::vector<float>& stereo) {
        const std::vector<double> power = powerSpectrum(stereo, rate, from, to, size, false);
        double sum = 0.0, weighted = 0.0;
        for (size_t k = 1; k < power.size(); ++k) {
            const double hz = static_cast<double>(k) * rate / static_cast<double>(size);
            if (hz < 50.0 || hz > 16000.0) continue;
            sum += power[k];
            weighted += power[k] * std::log2(hz);
        }
        return sum > 0.0 ? weighted / sum : 0.0;
    };
    // Example: centroids of log2 10.0 and 10.1 give 120 cents.
    return 1200.0 * (centroid(shifted) - centroid(plain));
}

double largestFallDb(const std::vector<float>& stereo, double rate, double from, double to, double window) {
    std::vector<double> levels;
    // Windows that do not fit whole before to are dropped.
    for (double t = from; t + window <= to; t += window) levels.push_back(rmsDb(stereo, rate, t, t + window));
    if (levels.empty()) return 0.0;
    const double loudest = *std::max_element(levels.begin(), levels.end());
    double fall = 0.0;
    for (size_t i = 1; i < levels.size(); ++i)
        if (levels[i - 1] > loudest - 40.0) fall = std::max(fall, levels[i - 1] - levels[i]);
    return fall;
}

double secondsToFall(const std::vector<float>& stereo, double rate, double dropDb) {
    constexpr double kWindow = 0.02, kStep = 0.01;
    const double length = static_cast<double>(stereo.size() / 2) / rate;
    double loudest = -300.0, loudestAt = 0.0, fallAt = -1.0;
    // 20 ms windows every 10 ms.
    for (double t = 0.0; t + kWindow <= length; t += kStep) {
        const double level = rmsDb(stereo, rate, t, t + kWindow);
        // A new loudest window forgets any fall found before it; the first later window more than
        // dropDb below it sets the fall.
        if (level > loudest) loudest = level, loudestAt = t, fallAt = -1.0;
        else if (fallAt < 0.0 && level < loudest - dropDb) fallAt = t;
    }
    // Without a fall after the loudest window the buffer's length is returned.
    return fallAt < 0.0 ? length : fallAt - loudestAt;
}

double shareAboveDb(const std::vector<float>& stereo, double rate, double hz, double from, double to) {
    const size_t size = analysisSize(rate, 0.1);
    const std::vector<double> power = powerSpectrum(stereo, rate, from, to, size, true);
    double above = 0.0, all = 0.0;
    for (size_t k = 1; k < power.size(); ++k) {
        all += power[k];
        // Bins at or above hz over all bins but bin 0, as a share in dB.
        if (static_cast<double>(k) * rate / static_cast<double>(size) >= hz) above += power[k];
    }
    return powerDb(above / std::max(all, 1e-300));
}

std::vector<double> thirdOctaveDb(const std::vector<float>& stereo, double rate, double from, double to) {
    const size_t size = analysisSize(rate, 0.1);
    const std::vector<double> power = powerSpectrum(stereo, rate, from, to, size, true);
    const double bin = rate / static_cast<double>(size);
    std::vector<double> bands;
    for (double centre : kThirdOctaves) {
        const size_t lo = static_cast<size_t>(centre * std::pow(2.0, -1.0 / 6.0) / bin);
        // Example: centre 1000 Hz with 11.72 Hz bins (4096 at 48000 Hz): lo 76, hi 95.
        const size_t hi = std::min(power.size() - 1, static_cast<size_t>(centre * std::pow(2.0, 1.0 / 6.0) / bin));
        double sum = 0.0;
        // hi itself is left out here.
        for (size_t k = lo; k < hi; ++k) sum += power[k];
        // Dividing by size squared undoes the unscaled transform.
        bands.push_back(powerDb(sum / (static_cast<double>(size) * static_cast<double>(size))));
    }
    return bands;
}

double spectralPeakHz(const std::vector<float>& stereo, double rate, double from, double to) {
    const size_t size = analysisSize(rate, 0.1);
    const std::vector<double> power = powerSpectrum(stereo, rate, from, to, size, false);
    const double bin = rate / static_cast<double>(size);
    double bestHz = 0.0, best = -1.0;
    // Third-octave bands every 1/24 octave from 100 Hz to 8 kHz.
    for (double centre = 100.0; centre <= 8000.0; centre *= std::pow(2.0, 1.0 / 24.0)) {
        // Bands a third of an octave wide, moved in 1/24-octave steps; hi is included here.
        const size_t lo = static_cast<size_t>(centre * std::pow(2.0, -1.0 / 6.0) / bin);
        const size_t hi = std::min(power.size() - 1, static_cast<size_t>(centre * std::pow(2.0, 1.0 / 6.0) / bin));
        double sum = 0.0;
        for (size_t k = lo; k <= hi; ++k) sum += power[k];
        // Bands of equal power keep the lower centre; with no power at all the result is 100 Hz,
        // as 0 beats the start of -1.
        if (sum > best) best = sum, bestHz = centre;
    }
    return bestHz;
}

double differenceDb(const std::vector<float>& a, const std::vector<float>& b) {
    double difference = 0.0, level = 0.0;
    // The shorter buffer counts as zeros past its end.
    const size_t count = std::max(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        const double x = i < a.size() ? a[i] : 0.0, y = i < b.size() ? b[i] : 0.0;
        difference += (y - x) * (y - x);
        level += x * x;
    }
    // Energy of b - a over the energy of a, in dB; identical buffers give -300 dB.
    return powerDb(difference / std::max(level, 1e-300));
}

double rmsDb(const std::vector<float>& stereo, double rate, double from, double to) {
    const size_t frames = stereo.size() / 2;
    const size_t first = frameAt(from, rate, frames), last = frameAt(to, rate, frames);
    double sum = 0.0;
    for (size_t i = 2 * first; i < 2 * last; ++i) sum += static_cast<double>(stereo[i]) * stereo[i];
    // Mean square over both channels of frames from first to before last; an empty window divides
    // by 1 and gives -300 dB. Example: a full-scale sine has a mean square of 0.5, about -3.01 dB.
    return powerDb(sum / std::max<double>(1.0, 2.0 * static_cast<double>(last - first)));
}

}  // namespace meter
