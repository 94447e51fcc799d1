// The page helper thread and the engine's side of it: what to map, and the requests.
#include "engine/engine_pages.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/list_value.h"
#include "engine/synth_engine.h"
#include "os/os.h"
#include "os/thread.h"
#include "osc/osc_common.h"

namespace {

// The helper looks again this often without a post (only a lost semaphore would need it).
constexpr int32_t kHelperIdleWaitMs = 1000;
constexpr int32_t kWaitPollMs = 1;
constexpr float kSwitchedOn = 0.5f;
static_assert(PagePartFirstVoiceLfo + kLfosPerVoice == PagePartFirstBus &&
                  PagePartFirstBus + kSendBusCount <= PagePartSpareDelay && PagePartFadeBuffers < 32,
              "the parts are bits of one word");

struct PageHelper {
    std::mutex lock;  // the engine list; held while the pages of one voice slot or part are mapped
    std::vector<SynthEngine*> engines;
    OsThread* thread = nullptr;
    OsWakeup* wakeup = nullptr;
    std::atomic<bool> quit{false};
};

std::mutex helperUsersLock;  // makes and ends the helper; guards `helper` and each engine's `enlisted`
PageHelper* helper = nullptr;
std::atomic<bool> mappingAhead{true};

// Maps one voice slot's or part's pages for the first engine that wants any; false when none does.
bool serveOne(PageHelper* h) {
    std::lock_guard<std::mutex> guard(h->lock);
    for (SynthEngine* engine : h->engines)
        if (engine->mapNextPages()) return true;
    return false;
}

void helperMain(void* argument) {
    auto* h = static_cast<PageHelper*>(argument);
    for (;;) {
        // A post during the work below is kept by the semaphore, so the next wait returns at once.
        waitOsWakeup(h->wakeup, kHelperIdleWaitMs);
        if (h->quit.load(std::memory_order_acquire)) return;
        while (serveOne(h)) {
        }
    }
}

void endHelper() {
    helper->quit.store(true, std::memory_order_release);
    signalOsWakeup(helper->wakeup);
    joinOsThread(helper->thread);
    destroyOsWakeup(helper->wakeup);
    delete helper;
    helper = nullptr;
}

// Raises `value` to at least `wanted`; true when this call raised it.
bool raise(std::atomic<int32_t>& value, int32_t wanted) {
    int32_t now = value.load(std::memory_order_relaxed);
    while (now < wanted)
        if (value.compare_exchange_weak(now, wanted, std::memory_order_release, std::memory_order_relaxed))
            return true;
    return false;
}

// Every page of a voice but those lying wholly inside the long lines that only some types write, unless
// `lines` (EnginePageRequests::linesWanted) names them.
void mapVoice(Voice& voice, uint32_t lines) {
    const char* from = reinterpret_cast<const char*>(&voice);
    auto mapUpTo = [&from](const void* gap, size_t gapBytes) {
        const char* at = static_cast<const char*>(gap);
        osPopulatePages(const_cast<char*>(from), static_cast<size_t>(at - from));
        from = at + gapBytes;
    };
    // In the order the members lie in; a line that is wanted is no gap.
    for (int32_t k = 0; k < kOscillatorSlots; ++k)
        if ((lines & (1u << k)) == 0) mapUpTo(voice.osc[k].delayLine, sizeof voice.osc[k].delayLine);
    for (int32_t f = 0; f < kFilterSlots; ++f)
        if ((lines & (1u << (kOscillatorSlots + f))) == 0) mapUpTo(voice.filter[f].work, sizeof voice.filter[f].work);
    mapUpTo(&voice + 1, 0);
}

// The parts of the delay, the reverb and the chorus, those of them that are switched on: `delayPart`,
// and the two parts after it.
uint32_t switchedOnMemories(const SynthEngine& e, uint32_t delayPart) {
    static_assert(PagePartReverb == PagePartDelay + 1 && PagePartChorus == PagePartDelay + 2 &&
                      PagePartSpareReverb == PagePartSpareDelay + 1 && PagePartSpareChorus == PagePartSpareDelay + 2,
                  "delay, reverb and chorus follow each other");
    uint32_t parts = 0;
    const float switches[] = {e.delayParams.on, e.reverbParams.on, e.chorusParams.on};
    for (uint32_t k = 0; k < 3; ++k)
        if (switches[k] >= kSwitchedOn) parts |= 1u << (delayPart + k);
    return parts;
}

}  // namespace

bool enlistEngine(SynthEngine* engine) {
    std::lock_guard<std::mutex> users(helperUsersLock);
    EnginePageRequests& requests = engine->pageRequests;
    if (requests.enlisted) return true;
    if (!helper) {
        helper = new PageHelper;
        helper->wakeup = createOsWakeup();  // without one the helper only polls
        helper->thread = startOsThread(helperMain, helper);
        if (!helper->thread) {
            destroyOsWakeup(helper->wakeup);
            delete helper;
            helper = nullptr;
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(helper->lock);
        helper->engines.push_back(engine);
    }
    requests.enlisted = true;
    requests.wakeup.store(helper->wakeup, std::memory_order_release);
    return true;
}

void dismissEngine(SynthEngine* engine) {
    std::lock_guard<std::mutex> users(helperUsersLock);
    EnginePageRequests& requests = engine->pageRequests;
    if (!requests.enlisted || !helper) return;
    {
        std::lock_guard<std::mutex> guard(helper->lock);
        helper->engines.erase(std::remove(helper->engines.begin(), helper->engines.end(), engine),
                              helper->engines.end());
    }
    requests.enlisted = false;
    requests.wakeup.store(nullptr, std::memory_order_relaxed);
    if (helper->engines.empty()) endHelper();
}

void waitForMappedPages() {
    for (;;) {
        {
            std::lock_guard<std::mutex> users(helperUsersLock);
            if (!helper) return;
            std::lock_guard<std::mutex> guard(helper->lock);
            bool pending = false;
            for (SynthEngine* engine : helper->engines) pending = pending || engine->hasPagesToMap();
            if (!pending) return;
        }
        osSleepMs(kWaitPollMs);
    }
}

void setPagesMappedAhead(bool on) { mappingAhead.store(on, std::memory_order_relaxed); }

bool pagesMappedAhead() { return mappingAhead.load(std::memory_order_relaxed); }

// ---- the engine's side ----

void SynthEngine::mapPagesAhead() {
    if (!pagesMappedAhead() || !enlistEngine(this)) return;
    uint32_t parts = 1u << PagePartScratch | switchedOnMemories(*this, PagePartDelay);
    // The voice LFOs whose tables their first render fills: those the matrix reads.
    for (int32_t row = 0; row < kMatrixRows; ++row) {
        MatrixRowIds ids;
        if (!voiceContext.readMatrixRow(row, ids)) continue;
        for (int32_t source : {ids.source, ids.scale})
            if (source >= SourceLfo1 && source < SourceLfo1 + kLfosPerVoice)
                parts |= 1u << (PagePartFirstVoiceLfo + source - SourceLfo1);
    }
    for (float send : voiceContext.fxSend) {
        const int32_t bus = roundList(send);  // 1..8 for buses A..H, as the stage plan reads it
        if (bus >= 1 && bus <= kSendBusCount) parts |= 1u << (PagePartFirstBus + bus - 1);
    }
    // The long lines that the switched-on types clear at their first note.
    uint32_t lines = 0;
    for (int32_t k = 0; k < kOscillatorSlots; ++k) {
        const OscillatorSlot& slot = voiceContext.osc[k];
        if (slot.On >= kSwitchedOn && roundSmall(slot.Type) == OscString) lines |= 1u << k;
    }
    for (int32_t f = 0; f < kFilterSlots; ++f)
        if (writesWorkLines(&voiceContext.filter[f])) lines |= 1u << (kOscillatorSlots + f);
    pageRequests.linesWanted.store(lines, std::memory_order_release);
    pageRequests.partsWanted.fetch_or(parts, std::memory_order_release);
    raise(pageRequests.voicesWanted, kVoicesMappedAhead);
    signalOsWakeup(pageRequests.wakeup.load(std::memory_order_acquire));
}

void SynthEngine::mapSpareEffectsAhead() {
    // Lock-free: hosts automate on their audio thread too, and this runs from setParameter. A program
    // load (and so the engine's creation) enlists the engine; one that is not enlisted maps nothing ahead.
    OsWakeup* wakeup = pageRequests.wakeup.load(std::memory_order_acquire);
    if (wakeup == nullptr) return;
    const uint32_t parts = 1u << PagePartFadeBuffers | switchedOnMemories(*this, PagePartSpareDelay);
    const uint32_t before = pageRequests.partsWanted.fetch_or(parts, std::memory_order_release);
    if ((before & parts) != parts) signalOsWakeup(wakeup);
}

void SynthEngine::askForVoicePages(int32_t slot) {
    OsWakeup* wakeup = pageRequests.wakeup.load(std::memory_order_acquire);
    if (wakeup == nullptr) return;  // not enlisted: nothing is mapped ahead
    const int32_t wanted = std::min(slot + 1 + kVoicesMappedAhead, kVoiceCount);
    if (raise(pageRequests.voicesWanted, wanted)) signalOsWakeup(wakeup);
}

bool SynthEngine::hasPagesToMap() const {
    const uint32_t parts = pageRequests.partsWanted.load(std::memory_order_acquire);
    const uint32_t lines = pageRequests.linesWanted.load(std::memory_order_acquire);
    return (parts & ~pageRequests.partsMapped) != 0 || (lines & ~pageRequests.linesMapped) != 0 ||
           pageRequests.voicesMapped < pageRequests.voicesWanted.load(std::memory_order_acquire);
}

bool SynthEngine::mapNextPages() {
    EnginePageRequests& r = pageRequests;
    const uint32_t parts = r.partsWanted.load(std::memory_order_acquire) & ~r.partsMapped;
    if (parts != 0) {
        const auto part = static_cast<uint32_t>(__builtin_ctz(parts));
        switch (part) {
            case PagePartScratch: osPopulatePages(voiceContext.scratch, sizeof voiceContext.scratch); break;
            // Both banks' units lie in the engine: reading the bank as it changes maps the wrong one at worst.
            case PagePartDelay: osPopulatePages(&delay(), sizeof(DelayEffect)); break;
            case PagePartReverb: osPopulatePages(&reverb(), sizeof(ReverbEffect)); break;
            case PagePartChorus: osPopulatePages(&chorus(), sizeof(ChorusEffect)); break;
            case PagePartSpareDelay: osPopulatePages(&spareUnits(EffectDelay).delay, sizeof(DelayEffect)); break;
            case PagePartSpareReverb: osPopulatePages(&spareUnits(EffectReverb).reverb, sizeof(ReverbEffect)); break;
            case PagePartSpareChorus: osPopulatePages(&spareUnits(EffectChorus).chorus, sizeof(ChorusEffect)); break;
            case PagePartFadeBuffers:
                osPopulatePages(fxFadeMix, sizeof fxFadeMix);
                break;
            case PagePartFirstVoiceLfo:
            case PagePartFirstVoiceLfo + 1:
            case PagePartFirstVoiceLfo + 2:
            case PagePartFirstVoiceLfo + 3: {
                LfoParams& lfo = voiceContext.lfo[part - PagePartFirstVoiceLfo];
                osPopulatePages(lfo.table, sizeof lfo.table);
                break;
            }
            default: {
                FxBus& bus = voiceContext.bus[part - PagePartFirstBus];
                osPopulatePages(&bus, sizeof bus);
                break;
            }
        }
        r.partsMapped |= 1u << part;
        return true;
    }
    const uint32_t lines = r.linesWanted.load(std::memory_order_acquire);
    if ((lines & ~r.linesMapped) != 0) {
        // A program whose types write lines the slots mapped so far lack: those slots again, with them (their
        // other pages are mapped already and cost next to nothing).
        r.linesMapped = lines;
        r.voicesMapped = 0;
    }
    if (r.voicesMapped < r.voicesWanted.load(std::memory_order_acquire)) {
        mapVoice(voices[r.voicesMapped], r.linesMapped);
        ++r.voicesMapped;
        return true;
    }
    return false;
}
