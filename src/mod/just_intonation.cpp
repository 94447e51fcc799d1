/*
 * Pulls two or three held voices toward just intervals. applyJustIntonationPull gathers the held
 * voices' pitches in octaves and measures each one's interval above the lowest. It compares that
 * interval with justRatioTable, a sorted table of log2 ratios built once when the module loads. An
 * interval within 40 cents of a table entry moves toward that entry by the pull strength. All the
 * voices then shift by the mean movement, so the chord's mean pitch stays where it was, and each
 * voice's keyboard is retargeted with a legato noteOn.
 */
#include "mod/just_intonation.h"

#include <algorithm>
#include <cmath>

#include "engine/synth_engine.h"

namespace {

constexpr int32_t kMaxPulledVoices = 3;
constexpr double kCaptureOctaves = 1.0 / 30.0;  // 40 cents
constexpr double kSemitonesPerOctave = 12.0;
constexpr double kNoteScale = 127.0;

}  // namespace

void buildJustRatioTable(std::vector<double>& table) {
    static constexpr double kRatios[] = {1.0, 3.0 / 2.0, 4.0 / 3.0, 5.0 / 3.0, 5.0 / 4.0,
                                         6.0 / 5.0, 8.0 / 5.0, 9.0 / 5.0, 9.0 / 8.0};
    // The table is cleared first, so a repeated call rebuilds it rather than appending.
    table.clear();
    for (int k = 1; k <= 7; ++k)
        for (double r : kRatios) table.push_back(std::log(k * r) / std::log(2.0));
    std::sort(table.begin(), table.end());
}

namespace {

// Built when the module loads, before any audio thread can ask for it: the first chord would otherwise
// allocate it on the audio thread.
const std::vector<double> loadedJustRatioTable = [] {
    std::vector<double> t;
    buildJustRatioTable(t);
    return t;
}();

}  // namespace

const std::vector<double>& justRatioTable() { return loadedJustRatioTable; }

void applyJustIntonationPull(SynthEngine* engine, float velocity) {
    Voice* held[kVoiceCount];
    double pitch[kVoiceCount];
    int32_t count = 0;
    // Voices from voicesInUse on are free: not looking at them leaves the ones no note has touched untouched.
    for (int32_t i = 0; i < engine->voicesInUse; ++i) {
        Voice& voice = engine->voices[i];
        if (voice.state != VoiceHeld) continue;
        held[count] = &voice;
        // The keyboard pitch is key / 127, so times 127 / 12 this gives octaves, the same unit as
        // the table's log2 ratios; a fifth of 7 semitones becomes 0.5833.
        pitch[count] = static_cast<double>(voice.keyboard.getPitch()) * kNoteScale / kSemitonesPerOctave;
        ++count;
    }
    if (count < 2) return;

    // With more than three held voices this block is skipped, and the loop below reissues every
    // pitch unchanged.
    if (count <= kMaxPulledVoices) {
        const std::vector<double>& table = justRatioTable();
        const double strength = engine->voiceContext.justPullStrength;
        const double base = *std::min_element(pitch, pitch + count);
        double shift = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            const double d = pitch[i] - base;
            double target = d;
            // upper_bound finds the first entry above d. Because d is never negative and the table
            // holds 0, begin is only returned in theory. The end is returned once d reaches the
            // largest entry, log2(12.6), and such an interval keeps its own pitch.
            auto up = std::upper_bound(table.begin(), table.end(), d);
            if (up != table.end() && up != table.begin()) {
                const double above = *up;
                const double below = *(up - 1);
                // The nearer neighbour wins, and a tie goes to the entry above.
                const double candidate = (above - d) <= (d - below) ? above : below;
                if (std::fabs(candidate - d) <= kCaptureOctaves) target = candidate;
            }
            // A strength of 0 leaves the interval as it is, and 1 snaps it to the target. A
            // 7-semitone fifth (0.58333) pulled fully becomes log2(1.5) = 0.58496.
            const double moved = (target - d) * strength + d;
            shift += moved - d;
            pitch[i] = moved;
        }
        // Subtracting the mean movement and adding base turns the intervals back into absolute
        // pitches with the chord's mean unchanged. In the fifth example both voices drop by
        // 0.00082 octave.
        for (int32_t i = 0; i < count; ++i) pitch[i] = pitch[i] - shift / count + base;
    }

    VoiceContext& context = engine->voiceContext;
    // The pitch is converted back to key / 127. legato true makes the glide start from where the
    // voice stands, not from the engine's last note.
    for (int32_t i = 0; i < count; ++i)
        held[i]->keyboard.noteOn(static_cast<float>(pitch[i] * kSemitonesPerOctave / kNoteScale), velocity,
                                 &context.keyboard, held[i], true);
}
