#pragma once
// Filter slot: parameter block, per-voice state, dispatch and declarations.
//
// Each voice runs three filter stages. A slot holds one of eight filter types, each with its own sub-modes
// and its own block of settings; every voice keeps one FilterVoiceState per slot. All types process
// interleaved stereo floats in place, in sub-blocks of 32 frames that take one value of each modulation row.

#include <cstdint>

#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "params/parameter_record.h"

class ParameterRegistry;
class SynthEngine;

enum FilterType : int32_t {
    FilterStd = 0,
    FilterEq = 1,
    FilterLadder = 2,
    FilterOsc = 3,
    FilterDelay = 4,
    FilterPmDelay = 5,
    FilterString = 6,
    FilterDynamics = 7,
};

constexpr int32_t kFilterTypeCount = 8;

// Settings of the types, all plain parameter values. A `frequency` is a note in semitones (0 = 8.175799 Hz);
// `mix` runs -1..1, `gain` 0.125..8 and `pan` 0..1 wherever they appear.
struct StdFilterParams {
    float mode;  // 0 Low Pass, 1 Band Pass, 2 High Pass
    float frequency;
    float resonance;
    float mix;
    float gain;
    float pan;
};

struct EqFilterParams {
    float mode;  // 0 Low Shelf, 1 Peak, 2 High Shelf
    float frequency;
    float resonance;
    float boost;  // -1..1: shelf or peak gain 2^(3 boost)
    float gain;
    float pan;
};

struct LadderFilterParams {
    float poles;  // 0 "4", 1 "3", 2 "2", 3 "1", 4 "1-NoRes", 5 "2-NoRes"
    float frequency;
    float resonance;
    float mix;
    float gain;
    float pan;
};

struct OscFilterParams {
    float mode;  // 0 AM, 1 RM, 2 PM
    float frequency;
    float mix;
    float gain;
    float pan;
};

struct DelayFilterParams {
    float mode;  // 0 DLY, 1 DLYFB
    float frequency;
    float feedback;
    float mix;
    float gain;
    float pan;
};

struct PmDelayFilterParams {
    float frequency;
    float modMagnitude;  // 0..127: sweep depth in 1/32 periods of the note
    float mix;
    float gain;
    float pan;
};

struct StringFilterParams {
    float frequency;
    float spread;  // 0..127: detune of the two strings in hundredths of a semitone each way
    float lowPass;
    float damp;
    float crossTalk;
    float pickUp;  // pick-up position as a fraction of the string length
    float mix;
    float gain;
    float pan;
};

struct DynamicsFilterParams {
    float mode;   // 0 PK_LIM (both channels share one gain), 1 PKLIMS (one per channel)
    float speed;  // a note: envelope and gain run once per period of it
    float threshold;
    float mix;
    float gain;
    float pan;
};

// The parameter block of one filter slot (three in the VoiceContext).
struct FilterParams {
    float on;        // slot switch, on from 0.5 ("F%dO")
    float keyTrack;  // key tracking, 0..127 ("F%dKt"); 127 follows the key one to one
    float type;      // FilterType
    StdFilterParams standard;
    EqFilterParams eq;
    LadderFilterParams ladder;
    OscFilterParams osc;
    DelayFilterParams delay;
    PmDelayFilterParams pmDelay;
    StringFilterParams string;
    DynamicsFilterParams dynamics;
    uint8_t changed;  // set when `on` or `type` is written through its record; read by isLayoutDirty
};

// Work words of the PMDelay and String types.
struct FilterTail {
    float prevDelayedL;  // PMDelay: previous delayed reading
    float prevDelayedR;
    float integratorL;  // PMDelay: leaky integrators that feed the ring
    float integratorR;
    int64_t prevDelay;      // PMDelay: delay of the previous frame, 20 fraction bits
    uint32_t writeCounter;  // String: write position, used modulo the line length (wraps freely)
    int32_t loopLength[2];  // String: loop lengths in frames, 16.16
    int32_t pickUp[2];      // String: pick-up delays in frames, 16.16
    float detuneSign[2];
    float drift[2];        // String: random pitch drift in semitones
    float loopLowPass[2];  // String: loop low-pass states
};

constexpr int32_t kFilterRingFrames = 4096;
constexpr int32_t kFilterRingMask = kFilterRingFrames - 1;
constexpr int32_t kFilterWorkFloats = 2 * kFilterRingFrames;

// The last section a Std or EQ stage computed and the inputs it came from; a sub-block with the same
// inputs reuses it.
struct SectionCache {
    uint8_t valid;
    int32_t kind;  // BiquadKind
    float note;
    float bandwidth;
    float boost;
    float sampleRate;
    float words[6];  // a1 a2 a3 m0 m1 m2
};

// The per-voice state of one filter stage (three in every Voice). Owns nothing, holds no pointers.
struct FilterVoiceState {
    float smoothedFreq;  // the type's base note after smoothing; FLT_MAX: unset
    float coef[5];       // section a1 a2 m0 m1 m2; ladder g k; one-pole a
    float memL[4];
    float memR[4];
    float prevCoef[5];  // Std low-pass crossfade: the previous section and its memories
    float prevMemL[4];
    float prevMemR[4];
    float outMemL;  // ladder: last-stage average (feedback source)
    float outMemR;
    uint32_t phase;  // oscillator / sweep phase, one cycle = 2^32
    uint32_t phaseInc;
    uint32_t writeIndex;  // delay ring write position 0..4095
    int64_t delayLength;  // delay length (Delay) or sweep depth (PMDelay) in frames, 20 fraction bits
    float lastNote;       // Std low-pass crossfade test
    float lastBandwidth;
    float envL;  // dynamics envelopes and gains
    float dynGainL;
    float envR;
    float dynGainR;
    float dryGainL;  // ramped output gains
    float wetGainL;
    float dryGainR;
    float wetGainR;
    uint8_t firstBlock;  // the next sub-block sets gains and ramped coefficients directly
    int32_t type;        // FilterType last processed; -1: none
    SectionCache section;
    float work[kFilterWorkFloats];  // delay ring (stereo frames), oscillator table, or the two string lines
    FilterTail tail;
};

// What the filter routines need of the engine: its sample rate and its random generator.
struct FilterRunContext {
    float sampleRate;
    EngineRandom* random;
};

// Constructor of a FilterParams block: writes every type's defaults.
void initFilterParams(FilterParams* params);
// Constructor of a FilterVoiceState.
void initFilterVoice(FilterVoiceState* state);
// Voice start: the smoothed frequency jumps to its target; fresh also clears the memories and the type.
void resetFilterVoice(FilterVoiceState* state, bool fresh);
// Processes `frames` (0..512) interleaved stereo frames in place; leaves buffer and state unchanged while
// the slot is off. mod: the slot's five destination buffers FREQ, RES, MIX, GAIN, PAN. Thread: audio.
void processFilter(FilterVoiceState* state, SynthEngine* engine, FilterParams* params, const ModBuffer* mod,
                   float* buffer, int32_t frames);
// processFilter with the engine's services given directly. Thread: audio.
void runFilter(FilterVoiceState* state, const FilterRunContext& context, FilterParams* params,
               const ModBuffer* mod, float* buffer, int32_t frames);
// runFilter for `count` (1..8) voices that share the slot, one state, modulation block and buffer each.
// A Ladder cascade or a Std or EQ section runs for all of them at once; the result equals running them
// one after another.
// Thread: audio.
void runFilterGroup(FilterVoiceState* const* states, const FilterRunContext& context, FilterParams* params,
                    const ModBuffer* const* mods, float* const* buffers, int32_t count, int32_t frames);
void processFilterGroup(FilterVoiceState* const* states, SynthEngine* engine, FilterParams* params,
                        const ModBuffer* const* mods, float* const* buffers, int32_t count, int32_t frames);
// Whether the slot is on with settings that runFilterGroup runs for all voices at once: a Ladder cascade
// (four stages with resonance, any tap) or a Std or EQ section (any of their modes).
bool runsGrouped(const FilterParams* params);
// Whether the slot is on with a type that writes the voice's work lines (Osc, Delay, PMDelay, String),
// which the first note clears whole. Thread: any.
bool writesWorkLines(const FilterParams* params);
// Whether the slot's type draws the engine's random numbers while it runs.
bool filterDrawsRandom(const FilterParams* params);

// Declares slot `index`'s records, layout entries and older-name aliases. Thread: engine construction.
void registerFilterParameters(FilterParams* params, int32_t index, const char* instanceText,
                              ParameterRegistry* registry);

// Converters of stored words of older filter parameters.
uint32_t aliasIdentity(uint32_t word);
// The float x becomes 1 - x (older "Q" values onto the resonance records).
uint32_t aliasInvert(uint32_t word);
// An older combined filter mode becomes the name of the slot's type; 0 when unknown.
uint32_t legacyFilterModeToType(uint32_t word);
