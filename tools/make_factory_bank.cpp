// Writes the factory bank: one preset file per patch below, as <bank folder>/<category>/<name>.tvp.
//
//   make_factory_bank <bank folder>      (for example "data/patches/Brovane Factory")
//
// Every patch starts from the registry's defaults (not from the default program, so that the bank does
// not change when that program does), with every oscillator following the keyboard and a calm pitch walk,
// then takes its own settings: an item name for a list parameter, a plain number for every other one.
// Last, the pitch bend wheel is routed over +-2 semitones to every oscillator and every filter that
// follows the keys (in the proportion it follows them), in the last rows of the matrix.
// Items that name files of the data folder (wave forms, sample maps, arpeggiator scripts) are stored by
// their names' hashes, as the plug-in stores them, whether or not the tool can see those files; the
// chunk's dictionary block names them, so that a missing file is reported when the patch loads.
//
// Together the patches use every oscillator type and form, every filter type and mode, every shaper
// curve, every master effect, the shipped arpeggiator scripts and the shipped sample maps.
//
// Each patch's voice amplitude ("VA", its first setting) sets its level: on the mixed phrase of the bank
// meter (soft and hard notes and a triad, then a four-note chord), each part within -20 to -14 LUFS at
// 44.1 kHz and within 2 LU at 44.1, 48 and 96 kHz, and true peaks at -1 dBTP or below at each rate; on the
// phrase of its category, within 2 LU of -17.5 LUFS (most patches at -17). After changing a patch, measure
// it with tavro-bank-meter and set the level again. A stage whose level follows the sample rate (white
// noise drawn every frame, the string oscillator's pluck, the reverb's lines) is kept to a share of the
// patch, or held level, that keeps it so.
//
// Across its playing range (C1 to C5 for a bass, C2 to C6 otherwise) each patch's loudness, one key at a
// time, moves by 6 dB at most between keys an octave apart and 12 dB at most in all (tavro-bank-meter
// --keys): where a filter, a shaper's drive or a sample zone makes the level follow the key, the patch
// follows the key back (amplitude key tracking, a gain row from a key-tracking source, a filter that
// follows the key). Six notes held at velocity 127, rolled and struck together, stay at -1 dBTP or below
// at every rate: a polyphonic patch whose voices add up past that has a ceiling limiter (ceiling()).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "params/permutation.h"
#include "state/chunk_bytes.h"
#include "state/chunk_resolution.h"
#include "state/program_chunk.h"

namespace {

using Settings = std::vector<std::string>;

Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string set(const std::string& id, double value) { return id + "=" + number(value); }
std::string set(const std::string& id, const char* item) { return id + "=" + item; }
std::string indexed(const char* prefix, int index, const char* suffix) {
    return prefix + std::to_string(index) + suffix;
}

// The note number (semitones above 8.175799 Hz) of a frequency: filters that do not follow the keys
// take their frequency as a note.
double noteOf(double hz) { return 12.0 * std::log2(hz / 8.175799); }

// An envelope that moves all the way through: an attack that starts slowly (so that it does not click
// however short velocity makes it), a first decay to level1 and a second decay to the sustain level, both
// falling fast at first and then ever slower, as a struck or plucked sound fades, and a release shaped
// the same way.
Settings envelope(int eg, double attack, double decay1, double level1, double decay2, double sustain, double release) {
    const std::string e = "EG" + std::to_string(eg);
    return {set(e + "AS", "L"),     set(e + "AT", attack),   set(e + "DS1", "E"),    set(e + "DT1", decay1),
            set(e + "DL1", level1), set(e + "DS2", "E"),     set(e + "DT2", decay2), set(e + "S", sustain),
            set(e + "RS1", "E"),    set(e + "RT1", release), set(e + "RT2", 0.05)};
}

// An envelope that settles on its sustain level after one decay and holds it.
Settings held(int eg, double attack, double decay, double sustain, double release) {
    return envelope(eg, attack, decay, sustain, decay, sustain, release);
}

// How much velocity changes the envelope's levels: 1 makes them follow velocity all the way.
Settings velocityLevel(int eg, double sensitivity) { return {set("EG" + std::to_string(eg) + "LVS", sensitivity)}; }

// One row of the modulation matrix. A scale source, when named, scales the row fully.
Settings row(int r, const char* source, double amount1, const char* dest1, double amount2 = 0.0,
             const char* dest2 = nullptr, const char* scale = nullptr) {
    const std::string m = "MM" + std::to_string(r);
    Settings s = {set(m + "SRC", source), set(m + "AMT1", amount1), set(m + "DST1", dest1)};
    if (dest2) s = s + Settings{set(m + "AMT2", amount2), set(m + "DST2", dest2)};
    if (scale) s = s + Settings{set(m + "AMTS", 127.0), set(m + "SCAL", scale)};
    return s;
}

// An LFO of the given form and period (s), fading in over the attack (s) after the hold (s).
Settings lfo(int index, const char* form, double period, double attack = 0.125, double hold = 0.0) {
    const std::string l = "LF" + std::to_string(index);
    return {set(l + "F", form), set(l + "PRD", period), set(l + "AT", attack), set(l + "HT", hold)};
}

// A vibrato of +-depth semitones on the pitches of up to two oscillators, brought in by the mod wheel.
Settings wheelVibrato(int r, int lfoIndex, double depth, int osc1, int osc2 = -1, double period = 0.18) {
    const std::string source = "LFO" + std::to_string(lfoIndex);
    const std::string d1 = indexed("O", osc1, "-PITCH"), d2 = indexed("O", osc2, "-PITCH");
    return lfo(lfoIndex, "Sine", period, 0.2) +
           row(r, source.c_str(), depth, d1.c_str(), osc2 >= 0 ? depth : 0.0, osc2 >= 0 ? d2.c_str() : nullptr, "MODW");
}

// The same from the first global LFO, which runs freely from note to note: for arpeggios, whose notes
// are too short for a voice's own LFO to fade in.
Settings wheelVibratoGlobal(int r, double depth, int osc, double period = 0.18) {
    const std::string d = indexed("O", osc, "-PITCH");
    return Settings{"LF100F=Sine", set("LF100PRD", period), "LF100PHF=1"} +
           row(r, "LFO100", depth, d.c_str(), 0.0, nullptr, "MODW");
}

// A room that is heard: the input passes about 200 Hz to 15 kHz, the damping keeps the tail short.
Settings reverb(double wet, double damp = 0.45) {
    return {"RevOn=1", "RevPD=0.015", "RevPLP=0.85", "RevPHP=0.02", set("RevD", damp), set("Rev", wet)};
}

// Echoes that stay in the background while keys are held and come forward when they are let go.
Settings delay(double whileHeld, double afterRelease, double feedback = 0.3) {
    return {"DlyOn=1", set("DlyMKD", whileHeld), set("DlyMKU", afterRelease), set("DlyFB", feedback)};
}

// A filter slot as a high pass at a fixed frequency: it keeps what a shaper or a modulated oscillator
// leaves at 0 Hz out of the output.
Settings dcBlock(int slot, double hz = 25.0) {
    const std::string f = "F" + std::to_string(slot);
    return {f + "O=1", f + "T=Std", f + "ST=High Pass", f + "Kt=0", set(f + "SF", noteOf(hz)), f + "SR=0"};
}

// The master limiter as a ceiling: peaks above it are held there, quieter passages pass unchanged.
Settings ceiling(double level) { return {"LimOn=1", "LimTp=PEAK SEP", set("LimT", level), set("LimG", level)}; }

// The master effects in their usual order, but the equalizer ahead of the limiter: a ceiling that holds
// after the equalizer's boosts.
Settings equalizerBeforeLimiter() {
    const uint8_t order[] = {0, 1, 2, 3, 4, 6, 5};  // the items of FxOrder: ChF Phs Dst Del Rev, then Eq, Lim
    return {set("FxOrder", encodePermutation(order, 7))};
}

// One Wave oscillator voice instead of two detuned ones panned apart, so that the low end stays centred.
Settings single(int osc) { return {indexed("O", osc, "S-C=1")}; }

// Shaper drives that ease off towards the top of the keyboard, so that the harmonics they add to high
// notes stay below half the sample rate: full up to middle C, falling to topShare of it at key 96 (the
// oscillator's amplitude key-track range, over which its amplitude key tracking, when set, also acts). The
// drive comes through two matrix rows from an envelope held at 1 while the key is down and from the
// key-track position.
Settings keyTrackedDrive(int r, int eg, int osc, int shaper1, double drive1, int shaper2, double drive2,
                         double topShare) {
    const std::string e = "EG" + std::to_string(eg), ckt = indexed("O", osc, "CKT");
    const std::string d1 = indexed("S", shaper1, "-DRV"), d2 = indexed("S", shaper2, "-DRV");
    const bool two = shaper2 >= 0;
    return Settings{indexed("S", shaper1, "D=0"), indexed("O", osc, "AmpKTL=60"), indexed("O", osc, "AmpKTH=96")} +
           (two ? Settings{indexed("S", shaper2, "D=0")} : Settings{}) + held(eg, 0.0015, 0.004, 1.0, 2.0) +
           velocityLevel(eg, 0.0) +
           row(r, e.c_str(), 127 * drive1, d1.c_str(), two ? 127 * drive2 : 0.0, two ? d2.c_str() : nullptr) +
           row(r + 1, ckt.c_str(), -127 * drive1 * (1 - topShare), d1.c_str(),
               two ? -127 * drive2 * (1 - topShare) : 0.0, two ? d2.c_str() : nullptr);
}

struct Patch {
    const char* category;
    const char* name;
    Settings settings;
};

// Applied to every patch before its own settings: every oscillator follows the keyboard with a calm
// pitch walk; the amplitude envelope starts slowly enough never to click.
const Settings kBaseSettings =
    Settings{"O0Kt=127", "O1Kt=127", "O2Kt=127", "O3Kt=127", "O0US=0.05", "O1US=0.05", "O2US=0.05", "O3US=0.05"} +
    held(0, 0.006, 0.5, 0.7, 0.3);

// Lists whose items are files of the data folder: their values need not be items the tool can see.
bool namesDataFile(const std::string& id) {
    return id == "ARMIND" ||
           (id.size() > 2 && id[0] == 'O' &&
            (id.compare(2, std::string::npos, "Form") == 0 || id.compare(2, std::string::npos, "R-S") == 0));
}

const std::vector<Patch>& factoryPatches() {
    static const std::vector<Patch> patches = {
        // ---- Bass ----
        {"Bass", "Sub Saw",
         Settings{"VA=1.36", "O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.45", "O1On=1", "O1Type=Wave",
                  "O1Form=KO\\Square", "O1Ocs=-1", "O1Amp=0.3", "PC=LEGATO", "Kbd0On=1", "Kbd0G=0.04", "F0O=1",
                  "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=8", "F0SR=0.2"} +
             single(0) + single(1) + envelope(0, 0.005, 0.35, 0.8, 2.0, 0.6, 0.12) + velocityLevel(0, 1.0) +
             envelope(1, 0.0015, 0.25, 0.3, 1.0, 0.1, 0.2) + row(0, "EG1", 36, "F0-FREQ") +
             row(1, "VEL", 14, "F0-FREQ") + row(2, "MODW", 30, "F0-FREQ")},
        {"Bass", "Acid Ladder",
         Settings{"VA=0.602", "O0Type=Analog", "O0A-T=DBLSAW", "O0A-M=0.2", "O0Amp=0.5", "O0AmpKT=-0.3", "PC=MONO",
                  "Kbd0On=1", "Kbd0G=0.06", "F0O=1", "F0T=Ladder", "F0LT=4", "F0Kt=127", "F0LF=6", "F0LR=0.75", "S0O=1",
                  "S0S=TanH", "S0D=0.5", "S0M=1"} +
             dcBlock(1) + envelope(0, 0.004, 0.25, 0.85, 1.0, 0.7, 0.08) + velocityLevel(0, 1.0) +
             envelope(1, 0.0015, 0.2, 0.25, 0.6, 0.0, 0.1) + row(0, "EG1", 48, "F0-FREQ") +
             row(1, "VEL", 10, "F0-FREQ", 15, "F0-RES") + row(2, "MODW", 18, "F0-FREQ", 20, "F0-RES") +
             keyTrackedDrive(3, 2, 0, 0, 0.5, -1, 0.0, 0.3)},
        {"Bass", "Pulse Thump",
         Settings{"VA=0.899", "PC=MONO", "O0Type=Wave", "O0Form=Pulse 25", "O0Amp=0.5", "O0AmpKT=-0.5",
                  set("O0HMCS", noteOf(6000)), "F0O=1", "F0T=Ladder", "F0LT=2", "F0Kt=127", "F0LF=12", "F0LR=0.3",
                  "S0O=1", "S0S=Soft", "S0D=0.4", "S0M=1"} +
             single(0) + dcBlock(1) + envelope(0, 0.004, 0.15, 0.7, 1.2, 0.5, 0.1) + velocityLevel(0, 1.0) +
             envelope(1, 0.0015, 0.12, 0.2, 0.5, 0.0, 0.1) + row(0, "EG1", 24, "F0-FREQ") +
             row(1, "VEL", 16, "F0-FREQ") + row(2, "MODW", 24, "F0-FREQ") +
             keyTrackedDrive(3, 2, 0, 0, 0.4, -1, 0.0, 0.2)},
        {"Bass", "Round Triangle",
         Settings{"VA=1.66", "PC=MONO", "O0Type=Wave", "O0Form=KO\\Tri", "O0Amp=1.0", "O1On=1", "O1Type=Wave",
                  "O1Form=KO\\OSin", "O1Ocs=-1", "O1Amp=0.6"} +
             Settings{"F0O=1", "F0T=Ladder", "F0LT=1-NoRes", "F0Kt=127", "F0LF=24", "F1O=1", "F1T=Ladder", "F1LT=3",
                      "F1Kt=127", "F1LF=20", "F1LR=0.2"} +
             single(0) + single(1) + envelope(0, 0.005, 0.4, 0.85, 2.0, 0.7, 0.15) + velocityLevel(0, 1.0) +
             row(0, "VEL", 14, "F1-FREQ") + row(1, "MODW", 24, "F1-FREQ")},
        // ---- Lead ----
        {"Lead", "Supersaw",
         Settings{"VA=0.63", "O0Type=Wave", "O0Form=KO\\Saw", "O0S-C=7", "O0S-S=14", "O0Amp=0.35", "F0O=1", "F0T=Std",
                  "F0ST=Low Pass", "F0Kt=127", "F0SF=28", "F0SR=0.15", "ChFOn=1"} +
             ceiling(0.7) + delay(0.2, 0.4) + reverb(0.15) + envelope(0, 0.008, 0.5, 0.85, 2.0, 0.75, 0.35) +
             velocityLevel(0, 1.0) +
             row(0, "VEL", 16, "F0-FREQ") + wheelVibrato(1, 0, 0.3, 0)},
        {"Lead", "PWM Sweep",
         Settings{"VA=1.33", "PC=LEGATO", "O0Type=Analog", "O0A-T=PWM", "O0A-M=0.5", "O0Amp=0.45", "F0O=1",
                  "F0T=Ladder", "F0LT=2-NoRes", "F0Kt=127", "F0LF=24", "DstOn=1", "DstM=0.4"} +
             dcBlock(1) + lfo(0, "Triangle", 2.0) + row(0, "LFO0", 40, "O0-MORPH") + held(0, 0.006, 0.3, 0.85, 0.2) +
             velocityLevel(0, 1.0) + row(1, "VEL", 18, "F0-FREQ") + row(2, "MODW", 64, "LFO0-SPD")},
        // The drive eases off towards the top (clean top octaves); the shaper's gain rises there as much as
        // the easing takes away, and the 4-pole ladder follows the key halfway (5 kHz at middle C), so that
        // the lead keeps its level and its edge up to C6.
        {"Lead", "Double Saw Drive",
         Settings{"VA=0.595", "O0Type=Analog", "O0A-T=DBLSAW", "O0A-M=0.6", "O0Amp=0.4", "PC=LEGATO"} +
             Settings{"F0O=1", "F0T=Ladder", "F0LT=4", "F0Kt=64", set("F0LF", noteOf(5000) - 60 * 64 / 127.0),
                      "S0O=1", "S0S=Hard", "S0D=0.3", "S0M=0.7", "F1O=1", "F1T=Std", "F1ST=Low Pass", "F1Kt=127",
                      "F1SF=22", "DlyTT=1"} +
             dcBlock(2) + delay(0.15, 0.35) + envelope(0, 0.006, 0.4, 0.9, 1.5, 0.8, 0.2) + velocityLevel(0, 1.0) +
             row(0, "VEL", 12, "F1-FREQ") + row(1, "MODW", 50, "S0-DRV") +
             keyTrackedDrive(2, 2, 0, 0, 0.3, -1, 0.0, 0.1) + row(4, "O0CKT", 60, "S0-GAIN")},
        // A sung "ah": two saws through band passes fixed on the vowel's first two formants, summed (parallel
        // routing) and given a third formant by a peaking filter, with a sine under them for the chest
        // voice. The wheel closes the vowel towards "oh". The higher the key, the more of the saws' harmonics
        // fall on the formants: the saws' amplitude follows the key down by half from C2 to C6, and the
        // formants are wide enough that a fundamental between them (A5, between 730 Hz and 1090 Hz) does not
        // fall into a hole.
        {"Lead", "Vowel Lead",
         Settings{"VA=0.88", "VC=PAR", "PC=MONO", "O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.5", "O0STG=A", "O1On=1",
                  "O1Type=Wave", "O1Form=KO\\Saw", "O1Amp=0.5", "O1STG=C", "O2On=1", "O2Type=Wave", "O2Form=KO\\OSin",
                  "O2Amp=0.12", "O2STG=G"} +
             Settings{"O0AmpKTL=36", "O0AmpKTH=84", "O0AmpKT=-0.5", "O1AmpKTL=36", "O1AmpKTH=84", "O1AmpKT=-0.5"} +
             Settings{"F0O=1", "F0T=Std", "F0ST=Band Pass", "F0Kt=0", set("F0SF", noteOf(730)), "F0SR=0.65"} +
             Settings{"F1O=1", "F1T=Std", "F1ST=Band Pass", "F1Kt=0", set("F1SF", noteOf(1090)), "F1SR=0.65"} +
             Settings{"F2O=1", "F2T=EQ", "F2ET=Peak", "F2Kt=0", set("F2EF", noteOf(2440)), "F2EB=0.6", "F2ER=0.6"} +
             single(0) + single(1) + single(2) + reverb(0.2) + held(0, 0.03, 0.3, 0.85, 0.25) + velocityLevel(0, 1.0) +
             lfo(0, "Sine", 0.18, 0.5, 0.3) + row(0, "LFO0", 0.25, "O0-PITCH", 0.25, "O1-PITCH") +
             row(1, "LFO0", 0.25, "O2-PITCH") + row(2, "MODW", -4, "F0-FREQ", -4.5, "F1-FREQ")},
        {"Lead", "Bit Square",
         Settings{"VA=0.472", "PC=MONO", "O0Type=Wave", "O0Form=KO\\Square", "O0Amp=0.4", "F0O=1", "F0T=Std",
                  "F0ST=Low Pass", "F0Kt=127", "F0SF=24", "S0O=1", "S0S=Bit", "S0D=0.6", "S0M=0.8", "S1O=1",
                  "S1S=Rate", "S1D=0.85", "S1M=0.6", "DlyM=SS"} +
             delay(0.2, 0.4) + held(0, 0.006, 0.3, 0.85, 0.2) + velocityLevel(0, 1.0) + row(0, "VEL", 24, "F0-FREQ") +
             row(1, "MODW", -24, "S1-DRV")},
        // ---- Pad ----
        {"Pad", "Warm Strings",
         Settings{"VA=0.568", "O0Type=Wave", "O0Form=KO\\OSaw", "O0Amp=0.3", "O0Det=-7", "O1On=1", "O1Type=Wave",
                  "O1Form=KO\\OSaw", "O1Amp=0.3", "O1Det=7", "O1Pan=0.8", "O0Pan=0.2", "F0O=1", "F0T=Std",
                  "F0ST=Low Pass", "F0Kt=127", "F0SF=24", "ChFOn=1"} +
             reverb(0.3) + held(0, 0.8, 1.0, 0.9, 1.2) + row(0, "VEL", 8, "F0-FREQ") + row(1, "MODW", 24, "F0-FREQ")},
        {"Pad", "Glass Additive",
         Settings{"VA=0.505", "O0Type=Wave", "O0Form=Additive\\Bright", "O0Amp=0.3", "O1On=1", "O1Type=Wave",
                  "O1Form=Additive\\Hollow", "O1Ocs=1", "O1Amp=0.2", "PhsOn=1"} +
             reverb(0.35) + held(0, 0.6, 1.0, 0.8, 1.5) + row(0, "MODW", -20, "O0-AMP", 25, "O1-AMP")},
        {"Pad", "Phased Pulse",
         Settings{"VA=0.659", "O0Type=Analog", "O0A-T=PWM", "O0A-M=0.3", "O0Amp=0.35", "PhsOn=1", "PhsFb=0.5"} +
             dcBlock(0) + reverb(0.2, 0.6) + lfo(1, "Sine", 4.0) + row(0, "LFO1", 25, "O0-MORPH") +
             held(0, 1.0, 1.0, 0.85, 1.0) + row(1, "MODW", 127, "PHS-SPD", 64, "LFO1-SPD")},
        {"Pad", "Square Choir",
         Settings{"VA=0.285",
                  "O0Type=Wave",
                  "O0Form=KO\\OSquare",
                  "O0Amp=0.3",
                  "O1On=1",
                  "O1Type=Wave",
                  "O1Form=Formant\\Vowel A",
                  "O1Ocs=-1",
                  "O1Amp=0.25",
                  "F0O=1",
                  "F0T=EQ",
                  "F0ET=High Shelf",
                  "F0Kt=127",
                  "F0EF=36",
                  "F0EB=0.2",
                  "F1O=1",
                  "F1T=EQ",
                  "F1ET=Low Shelf",
                  "F1Kt=127",
                  "F1EF=0",
                  "F1EB=0.7",
                  "ChFOn=1"} +
             reverb(0.3) + held(0, 0.7, 1.0, 0.9, 1.0) + wheelVibrato(0, 0, 0.2, 0, 1, 0.2)},
        // ---- Keys ----
        // The master equalizer warms the lows and opens the top with two shelves two octaves wide (+6 dB below
        // 450 Hz, above 8.5 kHz): a shelf half an octave wide rises 10 dB just below its corner (E4) and dips
        // 4 dB above it (C5 to E5), a 9 dB hole between keys an octave apart. The limiter follows the
        // equalizer, so that its ceiling holds after the boosts.
        {"Keys", "Drawbar Organ",
         Settings{"VA=0.45", "O0Type=Wave", "O0Form=Additive\\Organ", "O0Amp=0.25", "O1On=1", "O1Type=Wave",
                  "O1Form=KO\\OSin", "O1Ocs=1", "O1Amp=0.1", "EqLSOn=1", "EqLSA=1.5", "EqLSQ=2", "EqPeqOn=1",
                  "EqPeqA=-1", "EqHSOn=1", "EqHSA=1.5", "EqHSQ=2"} +
             single(1) + ceiling(0.7) + equalizerBeforeLimiter() + held(0, 0.006, 0.05, 1.0, 0.06) +
             velocityLevel(0, 1.0) + wheelVibrato(0, 0, 0.12, 0, 1, 0.15) +
             row(1, "LFO0", 8, "O0-AMP", 3, "O1-AMP", "MODW")},
        {"Keys", "Phase Mod Piano",
         Settings{"VA=0.479", "O0Type=Wave", "O0Form=KO\\OSin", "O0Amp=0.5", "F0O=1", "F0T=Osc", "F0OT=PM", "F0Kt=127",
                  "F0OF=12", "F0OMx=0.2"} +
             ceiling(0.7) + dcBlock(1) + reverb(0.15) + envelope(0, 0.005, 0.08, 0.75, 3.5, 0.0, 0.35) +
             velocityLevel(0, 1.0) + envelope(1, 0.0015, 0.15, 0.5, 1.5, 0.0, 0.3) + row(0, "EG1", 38, "F0-MIX") +
             row(1, "VEL", 20, "F0-MIX") + row(2, "MODW", 30, "F0-MIX")},
        {"Keys", "Ring Bell Keys",
         Settings{"VA=1.073", "O0Type=Wave", "O0Form=KO\\OTri", "O0Amp=1.0", "F0O=1", "F0T=Osc", "F0OT=RM", "F0Kt=127",
                  "F0OF=25", "F0OMx=0.35"} +
             ceiling(0.7) + delay(0.2, 0.35) + envelope(0, 0.006, 0.08, 0.6, 2.5, 0.0, 0.6) + velocityLevel(0, 1.0) +
             row(0, "VEL", 19, "F0-MIX") + row(1, "MODW", 5, "F0-FREQ")},
        {"Keys", "Tremolo Keys",
         Settings{"VA=1.08", "O0Type=Wave", "O0Form=KO\\OSin", "O0Amp=0.5", "O1On=1", "O1Type=Wave", "O1Form=KO\\Tri",
                  "O1Ocs=1", "O1Amp=0.05", "F0O=1", "F0T=Osc", "F0OT=AM", "F0Kt=0", set("F0OF", noteOf(4.5)),
                  "F0OMx=0.25", "ChFOn=1"} +
             ceiling(0.7) + envelope(0, 0.006, 0.12, 0.75, 3.0, 0.3, 0.3) + velocityLevel(0, 1.0) +
             row(0, "VEL", 10, "O1-AMP") +
             row(1, "MODW", 40, "F0-MIX")},
        // ---- Pluck ----
        // The pluck's burst is a fixed number of samples, so the string alone is 3 to 6 dB quieter at 96 kHz
        // than at 44.1 kHz: the dynamics stage holds the string's peaks at one level until it has decayed
        // some 20 dB, and the amplitude envelope makes the decay, while the string's own loop darkens it.
        // At 96 kHz the burst is also twice as bright, and a peak held at one level is then a spikier, quieter
        // wave: a low pass that follows the key at its eighth harmonic gives the dynamics stage the same wave
        // at every rate (short, repeated notes, which are mostly that first bright part, too).
        {"Pluck", "Nylon String",
         Settings{"VA=0.554", "O0Type=String", "O0Amp=0.15", "O0S-Lp=0.35", "O0S-Dmp=0.004", "O0S-Pu=0.2",
                  "O0S-Ct=0.01", "F0O=1", "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=36", "F0SR=0", "F1O=1",
                  "F1T=Dynamics", "F1DnT=PK_LIM", "F1DnR=0.99", "F1DnF=36"} +
             reverb(0.15) + envelope(0, 0.004, 0.5, 0.6, 4.0, 0.0, 0.3) + velocityLevel(0, 1.0) +
             row(0, "VEL", 25, "O0-HARM") + wheelVibrato(1, 0, 0.2, 0)},
        // The noise is a short burst shaped by the second envelope; the string filter it strikes rings on
        // under the amplitude envelope. The limiter catches the strikes at once and lets go within 20 ms,
        // so that the rings keep their level.
        {"Pluck", "Noise Comb",
         Settings{"VA=1.42", "O0Type=Noise", "O0Amp=0", "F0O=1", "F0T=String", "F0Kt=127", "F0S-F=0", "F0S-Lp=0.5",
                  "F0S-Dmp=0.003", "F0S-G=2"} +
             ceiling(0.6) + Settings{"LimA=0.002", "LimR=0.02"} + dcBlock(1, 45.0) + held(0, 0.004, 0.1, 1.0, 0.4) +
             velocityLevel(0, 0.3) + envelope(1, 0.008, 0.02, 0.0, 0.02, 0.0, 0.02) + velocityLevel(1, 1.0) +
             Settings{"EG1AVS=0"} + row(0, "EG1", 120, "O0-AMP") + row(1, "MODW", 40, "F0-RES")},
        {"Pluck", "Feedback Comb",
         Settings{"VA=0.861", "O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.6", "F0O=1", "F0T=Delay", "F0DT=DLYFB",
                  "F0Kt=127", "F0DF=0", "F0DR=0.8", "F0DMx=0.6", "F1O=1", "F1T=Delay", "F1DT=DLY", "F1Kt=127", "F1DF=7",
                  "F1DMx=0.3"} +
             ceiling(0.7) + delay(0.2, 0.35) + envelope(0, 0.004, 0.06, 0.5, 1.6, 0.0, 0.3) + velocityLevel(0, 1.0) +
             row(0, "MODW", 12, "F0-RES")},
        {"Pluck", "Wobble Delay",
         Settings{"VA=1.67", "O0Type=Wave", "O0Form=KO\\Square", "O0Amp=0.7", "F0O=1", "F0T=PMDelay", "F0Kt=127",
                  "F0PDF=12", "F0PDM=20", "F0PDMx=0.5", "F1O=1", "F1T=Ladder", "F1LT=1", "F1Kt=127", "F1LF=40"} +
             ceiling(0.7) + lfo(0, "Sine", 0.5) + row(0, "LFO0", 10, "F0-FREQ") +
             envelope(0, 0.004, 0.08, 0.55, 1.8, 0.0, 0.3) + velocityLevel(0, 1.0) + row(1, "MODW", 30, "F0-RES")},
        // ---- Arp ----
        {"Arp", "Up Pluck",
         Settings{"VA=1.1", "PC=ARP", "ARMIND=up", "ARPPRD=0.12", "ARPOCT=2", "O0Type=Wave", "O0Form=KO\\Saw",
                  "O0Amp=0.7", "F0O=1", "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=24"} +
             delay(0.25, 0.35) + envelope(0, 0.004, 0.12, 0.35, 0.5, 0.1, 0.15) + row(0, "VEL", 12, "F0-FREQ") +
             row(1, "MODW", 24, "F0-FREQ")},
        {"Arp", "Down Bells",
         Settings{"VA=0.941", "PC=ARP", "ARMIND=down", "ARPPRD=0.15", "ARPOCT=2", "O0Type=Wave", "O0Form=KO\\OSin",
                  "O0Amp=0.9", "F0O=1", "F0T=Osc", "F0OT=RM", "F0Kt=127", "F0OF=24", "F0OMx=0.3"} +
             reverb(0.25) + envelope(0, 0.004, 0.05, 0.6, 1.2, 0.0, 0.6) + wheelVibratoGlobal(0, 0.25, 0)},
        {"Arp", "Chord Stabs",
         Settings{"VA=0.908", "PC=ARP", "ARMIND=chords.txt", "ARPPRD=0.2", "O0Type=Wave", "O0Form=KO\\Saw", "O0S-C=3",
                  "O0S-S=10", "O0Amp=0.5", "F0O=1", "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=24", "F0SR=0.2",
                  "ChFOn=1"} +
             ceiling(0.7) + reverb(0.2) + envelope(0, 0.004, 0.15, 0.4, 0.4, 0.2, 0.15) +
             row(0, "MODW", 30, "F0-FREQ")},
        {"Arp", "Random Walk",
         Settings{"VA=1.49", "PC=ARP", "ARMIND=random_walk.txt", "ARPPRD=0.1", "ARPOCT=2", "O0Type=Wave",
                  "O0Form=KO\\OTri", "O0Amp=0.45", "DlyM=LX"} +
             delay(0.3, 0.4) + envelope(0, 0.004, 0.1, 0.3, 0.5, 0.1, 0.15) + wheelVibratoGlobal(0, 0.25, 0)},
        {"Arp", "Up Down Sequence",
         Settings{"VA=1.52", "PC=ARP", "ARMIND=updown.txt", "ARPPRD=0.11", "ARPOCT=3", "O0Type=Wave", "O0Form=Pulse 25",
                  "O0Amp=0.8", "F0O=1", "F0T=Ladder", "F0LT=4", "F0Kt=127", "F0LF=24", "F0LR=0.5", "F0LG=2",
                  "SQ0P=0.11"} +
             envelope(0, 0.004, 0.1, 0.3, 0.4, 0.1, 0.15) + row(0, "SEQ0", 12, "F0-FREQ") +
             row(1, "MODW", 40, "F0-RES")},
        // ---- FX ----
        {"FX", "Crushed Dynamics",
         Settings{"VA=1.1", "O0Type=Wave", "O0Form=KO\\Saw", "O0Amp=0.5", set("O0HMCS", noteOf(6000)), "F0O=1",
                  "F0T=Dynamics", "F0DnT=PK_LIM", "F0DnR=0.3", "S0O=1", "S0S=HF0", "S0D=0.5", "S0M=0.8", "S1O=1",
                  "S1S=HF2", "S1D=0.4", "S1M=0.6"} +
             ceiling(0.6) + held(0, 0.006, 0.5, 0.8, 0.3) + row(0, "MODW", 40, "S0-DRV") +
             keyTrackedDrive(1, 2, 0, 0, 0.5, 1, 0.4, 0.15) + row(3, "O0CKT", -25, "F0-GAIN")},
        // The sine shaper folds harder the louder its input: a slow envelope swells the oscillator into it.
        {"FX", "Sine Fold",
         Settings{"VA=0.33", "O0Type=Wave", "O0Form=KO\\OSin", "O0Amp=0.3", "S0O=1", "S0S=Sine", "S0D=0.7", "S0M=1",
                  "S1O=1", "S1S=Rct", "S1D=0.2", "S1M=0.3"} +
             ceiling(0.7) + reverb(0.25) + held(0, 0.01, 0.5, 0.9, 0.4) + held(1, 1.5, 1.0, 1.0, 0.5) +
             velocityLevel(1, 0.0) +
             row(0, "EG1", 30, "O0-AMP") + row(1, "MODW", 30, "O0-AMP")},
        {"FX", "Clipped Pump",
         Settings{"VA=0.343",      "O0Type=Wave",   "O0Form=KO\\Square",
                  "O0Amp=0.6",     "O0AmpKT=-0.75", set("O0HMCS", noteOf(6000)),
                  "S0O=1",         "S0S=Clip",      "S0M=1",
                  "F0O=1",         "F0T=Dynamics",  "F0DnT=PKLIMS",
                  "F0DnR=0.5",     "F1O=1",         "F1T=Std",
                  "F1ST=Low Pass", "F1Kt=127",      "F1SF=40",
                  "F1SR=0.3",      "LimOn=1",       "LimTp=RMS SEP"} +
             held(0, 0.01, 0.5, 0.8, 0.3) + keyTrackedDrive(0, 2, 0, 0, 0.8, -1, 0.0, 0.1) +
             row(2, "MODW", -36, "F1-FREQ")},
        // One voice that glides to each new key (a chord is one gust, not four); the noise is clocked at about
        // 16.7 kHz whatever the key (its pitch is 0.51 Hz), not drawn anew every frame, so that the band holds
        // the same share of it at every sample rate; the LFO lowers the band's gain as it raises the band,
        // since a band of noise a fixed number of octaves wide carries more power the higher it lies. For the
        // same reason the noise's amplitude follows the key down from C2 to C6 (the band follows the key),
        // so that the key sets where the wind blows, not how loud.
        {"FX", "Wind Sweep",
         Settings{"VA=1.74", "PC=LEGATO", "O0Type=Noise", "O0N-S=1", "O0Amp=1.0", "O0Kt=0", "O0Ocs=-4",
                  "O0AmpKTL=36", "O0AmpKTH=84", "O0AmpKT=-0.84", "F0O=1", "F0T=Std", "F0ST=Band Pass", "F0Kt=127",
                  "F0SF=12", "F0SR=0.7"} +
             reverb(0.25, 0.4) + held(0, 1.5, 1.0, 1.0, 2.0) + lfo(0, "Random Smooth", 1.5, 0.5) +
             row(0, "LFO0", 24, "F0-FREQ", -20, "F0-GAIN") + row(1, "MODW", 64, "LFO0-SPD")},
        // ---- Rompler ----
        // The bell sample is struck an octave above the key, near the pitch it was made at.
        {"Rompler", "Bell Tines",
         Settings{"VA=1.215", "O0Type=Rompler", "O0R-S=Tavro Bell.sfz", "O0Amp=0.6", "O0US=0", "O0Ocs=1", "F0O=1",
                  "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=24", "F0SR=0"} +
             ceiling(0.7) + reverb(0.2) + held(0, 0.004, 0.1, 1.0, 1.0) + velocityLevel(0, 1.0) +
             row(0, "VEL", 24, "F0-FREQ") + lfo(0, "Sine", 0.18) + row(1, "LFO0", 25, "O0-AMP", 0.0, nullptr, "MODW")},
        {"Rompler", "Breathy Flute",
         Settings{"VA=0.362", "O0Type=Rompler", "O0R-S=Tavro Flute.sfz", "O0Amp=0.6", "O0US=0", "O0STG=G", "O1On=1",
                  "O1Type=Noise", "O1Amp=0.03", "F1O=1", "F1T=Std", "F1ST=Band Pass", "F1Kt=127", "F1SF=24"} +
             reverb(0.2) + held(0, 0.05, 0.3, 1.0, 0.25) + velocityLevel(0, 0.8) + wheelVibrato(0, 0, 0.25, 0)},
        // The sampled tone rings against a sine two octaves up: velocity and the start of each note add
        // the harmonics above the sample's own four. The map's low zone (up to key 47) plays 5 dB louder and
        // its top zone (from key 72) 4 dB louder than the middle one: the ring modulator's gain steps them
        // to the middle zone's level, through two matrix rows from the key's place in the amplitude key-track
        // ranges of the first oscillator (47 to 48) and of the second, which is off (71 to 72).
        {"Rompler", "Chorus Keys",
         Settings{"VA=2.0", "O0Type=Rompler", "O0R-S=Tavro Keys.sfz", "O0Amp=1.2", "O0US=0", "O0AmpKTL=47",
                  "O0AmpKTH=48", "O1AmpKTL=71", "O1AmpKTH=72", "F0O=1", "F0T=Osc", "F0OT=RM", "F0Kt=127",
                  set("F0OF", noteOf(5 * 8.175799)), "F0OMx=0.1", "F0OG=0.56", "ChFOn=1", "ChFM=0.4"} +
             ceiling(0.7) + held(0, 0.004, 0.1, 1.0, 0.4) + velocityLevel(0, 1.0) +
             envelope(1, 0.0015, 0.3, 0.0, 0.3, 0.0, 0.1) +
             row(0, "EG1", 25, "F0-MIX") + row(1, "VEL", 12, "F0-MIX") + lfo(0, "Sine", 0.2) +
             row(2, "LFO0", 45, "O0-AMP", 0.0, nullptr, "MODW") + row(3, "O0CKT", 32 * (1 - 0.56), "F0-GAIN") +
             row(4, "O1CKT", -32 * 0.37, "F0-GAIN")},
        {"Rompler", "Layered Pad",
         Settings{"VA=1.15", "O0Type=Rompler", "O0R-S=Tavro Pad.sfz", "O0Amp=0.5", "O0US=0", "O1On=1", "O1Type=Wave",
                  "O1Form=KO\\OSaw", "O1Amp=0.12", "F0O=1", "F0T=Std", "F0ST=Low Pass", "F0Kt=127", "F0SF=30",
                  "PhsOn=1"} +
             ceiling(0.7) + reverb(0.3) + held(0, 0.5, 1.0, 1.0, 1.2) + row(0, "MODW", 24, "F0-FREQ")},
    };
    return patches;
}

// The patch's values in the registry, and the item names chosen for list parameters by index.
struct Program {
    std::map<int32_t, std::string> itemNames;
};

bool applySetting(ParameterRegistry& registry, Program& program, const std::string& setting, std::string& error) {
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) {
        error = "no value in " + setting;
        return false;
    }
    const std::string id = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    const int32_t index = registry.indexOf(id);
    if (index < 0) {
        error = "no parameter " + id;
        return false;
    }
    ParameterRecord& record = registry[index];
    if ((record.hasItems() && !record.isPermutation) || namesDataFile(id)) {
        for (uint32_t i = 0; i < record.getItemCount(); ++i) {
            if (value == record.getItemName(i)) {
                record.setPlain(static_cast<float>(i));
                program.itemNames[index] = value;
                return true;
            }
        }
        if (!namesDataFile(id)) {
            error = id + " has no item " + value;
            return false;
        }
        program.itemNames[index] = value;  // a file the tool cannot see: stored by its name
        return true;
    }
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || !std::isfinite(number)) {
        error = id + " takes a number, not " + value;
        return false;
    }
    record.setPlain(number);
    return true;
}

// The chunk of the registry's values, with the chosen item names' hashes for list parameters and a
// dictionary of every selected item name.
std::vector<uint8_t> buildChunk(const ParameterRegistry& registry, const Program& program, const char* name) {
    std::vector<uint8_t> chunk = writeProgramChunk(registry, name);
    const size_t n = registry.records.size();
    const size_t valuesAt = kChunkStampSize + 4 * n + kChunkWordSize + kProgramNameSize;
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        const ParameterRecord& record = registry.records[i];
        const auto chosen = program.itemNames.find(static_cast<int32_t>(i));
        if (chosen != program.itemNames.end()) {
            writeWordBE(&chunk[valuesAt + 4 * i], hashName(chosen->second));
            names.push_back(chosen->second);
            continue;
        }
        if (!record.hasItems()) continue;
        const float selected = std::round(record.getPlain());
        if (selected >= 0.0f && selected < static_cast<float>(record.getItemCount()))
            names.emplace_back(record.getItemName(static_cast<uint32_t>(selected)));
    }
    writeDictionaryBlock(chunk, names);
    return chunk;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    FILE* out = std::fopen(path.string().c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Routes the pitch bend wheel, +-2 semitones, to whatever follows the keys: false when a row it needs
// is taken.
bool routePitchBend(ParameterRegistry& registry, Program& program, std::string& error) {
    auto plain = [&](const std::string& id) { return registry[registry.indexOf(id)].getPlain(); };
    std::vector<std::pair<std::string, double>> destinations;
    for (int k = 0; k < 4; ++k)
        if (plain(indexed("O", k, "On")) >= 0.5f && plain(indexed("O", k, "Kt")) > 0.0f)
            destinations.emplace_back(indexed("O", k, "-PITCH"), 2.0 * plain(indexed("O", k, "Kt")) / 127.0);
    for (int k = 0; k < 3; ++k)
        if (plain(indexed("F", k, "O")) >= 0.5f && plain(indexed("F", k, "Kt")) > 0.0f)
            destinations.emplace_back(indexed("F", k, "-FREQ"), 2.0 * plain(indexed("F", k, "Kt")) / 127.0);
    int r = kMatrixRows - 1;
    for (size_t i = 0; i < destinations.size(); i += 2, --r) {
        if (plain(indexed("MM", r, "SRC")) != 0.0f) {
            error = "pitch bend row " + std::to_string(r) + " is taken";
            return false;
        }
        const bool two = i + 1 < destinations.size();
        for (const std::string& setting :
             row(r, "PITCHW", destinations[i].second, destinations[i].first.c_str(),
                 two ? destinations[i + 1].second : 0.0, two ? destinations[i + 1].first.c_str() : nullptr))
            if (!applySetting(registry, program, setting, error)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_factory_bank <bank folder>\n");
        return 2;
    }
    const std::filesystem::path bank(argv[1]);
    auto engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;
    for (const Patch& patch : factoryPatches()) {
        registry.resetAllToDefaults(true);
        Program program;
        std::string error;
        bool ok = true;
        for (const std::string& setting : kBaseSettings + patch.settings)
            ok = ok && applySetting(registry, program, setting, error);
        if (!ok || !routePitchBend(registry, program, error)) {
            std::fprintf(stderr, "make_factory_bank: %s/%s: %s\n", patch.category, patch.name, error.c_str());
            return 1;
        }
        engine->GLC = 0.0f;
        const std::filesystem::path file = bank / patch.category / (std::string(patch.name) + ".tvp");
        if (!writeFile(file, buildChunk(registry, program, patch.name))) {
            std::fprintf(stderr, "make_factory_bank: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}
