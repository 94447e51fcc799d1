#pragma once
// Reverb master effect (EffectId 4): a feedback delay network of eight lines mixed through an eight-point
// sum-and-difference matrix, damped by a gain and a low-pass/high-pass pair per line, fed from a stereo
// pre-delay with eight taps; line 5 is swept by a fixed-point quadrature oscillator.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
class SynthEngine;

constexpr int32_t kReverbRingSize = 65536;  // pre-delay ring, stereo interleaved
constexpr int32_t kReverbRingMask = kReverbRingSize - 1;
constexpr int32_t kReverbLines = 8;
constexpr int32_t kReverbLineSize = 2048;
constexpr int32_t kReverbLineMask = kReverbLineSize - 1;

struct ReverbParams {
    float on{};           // RevOn: switch, on from 0.5
    float preDelay{};     // RevPD: seconds 0..0.5
    float preLowPass{};   // RevPLP: 0..1
    float preHighPass{};  // RevPHP: 0..1
    float lowPass{};      // RevLP: 0..1, in the lines
    float highPass{};     // RevHP: 0..1, in the lines
    float damp{};         // RevD: 0..1, higher is a shorter tail
    float wet{};          // Rev: 0..2
    float dry{};          // RevDry: 0..2
    uint8_t changed{};    // change flag of RevOn: the next processing call clears the state
    float modDepth{};     // RevMD: 0..5
};

struct ReverbEffect {
    // The ring and the lines are cleared by init and clear, not by construction: inside an engine they
    // start as zero pages (SynthEngine's operator new), which take no memory until the effect writes them.
    float ring[kReverbRingSize];  // even positions left, odd positions right
    int32_t writeIndex{};           // ring position of the current frame, kept within 0..65535
    int32_t oscCos{};
    int32_t oscSin{};
    float lines[kReverbLines][kReverbLineSize];
    // The ring and lines may hold something besides zeros: from construction, and again from each run;
    // a clear empties them only then, so one that never ran costs nothing to clear.
    uint8_t linesWritten = 1;
    float preLpLeft{};
    float preLpRight{};
    float preHpLeft{};  // second low-pass of the input, subtracted to form the high-pass
    float preHpRight{};
    int32_t lineLengths[kReverbLines]{};  // line 0 keeps 0 (a delay of 2048 frames)
    float lineLp[kReverbLines]{};
    float lineHp[kReverbLines]{};
    int32_t linePosition{};  // write position of the lines, kept within 0..2047
    ReverbParams* params{};
    SynthEngine* engine{};

    // Binds the unit and clears the state (not `changed`). linesAreZero: the caller knows that the ring
    // and the lines read as zeros (an engine's fresh storage). Thread: audio.
    void init(SynthEngine* engine, ReverbParams* params, bool linesAreZero = false);
    // Clears the rings, lines, memories and oscillator and sets the line lengths. Thread: audio.
    void clear();
    // Takes `from`'s positions, line lengths and oscillator with an empty ring, empty lines and cleared
    // memories: the state a restart begins with, in which nothing `from` holds sounds on. Thread: audio.
    void restartFrom(const ReverbEffect& from);
    // Zeros in the ring and the lines, writing them only when they may hold something else. Thread: audio.
    void clearLines();
};

// Processes `frames` (0..512) interleaved stereo frames of the mix in place while the effect is on.
// Thread: audio.
void processReverb(ReverbEffect* unit, float* buffer, int32_t frames);
// Converters of older reverb settings (stored word in, word to apply out). Thread: any.
uint32_t legacyReverbLowPassConvert(uint32_t word);
uint32_t legacyReverbPreHighPassConvert(uint32_t word);
uint32_t legacyReverbHighPassConvert(uint32_t word);
// Writes the block's defaults and declares the effect's records, aliases and layout entries.
void registerReverbParameters(ReverbParams* params, ParameterRegistry* registry);
