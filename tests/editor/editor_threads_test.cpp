// The editor as real hosts drive it from several threads: chunks and parameters arrive on host threads
// while the editor thread opens, idles and closes the window and the audio thread renders. Views are
// only ever touched by the editor thread; what other threads change shows by the next idle. The
// ThreadSanitizer step of the test script runs this suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "gui/kit.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"
#include "test_budget.h"
#include "widgets/displays.h"
#include "widgets/meters.h"
#include "engine/voice.h"

namespace {

VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Off screen, any non-null value opens the editor.
void* const kFakeParent = reinterpret_cast<void*>(0x1);
constexpr int32_t kBlock = 256;

// A plug-in whose editor, while it opens, has a chunk applied on another thread: at the editor's first
// question for the program name, after its controls were made and took their values.
class ChunkWhileOpening : public kutrem_tavro {
public:
    ChunkWhileOpening() : kutrem_tavro(quietHost) {}
    std::vector<uint8_t> chunkToApply;
    void getProgramName64(char* text) override {
        if (!chunkToApply.empty()) {
            std::vector<uint8_t> chunk;
            chunk.swap(chunkToApply);
            std::thread host([&] { setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false); });
            host.join();
        }
        kutrem_tavro::getProgramName64(text);
    }
};

// The audio side in this process: MIDI events and blocks, as a host's audio thread hands them over.
struct AudioSide {
    explicit AudioSide(kutrem_tavro& p) : plugin(p), left(kBlock), right(kBlock) {
        plugin.setSampleRate(44100.0f);
        plugin.resume();
    }
    void midi(uint8_t status, uint8_t data1, uint8_t data2) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        struct {
            VstEvents list;
            VstEvent* more[1];
        } events{};
        events.list.numEvents = 1;
        vstEventSlots(&events.list)[0] = reinterpret_cast<VstEvent*>(&event);
        plugin.processEvents(&events.list);
    }
    void render() {
        float* outputs[2] = {left.data(), right.data()};
        plugin.processReplacing(nullptr, outputs, kBlock);
    }
    kutrem_tavro& plugin;
    std::vector<float> left, right;
};

class EditorThreads : public ::testing::Test {
protected:
    void SetUp() override {
        kitSetOffscreenOnly(true);
        kitResetDialogs();
    }
    void TearDown() override { kitSetOffscreenOnly(false); }

    static int32_t indexOf(kutrem_tavro& plugin, const char* id) { return plugin.engine->registry->indexOf(id); }
    static std::vector<uint8_t> chunkOf(kutrem_tavro& plugin) {
        void* data = nullptr;
        const VstInt32 size = plugin.getChunk(&data, false);
        return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    // The pixels of rect (frame coordinates) of the editor's picture.
    static std::vector<uint32_t> pixelsOf(guiEditor& editor, const CRect& rect) {
        const PixelImage& image = editor.getFrame()->getBackBuffer();
        std::vector<uint32_t> out;
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x)
                out.push_back(image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                           static_cast<size_t>(x)]);
        return out;
    }
    static CRect frameRectOf(CView* view) { return view->localToFrame(view->getViewSize()); }
    // Idles until nothing is left to draw (a wave display waits a round while the audio thread holds
    // its frames).
    static void settle(guiEditor& editor) {
        for (int i = 0; i < 4; ++i) editor.idle();
    }
};

TEST_F(EditorThreads, AChunkAppliedWhileTheWindowOpensReachesEveryControlByTheNextIdle) {
    ChunkWhileOpening plugin;
    auto* editor = static_cast<guiEditor*>(plugin.getEditor());
    ParameterRegistry& registry = *plugin.engine->registry;
    // The chunk to apply: every shown parameter moved away from where it stands, another name.
    const std::vector<uint8_t> before = chunkOf(plugin);
    for (VstInt32 i = 0; i < plugin.getNumParams(); ++i) {
        const float v = registry[i].getNormalized();
        plugin.setParameter(i, v < 0.5f ? 0.875f : 0.125f);
    }
    plugin.setProgramName64("Applied while opening");
    const std::vector<uint8_t> moved = chunkOf(plugin);
    plugin.setChunk(const_cast<uint8_t*>(before.data()), static_cast<VstInt32>(before.size()), false);
    plugin.chunkToApply = moved;

    ASSERT_TRUE(editor->open(kFakeParent));
    EXPECT_TRUE(plugin.chunkToApply.empty()) << "the chunk was not applied during open";
    editor->idle();
    int32_t controls = 0;
    for (int32_t i = 0; i < registry.size(); ++i) {
        CControl* control = editor->getControl(i);
        if (!control) continue;
        EXPECT_FLOAT_EQ(control->getValue(), registry[i].getNormalized() * control->getMax())
            << registry[i].getId();
        ++controls;
    }
    EXPECT_GT(controls, 100);
    EXPECT_EQ(editor->getProgramCaption(), "*Applied while opening*");
    editor->close();
}

TEST_F(EditorThreads, OpenIdleAndCloseWhileTheHostRendersAutomatesAndSwapsChunks) {
    kutrem_tavro plugin(quietHost);
    auto* editor = static_cast<guiEditor*>(plugin.getEditor());
    // Two programs to swap between: the default and one with every shown parameter moved.
    const std::vector<uint8_t> first = chunkOf(plugin);
    for (VstInt32 i = 0; i < plugin.getNumParams(); ++i)
        plugin.setParameter(i, static_cast<float>((i * 37) % 101) / 100.0f);
    plugin.setProgramName64("Second");
    const std::vector<uint8_t> second = chunkOf(plugin);
    plugin.setChunk(const_cast<uint8_t*>(first.data()), static_cast<VstInt32>(first.size()), false);
    // The oscillator page with its wave displays and the meters on show.
    plugin.setParameter(indexOf(plugin, "MATTAB"), 0.0f);

    AudioSide audio(plugin);
    std::atomic<bool> done{false};
    std::thread audioThread([&] {
        uint32_t block = 0;
        while (!done.load()) {
            const uint8_t note = static_cast<uint8_t>(48 + block % 24);
            if (block % 4 == 0) audio.midi(0x90, note, 100);
            if (block % 4 == 2) audio.midi(0x80, static_cast<uint8_t>(48 + (block + 22) % 24), 0);
            if (block % 8 == 1) audio.midi(0xB0, 1, static_cast<uint8_t>(block % 128));
            audio.render();
            ++block;
        }
    });
    std::thread hostThread([&] {
        uint32_t round = 0;
        const VstInt32 shown = plugin.getNumParams();
        while (!done.load()) {
            for (int k = 0; k < 8; ++k) {
                const VstInt32 index = static_cast<VstInt32>((round * 131u + static_cast<uint32_t>(k) * 17u) %
                                                             static_cast<uint32_t>(shown));
                plugin.setParameter(index, static_cast<float>((round + static_cast<uint32_t>(k)) % 97) / 96.0f);
            }
            void* data = nullptr;
            (void)plugin.getChunk(&data, false);
            const std::vector<uint8_t>& chunk = round % 2 ? first : second;
            plugin.setChunk(const_cast<uint8_t*>(chunk.data()), static_cast<VstInt32>(chunk.size()), false);
            ++round;
            // A project restore or automation burst, not a lock held without a break.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int32_t rounds = kSanitizedTestBuild ? 4 : 40;
    for (int32_t round = 0; round < rounds; ++round) {
        ASSERT_TRUE(editor->open(kFakeParent));
        for (int i = 0; i < 3; ++i) editor->idle();
        editor->close();
    }
    // And once more, left open while the threads stop: the last chunk shows at the next idle.
    ASSERT_TRUE(editor->open(kFakeParent));
    done.store(true);
    audioThread.join();
    hostThread.join();
    editor->idle();
    const ParameterRegistry& registry = *plugin.engine->registry;
    for (int32_t i = 0; i < registry.size(); ++i) {
        if (CControl* control = editor->getControl(i)) {
            EXPECT_FLOAT_EQ(control->getValue(), registry[i].getNormalized() * control->getMax())
                << registry[i].getId();
        }
    }
    char name[kutrem_tavro::kProgramNameSize + 1] = {};
    plugin.getProgramName64(name);
    EXPECT_EQ(editor->getProgramCaption(), "*" + std::string(name) + "*");
    editor->close();
}

TEST_F(EditorThreads, TheMetersFollowTheAudioThread) {
    kutrem_tavro plugin(quietHost);
    auto* editor = static_cast<guiEditor*>(plugin.getEditor());
    // The matrix page: no wave display shares the oscillators' frames with the audio thread.
    plugin.setParameter(indexOf(plugin, "MATTAB"), 1.0f);
    ASSERT_TRUE(editor->open(kFakeParent));
    VUDisplay* meter = editor->getLevelMeter();
    VoiceDisplay* voices = editor->getVoiceDisplay();
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(voices, nullptr);
    AudioSide audio(plugin);
    std::atomic<bool> done{false};
    const int32_t blocks = kSanitizedTestBuild ? 200 : 800;
    std::thread audioThread([&] {
        audio.midi(0x90, 60, 110);
        for (int32_t block = 0; block < blocks; ++block) audio.render();
        done.store(true);
    });
    float loudest = 0.0f;
    bool heldVoiceShown = false;
    while (!done.load()) {
        editor->idle();
        loudest = std::max(loudest, meter->levelA);
        heldVoiceShown = heldVoiceShown || voices->drawnStates[0] == VoiceHeld;
        std::this_thread::yield();
    }
    audioThread.join();
    editor->idle();
    EXPECT_GT(std::max(loudest, meter->levelA), 0.0f);
    EXPECT_TRUE(heldVoiceShown || voices->drawnStates[0] == VoiceHeld);
    editor->close();
}

// The current-frame display of oscillator slot 0 on its page, with the slot a wave shaper that is on.
class WaveDisplayThreads : public EditorThreads {
protected:
    void SetUp() override {
        EditorThreads::SetUp();
        plugin = std::make_unique<kutrem_tavro>(quietHost);
        editor = static_cast<guiEditor*>(plugin->getEditor());
        plugin->setParameter(indexOf(*plugin, "MATTAB"), 0.0f);
        set("O0On", 1.0f);
        set("O0Type", 0.0f);
    }
    void TearDown() override {
        if (editor->getFrame()) editor->close();
        plugin.reset();
        EditorThreads::TearDown();
    }
    void set(const char* id, float plain) {
        const int32_t index = indexOf(*plugin, id);
        ASSERT_GE(index, 0) << id;
        plugin->setParameter(index, (*plugin->engine->registry)[index].toNormalized(plain));
    }
    WaveDisplay* display() const { return editor->getWaveDisplay(0, 2); }
    // What the display shows now, and what a newly opened window shows for the same program.
    std::vector<uint32_t> shown() { return pixelsOf(*editor, frameRectOf(display())); }
    std::vector<uint32_t> shownAfterReopening(const char* artifact) {
        editor->close();
        EXPECT_TRUE(editor->open(kFakeParent));
        settle(*editor);
        writePngArtifact(editor->getFrame()->getBackBuffer(), artifact);
        return shown();
    }

    std::unique_ptr<kutrem_tavro> plugin;
    guiEditor* editor = nullptr;
};

TEST_F(WaveDisplayThreads, AChunkAppliedOnAHostThreadShowsByTheNextIdle) {
    const std::vector<uint8_t> before = chunkOf(*plugin);
    set("O0Form", 3.0f);
    set("O0Phase", 0.3f);
    const std::vector<uint8_t> after = chunkOf(*plugin);
    plugin->setChunk(const_cast<uint8_t*>(before.data()), static_cast<VstInt32>(before.size()), false);

    ASSERT_TRUE(editor->open(kFakeParent));
    ASSERT_NE(display(), nullptr);
    settle(*editor);
    const std::vector<uint32_t> old = shown();
    std::thread host(
        [&] { plugin->setChunk(const_cast<uint8_t*>(after.data()), static_cast<VstInt32>(after.size()), false); });
    host.join();
    settle(*editor);
    const std::vector<uint32_t> now = shown();
    EXPECT_TRUE(now != old) << "the display did not change";
    EXPECT_TRUE(now == shownAfterReopening("editor/wave_display_after_chunk.png"))
        << "the display differs from a newly opened window's";
}

TEST_F(WaveDisplayThreads, PhaseAutomationWhileANotePlaysShowsByTheNextIdle) {
    ASSERT_TRUE(editor->open(kFakeParent));
    ASSERT_NE(display(), nullptr);
    AudioSide audio(*plugin);
    audio.midi(0x90, 60, 100);
    for (int i = 0; i < 4; ++i) audio.render();
    settle(*editor);
    const std::vector<uint32_t> old = shown();
    // The host automates the phase; the audio thread renders the next blocks before the editor idles.
    std::thread host([&] { set("O0Phase", 0.25f); });
    host.join();
    audio.render();
    audio.render();
    settle(*editor);
    const std::vector<uint32_t> now = shown();
    EXPECT_TRUE(now != old) << "the display did not change";
    EXPECT_TRUE(now == shownAfterReopening("editor/wave_display_after_phase.png"))
        << "the display differs from a newly opened window's";
}

}  // namespace
