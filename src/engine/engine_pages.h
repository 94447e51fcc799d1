#pragma once
// Engine pages mapped ahead of use. An engine's storage starts as zero pages (SynthEngine::operator new),
// so the first write to each page takes a page fault; left to the audio thread, the first notes of a new
// instance would pay for every page their voices and effects write. Instead, a helper thread of the process
// maps those pages ahead (osPopulatePages: mapped as a write would map them, with nothing written, so it
// never races with the audio thread's writes):
// - after each program load (and so at creation), the first kVoicesMappedAhead voice slots, the voice
//   scratch sets, the tables of the voice LFOs the matrix reads, the send buses the program's stages send
//   to and the memories of the effects it switches on (SynthEngine::mapPagesAhead, on the host thread);
// - whenever a voice slot starts for the first time, the slots up to kVoicesMappedAhead beyond it: the audio
//   thread raises a number and posts the helper's semaphore (no lock, no allocation);
// - when a host thread changes the effect order (a parameter or a program), the other bank's units of the
//   effects with memories that are on and the transition's buffer, which a change of order writes
//   (SynthEngine::mapSpareEffectsAhead).
// The voice allocator takes the lowest free slot, so slots come into use in order.
// A voice slot's pages are all of it but the long lines that only some types write (an oscillator's string
// model lines, a filter's work lines): about 52 KB of its 385 KB; with the lines of the types the current
// program switches on (which their first note clears whole).

#include <atomic>
#include <cstdint>

struct OsWakeup;
class SynthEngine;

constexpr int32_t kVoicesMappedAhead = 8;

// The parts of an engine besides its voices that are mapped ahead, as bits of partsWanted.
enum EnginePagePart : uint32_t {
    PagePartScratch = 0,  // the voice scratch sets
    PagePartDelay = 1,
    PagePartReverb = 2,
    PagePartChorus = 3,
    PagePartFirstVoiceLfo = 4,  // then one bit per voice LFO's table
    PagePartFirstBus = 8,       // then one bit per send bus
    PagePartSpareDelay = 16,    // the units in the other bank than the state's (see EffectUnits)
    PagePartSpareReverb = 17,
    PagePartSpareChorus = 18,
    PagePartFadeBuffers = 19,   // the buffer of a change of the effect order
};

// What an engine has asked the helper for and what the helper has done.
struct EnginePageRequests {
    // The helper's semaphore while the engine is enlisted, else null. Set by host threads, read by audio.
    std::atomic<OsWakeup*> wakeup{nullptr};
    // Leading voice slots to map; only ever raised (by host threads and the audio thread).
    std::atomic<int32_t> voicesWanted{0};
    std::atomic<uint32_t> partsWanted{0};  // EnginePagePart bits; only ever added to
    // The long lines of the current program's types, mapped with each slot: bit k for oscillator slot k's
    // string lines, bit kOscillatorSlots + f for filter slot f's work lines.
    std::atomic<uint32_t> linesWanted{0};
    // Thread: page helper, under its lock.
    int32_t voicesMapped = 0;
    uint32_t partsMapped = 0;
    uint32_t linesMapped = 0;  // the lines mapped with each slot below voicesMapped
    // Thread: editor/host, under the helper's users lock.
    bool enlisted = false;
};

// Adds the engine to the helper's list, starting the helper thread with the first engine of the process;
// false when no thread could be started (the engine's pages then come with their first writes). Thread:
// editor/host.
bool enlistEngine(SynthEngine* engine);
// Takes the engine off the list, after the helper's work on it is done; the last engine ends the thread.
// Does nothing for an engine not enlisted. Thread: editor/host (the engine's destructor).
void dismissEngine(SynthEngine* engine);
// Returns once the helper has mapped everything every enlisted engine asked for: tests and benchmarks, which
// measure what a new instance is once the helper is done. Sleeps. Thread: any (not audio).
void waitForMappedPages();
// On by default; off, engines ask for nothing ahead (mapPagesAhead and first voice starts do nothing), as
// before there was a helper: benchmarks compare the two. Thread: any, before the engines are made.
void setPagesMappedAhead(bool on);
bool pagesMappedAhead();
