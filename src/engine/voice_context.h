#pragma once
// The patch as the voices see it: the modulation matrix, routing settings, the component settings blocks,
// the stage scratch buffers, the send buses and every modulation buffer.

#include <cstdint>

#include "engine/mod_buffer.h"
#include "engine/voice.h"
#include "mod/envelope.h"
#include "mod/keyboard.h"
#include "mod/lfo.h"
#include "mod/step_sequencer.h"
#include "osc/oscillator_slot.h"
#include "stages/filter.h"
#include "stages/shaper.h"

class SynthEngine;

constexpr int32_t kMatrixRows = 36;
constexpr int32_t kSourceCount = 31;
constexpr int32_t kDestinationCount = 62;
constexpr int32_t kVoiceSourceCount = 19;        // sources 0..18
constexpr int32_t kGlobalSourceCount = 12;       // sources 19..30
constexpr int32_t kVoiceDestinationCount = 57;   // destinations 0..56
constexpr int32_t kGlobalDestinationCount = 5;   // destinations 57..61
constexpr int32_t kSendBusCount = 8;
constexpr int32_t kStageLetters = 7;             // A..G
constexpr int32_t kVoiceGroupSize = 8;           // voices rendered in lockstep (see Voice::renderGroup)

// Modulation source ids.
enum ModSource : int32_t {
    SourceNone = -1,
    SourceEg1 = 0,
    SourceLfo1 = 8,
    SourceSeq1 = 12,
    SourceKeyboard = 13,
    SourceVelocity = 14,
    SourceAmpKeyTrack1 = 15,
    SourceFirstGlobal = 19,
    SourcePitchWheel = 19,
    SourceModWheel = 20,
    SourcePressure = 21,
    SourceCcA = 22,
    SourceGlobalLfo1 = 26,
    SourceGlobalSeq = 30,
};

// Modulation destination ids.
enum ModDestination : int32_t {
    DestinationNone = -1,
    DestOscillatorFirst = 0,   // 8 per slot: AMP, PAN, HARM, MORPH, PITCH, SPREAD, WIDE, UNSTABLE
    DestFilterFirst = 32,      // 5 per filter: FREQ, RES, MIX, GAIN, PAN
    DestShaperFirst = 47,      // 2 per shaper: DRV, GAIN
    DestLfoSpeedFirst = 53,    // LFO1-SPD..LFO4-SPD
    DestFirstGlobal = 57,
    DestGlobalLfoSpeedFirst = 57,
    DestPhaserSpeed = 61,
};

constexpr int32_t kOscillatorDestinations = 8;
constexpr int32_t kOscillatorPitchOffset = 4;
constexpr int32_t kFilterDestinations = 5;
constexpr int32_t kShaperDestinations = 2;

// Routing: 0 serial, 1 parallel ("SER|PAR").
enum VoiceConfig : int32_t {
    VoiceConfigSerial = 0,
    VoiceConfigParallel = 1,
};

// The ids one matrix row names, each -1 where its value lies outside its list.
struct MatrixRowIds {
    int32_t source;
    int32_t scale;
    int32_t dest1;
    int32_t dest2;
};

struct VoiceContext {
    explicit VoiceContext(SynthEngine* engine);
    VoiceContext(const VoiceContext&) = delete;
    VoiceContext& operator=(const VoiceContext&) = delete;

    // Rebuilds the active rows and used flags and clears every ModBuffer. Thread: audio (and construction).
    void refreshModRouting();
    // Reads row `row` of the matrix records; false when the row does nothing (no source, or no
    // destination), as refreshModRouting leaves it out. Thread: any.
    bool readMatrixRow(int32_t row, MatrixRowIds& ids) const;
    // Makes sure source `id` holds this chunk's values. Thread: audio.
    void computeModSource(Voice* voice, int32_t id, int32_t frames);
    // Adds all active rows' contributions for this voice into the destinations. Thread: audio.
    void applyModMatrix(Voice* voice, int32_t frames, bool first);
    ModBuffer* sourceBuffer(int32_t id);
    ModBuffer* destinationBuffer(int32_t id);

    SynthEngine* engine{};
    // Raw rows, driven by the matrix records.
    float SRC[kMatrixRows]{};
    float AMT1[kMatrixRows]{};
    float DST1[kMatrixRows]{};
    float AMT2[kMatrixRows]{};
    float DST2[kMatrixRows]{};
    float AMTS[kMatrixRows]{};
    float SCAL[kMatrixRows]{};
    // Active rows, compacted by refreshModRouting.
    int32_t activeSrc[kMatrixRows]{};
    float activeAmt1[kMatrixRows]{};
    int32_t activeDst1[kMatrixRows]{};
    float activeAmt2[kMatrixRows]{};
    int32_t activeDst2[kMatrixRows]{};
    float activeAmts[kMatrixRows]{};
    int32_t activeScal[kMatrixRows]{};
    int32_t activeCount{};
    uint8_t routingDirty{};  // set by every matrix record
    uint8_t destUsed[kDestinationCount]{};
    uint8_t sourceUsed[kSourceCount]{};
    // The voice sources and voice destinations marked used, in id order (made with the two lists above).
    int32_t usedVoiceSources[kVoiceSourceCount]{};
    int32_t usedVoiceSourceCount{};
    int32_t usedVoiceDests[kVoiceDestinationCount]{};
    int32_t usedVoiceDestCount{};
    float VC{};  // VoiceConfig
    float fxSend[kStageLetters]{};   // per stage letter: 0 no send, 1..8 bus A..H
    float fxSendC[kStageLetters]{};  // per stage letter: clear after send
    // The stage plan of the chunk being rendered, made from the values above by planStages before the
    // voices of the chunk render: per stage letter the bus its send goes to (-1 none), whether the stage
    // is cleared after its send, the switched-on oscillator slots that enter at it (bit k for slot k), and
    // whether its filter or shaper runs at all.
    int8_t sendBus[kStageLetters]{};
    uint8_t sendClears[kStageLetters]{};
    uint8_t stageOscillators[kStageLetters]{};
    uint8_t stageSwitchedOn[kStageLetters]{};  // the stage's filter or shaper slot is on
    bool parallelRoute = false;                 // VC reads "PAR"
    uint8_t activeStages{};  // stages A..F with oscillators, a switched-on slot, a send, or the join (bit k)
    // Stages whose filter runs for a whole voice group at once (bit k for stage k), and whether
    // voices may render in groups at all this chunk: only when the group order draws the engine's random
    // numbers and fills the send buses in the same order as voice after voice (Voice::renderGroup).
    uint8_t groupStages{};
    uint8_t groupingAllowed{};
    // Thread: audio.
    void planStages();
    void planGroups();
    static constexpr int32_t kPlanInputs =
        2 * kStageLetters + 2 * kOscillatorSlots + 5 * kFilterSlots + kShaperSlots + 1;
    void gatherPlanInputs(float* row) const;
    float planInputs[kPlanInputs]{};
    uint8_t planValid{};
    float justPullStrength{};
    float PC{};   // PolyMode
    float PRC{};  // release count limit
    OscillatorSlot osc[kOscillatorSlots]{};
    FilterParams filter[kFilterSlots]{};
    ShaperParams shaper[kShaperSlots]{};
    float VA{};  // voice amplitude
    EnvelopeParams eg[kEnvelopesPerVoice]{};
    LfoParams lfo[kLfosPerVoice];  // default-initialised: the tables are filled before use
    SequencerParams seq{};
    KeyboardParams keyboard{};
    FxBus bus[kSendBusCount];  // cleared by its first send of each chunk, so never written in advance
    uint8_t busTouched[kSendBusCount]{};
    ModBuffer globalSourceBuffers[kGlobalSourceCount]{};
    ModBuffer globalDestBuffers[kGlobalDestinationCount]{};

    // What one voice's render works in: its modulation buffers and its stage buffers. A voice group uses
    // one set per voice; useScratch points the names below at set k. Thread: audio.
    struct VoiceScratch {
        ModBuffer source[kVoiceSourceCount];
        ModBuffer dest[kVoiceDestinationCount];
        alignas(16) float stage[2 * kMaxChunkFrames];
        alignas(16) float branch[2 * kMaxChunkFrames];
    };
    // Not written by construction: the modulation buffers are cleared by refreshModRouting, the stage
    // buffers by each render before use.
    VoiceScratch scratch[kVoiceGroupSize];
    void useScratch(int32_t k) {
        voiceSourceBuffers = scratch[k].source;
        voiceDestBuffers = scratch[k].dest;
        stageBuffer = scratch[k].stage;
        branchBuffer = scratch[k].branch;
    }
    ModBuffer* voiceSourceBuffers = scratch[0].source;
    ModBuffer* voiceDestBuffers = scratch[0].dest;
    float* stageBuffer = scratch[0].stage;
    float* branchBuffer = scratch[0].branch;
};
