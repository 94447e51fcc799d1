#pragma once
// A patch as a musician and an audio engineer meet it: a short phrase for the patch's category played
// through a hosted plug-in, and the figures taken from the renders: loudness (ITU-R BS.1770, K-weighted
// and gated), true peak (4x oversampled), the pitch shift between two renders, the tail after the last
// release, the onset of the first note, DC, the low end of the mono sum, the inharmonic share of a
// held note's spectrum and the share above a frequency.
//
// Thread: one meter object is used from one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PluginHost;

namespace meter {

// One MIDI message at a time in seconds.
struct TimedMidi {
    double seconds = 0.0;
    uint8_t status = 0, data1 = 0, data2 = 0;
};

struct Phrase {
    std::vector<TimedMidi> events;  // in time order
    double lastRelease = 0.0;       // the time of the last note-off
};

// The phrase a category is heard with (Keys, Pluck, Bass, Lead, Pad, Arp, FX, Rompler; another name gets
// the Keys phrase), every note at the velocity given. Pluck phrases pluck an even number of notes.
Phrase categoryPhrase(const std::string& category, uint8_t velocity);
// The phrase every patch is heard with whatever its category, as a musician plays: key 60 soft (velocity
// 40), key 67 hard (127) and the triad 60 64 67 at velocity 100; then, after two seconds of their tail, the
// four-note chord 48 55 60 64 with its top note the hardest (velocities 100, 90, 110, 127), held 2 s.
Phrase mixedPhrase();
// Where the chord of the mixed phrase starts (s): the render up to it holds the notes and the triad.
constexpr double kMixedChordAt = 5.5;
// The loudness (LUFS) of the two parts of a render of the mixed phrase.
struct MixedLoudness {
    double notes = 0.0, chord = 0.0;
};
MixedLoudness mixedLoudness(const std::vector<float>& stereo, double rate);
// The sample rates a host runs at that every patch is measured at.
constexpr float kHostRates[] = {44100.0f, 48000.0f, 96000.0f};
// One key held for the time given.
Phrase heldNote(uint8_t key, uint8_t velocity, double seconds);
// The phrase with messages put before its first note (controllers, pitch bend).
Phrase withLeadIn(Phrase phrase, const std::vector<TimedMidi>& before);

// The keys a patch is played on one at a time across its playing range: C1 to C5 (keys 24 to 72) for a
// bass, C2 to C6 (36 to 84) for every other category; every `step` semitones from the lowest key, and the
// highest key. A step that divides 12 plays every key together with the key an octave above it.
struct KeyRange {
    uint8_t low = 0, high = 0;
};
KeyRange playingRange(const std::string& category);
std::vector<uint8_t> rangeKeys(const std::string& category, int step);
// How long each key of the range is held (at velocity 100) and how much of its tail is measured.
constexpr double kRangeKeyHeld = 1.0, kRangeKeyTail = 1.0;
// Each key's loudness (LUFS) and the largest true peak of them all (dBTP).
struct KeySweep {
    std::vector<uint8_t> keys;
    std::vector<double> lufs;
    double truePeak = -300.0;
    // The loudest key against the quietest (LU), and the largest difference between two played keys an
    // octave apart (LU) with the lower of those keys.
    double spread() const;
    double worstOctave(uint8_t* lowerKey = nullptr) const;
};
// Six notes at velocity 127: a guitar's open strings E2 A2 D3 G3 B3 E4 (an octave lower for a bass)
// rolled upward 30 ms apart, as a guitarist strums them; and C E G C E G from C4 (C3 for a bass) struck
// together, as both hands play a chord. Each chord is played kChordStrikes times, every kChordEvery s,
// held kChordHeld s: a sound struck by noise rings a little louder or softer at every strike, and its
// level is that of a few strikes. A MONO or LEGATO patch plays each chord as one voice that moves on to
// each new key; an ARP patch arpeggiates the six keys.
constexpr int kChordStrikes = 3;
constexpr double kChordEvery = 2.5, kChordHeld = 2.0;
Phrase rolledChord(const std::string& category);
Phrase blockChord(const std::string& category);
// A phrase quieter than this (LUFS) hardly sounds: a pad's fast repeated notes end early in its slow attack,
// 30 LU and more below its level, and what is left of them is the chance sum of releasing voices of one key
// whose phases are random. Its level is not compared between the host rates.
constexpr double kHeardLufs = -40.0;
// One key repeated fast and hard: sixteen notes at velocity 110, eight a second, each held 80 ms, on C4
// (C2 for a bass).
Phrase repeatedNote(const std::string& category);

// A preset file's program chunk (from its first author stamp on); empty when the file cannot be read.
std::vector<uint8_t> readProgramFile(const std::string& path);

// Plays one patch. Every render runs on a new plug-in instance, so that renders of the same phrase are
// alike sample for sample; a first instance keeps the patch's sample maps loaded meanwhile.
class PatchPlayer {
public:
    PatchPlayer(std::string modulePath, std::vector<uint8_t> chunk, float sampleRate);
    ~PatchPlayer();
    // Loads the patch into the keeping instance and, when it names sample maps, waits (at most 30 s) until
    // a probe chord, hard and soft, sounds the same six times in a row over half a second, which it does
    // once every sample the patch names has loaded. False with error set when the module or the patch
    // does not load.
    bool prepare(std::string& error);
    // The phrase rendered up to the given time: interleaved stereo frames.
    std::vector<float> render(const Phrase& phrase, double seconds) const { return render(phrase, seconds, rate); }
    // The same at another sample rate (the keeping instance keeps the sample maps loaded for it too).
    std::vector<float> render(const Phrase& phrase, double seconds, float atRate) const;
    float sampleRate() const { return rate; }

private:
    std::unique_ptr<PluginHost> open(std::string& error, float atRate) const;

    std::string modulePath;
    std::vector<uint8_t> chunk;
    float rate;
    std::unique_ptr<PluginHost> keeper;
};

// The keys played one at a time through `player` at the rate given (a new instance each).
KeySweep sweepKeys(const PatchPlayer& player, const std::vector<uint8_t>& keys, float rate);
// A phrase rendered with `tail` s after its last release at each of the rates given: its loudness at each
// (LUFS), the largest true peak (dBTP) and the loudest rate against the quietest (LU).
struct RateFigures {
    std::vector<double> lufs;
    double truePeak = -300.0;
    double spread() const;
};
RateFigures measureAtRates(const PatchPlayer& player, const Phrase& phrase, double tail,
                           const std::vector<float>& rates);

// Integrated loudness in LUFS; -200 for silence.
double loudnessLufs(const std::vector<float>& stereo, double rate);
// The largest absolute value of the signal reconstructed at four times the rate, in dBFS (dBTP).
double truePeakDb(const std::vector<float>& stereo);
// Seconds from `from` until the signal last reaches floorDb below the render's own peak.
double tailSeconds(const std::vector<float>& stereo, double rate, double from, double floorDb = -60.0);
// The first non-zero frame's larger sample (of it and the next frame) against the peak of the 100 ms
// that follow it: a click shows as a high first sample.
double onsetRatio(const std::vector<float>& stereo, double rate);
// The larger of the two channels' means over the window (Hann-weighted), in dBFS.
double dcDb(const std::vector<float>& stereo, double rate, double from, double to);
// The mono sum below 200 Hz, RMS per 50 ms over the window: its largest minus its smallest value in dB.
double monoLowSwingDb(const std::vector<float>& stereo, double rate, double from, double to);
// Energy of a held note's spectrum (window from..to) below 20 kHz that lies away from the harmonics of f0,
// against all energy below 20 kHz, in dB.
double inharmonicDb(const std::vector<float>& stereo, double rate, double f0, double from, double to);
// How many cents higher `shifted` sounds than `plain` over the window: the lag that best lines up their
// long-term spectra on a logarithmic frequency axis.
double pitchShiftCents(const std::vector<float>& plain, const std::vector<float>& shifted, double rate, double from,
                       double to);
// How many cents higher the centre of gravity of `shifted`'s spectrum lies than `plain`'s, on a logarithmic
// frequency axis (50 Hz to 16 kHz): the shift of a band of noise.
double centroidShiftCents(const std::vector<float>& plain, const std::vector<float>& shifted, double rate, double from,
                          double to);
// The largest fall of the level from one window (10 ms unless given) to the next within from..to, in dB,
// counting windows no more than 40 dB below the loudest one: a held note that holds and then drops shows it.
double largestFallDb(const std::vector<float>& stereo, double rate, double from, double to, double window = 0.01);
// Seconds from the loudest 20 ms of the render until its level first falls dropDb below it (the render's
// length when it never does).
double secondsToFall(const std::vector<float>& stereo, double rate, double dropDb);
// Energy above hz against all energy over the window, in dB.
double shareAboveDb(const std::vector<float>& stereo, double rate, double hz, double from, double to);
// Levels (dB) of the long-term spectrum in the third-octave bands of kThirdOctaves.
constexpr double kThirdOctaves[] = {50,   63,   80,   100,  125,  160,  200,  250,  315,  400,  500,   630,   800,
                                    1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000};
std::vector<double> thirdOctaveDb(const std::vector<float>& stereo, double rate, double from, double to);
// The frequency (Hz) at which the long-term spectrum, smoothed over a third of an octave, is highest.
double spectralPeakHz(const std::vector<float>& stereo, double rate, double from, double to);
// Level of (b - a) against a, in dB (whole renders).
double differenceDb(const std::vector<float>& a, const std::vector<float>& b);
// The RMS level of the window in dBFS.
double rmsDb(const std::vector<float>& stereo, double rate, double from, double to);

}  // namespace meter
