// MIDI events act at their frame offsets, heard through the module: the built-in program sounds on a
// note-on, so the first non-silent frame shows when an event was handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlock = 64;
constexpr float kSilence = 1e-7f;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kKey = 69;
constexpr uint8_t kVelocity = 110;

class EventTiming : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = PluginHost::load(TAVRO_MODULE_PATH, error);
        ASSERT_TRUE(host) << error;
        host->start(kSampleRate, kBlock);
    }

    // Renders one block after sending the added events; appends it to the recording.
    void renderBlock(int32_t frames = kBlock, float fill = 0.0f) {
        host->sendEvents();
        std::vector<float> left(static_cast<size_t>(frames), fill), right(static_cast<size_t>(frames), fill);
        host->processReplacing(left.data(), right.data(), frames);
        recording.insert(recording.end(), left.begin(), left.end());
    }

    // Index of the first frame above the silence threshold in the recording, or -1.
    int32_t firstSound() const {
        for (size_t i = 0; i < recording.size(); ++i)
            if (std::fabs(recording[i]) > kSilence)
                return static_cast<int32_t>(i);
        return -1;
    }

    std::unique_ptr<PluginHost> host;
    std::vector<float> recording;
};

// How many frames after its event a note of the built-in program is first heard.
int32_t onsetDelay() {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    host->start(kSampleRate, kBlock);
    host->addMidiEvent(0, kNoteOn, kKey, kVelocity);
    host->sendEvents();
    std::vector<float> left(kBlock), right(kBlock);
    host->processReplacing(left.data(), right.data(), kBlock);
    for (int32_t i = 0; i < kBlock; ++i)
        if (std::fabs(left[i]) > kSilence)
            return i;
    return -1;
}

TEST_F(EventTiming, NoteIsHeardFromItsOffsetInsideTheBlock) {
    const int32_t delay = onsetDelay();
    ASSERT_GE(delay, 0) << "the built-in program must sound on a note-on";
    ASSERT_LT(delay, 8);
    for (int32_t offset : {1, 17, 32, 63 - delay}) {
        SetUp();
        recording.clear();
        renderBlock();  // a silent block first, so the engine has been running
        host->addMidiEvent(offset, kNoteOn, kKey, kVelocity);
        renderBlock();
        EXPECT_EQ(firstSound(), kBlock + offset + delay) << offset;
    }
}

TEST_F(EventTiming, EventBeyondTheBlockActsAfterIt) {
    const int32_t delay = onsetDelay();
    host->addMidiEvent(kBlock + 30, kNoteOn, kKey, kVelocity);
    renderBlock();
    EXPECT_EQ(firstSound(), -1);
    renderBlock();
    EXPECT_EQ(firstSound(), kBlock + delay);
}

TEST_F(EventTiming, BlockOfNoFramesKeepsItsEventsForTheNextBlock) {
    const int32_t delay = onsetDelay();
    host->addMidiEvent(10, kNoteOn, kKey, kVelocity);
    renderBlock(0);
    renderBlock();
    EXPECT_EQ(firstSound(), 10 + delay);
}

TEST_F(EventTiming, NegativeFirstOffsetDropsTheBlockAndItsEvents) {
    host->addMidiEvent(-1, kNoteOn, kKey, kVelocity);
    host->addMidiEvent(5, kNoteOn, kKey + 4, kVelocity);
    // The host's buffer held something else: a dropped block still hands back silence, not stale audio.
    renderBlock(kBlock, 0.5f);
    renderBlock();
    renderBlock();
    EXPECT_EQ(firstSound(), -1);
}

TEST_F(EventTiming, EventsThatAreNotNotesMakeNoSound) {
    host->addSysexEvent(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    host->addMidiEvent(1, 0xC0, 12, 0);  // program change: ignored
    host->addMidiEvent(2, 0xCF, 0, 0);
    renderBlock();
    renderBlock();
    EXPECT_EQ(firstSound(), -1);
    EXPECT_EQ(host->dispatch(effGetProgram), 0);
}

// An event list of any length, sent in one effProcessEvents call (the test host's own list is capped).
class LongEventList {
public:
    void midi(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events.push_back(event);
    }
    void send(PluginHost& host) {
        storage.assign(sizeof(VstEvents) + sizeof(VstEvent*) * events.size(), 0);
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<VstInt32>(events.size());
        for (size_t i = 0; i < events.size(); ++i) vstEventSlots(list)[i] = reinterpret_cast<VstEvent*>(&events[i]);
        host.dispatch(effProcessEvents, 0, 0, list);
    }

private:
    std::vector<VstMidiEvent> events;
    std::vector<unsigned char> storage;
};

TEST_F(EventTiming, ACrowdedListLosesNoEvent) {
    // However many harmless note-offs come first, the note-on after them is not pushed out.
    for (int32_t offs : {511, 512, 5000}) {
        SetUp();
        recording.clear();
        LongEventList list;
        for (int32_t i = 0; i < offs; ++i)
            list.midi(0, kNoteOff, kKey, 0);
        list.midi(0, kNoteOn, kKey, kVelocity);
        list.send(*host);
        renderBlock();
        renderBlock();
        EXPECT_GE(firstSound(), 0) << offs;
    }
}

TEST_F(EventTiming, ThousandsOfNotesAndTheirNoteOffsInOneCallLeaveNoVoiceSounding) {
    constexpr int32_t kNotes = 4096;
    LongEventList list;
    for (int32_t i = 0; i < kNotes; ++i)
        list.midi(i * (kBlock / 2) / kNotes, kNoteOn, static_cast<uint8_t>(24 + i % 85), kVelocity);
    for (int32_t i = 0; i < kNotes; ++i)
        list.midi(kBlock / 2 + i * (kBlock / 2) / kNotes, kNoteOff, static_cast<uint8_t>(24 + i % 85), 0);
    list.send(*host);
    // The program's release ends well within four seconds; the last second must be exact silence.
    const int32_t blocks = static_cast<int32_t>(5.0f * kSampleRate) / kBlock;
    for (int32_t b = 0; b < blocks; ++b) renderBlock();
    const size_t lastSecond = recording.size() - static_cast<size_t>(kSampleRate);
    float tail = 0.0f;
    for (size_t i = lastSecond; i < recording.size(); ++i) tail = std::max(tail, std::fabs(recording[i]));
    EXPECT_EQ(tail, 0.0f);
    EXPECT_GE(firstSound(), 0);  // the notes did play
}

TEST_F(EventTiming, EventsOfSeveralListsBeforeOneBlockAddUp) {
    const int32_t delay = onsetDelay();
    host->addMidiEvent(40, kNoteOff, kKey, 0);
    host->sendEvents();
    // A later list's earlier offset is raised to the last queued one: the note starts at 40, not 8.
    host->addMidiEvent(8, kNoteOn, kKey, kVelocity);
    renderBlock();
    EXPECT_EQ(firstSound(), 40 + delay);
}

}  // namespace
