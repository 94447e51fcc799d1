#pragma once
// The sound engine of one plug-in instance: voices, shared voice context, master effects, arpeggiator,
// held keys, global modulation sources and the parameter registry.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "arp/arp_player.h"
#include "engine/engine_pages.h"
#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "engine/voice.h"
#include "engine/voice_context.h"
#include "fx/chorus.h"
#include "fx/delay.h"
#include "fx/distortion.h"
#include "fx/equalizer.h"
#include "fx/limiter.h"
#include "fx/phaser.h"
#include "fx/reverb.h"
#include "mod/controller_source.h"
#include "mod/lfo.h"
#include "mod/step_sequencer.h"
#include "util/relaxed_atomic.h"

class ParameterRegistry;
class kutrem_tavro;

constexpr int32_t kHeldKeyCapacity = 256;
constexpr int32_t kControllerSources = 7;
constexpr int32_t kGlobalLfos = 4;
constexpr int32_t kLearnedControllers = 4;
constexpr int32_t kEffectCount = 7;

// Effect ids, the entries of the effect order.
enum EffectId : int32_t {
    EffectChorus = 0,
    EffectPhaser = 1,
    EffectDistortion = 2,
    EffectDelay = 3,
    EffectReverb = 4,
    EffectLimiter = 5,
    EffectEqualizer = 6,
};

// Polyphony modes ("POLY|LEGATO|MONO|ARP").
enum PolyMode : int32_t {
    PolyModePoly = 0,
    PolyModeLegato = 1,
    PolyModeMono = 2,
    PolyModeArp = 3,
};

// Both tail levels are set to this at every note-on, so a new voice is not cut by the silence gate.
extern const float noteOnTailLevel;

// Memory: an engine is made only with new, which takes its storage from zero pages of the system
// (osAllocateZeroPages); its destructor is private, so it cannot live on the stack or inside another
// object. The constructors write nothing to the large parts that start as zeros: the voices (until their
// first note), the effects' rings and lines (until an effect first runs), the oscillator slots' frames
// (until first shaped), the send buses and the stage buffers. Memory is taken as those parts are first
// written, so a new instance costs little until it plays.
class SynthEngine {
public:
    SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;
    // Storage from zero pages. Thread: editor/host.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* storage, std::size_t bytes);
    // No other storage: every engine starts from zero pages.
    static void* operator new(std::size_t bytes, void* place) = delete;
    static void* operator new[](std::size_t bytes) = delete;

    // Renders `frames` frames into the two host channels; accumulate adds to them. Thread: audio.
    void renderBlock(float* left, float* right, int32_t frames, bool accumulate);
    // One MIDI event (any channel). Thread: audio.
    void handleMidiEvent(int32_t status, int32_t data1, int32_t data2);
    // Thread: editor/host.
    void setEngineSampleRate(float rate);
    // Asks the audio thread to set every voice free, empty the held keys and clear the tail levels at the
    // start of its next renderBlock (or MIDI event); reinitEffects also re-initialises the seven effects.
    // Thread: any.
    void allVoicesOff(bool reinitEffects = false);
    // Decodes FxOrder when it changed, then runs the seven effect slots over `mix` with the send buses
    // (bus i before slot i, the last bus after the chain). Called by renderBlock once per chunk.
    // An effect that an order change moved (the effects before it are no longer the same) keeps its
    // memories only up to twice the level that now reaches it: where less reaches it than its memories
    // hold signal of, they are scaled down to match, so that signal stored in one place cannot come back
    // through gains it has passed already, swap after swap. Tails whose input keeps its level ring on.
    // Thread: audio.
    void runEffectChain(int32_t frames);
    // Every voice in use renders one chunk into mix and the send buses, in voice order; voices whose
    // patch allows it render in groups (Voice::renderGroup). Thread: audio.
    void renderVoices(int32_t frames);
    // Set false to render voice after voice always (tests compare the two).
    bool groupVoices = true;
    // Thread: editor.
    bool isLayoutDirty() const;
    void clearLayoutDirty();
    // Thread: editor/host (after a program load or a control change).
    void refreshOscillatorSamples();
    // Builds the wave tables that the first notes of the current program play (see
    // OscillatorSlot::prepareTables). Thread: editor/host (after a program load).
    void prepareWaveTables();
    // Asks the page helper (engine/engine_pages.h) to map what the current program's first notes will
    // write: the first voice slots, the scratch sets, the send buses it uses and the memories of the
    // effects it switches on. Enlists the engine with the helper at the first call. Thread: editor/host
    // (after a program load).
    void mapPagesAhead();
    // Maps the pages of one voice slot or part the engine asked for; false when nothing is left.
    // Thread: page helper.
    bool mapNextPages();
    // Thread: page helper, or any under its lock.
    bool hasPagesToMap() const;
    // True while a Rompler slot's chosen sample map is not loaded yet. Thread: audio.
    bool hasPendingSampleMaps() const;
    // Waits, at most `millisecondsPerMap` for each, until every Rompler slot's chosen map has loaded.
    // Sleeps: for offline renders only. Thread: audio (offline).
    void waitForSampleMaps(int32_t millisecondsPerMap);

    // Notes and voices. Thread: audio.
    void noteOn(int8_t note, int8_t velocity);
    void noteOff(int8_t note);
    void allocateVoice(int8_t note, float velocity);
    void releaseNote(int8_t note);
    void retuneVoice(int8_t note, float newNote, float velocity);
    void startVoice(Voice* voice, int32_t note, float noteNorm, float velocity, VoiceContext* context, bool restart);
    void releaseVoice(Voice* voice);
    void killVoice(Voice* voice);

    // Members, in this order.
    float GLC{};  // hidden save counter
    Voice voices[kVoiceCount];  // not written by construction (see Voice)
    // Polled by the editor's meters while the audio thread writes them.
    RelaxedAtomic<int32_t> voicesInUse{};
    RelaxedAtomic<float> tailLevel[2]{};
    // The tail follower's decays (0.5 per 0.2 s at the engine's rate), this engine's own: another
    // instance's sample rate must not change this one's silence gate or master high pass.
    float decayPerFrame = 0.99f;
    float decayPerFourFrames = 0.99f;
    // Output samples that were not finite and went to the host as 0 (see renderBlock). Thread: audio.
    uint32_t nonFiniteSamples = 0;
    float highPassState[2]{};
    float MHpClp{};
    float MasterV{};
    float mix[2 * kMaxChunkFrames]{};
    VoiceContext voiceContext{this};
    DelayParams delayParams{};
    ReverbParams reverbParams{};
    LimiterParams limiterParams{};
    DistortionParams distortionParams{};
    EqualizerParams equalizerParams{};
    PhaserParams phaserParams{};
    ChorusParams chorusParams{};
    // The effects with rings and lines are default-initialised (their small members only): a "{}" here
    // would write their megabyte of zeros (see initEffects).
    DelayEffect delay;
    ReverbEffect reverb;
    LimiterEffect limiter{};
    DistortionEffect distortion{};
    EqualizerEffect equalizer{};
    PhaserEffect phaser{};
    ChorusEffect chorus;
    float sampleRate{};
    float ARMIND{};
    float ARPTT{};
    float ARPRAT{};
    float ARPPRD{};
    float ARPOCT{};
    ArpPlayer arpPlayer{};
    int32_t arpStepCountdown{};
    int8_t heldKeys[kHeldKeyCapacity]{};
    int32_t heldKeyCount{};
    int32_t latestKeyIndex{};
    // The keys that are down, as note-ons and note-offs tell (a key pressed twice is down until its
    // second note-off), and how many keys are down. Unlike the held-key list they know nothing of modes
    // or octave copies; they tell when the last key goes up.
    uint16_t keysDown[128]{};
    int32_t keysDownCount{};
    float lastNote{};
    ParameterRegistry* registry{};
    uint8_t sustain{};
    ControllerParams controllerParams[kControllerSources]{};
    LfoParams globalLfoParams[kGlobalLfos];  // default-initialised: the tables are filled before use
    SequencerParams globalSeqParams{};
    ControllerSource controllers[kControllerSources]{};
    Lfo globalLfo[kGlobalLfos]{};
    StepSequencer globalSeq{};
    RelaxedAtomic<int32_t> ccLearnSlot{};  // the editor arms it, the audio thread takes it
    float ccItem[kLearnedControllers]{};
    int32_t firstCcParamIndex{};
    float FxOrder{};
    float appliedFxOrder{};
    uint8_t fxOrder[kEffectCount]{};
    // Per effect id: a follower of the effect's input peaks (halving in a second when less comes in),
    // the level its memories are taken to hold signal of.
    float fxInputLevel[kEffectCount]{};
    // Bit per effect id: the effects before it changed with an order change, and it has not run (switched
    // on) in its new place yet.
    uint8_t fxMoved{};
    float EGTAB{};
    float EGNUM{};
    float MATTAB{};
    float STAGES{};
    uint8_t layoutDirty{};
    float tempo{};
    float songPosition{};
    EngineRandom rng{};
    EnginePageRequests pageRequests{};

private:
    ~SynthEngine();
    friend struct std::default_delete<SynthEngine>;
    friend class kutrem_tavro;

    void serveRequests();
    // A voice slot's first start: the slots up to kVoicesMappedAhead beyond it are wanted mapped.
    // Thread: audio.
    void askForVoicePages(int32_t slot);
    void clearVoicesNow();
    // memoriesAreZero at construction: the rings and lines are still the storage's zero pages.
    void initEffects(bool memoriesAreZero);
    // Before effect `id` runs on the `count` floats of `mix`, while it is on: follows its input level (the
    // follower decays by `decay` per chunk) and, when the order moved the effect, scales its memories
    // down to the level that now reaches it.
    void levelEffectInput(int32_t id, int32_t count, float decay);
    bool effectIsOn(int32_t id) const;
    void scaleEffectMemories(int32_t id, float factor);
    int32_t nextArpStep(int32_t rest);
    void glideHeldVoice(Voice* voice, int32_t key, float velocity);
    void returnToPreviousKey();
    // Appends a note-on's key to the held-key list (in ARP mode with its octave copies), making room
    // when the list is full.
    void listHeldKey(int8_t key, bool arp);
    bool removeHeldKey(int8_t key);
    void removeHeldKeyAt(int32_t index);
    bool isKeyListed(int8_t key) const;
    void pressKey(int8_t key);
    // True when the key was the last one down.
    bool liftKey(int8_t key);
    // The note-off's part that the held-key list decides: nothing when the key is not listed.
    void releaseListedKey(int8_t key);
    void endWithTheLastKey();
    void endArpeggio();
    // A voice whose key went up: released, or kept for the sustain pedal.
    void letGo(Voice* voice);

    std::atomic<uint8_t> voicesOffRequest{0};
    std::atomic<uint8_t> effectsReinitRequest{0};
};

// Declares the master, polyphony, arpeggiator, controller-learn, send and effect-order records and the
// window's top-level layout, calling every component's declarations in their fixed order.
void registerEngineParameters(SynthEngine* engine);
// Declares the 36 matrix rows' records and layout.
void registerModMatrixParameters(SynthEngine* engine);
// The output writers: out = gain x mix (replace) or out += gain x mix, following the tail levels.
// Thread: audio.
// decays: the engine's decay per frame and per four frames.
void writeOutputReplace(const float* mix, float* left, float* right, int32_t frames, float* levelLeft,
                        float* levelRight, float gain, const float decays[2]);
void writeOutputAccumulate(const float* mix, float* left, float* right, int32_t frames, float* levelLeft,
                           float* levelRight, float gain, const float decays[2]);
