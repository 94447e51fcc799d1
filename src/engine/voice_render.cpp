// Voice construction, the per-chunk voice render with its two stage routings, sends and voice amplitude.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/list_value.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "engine/voice_context.h"
#include "params/parameter_registry.h"

namespace {

constexpr float kGlideEpsilon = 1.1920929e-7f;  // 2^-23
constexpr float kRampFraction = 0.03125f;      // one thirty-second of the distance per frame
constexpr float kDefaultVoiceAmplitude = 0.25f;
constexpr int32_t kStageCount = 6;
constexpr int32_t kStageG = 6;


}  // namespace

// Constructing a voice's parts in place writes their start values over the zeros they begin as; what the
// storage ends up holding is what a constructed part holds, so nothing may own memory or need destroying.
static_assert(std::is_trivially_destructible<OscillatorVoice>::value && std::is_trivially_destructible<Lfo>::value &&
                  std::is_trivially_destructible<EnvelopeGenerator>::value &&
                  std::is_trivially_destructible<StepSequencer>::value &&
                  std::is_trivially_destructible<KeyboardVoice>::value,
              "voice parts are never destroyed");
static_assert(std::is_trivially_default_constructible<FilterVoiceState>::value &&
                  std::is_trivially_default_constructible<ShaperVoiceState>::value &&
                  std::is_trivially_default_constructible<VoiceAmp>::value,
              "plain voice members are not written by the voice's construction");

void Voice::makeParts() {
    for (OscillatorVoice& o : osc) new (&o) OscillatorVoice();
    for (EnvelopeGenerator& e : eg) new (&e) EnvelopeGenerator();
    for (Lfo& l : lfo) new (&l) Lfo();
    new (&seq) StepSequencer();
    new (&keyboard) KeyboardVoice();
    for (ShaperVoiceState& s : shaper) initShaperVoice(&s);
    initVoiceAmp(&amp);
    partsMade = 1;
}

void initVoiceAmp(VoiceAmp* amp) {
    amp->voice = nullptr;
    amp->level = nullptr;
    amp->gain = 0.0f;
    amp->fresh = 1;
}

void VoiceAmp::start(float* levelPointer, Voice* owner, bool startFresh) {
    level = levelPointer;
    voice = owner;
    if (startFresh) {
        fresh = 1;
        gain = 0.0f;
    }
}

void VoiceAmp::mixInto(float* dest, const float* src, int32_t frames) {
    // A chunk of 0 frames has no EG1 value: the gain and the fresh flag wait for a chunk with frames.
    if (frames <= 0) return;
    const ModBuffer& eg1 = voice->context->voiceSourceBuffers[SourceEg1];
    const float amplitude = *level;
    if (fresh) {
        gain = eg1[0] * amplitude;
        fresh = 0;
    }
    // The gain lives in a local: a store into dest must not make the compiler reload it every frame.
    float g = gain;
    for (int32_t start = 0, block = 0; start < frames; start += kControlStepFrames, ++block) {
        const int32_t end = start + kControlStepFrames < frames ? start + kControlStepFrames : frames;
        const float target = eg1[block] * amplitude;
        const float step = (target - g) * kRampFraction;
        for (int32_t i = start; i < end; ++i) {
            dest[2 * i] += g * src[2 * i];
            dest[2 * i + 1] += g * src[2 * i + 1];
            g += step;
        }
    }
    gain = g;
}

void addBusToMix(float* mix, const float* bus, int32_t count) {
    for (int32_t i = 0; i < count; ++i) mix[i] += bus[i];
}

void registerVoiceAmpParameters(float* level, ParameterRegistry* registry) {
    constexpr int32_t kKnobSize = 32;
    *level = kDefaultVoiceAmplitude;
    ColumnGroup column(*registry);
    registry->add(kKnobSize, kKnobSize, "VA|Voice Amplitude", "", level, Exponential, 0.25f, 3.0f, nullptr);
}

// Everything planStages reads, in one row: an unchanged row keeps the plan (compared bit for bit, so a
// NaN that stays a NaN counts as unchanged too).
void VoiceContext::gatherPlanInputs(float* row) const {
    int32_t n = 0;
    for (int32_t stage = 0; stage < kStageLetters; ++stage) {
        row[n++] = fxSend[stage];
        row[n++] = fxSendC[stage];
    }
    for (const OscillatorSlot& slot : osc) {
        row[n++] = slot.STG;
        row[n++] = slot.On;
    }
    for (const FilterParams& slot : filter) {
        row[n++] = slot.on;
        row[n++] = slot.type;
        row[n++] = slot.ladder.poles;
        row[n++] = slot.standard.mode;
        row[n++] = slot.eq.mode;
    }
    for (const ShaperParams& slot : shaper) row[n++] = slot.on;
    row[n++] = VC;
}

void VoiceContext::planStages() {
    float row[kPlanInputs];
    gatherPlanInputs(row);
    if (planValid && std::memcmp(row, planInputs, sizeof row) == 0) return;
    std::memcpy(planInputs, row, sizeof row);
    planValid = 1;
    uint8_t slots[kStageLetters] = {};
    for (int32_t k = 0; k < kOscillatorSlots; ++k) {
        // The stage a slot enters at is the one its value equals exactly.
        const float value = osc[k].STG;
        // A slot that is off returns before it renders, so it is not called at all.
        if (osc[k].On < 0.5f) continue;
        if (value >= 0.0f && value <= static_cast<float>(kStageG) && value == std::floor(value)) {
            const auto stage = static_cast<int32_t>(value);
            slots[stage] = static_cast<uint8_t>(slots[stage] | (1u << k));
        }
    }
    parallelRoute = roundList(VC) != VoiceConfigSerial;
    activeStages = parallelRoute ? static_cast<uint8_t>(1u << 4) : 0;  // the branches join before E
    for (int32_t stage = 0; stage < kStageLetters; ++stage) {
        const int32_t target = roundList(fxSend[stage]);
        sendBus[stage] = static_cast<int8_t>(target >= 1 && target <= kSendBusCount ? target - 1 : -1);
        sendClears[stage] = fxSendC[stage] != 0.0f;
        stageOscillators[stage] = slots[stage];
        if (stage < kStageCount) {
            // A slot that is off returns at once (filters and shapers test the same value).
            const float on = stage % 2 == 0 ? filter[stage / 2].on : shaper[stage / 2].on;
            stageSwitchedOn[stage] = on >= 0.5f;
            if (slots[stage] != 0 || stageSwitchedOn[stage] || sendBus[stage] >= 0)
                activeStages = static_cast<uint8_t>(activeStages | (1u << stage));
        }
    }
    planGroups();
}

// A group renders its voices in phases split at the grouped filter stages (runsGrouped): each voice runs up to the next
// grouped filter, the filter runs for all of them, and so on. That equals voice after voice when the
// random numbers are drawn in the first phase only (every oscillator that renders enters at or before the
// first grouped stage, and so does every filter that draws) and each send bus is filled in one phase.
void VoiceContext::planGroups() {
    groupStages = 0;
    for (int32_t stage = 0; stage < kStageCount; stage += 2)
        if (stageSwitchedOn[stage] && runsGrouped(&filter[stage / 2]))
            groupStages = static_cast<uint8_t>(groupStages | (1u << stage));
    groupingAllowed = 0;
    if (groupStages == 0) return;
    int32_t firstGrouped = 0;
    while (!(groupStages & (1u << firstGrouped))) ++firstGrouped;
    for (int32_t stage = firstGrouped + 1; stage < kStageLetters; ++stage) {
        if (stageOscillators[stage] != 0) return;  // switched-on slots only
        if (stage < kStageCount && stage % 2 == 0 && filterDrawsRandom(&filter[stage / 2])) return;
    }
    int32_t busPhase[kSendBusCount];
    for (int32_t& phase : busPhase) phase = -1;
    for (int32_t stage = 0; stage < kStageLetters; ++stage) {
        if (sendBus[stage] < 0) continue;
        const int32_t phase = __builtin_popcount(groupStages & ((2u << stage) - 1u));
        int32_t& busFirst = busPhase[sendBus[stage]];
        if (busFirst >= 0 && busFirst != phase) return;
        busFirst = phase;
    }
    groupingAllowed = 1;
}

void Voice::enterOscillators(int32_t stage, float* buffer, int32_t frames) {
    VoiceContext& c = *context;
    for (uint32_t slots = c.stageOscillators[stage], k = 0; slots != 0; slots >>= 1, ++k) {
        if (slots & 1u)
            osc[k].render(c.engine, &c.voiceDestBuffers[DestOscillatorFirst + kOscillatorDestinations * k], buffer,
                          frames);
    }
    if (testSource != nullptr && testSourceStage == stage) testSource(this, buffer, frames, testSourceUser);
}

void Voice::sendStage(int32_t stage, float* buffer, int32_t frames) {
    VoiceContext& c = *context;
    const int32_t busIndex = c.sendBus[stage];
    if (busIndex < 0) return;
    float* bus = c.bus[busIndex].samples;
    if (!c.busTouched[busIndex]) {
        std::memset(bus, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        c.busTouched[busIndex] = 1;
    }
    VoiceAmp copy = amp;  // every output of the voice follows the same gain curve
    copy.mixInto(bus, buffer, frames);
    if (c.sendClears[stage]) std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
}

// Serial routing runs stages A..F on one buffer; parallel routing runs C and D on a second branch that
// joins the first before E.
float* Voice::stageTarget(int32_t stage) {
    VoiceContext& c = *context;
    return c.parallelRoute && (stage == 2 || stage == 3) ? c.branchBuffer : c.stageBuffer;
}

void Voice::stageHead(int32_t stage, int32_t frames) {
    VoiceContext& c = *context;
    if (c.parallelRoute && stage == 4) {
        float* p = c.stageBuffer;
        const float* q = c.branchBuffer;
        for (int32_t i = 0; i < 2 * frames; ++i) p[i] += q[i];
    }
    enterOscillators(stage, stageTarget(stage), frames);
}

void Voice::stageBody(int32_t stage, int32_t frames) {
    VoiceContext& c = *context;
    if (!c.stageSwitchedOn[stage]) return;
    const int32_t slot = stage / 2;
    float* buffer = stageTarget(stage);
    if (stage % 2 == 0) {
        processFilter(&filter[slot], c.engine, &c.filter[slot],
                      &c.voiceDestBuffers[DestFilterFirst + kFilterDestinations * slot], buffer, frames);
    } else {
        processShaper(&shaper[slot], buffer, &c.voiceDestBuffers[DestShaperFirst + kShaperDestinations * slot], frames);
    }
}

void Voice::runStages(int32_t from, int32_t to, int32_t frames) {
    // Stages without oscillators, switched-on slot, send or join leave the buffers as they are; a test
    // source may enter at any stage.
    uint32_t stages = testSource != nullptr ? 0x3Fu : context->activeStages;
    stages &= (1u << to) - 1u;
    stages &= ~((1u << from) - 1u);
    for (; stages != 0; stages &= stages - 1u) {
        const int32_t stage = __builtin_ctz(stages);
        stageHead(stage, frames);
        stageBody(stage, frames);
        sendStage(stage, stageTarget(stage), frames);
    }
}

void Voice::prepare(int32_t frames, bool first) {
    VoiceContext& c = *context;
    age = age > INT32_MAX - frames ? INT32_MAX : age + frames;  // saturates after about 13 hours
    const int32_t steps = controlSteps(frames);
    for (int32_t k = 0; k < c.usedVoiceSourceCount; ++k) c.voiceSourceBuffers[c.usedVoiceSources[k]].markNotComputed();
    for (int32_t k = 0; k < c.usedVoiceDestCount; ++k) c.voiceDestBuffers[c.usedVoiceDests[k]] = ModBuffer{};
    eg[0].render(&c.voiceSourceBuffers[SourceEg1], frames);
    keyboard.renderGlide(&c.voiceSourceBuffers[SourceKeyboard], frames);
    const ModBuffer& kbd = c.voiceSourceBuffers[SourceKeyboard];

    // Key tracking is written, not added: the rows then add to the key-tracked pitch or frequency. Slots
    // that are off read neither (they return before looking at their modulation).
    for (int32_t k = 0; k < kOscillatorSlots; ++k) {
        if (c.osc[k].On < 0.5f) continue;
        const float f = c.osc[k].On * c.osc[k].Kt;
        ModBuffer& dest = c.voiceDestBuffers[DestOscillatorFirst + kOscillatorDestinations * k + kOscillatorPitchOffset];
        for (int32_t j = 0; j < steps; ++j) dest[j] = f > kGlideEpsilon ? kbd[j] * f : 0.0f;
    }
    for (int32_t k = 0; k < kFilterSlots; ++k) {
        if (!(c.filter[k].on >= 0.5f)) continue;
        const float f = c.filter[k].on * c.filter[k].keyTrack;
        ModBuffer& dest = c.voiceDestBuffers[DestFilterFirst + kFilterDestinations * k];
        for (int32_t j = 0; j < steps; ++j) dest[j] = f > kGlideEpsilon ? kbd[j] * f : 0.0f;
    }
    c.applyModMatrix(this, frames, first);
    const size_t bytes = sizeof(float) * 2 * static_cast<size_t>(frames);
    std::memset(c.stageBuffer, 0, bytes);
    if (c.parallelRoute) std::memset(c.branchBuffer, 0, bytes);
}

void Voice::finish(float* mix, int32_t frames) {
    VoiceContext& c = *context;
    enterOscillators(kStageG, c.stageBuffer, frames);
    amp.mixInto(mix, c.stageBuffer, frames);
    if (state != VoiceHeld && eg[0].stage == EnvelopeFinished) state = VoiceFree;
}

void Voice::renderVoice(float* mix, int32_t frames, bool first) {
    VoiceContext& c = *context;
    if (c.routingDirty) c.refreshModRouting();
    prepare(frames, first);
    runStages(0, kStageCount, frames);
    finish(mix, frames);
}

void Voice::renderGroup(Voice* const* voices, int32_t count, float* mix, int32_t frames, bool first) {
    VoiceContext& c = *voices[0]->context;
    if (c.routingDirty) c.refreshModRouting();
    // Each voice works in its own scratch set; `next` is the first stage whose oscillators have not entered.
    int32_t next = 0;
    for (uint32_t grouped = c.groupStages; grouped != 0; grouped &= grouped - 1) {
        const int32_t stage = __builtin_ctz(grouped);
        const int32_t slot = stage / 2;
        FilterVoiceState* states[kVoiceGroupSize];
        const ModBuffer* mods[kVoiceGroupSize];
        float* buffers[kVoiceGroupSize];
        for (int32_t v = 0; v < count; ++v) {
            Voice& voice = *voices[v];
            c.useScratch(v);
            if (next == 0) {
                voice.prepare(frames, first && v == 0);
            } else {
                voice.sendStage(next - 1, voice.stageTarget(next - 1), frames);
            }
            voice.runStages(next, stage, frames);
            voice.stageHead(stage, frames);
            states[v] = &voice.filter[slot];
            mods[v] = &c.voiceDestBuffers[DestFilterFirst + kFilterDestinations * slot];
            buffers[v] = voice.stageTarget(stage);
        }
        processFilterGroup(states, c.engine, &c.filter[slot], mods, buffers, count, frames);
        next = stage + 1;
    }
    for (int32_t v = 0; v < count; ++v) {
        Voice& voice = *voices[v];
        c.useScratch(v);
        if (next == 0)
            voice.prepare(frames, first && v == 0);
        else
            voice.sendStage(next - 1, voice.stageTarget(next - 1), frames);
        voice.runStages(next, kStageCount, frames);
        voice.finish(mix, frames);
    }
    c.useScratch(0);
}
