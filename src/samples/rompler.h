#pragma once
// The Rompler oscillator type: an oscillator slot chooses a zone file ("O%dR-S") and holds a handle to
// its sample map in the process-wide sample pool; at a note-on each oscillator voice starts one region
// voice for every zone whose key and velocity ranges hold the note, and its render adds every running
// region's sample, read from the rate level that suits the playback step, into the voice's output.
//
// Reading a level: a four-point interpolator at twice the output rate, followed by the half-band
// decimator of the rate levels; the level choice keeps the interpolator's step at about two frames.

#include <atomic>
#include <cstdint>

#include "engine/engine_random.h"
#include "engine/mod_buffer.h"
#include "samples/sample_data.h"

class ParameterRegistry;
class SynthEngine;
class OscillatorSlot;
struct SampleZone;

constexpr int32_t kMaxRegionVoices = 32;
constexpr int32_t kRomplerLevelCount = 10;  // levels 0..9; level 9 is silent
constexpr int32_t kSilencedRegion = INT32_MAX;  // a region zone index that matches no zone

// The Rompler sample choice held by each oscillator slot ("O%dR-S").
struct RomplerSampleSelection {
    RomplerSampleSelection();

    float value = 0.0f;  // list value: 0 "<empty>", k the k-th zone file
    uint8_t changed = 0;
    ParameterRegistry* registry = nullptr;
    int32_t recordIndex = -1;
    std::atomic<int32_t> handle{0};  // the requested sample map, 0 none
    // List index that handle was requested for, -1 none. Changed only under the pool lock; read without
    // it for the quick no-change check (audio thread and host or editor threads alike), hence atomic.
    std::atomic<int32_t> loadedIndex{-1};

    // Releases the held map. Thread: editor/host (slot destruction). Waits for the pool lock.
    void release();
    // The audio thread's release: false, keeping the handle for a later try, when the pool is busy.
    bool tryRelease();
    // Releases the old map and requests the newly chosen one when the choice changed. With wait false
    // (the audio thread) it only tries the pool lock and returns false, changing nothing, when it is busy.
    // Thread: any; the check and the change run under the pool lock, so two threads never both change it.
    bool reloadIfChanged(bool wait = true);
    // True while the chosen map is not requested yet, or requested and still loading. Thread: any.
    bool isPending() const;
    // Takes the choice (waiting for the pool lock) and waits, at most `milliseconds`, until its map has
    // loaded. For offline renders only: it sleeps. Thread: audio (offline), host.
    void waitUntilLoaded(int32_t milliseconds);
    // Declares "O%dR-S" as page 4 of the slot's type page switch.
    void registerParameter(int32_t slotIndex, const char* instanceText, ParameterRegistry* registry);
};

// One running region of a note.
struct RegionVoice {
    int32_t zoneIndex = 0;  // in the map's zone list; kSilencedRegion after a non-finite step
    double position = 0.0;  // level-0 frames
    uint8_t firstBlock = 1;
    float walk = 0.0f;  // unstable pitch offset, semitones
    float gainL = 0.0f;
    float gainR = 0.0f;
    int32_t level = -1;
    HalfBandState decimator[2];  // per channel; carries over from note to note
};

// The Rompler part of each oscillator voice: 32 fixed region records, nothing allocated.
struct RomplerVoice {
    RegionVoice regions[kMaxRegionVoices];
    int32_t count = 0;

    // Starts the region voices of the note (every earlier region stops). Thread: audio.
    void noteOn(OscillatorSlot* slot, uint8_t retrigger, int32_t note, float velocity, uint8_t isRompler);
    // Adds the running regions into out (interleaved stereo). Thread: audio.
    void render(SynthEngine* engine, OscillatorSlot* slot, const ModBuffer* mod, float* out, int32_t frames,
                float ampGain);
    // The same with the engine's sample rate and generator passed directly (tests, benchmarks).
    void renderWith(float sampleRate, EngineRandom& rng, OscillatorSlot* slot, const ModBuffer* mod, float* out,
                    int32_t frames, float ampGain);

private:
    void renderRegion(RegionVoice& region, float sampleRate, EngineRandom& rng, const OscillatorSlot& slot,
                      const ModBuffer* mod, float* out, int32_t frames, float ampGain, const SampleZone& zone);
};
