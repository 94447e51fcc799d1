// The engine object: construction order, the block render with its silence gate, arpeggiator steps,
// effect chain and output writers, and the requests served on the audio thread.
#include "engine/list_value.h"
#include "engine/synth_engine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/denormal_guard.h"
#include "fx/effect_common.h"
#include "mod/tempo_rate.h"
#include "os/os.h"
#include "params/parameter_registry.h"
#include "params/permutation.h"

const float noteOnTailLevel = 0.002f;

namespace {

constexpr float kDefaultSampleRate = 44100.0f;

// Replaces every sample of mix that is not finite, or would not be after gain, by 0; returns how many.
uint32_t silenceNonFinite(float* mix, int32_t count, float gain);
// Bits of the effects of `on` whose set of effects of `on` ahead of them differs between the two orders.
uint8_t effectsMoved(const uint8_t* before, const uint8_t* after, uint8_t on);
// Bits of the effects of `on` behind which, in `order`, an effect of `on` stands that their memories'
// signal has passed (`passed`, per effect id).
uint8_t doublePasses(const uint8_t* order, uint8_t on, const uint8_t* passed);
// True when a bus that is `touched` passes other effects of `on` in the two orders.
bool busPathsDiffer(const uint8_t* before, const uint8_t* after, uint8_t on, const uint8_t* touched);
constexpr float kDefaultArpRate = 8.0f;  // "1/8"
constexpr float kDefaultArpPeriod = 0.125f;
constexpr float kDefaultTempo = 120.0f;
constexpr float kDefaultNote = 0.5f;
constexpr float kSilenceThreshold = 1e-5f;
constexpr double kTailHalfLife = 0.2;  // seconds
constexpr double kSecondsPerWholeNoteAtOneBpm = 240.0;
constexpr int32_t kFramesPerGroup = 4;
// The longest arpeggiator step in frames; longer (and infinite) step lengths are cut to this.
constexpr double kMaxArpStepFrames = 2147483647.0;
constexpr float kMaxOrderIndex = 5040.0f;  // 7!
// The length of a transition between two effect orders (seconds), and its most frames.
constexpr double kOrderFadeSeconds = 0.02;
constexpr double kMostOrderFadeFrames = 1 << 20;
// The old chain of a transition rings out until it has stayed below this level for longer than any
// effect's memory can hold a silent gap (the longest delay, chorus or pre-delay, where one of those rings
// out), or for at most kRingOutSeconds, after which it fades out.
constexpr float kRingQuietLevel = 1e-6f;
constexpr int32_t kMostRingGapFrames = 65536;
constexpr double kRingOutSeconds = 3.0;
constexpr double kPi = 3.141592653589793;
// The hidden save counter's record.
constexpr float kSaveCounterCentre = 500.0f;
constexpr float kSaveCounterHalfRange = 1000.0f;


}  // namespace

void* SynthEngine::operator new(std::size_t bytes) {
    void* storage = osAllocateZeroPages(bytes);
    if (storage == nullptr) throw std::bad_alloc();
    return storage;
}

void SynthEngine::operator delete(void* storage, std::size_t bytes) { osFreeZeroPages(storage, bytes); }

SynthEngine::SynthEngine() {
    voicesInUse = 0;
    sampleRate = kDefaultSampleRate;
    ARMIND = 0.0f;
    ARPTT = 0.0f;
    ARPRAT = kDefaultArpRate;
    ARPPRD = kDefaultArpPeriod;
    arpPlayer.init();
    heldKeyCount = 0;
    lastNote = kDefaultNote;
    arpPlayer.engine = this;
    tempo = kDefaultTempo;
    songPosition = 0.0f;
    arpStepCountdown = -1;
    FxOrder = 0.0f;
    for (float& item : ccItem) item = 0.0f;
    for (EffectUnits& units : fxUnits)
        for (BiquadSection& section : units.equalizer.sections) clearBiquadSection(&section);

    registry = new ParameterRegistry();
    registerEngineParameters(this);
    GLC = 0.0f;
    ParameterRecord& counter =
        registry->add(-1, -1, "GLC", "", &GLC, Linear, kSaveCounterCentre, kSaveCounterHalfRange, nullptr);
    counter.keepOnPresetLoad = 1;
    registry->finishRegistration();

    tailLevel[0] = tailLevel[1] = 0.0f;
    highPassState[0] = highPassState[1] = 0.0f;
    initEffects(true);
    ccLearnSlot = -1;
    for (int32_t i = 0; i < kGlobalLfos; ++i) globalLfo[i].trigger(&globalLfoParams[i], this);
    globalSeq.trigger(&globalSeqParams, this);
    appliedFxOrder = -1.0f;
    for (int32_t i = 0; i < kEffectCount; ++i) fxOrder[i] = static_cast<uint8_t>(i);
    layoutDirty = 0;
    sustain = 0;
}

SynthEngine::~SynthEngine() {
    dismissEngine(this);  // first: the page helper may be mapping this engine's pages
    delete registry;
    registry = nullptr;
    arpPlayer.clear();
}

void SynthEngine::initEffects(bool memoriesAreZero) {
    fxFadeFrames = 0;
    fxChainRan = 0;
    std::memset(fxPassed, 0, sizeof fxPassed);
    distortion().init(this, &distortionParams);
    delay().init(this, &delayParams, memoriesAreZero);
    reverb().init(this, &reverbParams, memoriesAreZero);
    limiter().init(this, &limiterParams);
    equalizer().init(this, &equalizerParams);
    phaser().init(this, &phaserParams);
    chorus().init(this, &chorusParams, memoriesAreZero);
    if (!memoriesAreZero) return;
    // The second bank: bound, and known to hold nothing, so that its first use writes only what it needs.
    EffectUnits& spare = fxUnits[1];
    spare.distortion.init(this, &distortionParams);
    spare.delay.init(this, &delayParams, true);
    spare.reverb.init(this, &reverbParams, true);
    spare.limiter.init(this, &limiterParams);
    spare.equalizer.init(this, &equalizerParams);
    spare.phaser.init(this, &phaserParams);
    spare.chorus.init(this, &chorusParams, true);
}

void SynthEngine::setEngineSampleRate(float rate) {
    sampleRate = rate;
    const double r = static_cast<double>(rate);
    decayPerFrame = static_cast<float>(std::pow(0.5, 1.0 / (kTailHalfLife * r)));
    decayPerFourFrames = static_cast<float>(std::pow(0.5, kFramesPerGroup / (kTailHalfLife * r)));
}

void SynthEngine::allVoicesOff(bool reinitEffects) {
    if (reinitEffects) effectsReinitRequest.store(1, std::memory_order_relaxed);
    voicesOffRequest.store(1, std::memory_order_release);
}

void SynthEngine::clearVoicesNow() {
    for (int32_t i = 0; i < voicesInUse; ++i) voices[i].state = VoiceFree;
    heldKeyCount = 0;
    std::memset(keysDown, 0, sizeof keysDown);
    keysDownCount = 0;
    tailLevel[0] = tailLevel[1] = 0.0f;
}

void SynthEngine::serveRequests() {
    if (voicesOffRequest.load(std::memory_order_acquire) == 0) return;
    voicesOffRequest.store(0, std::memory_order_relaxed);
    clearVoicesNow();
    if (effectsReinitRequest.exchange(0, std::memory_order_relaxed) != 0) initEffects(false);
}

bool SynthEngine::isLayoutDirty() const {
    if (layoutDirty) return true;
    for (const OscillatorSlot& slot : voiceContext.osc)
        if (slot.typeChanged) return true;
    for (const FilterParams& f : voiceContext.filter)
        if (f.changed) return true;
    for (const ShaperParams& s : voiceContext.shaper)
        if (s.changed) return true;
    return delayParams.changed != 0;
}

void SynthEngine::clearLayoutDirty() {
    layoutDirty = 0;
    for (OscillatorSlot& slot : voiceContext.osc) slot.typeChanged = 0;
    for (FilterParams& f : voiceContext.filter) f.changed = 0;
    for (ShaperParams& s : voiceContext.shaper) s.changed = 0;
    delayParams.changed = 0;
}

void SynthEngine::refreshOscillatorSamples() {
    for (OscillatorSlot& slot : voiceContext.osc) slot.refreshRomplerSample();
}

void SynthEngine::prepareWaveTables() {
    for (OscillatorSlot& slot : voiceContext.osc) slot.prepareTables();
}

bool SynthEngine::hasPendingSampleMaps() const {
    for (const OscillatorSlot& slot : voiceContext.osc)
        if (slot.isRompler() && slot.romplerSample.isPending()) return true;
    return false;
}

void SynthEngine::waitForSampleMaps(int32_t millisecondsPerMap) {
    for (OscillatorSlot& slot : voiceContext.osc)
        if (slot.isRompler()) slot.romplerSample.waitUntilLoaded(millisecondsPerMap);
}

int32_t SynthEngine::nextArpStep(int32_t rest) {
    if (roundList(voiceContext.PC) != PolyModeArp || heldKeyCount <= 0) return rest;
    const float ticks = arpPlayer.run(roundList(ARMIND));
    double secondsPerTick;
    if (ARPTT == 0.0f) {
        secondsPerTick = ARPPRD;
    } else {
        const int32_t rate = roundList(ARPRAT);
        secondsPerTick = tempoRateLength(static_cast<uint32_t>(rate < 0 ? 0 : rate)) * kSecondsPerWholeNoteAtOneBpm /
                         static_cast<double>(tempo);
    }
    const double frames = static_cast<double>(ticks) * secondsPerTick * static_cast<double>(sampleRate) + 0.5;
    // A negative step stops the stepping until the next first key; every other step advances by at least
    // one frame, so a tempo of 0, a NaN or a tiny tick count cannot stall the audio thread.
    if (frames < 0.0) return static_cast<int32_t>(frames > -kMaxArpStepFrames ? frames : -kMaxArpStepFrames);
    if (!(frames >= 1.0)) return 1;
    return static_cast<int32_t>(frames < kMaxArpStepFrames ? frames : kMaxArpStepFrames);
}

uint8_t SynthEngine::effectsOn() const {
    // As the process operations test their switches: on unless below kSwitchOn.
    const auto on = [](float value) { return !(value < kSwitchOn); };
    const bool equalizerOn =
        on(equalizerParams.lowShelfOn) || on(equalizerParams.peakOn) || on(equalizerParams.highShelfOn);
    const bool switches[kEffectCount] = {on(chorusParams.on),     on(phaserParams.on), on(distortionParams.on),
                                         on(delayParams.on),      on(reverbParams.on), on(limiterParams.on),
                                         equalizerOn};
    uint8_t bits = 0;
    for (int32_t id = 0; id < kEffectCount; ++id)
        if (switches[id]) bits = static_cast<uint8_t>(bits | (1u << id));
    return bits;
}

void SynthEngine::takeOrderChange(uint8_t on) {
    uint8_t order[kEffectCount];
    std::memcpy(order, fxOrder, sizeof order);
    if (FxOrder != appliedFxOrder) {
        appliedFxOrder = FxOrder;
        const float index = FxOrder + 0.5f;
        decodePermutation(order, kEffectCount, index >= 0.0f && index < kMaxOrderIndex ? static_cast<int32_t>(index) : 0);
    }
    if (fxChainRan) {
        const uint8_t doubled = doublePasses(order, on, fxPassed);
        if (doubled != 0 || effectsMoved(fxOrder, order, on) != 0 ||
            busPathsDiffer(fxOrder, order, on, voiceContext.busTouched))
            beginTransition(order, on, doubled);
    }
    std::memcpy(fxOrder, order, sizeof fxOrder);
}

void SynthEngine::beginTransition(const uint8_t* order, uint8_t on, uint8_t doubled) {
    std::memcpy(fxFadeOrder, fxOrder, sizeof fxFadeOrder);
    // The old chain is the chain as it ran: an effect switched on since then stays out of it (it may be the
    // one whose switch calls for the transition).
    fxFadeOn = static_cast<uint8_t>(on & fxLastOn);
    fxFadeRun = on;
    // The slots from the first to the last where the two chains hold different effects that are on (or
    // where an effect stands whose memories' signal would pass an effect a second time): the rest of the
    // chain is the same in both, and runs once.
    int32_t from = kEffectCount, to = -1;
    for (int32_t slot = 0; slot < kEffectCount; ++slot) {
        const uint32_t before = (1u << fxOrder[slot]) & fxFadeOn;
        const uint32_t after = (1u << order[slot]) & on;
        if (before != after || (after & doubled) != 0) {
            from = std::min(from, slot);
            to = slot;
        }
    }
    fxFadeFrom = from;
    fxFadeTo = to;
    // Every effect of the slots between starts afresh in its other bank's unit for the new chain, and rings
    // out what it holds in the old chain.
    uint8_t fresh = 0;
    for (int32_t slot = from; slot <= to; ++slot) fresh = static_cast<uint8_t>(fresh | ((1u << order[slot]) & on));
    fxFadeFresh = fresh;
    for (int32_t id = 0; id < kEffectCount; ++id) {
        const uint8_t bank = fxBank[id];
        fxFadeBank[id] = bank;
        if ((fresh & (1u << id)) == 0) continue;
        fxPassed[id] = 0;
        const uint8_t next = static_cast<uint8_t>(1 - bank);
        EffectUnits& old = fxUnits[bank];
        EffectUnits& now = fxUnits[next];
        switch (id) {
            case EffectChorus: now.chorus.restartFrom(old.chorus); break;
            case EffectPhaser: now.phaser.restartFrom(old.phaser); break;
            case EffectDistortion: now.distortion.restartFrom(old.distortion); break;
            case EffectDelay: now.delay.restartFrom(old.delay); break;
            case EffectReverb: now.reverb.restartFrom(old.reverb); break;
            case EffectLimiter: now.limiter.restartFrom(old.limiter); break;
            default: now.equalizer.restartFrom(old.equalizer); break;
        }
        fxBank[id] = next;
    }
    const double frames = kOrderFadeSeconds * static_cast<double>(sampleRate) + 0.5;
    fxFadeFrames = frames >= 1.0 ? static_cast<int32_t>(frames < kMostOrderFadeFrames ? frames : kMostOrderFadeFrames) : 1;
    fxFadeDone = 0;
    fxRingQuiet = 0;
    fxRingEnding = -1;
}

void SynthEngine::processUnit(EffectUnits& units, int32_t id, float* buffer, int32_t frames) {
    switch (id) {
        case EffectChorus:
            processChorus(&units.chorus, buffer, frames);
            break;
        case EffectPhaser:
            processPhaser(&units.phaser, buffer, &voiceContext.globalDestBuffers[DestPhaserSpeed - DestFirstGlobal],
                          frames);
            break;
        case EffectDistortion:
            processDistortion(&units.distortion, buffer, frames);
            break;
        case EffectDelay:
            processDelay(&units.delay, buffer, frames);
            break;
        case EffectReverb:
            processReverb(&units.reverb, buffer, frames);
            break;
        case EffectLimiter:
            processLimiter(&units.limiter, buffer, frames);
            break;
        case EffectEqualizer:
            processEqualizer(&units.equalizer, buffer, frames);
            break;
        default:
            break;
    }
}

void SynthEngine::runSlots(const uint8_t* order, const uint8_t* banks, uint8_t on, int32_t slot, int32_t end,
                           float* buffer, const float* busGain, int32_t frames) {
    const VoiceContext& c = voiceContext;
    const int32_t count = 2 * frames;
    for (; slot < end; ++slot) {
        if (c.busTouched[slot]) {
            if (busGain == nullptr) {
                addBusToMix(buffer, c.bus[slot].samples, count);
            } else {
                const float* bus = c.bus[slot].samples;
                for (int32_t i = 0; i < count; ++i) buffer[i] += bus[i] * busGain[i / 2];
            }
        }
        const int32_t id = order[slot];
        if (on & (1u << id)) processUnit(fxUnits[banks[id]], id, buffer, frames);
    }
}

void SynthEngine::runTransition(uint8_t on, const uint8_t* banks, int32_t frames) {
    const int32_t count = 2 * frames;
    const int32_t from = fxFadeFrom, end = fxFadeTo + 1;
    runSlots(fxOrder, banks, on, 0, from, mix, nullptr, frames);  // the slots ahead, the same in both chains
    float* old = fxFadeMix;
    if (fxFadeDone < fxFadeFrames) {
        // What reaches the slots between passes from the old chain to the new one along a raised cosine.
        float toNew[kMaxChunkFrames];
        float toOld[kMaxChunkFrames];
        const double length = fxFadeFrames;
        for (int32_t i = 0; i < frames; ++i) {
            const double at = fxFadeDone + i + 1;
            toNew[i] = at < length ? static_cast<float>(0.5 - 0.5 * std::cos(kPi * at / length)) : 1.0f;
            toOld[i] = 1.0f - toNew[i];
        }
        for (int32_t i = 0; i < count; ++i) {
            old[i] = mix[i] * toOld[i / 2];
            mix[i] *= toNew[i / 2];
        }
        runSlots(fxOrder, banks, on, from, end, mix, toNew, frames);
        runSlots(fxFadeOrder, fxFadeBank, static_cast<uint8_t>(on & fxFadeOn), from, end, old, toOld, frames);
    } else {
        runSlots(fxOrder, banks, on, from, end, mix, nullptr, frames);
        std::memset(old, 0, sizeof(float) * static_cast<size_t>(count));
        runSlots(fxFadeOrder, fxFadeBank, static_cast<uint8_t>(on & fxFadeOn), from, end, old, nullptr, frames);
    }
    // The two add up, and go on through the slots behind, the same in both chains. The old chain ends once
    // it has rung out (quiet for longer than any memory can hold a gap), or fades out over the transition's
    // length after kRingOutSeconds or when a change is waiting.
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        float gain = 1.0f;
        if (fxRingEnding >= 0) gain = 1.0f - static_cast<float>(fxRingEnding + i + 1) / static_cast<float>(fxFadeFrames);
        if (!(gain > 0.0f)) gain = 0.0f;
        for (int32_t k = 2 * i; k < 2 * i + 2; ++k) {
            const float m = std::fabs(old[k]);
            peak = m > peak ? m : peak;
            mix[k] += old[k] * gain;
        }
    }
    runSlots(fxOrder, banks, on, end, kEffectCount, mix, nullptr, frames);
    fxFadeDone += frames;
    if (fxRingEnding >= 0) fxRingEnding += frames;
    if (fxFadeDone < fxFadeFrames) return;
    fxRingQuiet = peak < kRingQuietLevel ? fxRingQuiet + frames : 0;
    // Only a delay, a chorus or a reverb holds signal that comes back after a silence.
    constexpr uint8_t kLongMemories = (1u << EffectDelay) | (1u << EffectChorus) | (1u << EffectReverb);
    const int32_t gap = (fxFadeFresh & fxFadeOn & kLongMemories) != 0 ? kMostRingGapFrames : 1;
    const double ringing = static_cast<double>(fxFadeDone - fxFadeFrames) / static_cast<double>(sampleRate);
    if (fxRingEnding < 0 && !(ringing < kRingOutSeconds)) fxRingEnding = 0;
    if (fxRingQuiet >= gap || fxRingEnding >= fxFadeFrames) fxFadeFrames = 0;
}

void SynthEngine::notePasses(uint8_t on) {
    uint8_t ahead = 0;  // the effects ahead that are on, and what their memories' signal has passed
    for (int32_t slot = 0; slot < kEffectCount; ++slot) {
        const int32_t id = fxOrder[slot];
        if ((on & (1u << id)) == 0) continue;
        fxPassed[id] = static_cast<uint8_t>(fxPassed[id] | ahead);
        ahead = static_cast<uint8_t>(ahead | (1u << id) | fxPassed[id]);
    }
}

void SynthEngine::runEffectChain(int32_t frames) {
    uint8_t on = effectsOn();
    if (fxFadeFrames == 0) {
        takeOrderChange(on);
    } else {
        // An effect switched on during a transition waits for its end, as a new order does: the old chain
        // then fades out, and the change is taken.
        const bool waiting = FxOrder != appliedFxOrder || (on & ~fxFadeRun) != 0;
        on = static_cast<uint8_t>(on & fxFadeRun);
        if (waiting && fxRingEnding < 0 && fxFadeDone >= fxFadeFrames) fxRingEnding = 0;
    }
    uint8_t banks[kEffectCount];
    for (int32_t id = 0; id < kEffectCount; ++id) banks[id] = fxBank[id];
    // A reverb whose switch was written clears itself at its next call (see processReverb); taken here, so
    // that during a transition the unit that goes on is the one cleared (and the old one, ringing out,
    // leaves the old chain). Its memories then hold nothing.
    if ((on & (1u << EffectReverb)) && reverbParams.changed) {
        reverbParams.changed = 0;
        fxUnits[banks[EffectReverb]].reverb.clear();
        fxFadeOn = static_cast<uint8_t>(fxFadeOn & ~(1u << EffectReverb));
        fxPassed[EffectReverb] = 0;
    }
    if (fxFadeFrames != 0)
        runTransition(on, banks, frames);
    else
        runSlots(fxOrder, banks, on, 0, kEffectCount, mix, nullptr, frames);
    notePasses(on);
    fxLastOn = on;
    fxChainRan = 1;
    const VoiceContext& c = voiceContext;
    if (c.busTouched[kSendBusCount - 1]) addBusToMix(mix, c.bus[kSendBusCount - 1].samples, 2 * frames);
}

void SynthEngine::renderVoices(int32_t frames) {
    VoiceContext& c = voiceContext;
    Voice* order[kVoiceCount];
    int32_t count = 0;
    int32_t lastRendered = -1;
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].state == VoiceFree) continue;
        order[count++] = &voices[i];
        lastRendered = i;
    }
    voicesInUse = lastRendered + 1;
    if (count == 0) return;
    c.planStages();
    bool grouped = false;
    if (groupVoices && count >= 2) {
        grouped = c.groupingAllowed != 0;
        for (int32_t i = 0; i < count && grouped; ++i) grouped = order[i]->testSource == nullptr;
    }
    if (!grouped) {
        for (int32_t i = 0; i < count; ++i) order[i]->renderVoice(mix, frames, i == 0);
        return;
    }
    for (int32_t i = 0; i < count; i += kVoiceGroupSize) {
        const int32_t size = count - i < kVoiceGroupSize ? count - i : kVoiceGroupSize;
        if (size == 1)
            order[i]->renderVoice(mix, frames, i == 0);
        else
            Voice::renderGroup(order + i, size, mix, frames, i == 0);
    }
}

void SynthEngine::renderBlock(float* left, float* right, int32_t frames, bool accumulate) {
    DenormalGuard denormals;
    serveRequests();
    if (frames < 0) frames = 0;

    // Silence gate: nothing runs while no voice is in use and the output has died away.
    const float l = tailLevel[0];
    const float r = tailLevel[1];
    if (voicesInUse == 0 && (l + r + std::fabs(l - r)) * 0.5f < kSilenceThreshold) {
        tailLevel[0] = tailLevel[1] = 0.0f;
        highPassState[0] = highPassState[1] = 0.0f;
        if (!accumulate && frames > 0) {
            std::memset(left, 0, sizeof(float) * static_cast<size_t>(frames));
            std::memset(right, 0, sizeof(float) * static_cast<size_t>(frames));
        }
        return;
    }
    if (frames == 0) return;

    VoiceContext& c = voiceContext;
    // Frames an open wave display waits for are shaped one per slot and block, beside the voices.
    for (OscillatorSlot& slot : c.osc) slot.shapeWantedFrame();
    int32_t rest = frames;
    while (rest > 0) {
        if (arpStepCountdown == 0) arpStepCountdown = nextArpStep(rest);
        int32_t n = rest < kMaxChunkFrames ? rest : kMaxChunkFrames;
        if (arpStepCountdown >= 0 && arpStepCountdown < n) n = arpStepCountdown;

        if (c.routingDirty) c.refreshModRouting();

        // Global sources are computed on first use in the chunk; free-running global LFOs advance while
        // no voice is in use.
        for (int32_t i = 0; i < kControllerSources; ++i) c.globalSourceBuffers[i].markNotComputed();
        for (int32_t i = 0; i < kGlobalLfos; ++i) {
            ModBuffer& buffer = c.globalSourceBuffers[SourceGlobalLfo1 - SourceFirstGlobal + i];
            if (voicesInUse == 0 && globalLfoParams[i].PHF > 0.5f)
                globalLfo[i].render(&buffer, nullptr, n);
            else
                buffer.markNotComputed();
        }
        c.globalSourceBuffers[SourceGlobalSeq - SourceFirstGlobal].markNotComputed();
        for (int32_t d = 0; d < kGlobalDestinationCount; ++d) {
            if (c.destUsed[DestFirstGlobal + d]) std::memset(&c.globalDestBuffers[d], 0, sizeof(ModBuffer));
        }

        std::memset(mix, 0, sizeof(float) * 2 * static_cast<size_t>(n));
        std::memset(c.busTouched, 0, sizeof c.busTouched);

        renderVoices(n);

        runEffectChain(n);

        // Last line of defence for the host's mix bus: a sample that is not finite (or would not be once
        // scaled by the master volume) goes out as 0. Counted, so that the tests see any that got here.
        // The volume is read once: another thread may write it between the check and the output.
        const float volume = MasterV;
        nonFiniteSamples += silenceNonFinite(mix, 2 * n, volume);
        const float decays[2] = {decayPerFrame, decayPerFourFrames};
        float levels[2] = {tailLevel[0], tailLevel[1]};
        if (accumulate)
            writeOutputAccumulate(mix, left, right, n, &levels[0], &levels[1], volume, decays);
        else
            writeOutputReplace(mix, left, right, n, &levels[0], &levels[1], volume, decays);
        tailLevel[0] = levels[0];
        tailLevel[1] = levels[1];

        if (MHpClp > 0.5f) {
            const float coefficient = 1.0f - decayPerFourFrames;
            float* channels[2] = {left, right};
            // In double precision: with samples near the top of the float range, x - state would overflow
            // in single precision, and an infinite state would make every later sample NaN.
            for (int32_t ch = 0; ch < 2; ++ch) {
                double state = std::isfinite(highPassState[ch]) ? highPassState[ch] : 0.0;
                float* out = channels[ch];
                for (int32_t i = 0; i < n; ++i) {
                    const double x = out[i];
                    state = state + (x - state) * coefficient;
                    const double y = x - state;
                    out[i] = static_cast<float>(y / (std::fabs(y) + 1.0));
                }
                highPassState[ch] = static_cast<float>(state);
            }
        }

        rest -= n;
        if (arpStepCountdown >= 0) arpStepCountdown -= n;  // a negative countdown means no step is pending
        left += n;
        right += n;
    }
}

namespace {

uint8_t effectsMoved(const uint8_t* before, const uint8_t* after, uint8_t on) {
    uint8_t aheadBefore[kEffectCount] = {};  // per effect id: bits of the ids of `on` ahead of it
    uint8_t aheadAfter[kEffectCount] = {};
    uint8_t seenBefore = 0, seenAfter = 0;
    for (int32_t slot = 0; slot < kEffectCount; ++slot) {
        aheadBefore[before[slot]] = seenBefore;
        aheadAfter[after[slot]] = seenAfter;
        seenBefore = static_cast<uint8_t>(seenBefore | ((1u << before[slot]) & on));
        seenAfter = static_cast<uint8_t>(seenAfter | ((1u << after[slot]) & on));
    }
    uint8_t moved = 0;
    for (int32_t id = 0; id < kEffectCount; ++id)
        if ((on & (1u << id)) && aheadBefore[id] != aheadAfter[id]) moved = static_cast<uint8_t>(moved | (1u << id));
    return moved;
}

uint8_t doublePasses(const uint8_t* order, uint8_t on, const uint8_t* passed) {
    uint8_t behind = 0, found = 0;
    for (int32_t slot = kEffectCount - 1; slot >= 0; --slot) {
        const uint8_t bit = static_cast<uint8_t>((1u << order[slot]) & on);
        if (bit == 0) continue;
        if (passed[order[slot]] & behind) found = static_cast<uint8_t>(found | bit);
        behind = static_cast<uint8_t>(behind | bit);
    }
    return found;
}

bool busPathsDiffer(const uint8_t* before, const uint8_t* after, uint8_t on, const uint8_t* touched) {
    uint8_t fromBefore = 0, fromAfter = 0;  // the effects of `on` at this slot and behind it
    for (int32_t slot = kEffectCount - 1; slot >= 0; --slot) {
        fromBefore = static_cast<uint8_t>(fromBefore | ((1u << before[slot]) & on));
        fromAfter = static_cast<uint8_t>(fromAfter | ((1u << after[slot]) & on));
        if (touched[slot] && fromBefore != fromAfter) return true;
    }
    return false;
}

uint32_t silenceNonFinite(float* mix, int32_t count, float gain) {
    uint32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!(std::fabs(mix[i] * gain) <= FLT_MAX)) {
            mix[i] = 0.0f;
            ++found;
        }
    }
    return found;
}

// std::fmax without the library call: the larger value, the other one when one is NaN (NaN only when both
// are). The levels compared are never negative, so the sign of a zero cannot matter.
inline float largerOrNumber(float a, float b) {
    if (b > a) return b;
    return a != a ? b : a;
}

template <bool Accumulate>
void writeOutput(const float* mix, float* left, float* right, int32_t frames, float* levelLeft, float* levelRight,
                 float gain, const float decays[2]) {
    const float decayPerFrame = decays[0];
    const float decayPerFourFrames = decays[1];
    float levelL = *levelLeft;
    float levelR = *levelRight;
    const int32_t groups = frames / kFramesPerGroup;
    int32_t i = 0;
    for (int32_t g = 0; g < groups; ++g) {
        float peakL = 0.0f;
        float peakR = 0.0f;
        for (int32_t k = 0; k < kFramesPerGroup; ++k, ++i) {
            const float xl = mix[2 * i];
            const float xr = mix[2 * i + 1];
            if (Accumulate) {
                left[i] += gain * xl;
                right[i] += gain * xr;
            } else {
                left[i] = gain * xl;
                right[i] = gain * xr;
            }
            peakL = largerOrNumber(peakL, std::fabs(xl));
            peakR = largerOrNumber(peakR, std::fabs(xr));
        }
        levelL = largerOrNumber(levelL * decayPerFourFrames, peakL);
        levelR = largerOrNumber(levelR * decayPerFourFrames, peakR);
    }
    for (; i < frames; ++i) {
        const float xl = mix[2 * i];
        const float xr = mix[2 * i + 1];
        if (Accumulate) {
            left[i] += gain * xl;
            right[i] += gain * xr;
        } else {
            left[i] = gain * xl;
            right[i] = gain * xr;
        }
        levelL = largerOrNumber(levelL * decayPerFrame, std::fabs(xl));
        levelR = largerOrNumber(levelR * decayPerFrame, std::fabs(xr));
    }
    *levelLeft = levelL;
    *levelRight = levelR;
}

}  // namespace

void writeOutputReplace(const float* mix, float* left, float* right, int32_t frames, float* levelLeft,
                        float* levelRight, float gain, const float decays[2]) {
    writeOutput<false>(mix, left, right, frames, levelLeft, levelRight, gain, decays);
}

void writeOutputAccumulate(const float* mix, float* left, float* right, int32_t frames, float* levelLeft,
                           float* levelRight, float gain, const float decays[2]) {
    writeOutput<true>(mix, left, right, frames, levelLeft, levelRight, gain, decays);
}
