// The engine object: construction order, the block render with its silence gate, arpeggiator steps,
// effect chain and output writers, and the requests served on the audio thread.
#include "engine/list_value.h"
#include "engine/synth_engine.h"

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
// The largest magnitude of `count` floats; NaN counts as 0.
float bufferPeak(const float* samples, int32_t count);
// Bit per effect id: the effects whose predecessors in the chain differ between the two orders.
uint8_t effectsMoved(const uint8_t* before, const uint8_t* after);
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
// A moved effect's memories may hold signal of up to this many times the input level that now reaches
// it: level changes within this factor leave its tail alone.
constexpr float kMovedEffectHeadroom = 2.0f;
// The followers of the effects' input levels halve in this time (seconds) when less comes in.
constexpr double kEffectInputHalfLife = 1.0;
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
    for (BiquadSection& section : equalizer.sections) clearBiquadSection(&section);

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
    for (float& level : fxInputLevel) level = 0.0f;
    fxMoved = 0;
    distortion.init(this, &distortionParams);
    delay.init(this, &delayParams, memoriesAreZero);
    reverb.init(this, &reverbParams, memoriesAreZero);
    limiter.init(this, &limiterParams);
    equalizer.init(this, &equalizerParams);
    phaser.init(this, &phaserParams);
    chorus.init(this, &chorusParams, memoriesAreZero);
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

bool SynthEngine::effectIsOn(int32_t id) const {
    // As the process operations test their switches: on unless below kSwitchOn.
    const auto on = [](float value) { return !(value < kSwitchOn); };
    switch (id) {
        case EffectChorus: return on(chorusParams.on);
        case EffectPhaser: return on(phaserParams.on);
        case EffectDistortion: return on(distortionParams.on);
        case EffectDelay: return on(delayParams.on);
        case EffectReverb: return on(reverbParams.on);
        case EffectLimiter: return on(limiterParams.on);
        case EffectEqualizer:
            return on(equalizerParams.lowShelfOn) || on(equalizerParams.peakOn) || on(equalizerParams.highShelfOn);
        default: return false;
    }
}

void SynthEngine::levelEffectInput(int32_t id, int32_t count, float decay) {
    // An effect that is off keeps its memories as they are, and so its follower; a move waits until the
    // effect runs again.
    if (!effectIsOn(id)) return;
    const float peak = bufferPeak(mix, count);
    float& level = fxInputLevel[id];
    level *= decay;
    const uint8_t bit = static_cast<uint8_t>(1u << id);
    if (fxMoved & bit) {
        fxMoved = static_cast<uint8_t>(fxMoved & ~bit);
        const float allowed = kMovedEffectHeadroom * peak;
        if (allowed < level) {
            scaleEffectMemories(id, allowed / level);
            level = allowed;
        }
    }
    if (peak > level) level = peak;
    if (!(level <= FLT_MAX)) level = FLT_MAX;  // after an infinite peak; and never a NaN
}

void SynthEngine::scaleEffectMemories(int32_t id, float factor) {
    switch (id) {
        case EffectChorus: chorus.scaleMemories(factor); break;
        case EffectPhaser: phaser.scaleMemories(factor); break;
        case EffectDistortion: distortion.scaleMemories(factor); break;
        case EffectDelay: delay.scaleMemories(factor); break;
        case EffectReverb: reverb.scaleMemories(factor); break;
        case EffectLimiter: limiter.scaleMemories(factor); break;
        case EffectEqualizer: equalizer.scaleMemories(factor); break;
        default: break;
    }
}

void SynthEngine::runEffectChain(int32_t frames) {
    if (FxOrder != appliedFxOrder) {
        appliedFxOrder = FxOrder;
        const float index = FxOrder + 0.5f;
        uint8_t before[kEffectCount];
        std::memcpy(before, fxOrder, sizeof before);
        decodePermutation(fxOrder, kEffectCount, index >= 0.0f && index < kMaxOrderIndex ? static_cast<int32_t>(index) : 0);
        fxMoved = static_cast<uint8_t>(fxMoved | effectsMoved(before, fxOrder));
    }
    VoiceContext& c = voiceContext;
    const int32_t count = 2 * frames;
    // Within 0..1 whatever rate the host has set (0 and negative rates included).
    const double halvings = frames / (kEffectInputHalfLife * static_cast<double>(sampleRate));
    const float decay = halvings >= 0.0 ? static_cast<float>(std::pow(0.5, halvings)) : 0.0f;
    for (int32_t slot = 0; slot < kEffectCount; ++slot) {
        if (c.busTouched[slot]) addBusToMix(mix, c.bus[slot].samples, count);
        levelEffectInput(fxOrder[slot], count, decay);
        switch (fxOrder[slot]) {
            case EffectChorus:
                processChorus(&chorus, mix, frames);
                break;
            case EffectPhaser:
                processPhaser(&phaser, mix, &c.globalDestBuffers[DestPhaserSpeed - DestFirstGlobal], frames);
                break;
            case EffectDistortion:
                processDistortion(&distortion, mix, frames);
                break;
            case EffectDelay:
                processDelay(&delay, mix, frames);
                break;
            case EffectReverb:
                processReverb(&reverb, mix, frames);
                break;
            case EffectLimiter:
                processLimiter(&limiter, mix, frames);
                break;
            case EffectEqualizer:
                processEqualizer(&equalizer, mix, frames);
                break;
            default:
                break;
        }
    }
    if (c.busTouched[kSendBusCount - 1]) addBusToMix(mix, c.bus[kSendBusCount - 1].samples, count);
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

float bufferPeak(const float* samples, int32_t count) {
    // Four running peaks, so that the compiler can keep them in one vector register.
    constexpr int32_t kLanes = 4;
    float lanes[kLanes] = {};
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int32_t k = 0; k < kLanes; ++k) {
            const float m = std::fabs(samples[i + k]);
            lanes[k] = m > lanes[k] ? m : lanes[k];
        }
    }
    float peak = 0.0f;
    for (; i < count; ++i) {
        const float m = std::fabs(samples[i]);
        peak = m > peak ? m : peak;
    }
    for (float lane : lanes) peak = lane > peak ? lane : peak;
    return peak;
}

uint8_t effectsMoved(const uint8_t* before, const uint8_t* after) {
    uint8_t earlierBefore[kEffectCount] = {};  // per effect id: bits of the ids ahead of it
    uint8_t earlierAfter[kEffectCount] = {};
    uint8_t seenBefore = 0, seenAfter = 0;
    for (int32_t slot = 0; slot < kEffectCount; ++slot) {
        earlierBefore[before[slot]] = seenBefore;
        earlierAfter[after[slot]] = seenAfter;
        seenBefore = static_cast<uint8_t>(seenBefore | (1u << before[slot]));
        seenAfter = static_cast<uint8_t>(seenAfter | (1u << after[slot]));
    }
    uint8_t moved = 0;
    for (int32_t id = 0; id < kEffectCount; ++id)
        if (earlierBefore[id] != earlierAfter[id]) moved = static_cast<uint8_t>(moved | (1u << id));
    return moved;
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
