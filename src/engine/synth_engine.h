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

// The seven master effect units of one bank. The engine keeps two banks: a unit runs in the bank where its
// effect's state lives, and the other bank's unit serves a change of the effect order, whose new chain
// runs beside the old one for a moment (see SynthEngine::runEffectChain).
struct EffectUnits {
    // The effects with rings and lines are default-initialised (their small members only): a "{}" here
    // would write their megabyte of zeros (see SynthEngine::initEffects).
    DelayEffect delay;
    ReverbEffect reverb;
    LimiterEffect limiter{};
    DistortionEffect distortion{};
    EqualizerEffect equalizer{};
    PhaserEffect phaser{};
    ChorusEffect chorus;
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
    // Runs the seven effect slots over `mix` with the send buses (bus i before slot i, the last bus after
    // the chain), in the order FxOrder chose. Called by renderBlock once per chunk. Thread: audio.
    //
    // A changed order is bounded by construction and never switches the sound in one sample:
    // - An effect that is on has moved when the set of effects that are on ahead of it changed. An effect
    //   that is off passes its input on untouched, so a move past effects that are off only changes no
    //   sample (unless it changes the effects a send bus in use passes): the new order is simply taken.
    //   So is any order while the chain has not run since the effects were last initialised (a
    //   program's order before its first note).
    // - Otherwise a transition begins. The slots ahead of the first and behind the last slot where the two
    //   orders hold different effects that are on hold the same effects in both; they run once, as ever.
    //   The effects of the slots between run twice, in their two banks' units (EffectUnits): in the new
    //   order each starts afresh (memories empty, phases and positions kept), in the old order each keeps
    //   its state. What reaches those slots (the output of the slots ahead, and the buses between) passes
    //   from the old ones to the new ones along a raised cosine over kOrderFadeSeconds (at least one
    //   frame); their two outputs add up and go on to the slots behind. The old ones then ring out what
    //   they held, along the path it had, until they have stayed below kRingQuietLevel for longer than any
    //   memory holds a gap, or for at most kRingOutSeconds, after which they fade out over
    //   kOrderFadeSeconds.
    //   So no memory ever holds signal that will pass an effect a second time: what the old units hold
    //   passes what it passed before, and the new ones start from nothing. No step enters a memory (every
    //   memory's input changes along the curve), no tail is cut by a move, and for effects that are linear
    //   and do not vary in time the two parts add up to the one chain: moving them changes the sound by no
    //   more than rounding.
    // - An order that arrives during a transition waits for its end (the latest one wins), and so does an
    //   effect switched on meanwhile: once the input has passed to the new units, the old ones fade out
    //   over kOrderFadeSeconds and the change is taken, up to twice that after the chunk that would
    //   otherwise have taken it.
    // - Switches can make stored signal pass an effect twice too (E on ahead of X fills X; E off; the order
    //   puts E behind X, which moves no effect that is on; E on again). Each effect keeps the set of effects
    //   whose output the signal in its memories has passed (fxPassed); whenever an effect that is on
    //   stands behind an effect X that is on and belongs to X's set, a transition begins with the order
    //   unchanged, X among the slots that differ: its signal rings out in the old units, which run without
    //   the effects switched on since the chunk before. In an order and switches held still this never
    //   happens, and nothing changes when no parameter moves.
    // An initialisation of the effects (allVoicesOff with effects) ends a transition.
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
    // Asks the page helper to map what a change of the effect order writes: the other bank's units of the
    // effects with memories that are on, and the transition's buffer. Thread: editor/host (after a change
    // of FxOrder).
    void mapSpareEffectsAhead();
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
    // The effect units of both banks; the second bank's units are written only when the order changes while
    // the chain sounds.
    EffectUnits fxUnits[2];
    // Per effect id, the bank holding the effect's state: the units that run it and that the editor and
    // the page helper read.
    RelaxedAtomic<uint8_t> fxBank[kEffectCount]{};
    // The units holding each effect's state now. Thread: audio; the editor reads the limiter's gain.
    EffectUnits& liveUnits(int32_t id) { return fxUnits[fxBank[id]]; }
    const EffectUnits& liveUnits(int32_t id) const { return fxUnits[fxBank[id]]; }
    EffectUnits& spareUnits(int32_t id) { return fxUnits[1 - fxBank[id]]; }
    DelayEffect& delay() { return liveUnits(EffectDelay).delay; }
    ReverbEffect& reverb() { return liveUnits(EffectReverb).reverb; }
    LimiterEffect& limiter() { return liveUnits(EffectLimiter).limiter; }
    const LimiterEffect& limiter() const { return liveUnits(EffectLimiter).limiter; }
    DistortionEffect& distortion() { return liveUnits(EffectDistortion).distortion; }
    EqualizerEffect& equalizer() { return liveUnits(EffectEqualizer).equalizer; }
    PhaserEffect& phaser() { return liveUnits(EffectPhaser).phaser; }
    ChorusEffect& chorus() { return liveUnits(EffectChorus).chorus; }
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
    uint8_t fxOrder[kEffectCount]{};  // the order the chain runs (during a transition: the new order)
    // Per effect id, bits of effect ids: the effects whose output the signal in the effect's memories
    // has passed (see runEffectChain).
    uint8_t fxPassed[kEffectCount]{};
    uint8_t fxChainRan{};  // the chain has run since the effects were last initialised
    uint8_t fxLastOn{};    // the effects that ran in the last chunk
    // A transition between two orders (see runEffectChain): the frames over which the input passes from the
    // old units to the new ones (0: no transition); the frames since it began; the frames the old units
    // have rung out below kRingQuietLevel; the frames into their fade-out (-1: none).
    int32_t fxFadeFrames{};
    int32_t fxFadeDone{};
    int32_t fxRingQuiet{};
    int32_t fxRingEnding{};
    uint8_t fxFadeOrder[kEffectCount]{};  // the old order
    uint8_t fxFadeOn{};      // the effects of the old order: on when it began and in the chunk before
    uint8_t fxFadeRun{};     // the effects of the new order: on when it began
    // The slots where the two orders differ (the rest runs once), and the effects there that are on: they
    // start afresh in the new order and ring out in the old.
    int32_t fxFadeFrom{};
    int32_t fxFadeTo{};
    uint8_t fxFadeFresh{};
    uint8_t fxFadeBank[kEffectCount]{};  // per effect id, the bank of its unit in the old order
    float fxFadeMix[2 * kMaxChunkFrames];  // the old units' buffer; not written by construction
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
    // Initialises the live unit of every effect and ends a transition. At construction (memoriesAreZero:
    // the rings and lines are still the storage's zero pages) both banks' units.
    void initEffects(bool memoriesAreZero);
    // Bits of the effect ids whose switch is on, as their process operations read them.
    uint8_t effectsOn() const;
    // Takes a changed FxOrder, and starts a transition where the order or the switches call for one.
    void takeOrderChange(uint8_t on);
    // Starts a transition from the order fxOrder holds to `order` (the caller then puts it there); the
    // effects of `doubled` hold signal that would pass an effect a second time.
    void beginTransition(const uint8_t* order, uint8_t on, uint8_t doubled);
    // Runs effect `id`'s unit of `units` over `buffer`.
    void processUnit(EffectUnits& units, int32_t id, float* buffer, int32_t frames);
    // One chunk of a transition: the slots ahead, the slots that differ twice (the new order's in their
    // units of `banks`, the old order's beside them, what reaches them passing from the old to the new,
    // their outputs added), the slots behind.
    void runTransition(uint8_t on, const uint8_t* banks, int32_t frames);
    // Runs the effects of `on` in slots `slot` .. `end` - 1 of `order` over `buffer`, each in its unit of
    // `banks`, adding the touched buses before their slots scaled by `busGain` per frame (null: 1).
    void runSlots(const uint8_t* order, const uint8_t* banks, uint8_t on, int32_t slot, int32_t end, float* buffer,
                  const float* busGain, int32_t frames);
    // Adds what the effects of `on` passed to the signal each one's memories hold, in the current order.
    void notePasses(uint8_t on);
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
