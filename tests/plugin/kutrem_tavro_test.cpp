// The plug-in class: MIDI queue, block splitting at event offsets, host time and program names, observed
// through a plug-in whose render and event steps are logged.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"
#include "state/program_chunk.h"
#include "host/vst_event_list.h"

namespace {

// What the fake host callback hands out for audioMasterGetTime.
struct FakeHostTime {
    // fakeHost returns the address of this struct; tests set its tempo and ppqPos before
    // rendering.
    VstTimeInfo info{};
    // When false, time requests return 0, as from a host that has no time information.
    bool available = true;
    // The value argument of the most recent time request, which holds the flags the plug-in asked
    // for.
    VstIntPtr lastMask = 0;
    // Counts time requests, so a test can check that a block asked for none.
    int requests = 0;
};
// This is global because the host callback is a plain function with no context; SetUp resets it
// for each test.
FakeHostTime fakeTime;

// Gesture and automation calls the fake host received: opcode, index, value.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    float value;
    bool operator==(const HostCall& other) const {
        return opcode == other.opcode && index == other.index && value == other.value;
    }
};
// SetUp does not reset this list, so any test that reads it clears it first.
std::vector<HostCall> fakeHostCalls;

VstIntPtr VSTCALLBACK fakeHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float opt) {
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        ++fakeTime.requests;
        fakeTime.lastMask = value;
        // Hands out the shared struct, or null when time is switched off.
        return fakeTime.available ? reinterpret_cast<VstIntPtr>(&fakeTime.info) : 0;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterWantMidi:
        // For WantMidi the value argument is logged as a float; for the edit and automation calls
        // it is opt. Each returns 1.
        fakeHostCalls.push_back({opcode, index, opcode == audioMasterWantMidi ? static_cast<float>(value) : opt});
        return 1;
    default:
        return 0;
    }
}

// One step of a block, in the order it happened.
struct Step {
    // value means frames for Render, the status byte for Event and the program number for Program.
    enum Kind { Render, Event, Program } kind;
    int32_t value;     // frames rendered, status byte or program number
    int32_t position;  // frames rendered before this step in the current block
    bool operator==(const Step& other) const {
        return kind == other.kind && value == other.value && position == other.position;
    }
};

// Makes gtest print readable steps on a mismatch. The names array is indexed by kind, so its order
// must follow the enum.
std::ostream& operator<<(std::ostream& out, const Step& step) {
    static const char* names[] = {"render", "event", "program"};
    return out << names[step.kind] << "(" << step.value << " @" << step.position << ")";
}

// Overrides the plug-in's hooks to log each step in order, then calls the base class so the engine
// still renders and acts on events.
class LoggingPlugin : public kutrem_tavro {
public:
    LoggingPlugin() : kutrem_tavro(fakeHost) {}

    std::vector<Step> steps;
    std::vector<QueuedMidiEvent> handled;
    // Frames rendered so far in the current block. renderPiece adds to it after logging, so each
    // logged position is where that step began.
    int32_t position = 0;
    bool lastAccumulate = false;

    // render calls this before each block, so steps hold only that block. lastAccumulate is kept.
    void clearLog() {
        steps.clear();
        handled.clear();
        position = 0;
    }
    // Logs program switches, whether they come from a MIDI program change or a direct call.
    void setProgram(VstInt32 program) override {
        steps.push_back({Step::Program, program, position});
        kutrem_tavro::setProgram(program);
    }

protected:
    void renderPiece(float* left, float* right, int32_t frames, bool accumulate) override {
        steps.push_back({Step::Render, frames, position});
        lastAccumulate = accumulate;
        kutrem_tavro::renderPiece(left, right, frames, accumulate);
        // Advance only after the base render, so the next step's position is where this piece
        // ended.
        position += frames;
    }
    void handleQueuedEvent(const QueuedMidiEvent& event) override {
        steps.push_back({Step::Event, event.status, position});
        handled.push_back(event);
        kutrem_tavro::handleQueuedEvent(event);
    }
};

// A host event list of any length.
using EventList = VstEventList;

class PluginShell : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the shared host time so one test cannot leak into the next, and starts with a
        // usable tempo of 120.
        fakeTime = FakeHostTime();
        fakeTime.info.tempo = 120.0;
        plugin = std::make_unique<LoggingPlugin>();
        // The buffers are longer than any block rendered here, so frames beyond a block can be
        // checked as untouched.
        left.assign(4096, 0.0f);
        right.assign(4096, 0.0f);
    }
    // processEvents must return 1 for every list it is given.
    void queue(EventList& list) { EXPECT_EQ(plugin->processEvents(list.build()), 1); }
    void render(int32_t frames) {
        plugin->clearLog();
        float* outputs[2] = {left.data(), right.data()};
        // The null first argument stands for the input buffers.
        plugin->processReplacing(nullptr, outputs, frames);
    }

    std::unique_ptr<LoggingPlugin> plugin;
    std::vector<float> left, right;
};

TEST_F(PluginShell, QueuesMidiEventsOnlyInListOrder) {
    EventList list;
    // Sysex events are skipped; only the MIDI events are queued, in list order and with their
    // offsets.
    list.sysex(0);
    list.midi(1, 0x90, 60, 100);
    list.sysex(2);
    list.midi(3, 0xB1, 7, 90);
    queue(list);
    ASSERT_EQ(plugin->midiQueueCount, 2);
    EXPECT_EQ(plugin->midiQueue[0].status, 0x90);
    EXPECT_EQ(plugin->midiQueue[0].data1, 60);
    EXPECT_EQ(plugin->midiQueue[0].data2, 100);
    EXPECT_EQ(plugin->midiQueue[1].status, 0xB1);
    EXPECT_EQ(plugin->midiQueue[1].deltaFrames, 3);
}

// More events than the queue holds: the oldest act at once, each as an event at the start of the coming
// block (a piece of no frames, then the event); none is lost, the order stays and the newest keep their
// offsets.
TEST_F(PluginShell, AFullQueueActsOnItsOldestEventsAtOnceAndLosesNone) {
    EventList first;
    for (int i = 0; i < 300; ++i)
        first.midi(i, 0x90, static_cast<uint8_t>(i % 128), 1);
    EventList second;
    for (int i = 0; i < 300; ++i)
        second.midi(300 + i, 0x80, static_cast<uint8_t>(i % 128), 0);
    plugin->clearLog();
    queue(first);
    queue(second);
    // This is how many events exceed the queue's capacity. Each overflow acts on the oldest queued
    // event at once, so these many are handled while queueing.
    constexpr int32_t kEarly = 600 - kutrem_tavro::kMidiQueueSize;
    ASSERT_EQ(plugin->handled.size(), static_cast<size_t>(kEarly));
    EXPECT_EQ(plugin->midiQueueCount, kutrem_tavro::kMidiQueueSize);
    for (int32_t i = 0; i < kEarly; ++i) {
        EXPECT_EQ(plugin->handled[static_cast<size_t>(i)].deltaFrames, i);
        // Each early event comes after a render piece of zero frames, so the logged steps
        // alternate between render(0 @0) and the event.
        EXPECT_EQ(plugin->steps[static_cast<size_t>(2 * i)], (Step{Step::Render, 0, 0}));
    }

    render(1024);
    ASSERT_EQ(plugin->handled.size(), static_cast<size_t>(kutrem_tavro::kMidiQueueSize));
    // The next block first renders up to the oldest remaining offset, kEarly, because positions in
    // a block start at 0.
    EXPECT_EQ(plugin->steps[0], (Step{Step::Render, kEarly, 0}));
    for (int32_t i = 0; i < kutrem_tavro::kMidiQueueSize; ++i) {
        const QueuedMidiEvent& e = plugin->handled[static_cast<size_t>(i)];
        EXPECT_EQ(e.deltaFrames, kEarly + i);
        EXPECT_EQ(e.status, kEarly + i < 300 ? 0x90 : 0x80);
        // data1 is the event's index within its own list of 300, modulo 128.
        EXPECT_EQ(e.data1, (kEarly + i) % 300 % 128);
    }
    EXPECT_EQ(plugin->midiQueueCount, 0);

    // The ring starts over with the next block.
    EventList third;
    // After a block the queue is empty, so this event is stored at slot 0 again.
    third.midi(3, 0xB0, 7, 90);
    queue(third);
    EXPECT_EQ(plugin->midiQueue[0].status, 0xB0);
    EXPECT_EQ(plugin->midiQueue[0].deltaFrames, 3);
}

TEST_F(PluginShell, SplitsBlocksAtEventOffsetsThatNeverGoBack) {
    // Expected cases: an offset below the one before it is raised to it (5 becomes 10, giving a
    // piece of 0 frames). An offset past the block's end acts after the whole block (100 acts at
    // 64). With no events there is one piece. A negative first offset drops the whole block.
    const struct {
        const char* name;
        std::vector<int32_t> offsets;
        int32_t frames;
        std::vector<Step> expected;
    } cases[] = {
        {"late event raised to its predecessor",
         {10, 5, 20},
         64,
         {{Step::Render, 10, 0},
          {Step::Event, 0x90, 10},
          {Step::Render, 0, 10},
          {Step::Event, 0x90, 10},
          {Step::Render, 10, 10},
          {Step::Event, 0x90, 20},
          {Step::Render, 44, 20}}},
        {"two at the start, one beyond the end",
         {0, 0, 100},
         64,
         {{Step::Render, 0, 0},
          {Step::Event, 0x90, 0},
          {Step::Render, 0, 0},
          {Step::Event, 0x90, 0},
          {Step::Render, 64, 0},
          {Step::Event, 0x90, 64}}},
        {"event on the last frame and at the end",
         {63, 64},
         64,
         {{Step::Render, 63, 0}, {Step::Event, 0x90, 63}, {Step::Render, 1, 63}, {Step::Event, 0x90, 64}}},
        {"no events", {}, 32, {{Step::Render, 32, 0}}},
        {"first offset below 0 drops the block", {-1, 5}, 64, {}},
    };
    for (const auto& c : cases) {
        EventList list;
        for (int32_t offset : c.offsets)
            list.midi(offset, 0x90, 60, 100);
        queue(list);
        render(c.frames);
        EXPECT_EQ(plugin->steps, c.expected) << c.name;
        // Every case, even the dropped block, leaves the queue empty.
        EXPECT_EQ(plugin->midiQueueCount, 0) << c.name;
    }
}

TEST_F(PluginShell, DroppedBlockLeavesTheNextBlockWithoutItsEvents) {
    EventList list;
    list.midi(-1, 0x90, 60, 100);
    list.midi(3, 0x80, 60, 0);
    queue(list);
    // Filling with 0.5 shows which samples the dropped block writes.
    std::fill(left.begin(), left.end(), 0.5f);
    std::fill(right.begin(), right.end(), 0.5f);
    render(64);
    EXPECT_TRUE(plugin->steps.empty());
    // Nothing is rendered, but the host does not get its own stale samples back.
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[63], 0.0f);
    // Only the 64 frames asked for are cleared; the rest of the buffer keeps 0.5.
    EXPECT_EQ(left[64], 0.5f);
    render(64);
    // The note-off at offset 3 was thrown away with the dropped block, so this block renders in
    // one piece.
    EXPECT_EQ(plugin->steps, (std::vector<Step>{{Step::Render, 64, 0}}));
}

TEST_F(PluginShell, BlockOfNoFramesKeepsTheQueueAndAsksNoTime) {
    EventList list;
    list.midi(5, 0x90, 60, 100);
    queue(list);
    // A block of no frames renders nothing and asks no time, and the queued event waits for the
    // next block.
    render(0);
    EXPECT_TRUE(plugin->steps.empty());
    EXPECT_EQ(fakeTime.requests, 0);
    EXPECT_EQ(plugin->midiQueueCount, 1);
    EventList more;
    more.midi(2, 0x80, 60, 0);
    queue(more);
    // The second list's offset 2 is raised to 5, the offset already queued, so offsets never go
    // back across lists either.
    render(16);
    // The second list's earlier offset is raised to the first's.
    EXPECT_EQ(plugin->steps, (std::vector<Step>{{Step::Render, 5, 0},
                                                {Step::Event, 0x90, 5},
                                                {Step::Render, 0, 5},
                                                {Step::Event, 0x80, 5},
                                                {Step::Render, 11, 5}}));
}

TEST_F(PluginShell, ProgramChangeOnAnyChannelGoesToTheIgnoredProgramSwitch) {
    EventList list;
    // Program changes on the first and the last channel, each with a single data byte.
    list.midi(0, 0xC0, 5);
    list.midi(1, 0xCF, 9);
    queue(list);
    render(8);
    EXPECT_EQ(plugin->steps, (std::vector<Step>{{Step::Render, 0, 0},
                                                {Step::Event, 0xC0, 0},
                                                {Step::Program, 5, 0},
                                                {Step::Render, 1, 0},
                                                {Step::Event, 0xCF, 1},
                                                {Step::Program, 9, 1},
                                                {Step::Render, 7, 1}}));
    // MIDI program changes do reach setProgram, but the current program stays 0.
    EXPECT_EQ(plugin->getProgram(), 0);
}

TEST_F(PluginShell, AccumulateFlagFollowsTheProcessCall) {
    float* outputs[2] = {left.data(), right.data()};
    // process tells renderPiece to add to the buffers; processReplacing tells it to overwrite
    // them.
    plugin->process(nullptr, outputs, 16);
    EXPECT_TRUE(plugin->lastAccumulate);
    plugin->processReplacing(nullptr, outputs, 16);
    EXPECT_FALSE(plugin->lastAccumulate);
}

TEST_F(PluginShell, HostTimeSetsTempoAndWrapsThePosition) {
    const struct {
        double ppq;
        float position;
    } positions[] = {{300.5, 44.5f}, {-3.0, -3.0f}, {128.0, 0.0f}, {127.75, 127.75f}, {-300.5, -44.5f}, {0.0, 0.0f}};
    // The expected positions follow a remainder by 128 that keeps the sign: 300.5 gives 44.5,
    // -300.5 gives -44.5, 128 gives 0, and -3 and 127.75 are kept.
    for (const auto& p : positions) {
        fakeTime.info.ppqPos = p.ppq;
        fakeTime.info.tempo = 98.5;
        render(4);
        EXPECT_EQ(plugin->engine->songPosition, p.position) << p.ppq;
        EXPECT_EQ(plugin->engine->tempo, 98.5f);
    }
    // The time request asks for 1536 = 512 + 1024, the VST flags for a valid ppq position and
    // tempo.
    EXPECT_EQ(fakeTime.lastMask, 1536);
}

TEST_F(PluginShell, UnusableHostTimeKeepsTheEnginesValues) {
    fakeTime.info.tempo = 140.0;
    fakeTime.info.ppqPos = 7.0;
    render(4);
    ASSERT_EQ(plugin->engine->tempo, 140.0f);
    // Zero, negative, NaN, infinite and out-of-float-range tempi are each ignored, and the engine
    // keeps 140.
    const double badTempi[] = {0.0, -60.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 1e300};
    for (double tempo : badTempi) {
        fakeTime.info.tempo = tempo;
        render(4);
        EXPECT_EQ(plugin->engine->tempo, 140.0f) << tempo;
    }
    // A NaN position is ignored in the same way, and the last good position, 7, stays.
    fakeTime.info.ppqPos = std::numeric_limits<double>::quiet_NaN();
    render(4);
    EXPECT_EQ(plugin->engine->songPosition, 7.0f);
    // A host without time information leaves both.
    fakeTime.available = false;
    // These values would be accepted if the host returned them, so an unchanged engine shows they
    // were never read.
    fakeTime.info.tempo = 60.0;
    fakeTime.info.ppqPos = 1.0;
    render(4);
    EXPECT_EQ(plugin->engine->tempo, 140.0f);
    EXPECT_EQ(plugin->engine->songPosition, 7.0f);
}

TEST_F(PluginShell, ProgramNameFieldAndItsViews) {
    const std::string forty(40, 'a');
    // The 40-character name is stored whole, but the host's 24-byte view returns its first 23
    // characters plus a terminator.
    plugin->setProgramName64(forty.c_str());
    char host[64];
    std::memset(host, 0x7f, sizeof(host));
    plugin->getProgramName(host);
    EXPECT_EQ(std::string(host), forty.substr(0, 23));
    // The 0x7f sentinel shows that nothing is written past the 24 bytes.
    for (int i = 24; i < 64; ++i)
        EXPECT_EQ(host[i], 0x7f) << i;

    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += static_cast<char>('A' + i % 26);
    plugin->setProgramName64(hundred.c_str());
    char full[65];
    std::memset(full, 0x7f, sizeof(full));
    plugin->getProgramName64(full);
    // The stored name keeps at most 63 bytes plus its terminator.
    EXPECT_EQ(std::string(full), hundred.substr(0, 63));

    // The host can neither rename nor switch the program; the indexed query ignores its arguments.
    char renamed[] = "Other";
    // Both calls are ignored, so the stored name stays the same.
    plugin->setProgramName(renamed);
    plugin->setProgram(3);
    plugin->getProgramName64(full);
    EXPECT_EQ(std::string(full), hundred.substr(0, 63));
    char indexed[24];
    // Whatever the category and index, this returns the current name cut to 23 bytes; copyProgram
    // just reports success.
    EXPECT_TRUE(plugin->getProgramNameIndexed(7, 3, indexed));
    EXPECT_EQ(std::string(indexed), hundred.substr(0, 23));
    EXPECT_TRUE(plugin->copyProgram(0));
}

TEST_F(PluginShell, ProgramNamesAreCutBetweenCharacters) {
    // Names whose last kept byte (the 63rd of the program name, the 23rd of the host's view of it) is
    // each byte but the last of a 2-, 3- or 4-byte character: the cut falls before that character.
    const size_t nameOffset = static_cast<size_t>(plugin->programChunk->getProgramNameOffset());
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
        for (size_t inside = 0; inside + 1 < character.size(); ++inside) {
            const std::string where = std::to_string(character.size()) + "-byte character, byte " +
                                      std::to_string(inside + 1);
            // The program name, as the editor shows it and as chunks store it.
            const std::string cut(62 - inside, 'a');
            const std::string name = cut + character + "z";
            plugin->setProgramName64(name.c_str());
            char full[65];
            plugin->getProgramName64(full);
            EXPECT_EQ(std::string(full), cut) << where;
            void* data = nullptr;
            plugin->getChunk(&data);
            EXPECT_EQ(std::string(static_cast<const char*>(data) + nameOffset), cut) << where;
            // Writing a chunk from the raw, uncut name applies the same cut.
            const std::vector<uint8_t> written = writeProgramChunk(*plugin->engine->registry, name);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + nameOffset), cut) << where;
            // The host's view of a longer name.
            const std::string hostCut(22 - inside, 'b');
            plugin->setProgramName64((hostCut + character + "z").c_str());
            char host[24];
            plugin->getProgramName(host);
            EXPECT_EQ(std::string(host), hostCut) << where;
        }
    }
}

TEST_F(PluginShell, StartsWithTheBuiltInProgram) {
    char name[65];
    plugin->getProgramName64(name);
    EXPECT_STREQ(name, "- init -");
    void* data = nullptr;
    const VstInt32 size = plugin->getChunk(&data);
    const int32_t records = plugin->engine->registry->size();
    // The chunk has a lower bound on its size that grows with the number of records.
    ASSERT_GE(size, 8 * records + 116);
    // The chunk opens with the fixed 48-byte stamp.
    EXPECT_EQ(std::string(static_cast<const char*>(data), 48), "KelvanOstrum####Tavro###20080818Program#########");
    // The host is shown one parameter fewer than the registry holds.
    EXPECT_EQ(plugin->getNumParams(), records - 1);
}

TEST_F(PluginShell, RejectedChunkChangesNothing) {
    // Sets the last host parameter to a known value, so any change made by a rejected chunk would
    // show.
    const int32_t last = plugin->getNumParams() - 1;
    plugin->setParameter(last, 0.3f);
    const float before = plugin->getParameter(last);
    uint8_t stampOnly[48];
    std::memcpy(stampOnly, "KelvanOstrum####Tavro###20080818Program#########", 48);
    // A chunk that is only the stamp is rejected with -1, and every parameter keeps its value.
    EXPECT_EQ(plugin->setChunk(stampOnly, sizeof(stampOnly), false), -1);
    EXPECT_EQ(plugin->getParameter(last), before);
}

TEST_F(PluginShell, EditorGesturesReachTheHostAndHostChangesDoNot) {
    fakeHostCalls.clear();
    // resume asks the host for MIDI, so WantMidi with value 1 is the first call logged.
    plugin->resume();
    plugin->beginEdit(3);
    plugin->setParameterAutomated(3, 0.75f);
    plugin->endEdit(3);
    // A change made by the host sends nothing back to it; only the editor's begin, automate and
    // end calls do.
    plugin->setParameter(4, 0.5f);
    const std::vector<HostCall> expected = {{audioMasterWantMidi, 0, 1.0f},
                                            {audioMasterBeginEdit, 3, 0.0f},
                                            {audioMasterAutomate, 3, 0.75f},
                                            {audioMasterEndEdit, 3, 0.0f}};
    EXPECT_EQ(fakeHostCalls, expected);
    // The automated change itself lands as the host's own change would.
    kutrem_tavro reference(fakeHost);
    reference.setParameter(3, 0.75f);
    EXPECT_EQ(plugin->getParameter(3), reference.getParameter(3));
}

TEST(PluginInstances, InstancesAreBuiltOnTwoThreadsAtOnce) {
    std::unique_ptr<kutrem_tavro> a, b;
    // Two instances are built and then destroyed at the same time on separate threads, and must
    // expose the same parameter count.
    std::thread first([&] { a = std::make_unique<kutrem_tavro>(fakeHost); });
    std::thread second([&] { b = std::make_unique<kutrem_tavro>(fakeHost); });
    first.join();
    second.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getNumParams(), b->getNumParams());
    std::thread destroyFirst([&] { a.reset(); });
    std::thread destroySecond([&] { b.reset(); });
    destroyFirst.join();
    destroySecond.join();
}

TEST(PluginInstances, WithoutHostCallbackNothingIsDeclared) {
    kutrem_tavro plugin(nullptr);
    const AEffect* effect = plugin.getAeffect();
    // With no host callback, neither the synth flag nor the program-chunk flag is set, and the
    // unique ID is 0.
    EXPECT_EQ(effect->flags & (effFlagsIsSynth | effFlagsProgramChunks), 0);
    EXPECT_EQ(effect->uniqueID, 0);
    EXPECT_EQ(effect->numParams, plugin.engine->registry->size() - 1);
    // Processing still works; there is simply no host time.
    std::vector<float> left(32, 1.0f), right(32, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    plugin.processReplacing(nullptr, outputs, 32);
    // Processing still writes silence over the buffer's 1.0 values, even without host time.
    EXPECT_EQ(left[0], 0.0f);
}

}  // namespace
