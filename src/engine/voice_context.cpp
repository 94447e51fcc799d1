// The voice context and the modulation matrix: routing compaction, lazy sources, row application.
#include "engine/voice_context.h"

#include <cmath>
#include <cstring>

#include "engine/list_value.h"
#include "engine/synth_engine.h"

namespace {

// Turns a row's AMTS into the weight w of its scale source in applyModMatrix: AMTS 127 gives w =
// 1, AMTS 0 gives w = 0.
constexpr float kInverse127 = 0.007874016f;  // 1 / 127 in single precision

// Envelope defaults of a new context.
constexpr float kDefaultAttackLevel = 1.0f;
constexpr float kDefaultDecayLevel = 0.8f;
constexpr float kDefaultSustainLevel = 0.7f;
constexpr float kDefaultReleaseLevel = 0.01f;
constexpr float kDefaultAttackVelocity = 0.13f;
constexpr float kDefaultLevelVelocity = 0.5f;
constexpr float kDefaultReleaseCount = 4.0f;
constexpr float kDefaultJustPull = 0.1f;

// A stepped row value as an id: floor(v + 0.5) - 1.
int32_t rowId(float value) { return roundList(value) - 1; }

// The destination that speeds a source, or -1.
int32_t speedDestinationOf(int32_t source) {
    // Only the four voice LFOs and the global LFOs have a speed destination; every other source
    // renders without a speed input.
    if (source >= SourceLfo1 && source < SourceLfo1 + kLfosPerVoice) return DestLfoSpeedFirst + (source - SourceLfo1);
    if (source >= SourceGlobalLfo1 && source < SourceGlobalLfo1 + kGlobalLfos)
        return DestGlobalLfoSpeedFirst + (source - SourceGlobalLfo1);
    return -1;
}

// True when row lo reads, as its source or its scale, an LFO whose speed row hi writes. For
// example, row 0 with source LFO1 (id 8) and row 1 with DST1 53 (LFO1-SPD) give
// speedDestinationOf(8) = 53, so the two rows are swapped. A source renders once per chunk and
// reads its speed buffer when it does, so the speed row must add its part first.
bool rowWaitsFor(const VoiceContext& c, int32_t lo, int32_t hi) {
    const int32_t speedOfSource = speedDestinationOf(c.activeSrc[lo]);
    const int32_t speedOfScale = c.activeScal[lo] != -1 ? speedDestinationOf(c.activeScal[lo]) : -1;
    for (int32_t speed : {speedOfSource, speedOfScale}) {
        if (speed != -1 && (speed == c.activeDst1[hi] || speed == c.activeDst2[hi])) return true;
    }
    return false;
}

template <typename T>
void swapEntries(T* values, int32_t a, int32_t b) {
    const T held = values[a];
    values[a] = values[b];
    values[b] = held;
}

}  // namespace

// Every matrix row starts at 0, which rowId turns into -1, so the new context has no active rows.
VoiceContext::VoiceContext(SynthEngine* owner) : engine(owner) {
    for (int32_t k = 0; k < kFilterSlots; ++k) initFilterParams(&filter[k]);
    for (EnvelopeParams& e : eg) {
        e.AT = e.DT1 = e.DT2 = e.RT1 = e.RT2 = 0.0f;
        e.AL = kDefaultAttackLevel;
        e.DL1 = kDefaultDecayLevel;
        e.S = kDefaultSustainLevel;
        e.RL = kDefaultReleaseLevel;
        e.endLevel = 0.0f;
        e.AVS = kDefaultAttackVelocity;
        e.DVS = 0.0f;
        e.LVS = kDefaultLevelVelocity;
    }
    initKeyboardParams(&keyboard);
    PRC = kDefaultReleaseCount;
    VC = 0.0f;
    justPullStrength = kDefaultJustPull;
    PC = 0.0f;
    // Only the first oscillator slot is switched on by default.
    osc[0].On = 1.0f;
    for (int32_t i = 0; i < kMatrixRows; ++i) {
        SRC[i] = AMT1[i] = DST1[i] = AMT2[i] = DST2[i] = AMTS[i] = SCAL[i] = 0.0f;
    }
    for (int32_t i = 0; i < kStageLetters; ++i) {
        fxSend[i] = 0.0f;
        // By default each stage is cleared after its send.
        fxSendC[i] = 1.0f;
    }
    refreshModRouting();
}

ModBuffer* VoiceContext::sourceBuffer(int32_t id) {
    // Ids below 19 index the per-voice buffers of the scratch set that useScratch last selected;
    // the rest are offset, so id 21 gives globalSourceBuffers[2].
    return id < SourceFirstGlobal ? &voiceSourceBuffers[id] : &globalSourceBuffers[id - SourceFirstGlobal];
}

ModBuffer* VoiceContext::destinationBuffer(int32_t id) {
    return id < DestFirstGlobal ? &voiceDestBuffers[id] : &globalDestBuffers[id - DestFirstGlobal];
}

bool VoiceContext::readMatrixRow(int32_t row, MatrixRowIds& ids) const {
    // For example, SRC 9.0 gives roundList 9 and id 8, which is LFO1.
    const int32_t s = rowId(SRC[row]);
    const int32_t q = rowId(SCAL[row]);
    const int32_t d1 = rowId(DST1[row]);
    const int32_t d2 = rowId(DST2[row]);
    // The records keep the values inside their item lists; ids outside are dropped as a safety net.
    ids.source = s >= 0 && s < kSourceCount ? s : -1;
    ids.scale = q >= 0 && q < kSourceCount ? q : -1;
    ids.dest1 = d1 >= 0 && d1 < kDestinationCount ? d1 : -1;
    ids.dest2 = d2 >= 0 && d2 < kDestinationCount ? d2 : -1;
    // A scale source alone does not keep a row: it needs a source and at least one destination.
    return ids.source != -1 && (ids.dest1 != -1 || ids.dest2 != -1);
}

void VoiceContext::refreshModRouting() {
    std::memset(destUsed, 0, sizeof destUsed);
    std::memset(sourceUsed, 0, sizeof sourceUsed);
    // The zeroed buffers also clear the computed marks, and every scratch set is cleared so that
    // each voice of a group starts alike.
    std::memset(globalSourceBuffers, 0, sizeof globalSourceBuffers);
    std::memset(globalDestBuffers, 0, sizeof globalDestBuffers);
    for (VoiceScratch& set : scratch) {
        std::memset(set.source, 0, sizeof set.source);
        std::memset(set.dest, 0, sizeof set.dest);
    }
    // EG1 is listed as used whatever the rows say, because prepare renders it every chunk for the
    // voice amplitude.
    sourceUsed[SourceEg1] = 1;

    activeCount = 0;
    for (int32_t i = 0; i < kMatrixRows; ++i) {
        MatrixRowIds ids;
        if (!readMatrixRow(i, ids)) continue;
        // Active rows keep the order of the matrix until the speed pass below.
        const int32_t n = activeCount++;
        activeSrc[n] = ids.source;
        activeAmt1[n] = AMT1[i];
        activeDst1[n] = ids.dest1;
        activeAmt2[n] = AMT2[i];
        activeDst2[n] = ids.dest2;
        activeAmts[n] = AMTS[i];
        activeScal[n] = ids.scale;
        sourceUsed[ids.source] = 1;
        if (activeScal[n] != -1) sourceUsed[activeScal[n]] = 1;
        if (activeDst1[n] != -1) destUsed[activeDst1[n]] = 1;
        if (activeDst2[n] != -1) destUsed[activeDst2[n]] = 1;
    }

    // A row that writes an LFO's speed goes before the rows that read that LFO.
    const int32_t n = activeCount;
    // Each pair is tested with its earlier index as the reader, and the two rows swap places when
    // the later row writes the speed the earlier row reads.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const int32_t lo = i < j ? i : j;
            const int32_t hi = i < j ? j : i;
            if (!rowWaitsFor(*this, lo, hi)) continue;
            swapEntries(activeSrc, lo, hi);
            swapEntries(activeAmt1, lo, hi);
            swapEntries(activeDst1, lo, hi);
            swapEntries(activeAmt2, lo, hi);
            swapEntries(activeDst2, lo, hi);
            swapEntries(activeAmts, lo, hi);
            swapEntries(activeScal, lo, hi);
        }
    }
    // The per-voice buffers in use, listed once here rather than searched for in every chunk of every voice.
    usedVoiceSourceCount = 0;
    // These loops stop at the voice id ranges, so global ids never enter the lists that prepare
    // walks each chunk.
    for (int32_t id = 0; id < kVoiceSourceCount; ++id)
        if (sourceUsed[id]) usedVoiceSources[usedVoiceSourceCount++] = id;
    usedVoiceDestCount = 0;
    for (int32_t id = 0; id < kVoiceDestinationCount; ++id)
        if (destUsed[id]) usedVoiceDests[usedVoiceDestCount++] = id;
    // renderVoice and renderGroup rebuild only while this flag is set, and every matrix record
    // sets it again.
    routingDirty = 0;
}

void VoiceContext::computeModSource(Voice* voice, int32_t id, int32_t frames) {
    ModBuffer* out = sourceBuffer(id);
    // Several rows may read one source, but it renders only once per chunk. prepare marks the used
    // voice sources as not computed at the start of each chunk.
    if (out->isComputed()) return;
    const int32_t speed = speedDestinationOf(id);
    // The LFO gets a speed input only when some active row writes its speed destination; otherwise
    // it gets null.
    const ModBuffer* speedInput = speed != -1 && destUsed[speed] ? destinationBuffer(speed) : nullptr;
    // The id ranges are: 0..7 EG, 8..11 LFO, 12 sequencer, 13 keyboard glide, 14 velocity, 15..18
    // amp key track, 19..25 controllers, 26..29 global LFOs and 30 the global sequencer.
    if (id < SourceLfo1) {
        voice->eg[id].render(out, frames);
    } else if (id < SourceSeq1) {
        voice->lfo[id - SourceLfo1].render(out, speedInput, frames);
    } else if (id == SourceSeq1) {
        voice->seq.render(out, frames);
    } else if (id == SourceKeyboard) {
        voice->keyboard.renderGlide(out, frames);
    } else if (id == SourceVelocity) {
        renderConstantSource(voice->velocity, out, frames);
    } else if (id < SourceFirstGlobal) {
        renderConstantSource(voice->ampKeyTrack[id - SourceAmpKeyTrack1], out, frames);
    } else if (id < SourceGlobalLfo1) {
        engine->controllers[id - SourceFirstGlobal].render(out, frames);
    } else if (id < SourceGlobalSeq) {
        engine->globalLfo[id - SourceGlobalLfo1].render(out, speedInput, frames);
    } else {
        engine->globalSeq.render(out, frames);
    }
}

void VoiceContext::applyModMatrix(Voice* voice, int32_t frames, bool first) {
    // Rows add one value per control step, not per frame.
    const int32_t steps = controlSteps(frames);
    for (int32_t r = 0; r < activeCount; ++r) {
        const int32_t s = activeSrc[r];
        if (s == -1) continue;
        computeModSource(voice, s, frames);
        int32_t d1 = activeDst1[r];
        int32_t d2 = activeDst2[r];
        // Without this check, every voice of the chunk would add its contribution to a global
        // destination again.
        if (!first) {
            // Global destinations take the contributions of the first voice of the chunk only.
            if (d1 >= DestFirstGlobal) d1 = -1;
            if (d2 >= DestFirstGlobal) d2 = -1;
        }
        const int32_t q = activeScal[r];
        // The scale source is computed after the row's source, and both are computed before either
        // buffer is read.
        if (q != -1) computeModSource(voice, q, frames);
        const ModBuffer& source = *sourceBuffer(s);
        ModBuffer* dest1 = d1 != -1 ? destinationBuffer(d1) : nullptr;
        ModBuffer* dest2 = d2 != -1 ? destinationBuffer(d2) : nullptr;
        const float amount1 = activeAmt1[r];
        const float amount2 = activeAmt2[r];
        if (q != -1) {
            // Each destination gets amount x (1 - w + w x scale) x source. With amount 0.5 and
            // AMTS 127, w is 1, so the row adds 0.5 x scale x source. With AMTS 0, it adds 0.5 x
            // source, as an unscaled row would.
            const float w = activeAmts[r] * kInverse127;
            const ModBuffer& scale = *sourceBuffer(q);
            const float base1 = amount1 - amount1 * w;
            const float scaled1 = amount1 * w;
            const float base2 = amount2 - amount2 * w;
            const float scaled2 = amount2 * w;
            for (int32_t j = 0; j < steps; ++j) {
                if (dest1 != nullptr) (*dest1)[j] += (base1 + scaled1 * scale[j]) * source[j];
                if (dest2 != nullptr) (*dest2)[j] += (base2 + scaled2 * scale[j]) * source[j];
            }
        } else {
            // An unscaled row adds amount x source at each step to each destination that remains
            // set.
            for (int32_t j = 0; j < steps; ++j) {
                if (dest1 != nullptr) (*dest1)[j] += amount1 * source[j];
                if (dest2 != nullptr) (*dest2)[j] += amount2 * source[j];
            }
        }
    }
}
