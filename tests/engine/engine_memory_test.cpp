// What a new engine costs in memory: its storage comes from zero pages, and construction leaves the
// voices, the effects' rings and lines, the send buses and the oscillator slots' frames unwritten, so
// their pages become resident only when a note, an effect or a shape first writes them; clearing an
// effect that never ran writes nothing either. Read with mincore, page by page.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace {

// The resident pages among the whole pages lying inside [begin, begin + bytes).
size_t residentPages(const void* begin, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const auto end = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
    if (end <= start) return 0;
    std::vector<unsigned char> flags((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, flags.data()) != 0) return SIZE_MAX;
    size_t resident = 0;
    for (unsigned char f : flags) resident += f & 1u;
    return resident;
}

template <typename T>
size_t residentPagesOf(const T& object) {
    return residentPages(&object, sizeof object);
}

TEST(EngineMemory, PartsNothingHasWrittenTakeNoMemory) {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    engine->setEngineSampleRate(44100.0f);
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t all = residentPages(engine.get(), sizeof(SynthEngine));
    EXPECT_LT(all * page, sizeof(SynthEngine) / 20) << all << " pages of " << sizeof(SynthEngine) << " bytes";

    struct Part {
        const char* name;
        const void* begin;
        size_t bytes;
    };
    const VoiceContext& c = engine->voiceContext;
    const Part untouched[] = {
        {"voices", engine->voices, sizeof engine->voices},
        {"delay rings", engine->delay().ringLeft, sizeof engine->delay().ringLeft + sizeof engine->delay().ringRight},
        {"chorus ring", engine->chorus().ring, sizeof engine->chorus().ring},
        {"reverb ring", engine->reverb().ring, sizeof engine->reverb().ring},
        {"reverb lines", engine->reverb().lines, sizeof engine->reverb().lines},
        {"second delay rings", engine->fxUnits[1].delay.ringLeft, 2 * sizeof engine->fxUnits[1].delay.ringLeft},
        {"second chorus ring", engine->fxUnits[1].chorus.ring, sizeof engine->fxUnits[1].chorus.ring},
        {"second reverb ring", engine->fxUnits[1].reverb.ring, sizeof engine->fxUnits[1].reverb.ring},
        {"second reverb lines", engine->fxUnits[1].reverb.lines, sizeof engine->fxUnits[1].reverb.lines},
        {"order change buffers", engine->fxFadeMix, sizeof engine->fxFadeMix},
        {"send buses", c.bus, sizeof c.bus},
        {"slot 1 frames", c.osc[0].frames, sizeof c.osc[0].frames},
        {"slot 4 frames", c.osc[3].frames, sizeof c.osc[3].frames},
        {"LFO 1 table", c.lfo[0].table, sizeof c.lfo[0].table},
    };
    for (const Part& part : untouched) EXPECT_EQ(residentPages(part.begin, part.bytes), 0u) << part.name;

    // Clearing the effects (all voices off with effects) clears only what ran: still nothing.
    engine->allVoicesOff(true);
    render(*engine, 64);
    for (const Part& part : untouched) EXPECT_EQ(residentPages(part.begin, part.bytes), 0u) << part.name;

    // A chord of three keys writes the three voices it starts (and the frames their slot plays); the
    // other 21 stay as they were.
    for (int32_t key : {48, 52, 55}) noteOn(*engine, key);
    render(*engine, 2048);
    for (int32_t v = 0; v < 3; ++v) EXPECT_GT(residentPagesOf(engine->voices[v]), 0u) << "voice " << v;
    for (int32_t v = 3; v < kVoiceCount; ++v) EXPECT_EQ(residentPagesOf(engine->voices[v]), 0u) << "voice " << v;
    EXPECT_EQ(residentPages(c.osc[3].frames, sizeof c.osc[3].frames), 0u);

    // A program with the delay, the reverb and the chorus on and its own effect order, played: its effects'
    // memories fill, and the second bank of effect units, which only a change of the order while the chain
    // sounds writes, stays as it was.
    std::unique_ptr<SynthEngine> played = makeEngine();
    for (const char* id : {"DlyOn", "RevOn", "ChFOn"}) setParameter(*played, id, 1.0f);
    setParameter(*played, "FxOrder", 5039.0f);
    for (int32_t key : {48, 52, 55}) noteOn(*played, key);
    for (int32_t k = 0; k < 20; ++k) render(*played, 2048);
    EXPECT_GT(residentPages(played->delay().ringLeft, sizeof played->delay().ringLeft), 0u);
    const EffectUnits& second = played->fxUnits[1];
    const Part unwritten[] = {
        {"second delay rings", second.delay.ringLeft, 2 * sizeof second.delay.ringLeft},
        {"second chorus ring", second.chorus.ring, sizeof second.chorus.ring},
        {"second reverb ring", second.reverb.ring, sizeof second.reverb.ring},
        {"second reverb lines", second.reverb.lines, sizeof second.reverb.lines},
        {"order change buffers", played->fxFadeMix, sizeof played->fxFadeMix},
    };
    for (const Part& part : unwritten) EXPECT_EQ(residentPages(part.begin, part.bytes), 0u) << part.name;
}

}  // namespace
