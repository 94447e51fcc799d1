#pragma once
// The four oscillator slots of a patch (OscillatorSlot, inside the VoiceContext) and the running state
// of one slot in one voice (OscillatorVoice, four in every Voice).
//
// A slot holds the parameter floats of one sound source and its 64 morph frames; a voice renders the
// slot's type into an interleaved stereo buffer: 0 Wave (wave shaper), 1 Noise, 2 Analog (PWM or
// DBLSAW), 3 String (plucked string model), 4 Rompler (sample zones).

#include <atomic>
#include <cstdint>

#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "osc/wavetable.h"
#include "samples/rompler.h"

class SynthEngine;
class ParameterRegistry;

constexpr int32_t kWaveFrames = 64;
constexpr int32_t kMaxSuperVoices = 16;
constexpr int32_t kAnalogMaxImpulses = 64;
constexpr int32_t kStringLineLength = 8192;

enum OscillatorType : int32_t {
    OscWave = 0,
    OscNoise = 1,
    OscAnalog = 2,
    OscString = 3,
    OscRompler = 4,
};

// The modulation input of a slot: its eight destination buffers, in this order.
enum OscModInput : int32_t {
    OscModAmp = 0,
    OscModPan = 1,
    OscModHarm = 2,
    OscModMorph = 3,
    OscModPitch = 4,
    OscModSpread = 5,
    OscModWide = 6,
    OscModUnstable = 7,
    OscModInputs = 8,
};

class OscillatorSlot {
public:
    OscillatorSlot();
    ~OscillatorSlot();
    OscillatorSlot(const OscillatorSlot&) = delete;
    OscillatorSlot& operator=(const OscillatorSlot&) = delete;

    // Clears displayChanged; when shapeChanged is set, clears it; then shapes every frame not shaped from
    // the current values (bank cycle Form through the twelve shaping steps). Returns false (and does
    // nothing) when the frames are in use on the other thread, or when voices have played the slot since
    // the last call: then the audio thread shapes the frames, one per block (shapeWantedFrame), so that a
    // display never takes the frames away from sounding voices. Thread: editor (wave displays); the
    // render uses rebuildWaveFramesForAudio.
    bool rebuildWaveFrames();
    // Shapes one frame that is not up to date, when a wave display has asked for the frames since they
    // were last all current. Thread: audio (once per block).
    void shapeWantedFrame();
    // The rebuild as the wave-shaper render runs it at the start of every block: the frames are only
    // marked for shaping, and each is shaped when bandLimitedFrame first asks for it. Thread: audio.
    bool rebuildWaveFramesForAudio();
    // The band-limited copy `level` of frame `frame`, shaping the frame first when the shape changed
    // since it was built. Thread: whoever holds the frame guard (the audio thread while rendering).
    const float* bandLimitedFrame(int32_t frame, int32_t level);
    // Clears displayChanged and takes a pending shape change (the frames are shaped again on use).
    // Thread: whoever holds the frame guard.
    void takeShapeChange();
    // Moves on whenever frames may be shaped again: a copy returned by bandLimitedFrame stays as it is
    // while this value stays. Thread: whoever holds the frame guard.
    uint32_t tableGeneration() const { return shapeGeneration; }
    // For a Wave slot that is on: shapes the frame that a note starts on (morph at ShpMrp) and builds its
    // band-limited copies of every level, so that the first notes after a program load, or of a new
    // instance, find their tables ready. Takes the frame guard for one copy at a time and stops as soon
    // as a voice plays the slot, or when the guard is taken; does nothing when voices have played the
    // slot since the last call (they build what they play). A frame with the spectrum of the frame that
    // was prepared last in the process (any slot, any instance) takes that frame's copies at once.
    // Thread: editor/host (never audio).
    void prepareTables();
    // Requests the Rompler sample map when Type is Rompler. Thread: audio or editor/host.
    void refreshRomplerSample();
    // True when the slot is on and its Type is Rompler. Thread: any.
    bool isRompler() const;

    // Frame guard: the audio thread and the editor never work on the frames at the same time. Both
    // only try to take it and never wait. Thread: any.
    bool tryLockFrames() {
        uint8_t expected = 0;
        return frameGuard.compare_exchange_strong(expected, 1, std::memory_order_acquire);
    }
    void unlockFrames() { frameGuard.store(0, std::memory_order_release); }

    // Parameter floats, named after their ids without the prefix "O%d" (a hyphen becomes '_').
    float On;
    float Type;
    float Kt;
    float Lo;
    float Hi;
    float AmpKTL;
    float AmpKTH;
    float AmpKT;
    float Form;
    // The twelve shape pairs: value for frame 0, then for frame 63.
    float ShpTb, ShpTb1;
    float ShpTm, ShpTm1;
    float ShpTw, ShpTw1;
    float ShpAm, ShpAm1;
    float ShpAw, ShpAw1;
    float ShpAb, ShpAb1;
    float ShpAo, ShpAo1;
    float ShAop, ShAop1;
    float ShpAh, ShpAh1;
    float ShpAl, ShpAl1;
    float ShpAc, ShpAc1;
    float ShFfb, ShFfb1;
    float ShFcp1;
    float ShpMrp;
    float Amp;
    float Pan;
    float Ocs;
    float Semi;
    float Det;
    float Phase;
    float Free;
    float US;
    float USS;
    float HMCS;
    float STG;
    float N_S;
    float A_T;
    float A_M;
    float S_Fs;
    float S_Lp;
    float S_Dmp;
    float S_Ct;
    float S_Pu;
    RomplerSampleSelection romplerSample;
    float S_P;
    float S_F;
    float S_C;
    float S_S;
    float S_W;
    uint8_t shapeChanged;
    uint8_t displayChanged;
    uint8_t typeChanged;
    // The 64 morph frames. A frame is constructed where it stands when it is first shaped or first asked
    // for through frame(); until then the slot's construction has not written it, so frames no one uses
    // take no memory. All 64 use the slot's two FFT plans, which only the holder of the frame guard runs.
    // Touch frames[k] directly only once frameMade(k).
    union {
        Wavetable frames[kWaveFrames];
    };
    // Frame k (0..63), constructed first as a new Wavetable is (the falling ramp) when it has not been yet.
    // Thread: whoever holds the frame guard.
    Wavetable& frame(int32_t k);
    bool frameMade(int32_t k) const { return (framesMade >> k & 1u) != 0; }

    // Counts wave-shaper renders of the slot. Thread: written by audio, read by the editor.
    // Only the audio thread writes the count: a plain increment, no locked instruction.
    void noteAudioRender() {
        audioRenders.store(audioRenders.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

private:
    bool rebuildIfChanged(bool buildAll);
    void ensureFrame(int32_t i);
    // Sets frame k to setWave(source, boost, phases), constructing it first when it has not been yet.
    void setFrame(int32_t k, const float* source, float boost, const WavePhasor* phases);

    std::atomic<uint8_t> frameGuard{0};
    std::atomic<uint8_t> framesWanted{0};  // set by the editor's rebuild calls
    std::atomic<uint32_t> audioRenders{0};
    uint32_t audioRendersSeen = 0;  // by the editor's rebuild calls
    uint32_t preparedRendersSeen = 0;  // by prepareTables
    // Frame i is shaped from the current values when frameGeneration[i] equals shapeGeneration; a shape
    // change moves shapeGeneration on. Both belong to whoever holds the frame guard.
    uint32_t shapeGeneration = 1;
    uint32_t frameGeneration[kWaveFrames] = {};
    WavePhasor copyPhasors[kWaveSpectrumBins - 1] = {};  // frame 0's phases, for the copy mode
    uint64_t framesMade = 0;  // bit k: frames[k] is constructed; belongs to whoever holds the frame guard
    kiss_fftr_cfg forwardPlan = nullptr;  // the frames' shared plans for 512 points
    kiss_fftr_cfg inversePlan = nullptr;
};

// The builds of the wave shaper's render: the baseline instruction set; the same SSE operations in the
// AVX encoding; eight super voices to an AVX2 register. renderWaveShaper takes the last one this
// processor runs. PlainGroups is the baseline build that runs every control step by groups of voices,
// never a voice's frames in the lanes: the reference the tests check the others against.
enum class WaveRenderBuild : int32_t { Plain, Vex, Wide, PlainGroups };
// Whether this processor and build run `build`. Thread: any.
bool waveRenderBuildRuns(WaveRenderBuild build);
// Makes renderWaveShaper run `build` from now on in place of the last one the processor runs (benchmarks
// that measure one build); a build this processor does not run falls back to the plain one. Thread: any,
// while nothing renders.
void chooseWaveRenderBuild(WaveRenderBuild build);

class OscillatorVoice {
public:
    OscillatorVoice();

    // Starts the voice's source on a note. Without retrigger only note, slot and ampGain change (legato).
    // Draws its random values from rng. Thread: audio.
    void start(OscillatorSlot* slot, bool retrigger, int32_t note, float velocity, EngineRandom& rng);
    // Where the note lies between AmpKTL and AmpKTH, 0..1.
    float ampKeyTrackPosition() const;
    // Adds the slot's sound for `frames` (<= 512) interleaved stereo frames into out. mod points at the
    // slot's first of eight destination buffers. Thread: audio.
    void render(SynthEngine* engine, const ModBuffer* mod, float* out, int32_t frames);
    // The same with the engine's sample rate and generator passed directly (tests, benchmarks).
    // engine may be null; only the Rompler type needs it.
    void renderWith(float sampleRate, EngineRandom& rng, const ModBuffer* mod, float* out, int32_t frames,
                    SynthEngine* engine = nullptr);

    // Type renderers; all add into out.
    void renderWaveShaper(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod, float* out,
                          int32_t frames);
    // The same with a given build of the render (a build this processor does not run falls back to the
    // plain one); every build gives the same samples. Tests compare them. Thread: audio.
    void renderWaveShaperOn(WaveRenderBuild build, float sampleRate, EngineRandom& rng, OscillatorSlot* s,
                            const ModBuffer* mod, float* out, int32_t frames);
    template <bool OneStep, WaveRenderBuild Build>
    void renderWaveSteps(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod, float* out,
                         int32_t frames);
    void renderNoise(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod, float* out,
                     int32_t frames);
    void renderAnalog(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod, float* out,
                      int32_t frames, bool doubleSaw);
    void renderAnalogPwm(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod, float* out,
                         int32_t frames) {
        renderAnalog(sampleRate, rng, s, mod, out, frames, false);
    }
    void renderAnalogDoubleSaw(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod,
                               float* out, int32_t frames) {
        renderAnalog(sampleRate, rng, s, mod, out, frames, true);
    }
    void renderStringModel(float sampleRate, EngineRandom& rng, OscillatorSlot* s, const ModBuffer* mod, float* out,
                           int32_t frames);

    int32_t note;
    float ampGain;
    int32_t renderState;  // 0 first block after a (re)start, 1 steady, 2 crossfading (wave shaper)
    int32_t currentType;
    float fadePosition;
    float fadeRate;
    int32_t fromLevel;
    int32_t fromFrame;
    int32_t toLevel;
    int32_t toFrame;
    float gainL[kMaxSuperVoices];
    float gainR[kMaxSuperVoices];
    uint32_t phase[kMaxSuperVoices];
    uint32_t increment[kMaxSuperVoices];
    int32_t superCount;
    float unstable[kMaxSuperVoices];
    // The wave shaper's last pitch of each super voice and what it gave (cycles per frame and phase
    // increment) at pitchRate: a pitch that has not changed is not raised to a power again.
    float lastPitch[kMaxSuperVoices];
    float lastCycles[kMaxSuperVoices];
    uint32_t lastIncrement[kMaxSuperVoices];
    float pitchRate;
    float lastLimitPitch;  // the band limit's pitch, and its Hz
    float lastLimitHz;
    float detune[kMaxSuperVoices];
    float side[kMaxSuperVoices];
    // The wave shaper's copy from its last block, kept while the slot's tableGeneration stays.
    const float* cachedTable = nullptr;
    int32_t cachedLevel = -1;
    int32_t cachedFrame = -1;
    uint32_t cachedGeneration = 0;
    float heldL;
    float heldR;
    const float* impulseTap[kAnalogMaxImpulses];
    int32_t impulseTapsLeft[kAnalogMaxImpulses];
    float impulseHeight[kAnalogMaxImpulses];
    int32_t impulseCount;
    float integrator;
    uint32_t edgePhase;
    uint32_t nextEdge;
    float analogGainL;
    float analogGainR;
    uint8_t nextEdgeUp;
    float delayLine[2][kStringLineLength];
    int32_t writeIndex;
    uint32_t stringLength[2];
    uint32_t pickupOffset[2];
    float spreadSign[2];
    float lowpassState[2];
    float stringGainL;
    float stringGainR;
    RomplerVoice rompler;
    OscillatorSlot* slot;
};

// Declares the 60 records of one slot and its part of the editor layout (index 0..3, instance "1".."4").
void registerOscillatorParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                  ParameterRegistry* registry);
void registerOscillatorCommonParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                        ParameterRegistry* registry);
void registerWaveShaperParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                  ParameterRegistry* registry);
void registerNoiseParameters(OscillatorSlot* slot, int32_t index, const char* instance, ParameterRegistry* registry);
void registerAnalogParameters(OscillatorSlot* slot, int32_t index, const char* instance, ParameterRegistry* registry);
void registerStringModelParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                   ParameterRegistry* registry);
