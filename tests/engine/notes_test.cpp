/*
 * Tests how SynthEngine turns notes, the sustain pedal and controllers into voice states and
 * entries in the held-key list, in each mode chosen through "PC". Keys are sent with the noteOn,
 * noteOff and controller helpers, and the voice slots, their envelopes and the held-key list are
 * inspected after each step. Renders between presses make voice ages differ, so the tests can tell
 * which voice is stolen or killed. In ARP mode the list also carries octave copies, and later
 * note-offs and mode changes must remove them.
 */
#include <gtest/gtest.h>

#include "engine/synth_engine.h"
#include "engine_test_support.h"

namespace {

struct NotesFixture : ::testing::Test {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    TestSource source;
    void SetUp() override { useTestSourceOnly(*engine, source); }
    // Poly is the default; the tests below pass 1 for legato, 2 for mono and 3 for arp.
    void mode(float pc) { setParameter(*engine, "PC", pc); }
    Voice& voice(int32_t slot) { return engine->voices[slot]; }
};

}  // namespace

TEST_F(NotesFixture, PolyThe25thHeldNoteStealsTheOldest) {
    for (int32_t k = 0; k < kVoiceCount; ++k) {
        noteOn(*engine, 40 + k);
        render(*engine, 32);  // ages differ: slot 0 is the oldest
    }
    EXPECT_EQ(countVoices(*engine, VoiceHeld), kVoiceCount);
    noteOn(*engine, 100);
    // The new key steals slot 0, the oldest, and its age restarts at 0; slot 1 keeps its note 41.
    EXPECT_EQ(voice(0).note, 100);
    EXPECT_EQ(voice(0).age, 0);
    EXPECT_EQ(voice(1).note, 41);
}

TEST_F(NotesFixture, PolyStealingPrefersAReleasedVoice) {
    for (int32_t k = 0; k < kVoiceCount; ++k) {
        noteOn(*engine, 40 + k);
        render(*engine, 32);
    }
    engine->voiceContext.eg[0].RT1 = 10.0f;  // a long release keeps the voice sounding
    for (Voice& v : engine->voices) v.eg[0].trigger(0.5f, 1.0f, &engine->voiceContext.eg[0], engine.get(), true);
    // Key 50 sits in slot 10 because the keys start at 40, and its release makes slot 10 the only
    // released voice.
    noteOff(*engine, 50);  // slot 10
    noteOn(*engine, 100);
    // The released voice is stolen ahead of the older held voice in slot 0.
    EXPECT_EQ(voice(10).note, 100);
    EXPECT_EQ(voice(0).note, 40);
}

TEST_F(NotesFixture, ReleaseLimitKillsTheOldestReleasedVoice) {
    engine->voiceContext.eg[0].RT1 = 10.0f;
    // With PRC at 4, the fifth released voice is over the limit when the next note arrives.
    setParameter(*engine, "PRC", 4.0f);
    for (int32_t k = 0; k < 5; ++k) {
        noteOn(*engine, 60 + k);
        render(*engine, 32);
        noteOff(*engine, 60 + k);
        render(*engine, 32);
    }
    EXPECT_EQ(countVoices(*engine, VoiceReleased), 5);
    noteOn(*engine, 80);
    EXPECT_EQ(countVoices(*engine, VoiceReleased), 4);
    EXPECT_EQ(countVoices(*engine, VoiceKilled), 1);
    EXPECT_EQ(voice(0).state, VoiceKilled);  // released first, so the oldest
    EXPECT_EQ(voice(0).eg[0].stage, EnvelopeRelease2);
    // The killed voice's first envelope is moved to the second release stage, with steps[4] set to
    // 32.
    EXPECT_EQ(voice(0).eg[0].steps[4], 32);
}

TEST_F(NotesFixture, SustainHoldsAndPedalUpReleases) {
    controller(*engine, 64, 127);
    noteOn(*engine, 60);
    noteOff(*engine, 60);
    EXPECT_EQ(voice(0).state, VoiceHeld);
    // The pedal keeps the voice held but clears its note to -1 and drops the key from the list, so
    // a new press of 60 needs another voice.
    EXPECT_EQ(voice(0).note, -1);
    EXPECT_EQ(engine->heldKeyCount, 0);
    noteOn(*engine, 60);  // the same key takes another voice
    EXPECT_EQ(voice(1).note, 60);
    controller(*engine, 64, 0);
    // Pedal up releases only the voice whose key is already up.
    EXPECT_EQ(voice(0).state, VoiceReleased);
    EXPECT_EQ(voice(1).state, VoiceHeld);  // its key is still down
}

TEST_F(NotesFixture, LegatoGlidesOneVoiceWithoutRetriggeringAndReturns) {
    mode(1.0f);
    engine->voiceContext.eg[0].AT = 1.0f;  // an attack still running shows any retrigger
    noteOn(*engine, 60);
    render(*engine, 512);
    const int32_t counter = voice(0).eg[0].counter;
    noteOn(*engine, 64);
    EXPECT_EQ(voice(0).note, 64);
    // An unchanged counter and a stage still in attack show the envelope was not restarted, only
    // retargeted to 64/127.
    EXPECT_EQ(voice(0).eg[0].counter, counter);
    EXPECT_EQ(voice(0).eg[0].stage, EnvelopeAttack);
    EXPECT_EQ(voice(1).state, VoiceFree);
    EXPECT_FLOAT_EQ(voice(0).keyboard.target, 64.0f / 127.0f);
    noteOff(*engine, 64);
    EXPECT_EQ(voice(0).note, 60);
    EXPECT_FLOAT_EQ(voice(0).keyboard.target, 60.0f / 127.0f);
    EXPECT_EQ(voice(0).state, VoiceHeld);
    noteOff(*engine, 60);
    EXPECT_EQ(voice(0).state, VoiceReleased);
}

TEST_F(NotesFixture, LegatoReleasingTheSilentKeyGlidesToTheLastRemaining) {
    mode(1.0f);
    noteOn(*engine, 60);
    noteOn(*engine, 64);
    noteOff(*engine, 60);
    // The released key 60 was not sounding, so voice 0 stays on 64.
    EXPECT_EQ(voice(0).note, 64);
    EXPECT_EQ(heldKeys(*engine), std::vector<int32_t>{64});
}

TEST_F(NotesFixture, MonoRestartsTheSoundingVoice) {
    mode(2.0f);
    noteOn(*engine, 60);
    render(*engine, 256);
    noteOn(*engine, 64);
    EXPECT_EQ(voice(0).note, 64);
    // Unlike legato, mono restarts the same voice, with its age reset to 0.
    EXPECT_EQ(voice(0).age, 0);
    EXPECT_EQ(voice(1).state, VoiceFree);
    EXPECT_EQ(engine->voicesInUse, 1);
}

TEST_F(NotesFixture, ArpListsKeysWithOctaveCopiesSorted) {
    mode(3.0f);
    setParameter(*engine, "ARPOCT", 2.0f);
    noteOn(*engine, 64);
    // A countdown of 0 makes the first render take an arpeggio step.
    EXPECT_EQ(engine->arpStepCountdown, 0);
    noteOn(*engine, 60);
    // ARPOCT 2 adds one copy 12 semitones up for each key, and the list is kept sorted.
    EXPECT_EQ(heldKeys(*engine), (std::vector<int32_t>{60, 64, 72, 76}));
    EXPECT_EQ(countVoices(*engine, VoiceFree), kVoiceCount);  // the script starts the voices
    noteOff(*engine, 64);
    // The note-off removes the key together with its copy, here 64 and 76.
    EXPECT_EQ(heldKeys(*engine), (std::vector<int32_t>{60, 72}));
}

TEST_F(NotesFixture, ArpReleasesEverythingWhenACopyIsMissing) {
    mode(3.0f);
    setParameter(*engine, "ARPOCT", 2.0f);
    noteOn(*engine, 60);
    engine->allocateVoice(60, 1.0f);
    setParameter(*engine, "ARPOCT", 3.0f);  // changed while the key is held
    noteOn(*engine, 62);
    // Key 60 was listed with octaves 2 (60, 72), key 62 with octaves 3 (62, 74, 86), and the
    // note-off looks for 60, 72 and 84. The missing 84 clears the whole list, resets the countdown
    // and releases voice 0.
    noteOff(*engine, 60);  // 60 and 72 are found, 84 is not
    EXPECT_EQ(engine->heldKeyCount, 0);
    EXPECT_EQ(engine->arpStepCountdown, 0);
    EXPECT_EQ(voice(0).state, VoiceReleased);
}

TEST_F(NotesFixture, MonoAfterArpReturnsToKeysThatAreDownNotToTheirCopies) {
    mode(3.0f);
    setParameter(*engine, "ARPOCT", 2.0f);
    noteOn(*engine, 60);
    noteOn(*engine, 64);
    mode(2.0f);  // the list keeps its octave copies 72 and 76
    noteOn(*engine, 67);
    ASSERT_EQ(voice(0).note, 67);
    noteOff(*engine, 67);
    // The list still holds 72 and 76, but the note returns to 64, a key that is down, not to one
    // of the copies.
    EXPECT_EQ(voice(0).note, 64);
    noteOff(*engine, 64);
    EXPECT_EQ(voice(0).note, 60);
    noteOff(*engine, 60);  // the last key: the copies go with it
    EXPECT_EQ(engine->heldKeyCount, 0);
    EXPECT_EQ(countVoices(*engine, VoiceHeld), 0);
}

TEST_F(NotesFixture, KeysListedTwiceLeaveOneAtATime) {
    noteOn(*engine, 60);
    noteOn(*engine, 60);
    // The same key pressed twice is listed twice, and each note-off removes one entry.
    EXPECT_EQ(heldKeys(*engine), (std::vector<int32_t>{60, 60}));
    noteOff(*engine, 60);
    EXPECT_EQ(heldKeys(*engine), std::vector<int32_t>{60});
    noteOff(*engine, 61);  // not held: nothing happens
    EXPECT_EQ(engine->heldKeyCount, 1);
}

TEST_F(NotesFixture, AllNotesOffSilencesAtOnce) {
    // Controller 123 and 126 each free every voice at once, empty the list and zero the tail
    // level.
    for (int32_t number : {123, 126}) {
        noteOn(*engine, 60);
        noteOn(*engine, 64);
        controller(*engine, number, 0);
        EXPECT_EQ(countVoices(*engine, VoiceFree), kVoiceCount);
        EXPECT_EQ(engine->heldKeyCount, 0);
        EXPECT_EQ(engine->tailLevel[0], 0.0f);
        noteOff(*engine, 60);  // no longer held: nothing
        EXPECT_EQ(countVoices(*engine, VoiceFree), kVoiceCount);
    }
}

TEST_F(NotesFixture, HeldKeyListNeverGrowsPastItsCapacity) {
    for (int32_t i = 0; i < 300; ++i) noteOn(*engine, 60 + i % 3);
    EXPECT_EQ(engine->heldKeyCount, kHeldKeyCapacity);
    // The newest key is the last entry.
    EXPECT_EQ(engine->heldKeys[kHeldKeyCapacity - 1], 60 + 299 % 3);
    mode(3.0f);
    setParameter(*engine, "ARPOCT", 5.0f);
    for (int32_t i = 0; i < 100; ++i) noteOn(*engine, 100);  // copies above 127 are not listed
    EXPECT_LE(engine->heldKeyCount, kHeldKeyCapacity);
    // Key 100's copies are 112, 124 and 136 and up; only those up to 127 are listed, so 124 comes
    // last.
    EXPECT_EQ(engine->heldKeys[engine->heldKeyCount - 1], 124);
}

TEST_F(NotesFixture, AKeyPushedOutOfAFullListLetsGoOfItsVoicesUnlessListedAgain) {
    noteOn(*engine, 60);
    noteOn(*engine, 64);
    // The list is now 60, 64, then 60 repeated until the list is full.
    for (int32_t i = 2; i < kHeldKeyCapacity; ++i) noteOn(*engine, 60);
    ASSERT_EQ(engine->heldKeyCount, kHeldKeyCapacity);
    ASSERT_EQ(voice(1).note, 64);
    const auto heldVoicesOf = [&](int32_t key) {
        int32_t count = 0;
        for (const Voice& v : engine->voices) count += v.note == key && v.state == VoiceHeld ? 1 : 0;
        return count;
    };
    const int32_t sixties = heldVoicesOf(60);
    noteOn(*engine, 67);  // pushes out the first 60, which is listed again
    // Key 60 is still listed further on, so its voices stay held except the one key 67 took.
    EXPECT_EQ(heldVoicesOf(60), sixties - 1);  // only the one the new key took
    noteOn(*engine, 67);  // pushes out 64: its note-off would find nothing
    EXPECT_EQ(heldVoicesOf(64), 0);
    // Key 64 is no longer listed, so voice 1 is released and is the voice the second 67 takes.
    EXPECT_EQ(voice(1).note, 67);  // released, so the one the new key took
    noteOff(*engine, 64);
    EXPECT_EQ(heldKeys(*engine).front(), 60);
}

TEST_F(NotesFixture, ControllersAndNotesWithBytesAbove127StayInRange) {
    // Not MIDI, but must not read past the controller maps.
    engine->handleMidiEvent(0xB0, 200, 300);
    engine->handleMidiEvent(0xB0, -5, 1);
    engine->ccLearnSlot = 0;
    engine->handleMidiEvent(0xB0, 255, 64);
    // A learn on byte 255 ends the learn (slot -1) and leaves ccItem[0] at 0.
    EXPECT_EQ(engine->ccLearnSlot, -1);
    EXPECT_EQ(engine->ccItem[0], 0.0f);
    engine->handleMidiEvent(0x90, 200, 200);  // masked: key 72, velocity 72
    EXPECT_EQ(voice(0).note, 72);
}

TEST_F(NotesFixture, ModulationWheelPitchBendAndPressureReachTheirSources) {
    controller(*engine, 1, 64);
    // The coarse value 64 maps to 64 × 128 / 16384 = 0.5, and controller 33 then adds 1/16384 as
    // the fine part.
    EXPECT_FLOAT_EQ(engine->controllers[1].target, 64.0f * 128.0f / 16384.0f);
    controller(*engine, 33, 1);
    EXPECT_FLOAT_EQ(engine->controllers[1].target, (64.0f * 128.0f + 1.0f) / 16384.0f);
    engine->handleMidiEvent(0xE0, 0, 0x40);
    // Pitch bend with msb 0x40 and lsb 0 is centre, 0; msb 0 and lsb 0 is the bottom, -1.
    EXPECT_FLOAT_EQ(engine->controllers[0].target, 0.0f);
    engine->handleMidiEvent(0xE0, 0, 0);
    EXPECT_FLOAT_EQ(engine->controllers[0].target, -1.0f);
    engine->handleMidiEvent(0xD0, 127, 0);
    // Channel pressure 127 gives 127 × 128 / 16384, about 0.992.
    EXPECT_FLOAT_EQ(engine->controllers[2].target, 127.0f * 128.0f / 16384.0f);
}

TEST_F(NotesFixture, RetuneMovesTheFirstVoiceOfTheNote) {
    noteOn(*engine, 60);
    noteOn(*engine, 60);
    engine->retuneVoice(60, 67.5f, 0.5f);
    // The retune moves only the first voice playing 60; its note becomes 67, while the keyboard
    // target keeps the fraction, 67.5/127.
    EXPECT_EQ(voice(0).note, 67);
    EXPECT_EQ(voice(1).note, 60);
    EXPECT_FLOAT_EQ(voice(0).keyboard.target, 67.5f / 127.0f);
    engine->releaseNote(60);
    // releaseNote(60) now finds only voice 1; voice 0 is on 67 and stays held.
    EXPECT_EQ(voice(1).state, VoiceReleased);
    EXPECT_EQ(voice(0).state, VoiceHeld);
}
