// Pages mapped ahead: a new instance's page helper maps the voice slots its first notes take and the
// memories of the effects its program switches on, so the audio thread takes no page fault on them; a
// slot's first start has the slots beyond it mapped; what is mapped stays within an instance's budget.
// Read with mincore, page by page, and with the rendering thread's page-fault count.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/engine_pages.h"
#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "params/permutation.h"
#include "plugin/kutrem_tavro.h"
#include "test_budget.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 64;

VstIntPtr VSTCALLBACK plainHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The whole pages lying inside [begin, begin + bytes): how many, and how many of them are resident.
struct PageCount {
    size_t whole = 0;
    size_t resident = 0;
};

PageCount pagesInside(const void* begin, size_t bytes) {
    const uintptr_t page = pageSize();
    const uintptr_t start = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
    PageCount count;
    if (end <= start) return count;
    std::vector<unsigned char> flags((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, flags.data()) != 0) return count;
    count.whole = flags.size();
    for (unsigned char f : flags) count.resident += f & 1u;
    return count;
}

template <typename T>
PageCount pagesOf(const T& object) {
    return pagesInside(&object, sizeof object);
}

// A voice slot's whole pages: those lying wholly inside the long lines that only some types write, and
// the rest, which its first start and render write whatever the program (the helper maps those).
struct VoicePages {
    PageCount lines;
    PageCount rest;
};

VoicePages voicePages(const Voice& voice) {
    VoicePages pages;
    auto addLines = [&pages](const PageCount& c) {
        pages.lines.whole += c.whole;
        pages.lines.resident += c.resident;
    };
    for (const OscillatorVoice& o : voice.osc) addLines(pagesOf(o.delayLine));
    for (const FilterVoiceState& f : voice.filter) addLines(pagesOf(f.work));
    const PageCount all = pagesOf(voice);
    pages.rest.whole = all.whole - pages.lines.whole;
    pages.rest.resident = all.resident - pages.lines.resident;
    return pages;
}

struct Instance {
    std::unique_ptr<kutrem_tavro> plugin = std::make_unique<kutrem_tavro>(plainHost);
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
    Instance() {
        plugin->setSampleRate(kRate);
        plugin->setBlockSize(kBlock);
        plugin->resume();
    }
    SynthEngine& engine() { return *plugin->engine; }
    void render(int32_t blocks = 1) {
        float* outputs[2] = {left.data(), right.data()};
        for (int32_t b = 0; b < blocks; ++b) plugin->processReplacing(nullptr, outputs, kBlock);
    }
    // Strikes the keys of a chord from its key `from` up to (not including) key `to`.
    void chord(int32_t to, int32_t from = 0) {
        for (int32_t i = from; i < to; ++i) engine().handleMidiEvent(0x90, 36 + (i * 7) % 48 + i / 7, 100);
    }
};

// The default program with oscillator 1 a string model and filter 1 a Delay, whose lines their first
// note clears whole: a chunk to load into an instance.
std::vector<char> programWithLines() {
    Instance source;
    ParameterRegistry& registry = *source.engine().registry;
    const struct {
        const char* id;
        float value;
    } settings[] = {{"O0On", 1.0f}, {"O0Type", static_cast<float>(OscString)},
                    {"F0O", 1.0f}, {"F0T", static_cast<float>(FilterDelay)}};
    for (const auto& setting : settings) {
        const int32_t index = registry.indexOf(setting.id);
        EXPECT_GE(index, 0) << setting.id;
        if (index >= 0) registry[index].setPlain(setting.value);
    }
    void* data = nullptr;
    const VstInt32 size = source.plugin->getChunk(&data, false);
    return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size);
}

// Restores the process-wide switch however a test ends.
struct MappingAhead {
    explicit MappingAhead(bool on) { setPagesMappedAhead(on); }
    ~MappingAhead() { setPagesMappedAhead(true); }
};

// A host's audio thread has run its own deeper calls before a plug-in's first note; a thread made for a
// test has not, and the first voice render would be the first to reach the pages deep in its stack.
__attribute__((noinline)) void useStackAsAHostHas() {
    constexpr size_t kDepth = 256 * 1024;
    volatile char deep[kDepth];
    for (size_t i = 0; i < kDepth; i += pageSize()) deep[i] = 0;
    (void)deep[0];
}

long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST(EnginePages, ANewInstanceHasItsFirstVoiceSlotsAndItsEffectsMappedWithinItsBudget) {
    // The figures an instance's engine has without the helper, for the budget below.
    size_t residentWithout = 0;
    {
        MappingAhead off(false);
        Instance plain;
        residentWithout = pagesOf(plain.engine()).resident;
        for (const Voice& voice : plain.engine().voices) EXPECT_EQ(pagesOf(voice).resident, 0u);
    }

    Instance instance;
    waitForMappedPages();
    SynthEngine& e = instance.engine();
    size_t firstSlotPages = 0;
    for (int32_t v = 0; v < kVoiceCount; ++v) {
        const VoicePages pages = voicePages(e.voices[v]);
        EXPECT_EQ(pages.lines.resident, 0u) << "voice " << v;  // no type of the program writes them
        EXPECT_EQ(pages.rest.resident, v < kVoicesMappedAhead ? pages.rest.whole : 0u) << "voice " << v;
        if (v < kVoicesMappedAhead) firstSlotPages += pages.rest.whole;
    }
    // The effects the default program switches on are mapped whole; the others are left alone.
    struct Effect {
        const char* name;
        bool on;
        PageCount pages;
    };
    const Effect effects[] = {
        {"delay", e.delayParams.on >= 0.5f, pagesOf(e.delay())},
        {"reverb", e.reverbParams.on >= 0.5f, pagesOf(e.reverb())},
        {"chorus", e.chorusParams.on >= 0.5f, pagesOf(e.chorus())},
    };
    EXPECT_TRUE(effects[1].on) << "the default program has its reverb on";
    for (const Effect& effect : effects)
        EXPECT_EQ(effect.pages.resident, effect.on ? effect.pages.whole : 0u) << effect.name;

    // Budget: an instance may take 3 MB before it plays; it took 2.16 MB before the helper mapped anything
    // ahead, which leaves 0.84 MB for what the helper maps.
    constexpr size_t kAheadBudget = 840 * 1024;
    const size_t mapped = (pagesOf(e).resident - residentWithout) * pageSize();
    EXPECT_LE(mapped, kAheadBudget);
    EXPECT_GE(mapped, firstSlotPages * pageSize());
}

TEST(EnginePages, AProgramWhoseTypesWriteLongLinesHasThemMappedWithTheSlots) {
    const std::vector<char> chunk = programWithLines();
    Instance instance;
    waitForMappedPages();
    ASSERT_EQ(instance.plugin->setChunk(const_cast<char*>(chunk.data()), static_cast<VstInt32>(chunk.size()), false), 1);
    waitForMappedPages();
    SynthEngine& e = instance.engine();
    for (int32_t v = 0; v < kVoiceCount; ++v) {
        const Voice& voice = e.voices[v];
        for (int32_t k = 0; k < kOscillatorSlots; ++k) {
            const PageCount lines = pagesOf(voice.osc[k].delayLine);
            EXPECT_EQ(lines.resident, v < kVoicesMappedAhead && k == 0 ? lines.whole : 0u) << "voice " << v << " osc " << k;
        }
        for (int32_t f = 0; f < kFilterSlots; ++f) {
            const PageCount lines = pagesOf(voice.filter[f].work);
            EXPECT_EQ(lines.resident, v < kVoicesMappedAhead && f == 0 ? lines.whole : 0u) << "voice " << v << " filter " << f;
        }
    }
}

TEST(EnginePages, AVoiceSlotsFirstStartHasTheSlotsBeyondItMapped) {
    Instance instance;
    waitForMappedPages();
    SynthEngine& e = instance.engine();
    // The allocator takes the lowest free slot: one note starts slot 0, nine held notes slots 0..8.
    struct Step {
        int32_t keys;         // held after the step
        int32_t mappedSlots;  // slots mapped after it
    };
    const Step steps[] = {{1, kVoicesMappedAhead + 1},
                          {kVoicesMappedAhead + 1, 2 * kVoicesMappedAhead + 1},
                          {kVoiceCount, kVoiceCount}};
    int32_t held = 0;
    for (const Step& step : steps) {
        instance.chord(step.keys, held);
        held = step.keys;
        instance.render();
        waitForMappedPages();
        for (int32_t v = 0; v < kVoiceCount; ++v) {
            const VoicePages pages = voicePages(e.voices[v]);
            EXPECT_EQ(pages.rest.resident, v < step.mappedSlots ? pages.rest.whole : 0u)
                << held << " keys, voice " << v;
        }
    }
}

// The rendering thread's page faults in a new instance's first chord block and the second after it, once
// the helper is done, for the default program and one whose types write long lines; without the helper
// (the control) the same block takes the faults of every page.
TEST(EnginePages, ANewInstancesFirstChordTakesNoPageFaultOnTheRenderingThread) {
    if (kSanitizedTestBuild) GTEST_SKIP() << "the sanitizers' shadow memory takes faults of its own";
    constexpr int32_t kSilentBlocks = 16;
    constexpr int32_t kSecondOfBlocks = static_cast<int32_t>(kRate) / kBlock;
    const std::vector<char> withLines = programWithLines();
    for (bool lines : {false, true}) {
        for (bool ahead : {false, true}) {
            MappingAhead mapping(ahead);
            Instance instance;
            if (lines) {
                ASSERT_EQ(instance.plugin->setChunk(const_cast<char*>(withLines.data()),
                                                    static_cast<VstInt32>(withLines.size()), false),
                          1);
            }
            waitForMappedPages();
            long chordFaults = -1, laterFaults = -1;
            std::thread audio([&] {
                useStackAsAHostHas();
                instance.render(kSilentBlocks);  // as a host plays before the first note
                const long before = threadPageFaults();
                instance.chord(kVoicesMappedAhead);
                instance.render();
                const long afterChord = threadPageFaults();
                instance.render(kSecondOfBlocks);
                chordFaults = afterChord - before;
                laterFaults = threadPageFaults() - afterChord;
            });
            audio.join();
            if (ahead) {
                EXPECT_EQ(chordFaults, 0) << (lines ? "with lines" : "default program");
                EXPECT_EQ(laterFaults, 0) << (lines ? "with lines" : "default program");
            } else {
                EXPECT_GT(chordFaults, kVoicesMappedAhead * 10) << (lines ? "with lines" : "default program");
            }
        }
    }
}

// A change of the effect order while the chain sounds writes the other bank's units of the effects that
// start afresh (the new chain's) and the transition's buffer. The host's change of FxOrder has the helper
// map them: before it they take no memory, after it they are mapped, and the rendering thread takes no
// page fault in the blocks of the transition. Without the helper (the control) it takes many.
TEST(EnginePages, AChangeOfTheEffectOrderHasWhatItWritesMappedAhead) {
    for (bool ahead : {true, false}) {
        MappingAhead mapping(ahead);
        Instance instance;
        SynthEngine& e = instance.engine();
        ParameterRegistry& registry = *e.registry;
        instance.plugin->setParameter(registry.indexOf("DlyOn"), 1.0f);
        instance.plugin->setParameter(registry.indexOf("EqHSOn"), 1.0f);
        instance.plugin->setParameter(registry.indexOf("ChFOn"), 1.0f);
        e.mapPagesAhead();  // as a program with these effects on has them mapped
        instance.chord(4);
        instance.render(64);  // the delay and the reverb (on in the default program) fill
        waitForMappedPages();
        const EffectUnits& spare = e.fxUnits[1];
        EXPECT_EQ(pagesOf(spare.delay.ringLeft).resident, 0u);
        EXPECT_EQ(pagesOf(spare.reverb.lines).resident, 0u);
        // The delay and the reverb to the end, behind the equalizer (on): they start afresh in their other
        // units; the chorus, first in both orders, goes on as it is.
        const uint8_t order[kEffectCount] = {EffectChorus, EffectPhaser, EffectDistortion, EffectLimiter,
                                             EffectEqualizer, EffectDelay, EffectReverb};
        const float value = static_cast<float>(encodePermutation(order, kEffectCount)) / 5039.0f;
        instance.plugin->setParameter(registry.indexOf("FxOrder"), value);
        waitForMappedPages();
        if (ahead) {
            for (const PageCount& pages : {pagesOf(spare.delay), pagesOf(spare.reverb), pagesOf(e.fxFadeMix)})
                EXPECT_EQ(pages.resident, pages.whole);
        }
        if (kSanitizedTestBuild) continue;  // the sanitizers' shadow memory takes faults of its own
        long faults = -1;
        std::thread audio([&] {
            useStackAsAHostHas();
            const long before = threadPageFaults();
            instance.render(32);
            faults = threadPageFaults() - before;
        });
        audio.join();
        EXPECT_GT(e.fxFadeFrames, 0) << "the blocks run a transition";
        if (ahead)
            EXPECT_EQ(faults, 0);
        else
            EXPECT_GT(faults, 20);
    }
}

// Instances come and go on host threads, and load programs, while another plays notes that start new
// voice slots in every block: the helper maps pages the audio thread writes meanwhile, and is ended
// and started again as the last instance goes and a new one comes.
TEST(EnginePagesThreads, InstancesComeAndGoWhileAnotherStartsNewVoiceSlots) {
    constexpr int32_t kRounds = 3;
    for (int32_t round = 0; round < kRounds; ++round) {
        auto playing = std::make_unique<Instance>();
        std::vector<char> chunk;
        {
            void* data = nullptr;
            const VstInt32 size = playing->plugin->getChunk(&data, false);
            chunk.assign(static_cast<char*>(data), static_cast<char*>(data) + size);
        }
        std::atomic<bool> done{false};
        std::thread audio([&] {
            for (int32_t key = 0; key < kVoiceCount; ++key) {
                playing->engine().handleMidiEvent(0x90, 40 + key, 100);
                playing->render();
            }
            playing->render(16);
            done.store(true);
        });
        std::thread host([&] {
            while (!done.load()) {
                Instance other;
                other.render();
                playing->plugin->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false);
            }
        });
        audio.join();
        host.join();
        waitForMappedPages();
        playing.reset();  // the last instance: the helper ends, and the next round starts it again
    }
}

}  // namespace
