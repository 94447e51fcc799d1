// The player inside the engine: ARP mode with held keys, timing, octave copies, note instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "arp/arp_player.h"
#include "arp/script_library.h"
#include "engine/engine_test_support.h"

namespace {

using NoteStart = std::pair<int32_t, int32_t>;  // frame, note

// An engine in ARP mode (PC 3) fed only by the test source, with ARPTT 0 and ARPPRD 0.125. The
// tests read note starts off its voices frame by frame.
struct ArpEngine {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    TestSource source;

    ArpEngine() {
        useTestSourceOnly(*engine, source);
        setParameter(*engine, "PC", 3.0f);  // ARP
        setParameter(*engine, "ARPTT", 0.0f);
        setParameter(*engine, "ARPPRD", 0.125f);
    }

    // Renders frame by frame and lists every voice start (a voice that became held since the last frame).
    std::vector<NoteStart> play(int32_t frames) {
        std::vector<NoteStart> starts;
        // ages holds each voice's age at the previous frame, or -1 when it was not in state 1. A
        // voice counts as started when it enters state 1 or its age drops, which also catches a
        // voice taken again without leaving state 1.
        std::vector<int32_t> ages(kVoiceCount, -1);
        for (int32_t frame = 0; frame < frames; ++frame) {
            // Rendering one frame at a time dates each start to its exact frame.
            render(*engine, 1);
            for (int32_t v = 0; v < kVoiceCount; ++v) {
                const Voice& voice = engine->voices[v];
                const bool started = voice.state == 1 && (ages[v] < 0 || voice.age < ages[v]);
                if (started) starts.emplace_back(frame, voice.note);
                ages[v] = voice.state == 1 ? voice.age : -1;
            }
        }
        return starts;
    }
};

TEST(ArpEngine, UpPlaysTheHeldKeysOneStepEach) {
    ArpEngine a;
    for (int key : {64, 60, 67}) noteOn(*a.engine, key);
    // Starts come 5513 frames apart in ascending key order, whatever the press order, and the
    // fourth step returns to 60 at frame 16539.
    EXPECT_EQ(a.play(16540), (std::vector<NoteStart>{{0, 60}, {5513, 64}, {11026, 67}, {16539, 60}}));
    EXPECT_EQ(countVoices(*a.engine, 1), 1);  // each note is released before the next starts
}

TEST(ArpEngine, DownPlaysThemTopDownAndOctavesAddCopies) {
    ArpEngine down;
    setParameter(*down.engine, "ARMIND", 1.0f);
    for (int key : {60, 64, 67}) noteOn(*down.engine, key);
    // With ARMIND 1 the same keys play from the top, at the same 5513-frame spacing.
    EXPECT_EQ(down.play(16540), (std::vector<NoteStart>{{0, 67}, {5513, 64}, {11026, 60}, {16539, 67}}));

    ArpEngine octaves;
    setParameter(*octaves.engine, "ARPOCT", 2.0f);
    for (int key : {60, 64}) noteOn(*octaves.engine, key);
    std::vector<int32_t> notes;
    // Five steps plus one frame give six starts. With ARPOCT 2 the two keys play, then the same
    // keys 12 higher, then the cycle starts again.
    for (const NoteStart& start : octaves.play(5 * 5513 + 1)) notes.push_back(start.second);
    EXPECT_EQ(notes, (std::vector<int32_t>{60, 64, 72, 76, 60, 64}));
}

TEST(ArpEngine, TempoRateTimesTheSteps) {
    ArpEngine a;
    setParameter(*a.engine, "ARPTT", 1.0f);
    setParameter(*a.engine, "ARPRAT", 8.0f);  // "1/8"
    // With ARPTT 1, ARPRAT 8 and tempo 120, the expected second start comes 11025 frames after the
    // first.
    a.engine->tempo = 120.0f;
    for (int key : {60, 64}) noteOn(*a.engine, key);
    EXPECT_EQ(a.play(11026), (std::vector<NoteStart>{{0, 60}, {11025, 64}}));
}

// Runs a script of the player directly against the engine's voices and held keys.
struct Script {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    TestSource source;
    // Bound to the engine's own player; engine is declared first, so it exists when the reference
    // is taken.
    ArpPlayer& player;

    Script() : player(engine->arpPlayer) { useTestSourceOnly(*engine, source); }

    std::vector<int32_t> heldNotes() const {
        std::vector<int32_t> notes;
        for (const Voice& voice : engine->voices)
            if (voice.state == 1) notes.push_back(voice.note);
        return notes;
    }

    void run(const char* text, std::initializer_list<std::pair<int, float>> vars) {
        // Appends the script and makes it current. reset runs before the variables are set, then
        // run is called once; tests call run again to go on past a wait.
        ASSERT_TRUE(player.addScript("t", text)) << text;
        player.current = static_cast<uint32_t>(player.scripts.size() - 1);
        player.reset();
        for (auto [index, value] : vars) player.vars[index] = value;
        player.run(player.current);
    }

    void holdKeys(std::initializer_list<int> keys) {
        // Replaces the held keys in the order given, narrowed to int8_t.
        engine->heldKeyCount = 0;
        for (int key : keys) engine->heldKeys[engine->heldKeyCount++] = static_cast<int8_t>(key);
    }
};

TEST(ArpScripts, NoteInstructionsSkipNoKeyValuesAndWrapNoteNumbers) {
    struct Case {
        const char* text;
        float note;
        std::vector<int32_t> held;
    } cases[] = {
        {"on $n $v\nwait 1", 60.9f, {60}},
        {"on $n $v\nwait 1", 200.0f, {-56}},
        {"on $n $v\nwait 1", 256.0f, {0}},
        {"on $n $v\nwait 1", NAN, {0}},
        {"on $n $v 12\nwait 1", 120.0f, {-124}},
        {"on $n $v 0.5\nwait 1", 60.0f, {60}},
        {"on $n $v -0.5\nwait 1", 60.0f, {59}},
        {"on $n $v\nwait 1", kNoKeyHigh, {}},
        {"on $n $v 12\nwait 1", kNoKeyLow, {}},
    };
    // Each case gets a fresh engine with variable 0 as the note and 1 as the velocity. The
    // expected notes drop fractions (60.9 plays 60) and wrap as signed bytes: 200 gives -56, and
    // 256 and NaN give 0. The offset is added before the wrap (120 + 12 gives -124), and a -0.5
    // offset gives 59. Both no-key markers play nothing, even with an offset.
    for (const Case& c : cases) {
        Script s;
        s.run(c.text, {{0, c.note}, {1, 0.5f}});
        std::vector<int32_t> held = s.heldNotes();
        std::vector<int32_t> expected = c.held;
        EXPECT_EQ(held, expected) << c.text << " with " << c.note;
    }
}

TEST(ArpScripts, OffReleasesEveryVoiceOfItsNoteOnly) {
    Script s;
    s.run("on $a $v\non $a $v\non $b $v\nwait 1\noff $a\nwait 1", {{0, 60.0f}, {1, 0.5f}, {2, 72.0f}});
    EXPECT_EQ(s.heldNotes().size(), 3u);  // two "on" of one note start two voices
    // A second run goes past the first wait to the off, which releases both voices of 60 and
    // leaves 72.
    s.player.run(s.player.current);
    EXPECT_EQ(s.heldNotes(), (std::vector<int32_t>{72}));

    Script offset;
    // off with offset 12 releases only the voice started at 60 + 12, leaving the plain 60 held.
    offset.run("on $a $v 12\non $a $v\nwait 1\noff $a 12\nwait 1", {{0, 60.0f}, {1, 0.5f}});
    offset.player.run(offset.player.current);
    EXPECT_EQ(offset.heldNotes(), (std::vector<int32_t>{60}));

    Script none;
    // With the third variable at kNoKeyHigh, the test expects both offs and the retune to change
    // nothing, so 60 stays held.
    none.run("on $a $v\nwait 1\noff $n\noff $n 12\nretune $n $a $v\nwait 1", {{0, 60.0f}, {1, 0.5f}, {2, kNoKeyHigh}});
    none.player.run(none.player.current);
    EXPECT_EQ(none.heldNotes(), (std::vector<int32_t>{60}));
}

TEST(ArpScripts, RetuneMovesTheFirstVoiceOfTheNote) {
    Script s;
    // The first retune moves the voice of 60 to 67. After the second retune the only held note is
    // still 67.
    s.run("on $a $v\nwait 1\nretune $a $b $v\nretune $c $b $v\nwait 1", {{0, 60.0f}, {1, 0.5f}, {2, 67.0f}});
    s.player.run(s.player.current);
    EXPECT_EQ(s.heldNotes(), (std::vector<int32_t>{67}));
}

TEST(ArpScripts, KeyListInstructionsWalkTheHeldKeys) {
    struct Case {
        std::vector<int> keys;
        const char* op;
        float from;
        float expected;
    } cases[] = {
        {{60, 64, 67}, "lo", 0, 60},          {{60, 64, 67}, "hi", 0, 67},
        {{60, 64, 67}, "up", 0, 60},          {{60, 64, 67}, "up", 60, 64},
        {{60, 64, 67}, "up", 62.5f, 64},      {{60, 64, 67}, "up", 67, kNoKeyHigh},
        {{60, 64, 67}, "up", NAN, kNoKeyHigh}, {{60, 64, 67}, "down", 67, 64},
        {{60, 64, 67}, "down", 60, kNoKeyLow}, {{60, 64, 67}, "down", kNoKeyHigh, 67},
        {{60, 64, 67}, "down", 0, kNoKeyLow},  {{60, 72, 72, 84}, "up", 60, 72},
        {{60, 72, 72, 84}, "up", 72, 84},     {{60, 72, 72, 84}, "down", 84, 72},
        {{60, 72, 72, 84}, "down", 72, 60},   {{48}, "lo", 0, 48},
        {{48}, "hi", 0, 48},                  {{48}, "up", 48, kNoKeyHigh},
        {{48}, "down", 48, kNoKeyLow},        {{}, "up", 0, kNoKeyHigh},
        {{}, "down", 0, kNoKeyLow},           {{}, "lo", 5, 5},  // an empty list reads nothing
        {{}, "hi", 5, 5},                     {{64, 60, 67}, "lo", 0, 64},
        {{64, 60, 67}, "hi", 0, 67},          {{64, 60, 67}, "up", 0, 64},
        {{64, 60, 67}, "down", 66, 60},
    };
    // Each case holds the keys in the order listed and reads the result from variable 0. The
    // expected values follow the held order. lo gives the first key and hi the last; up gives the
    // first key above the value and down the last key below it, skipping repeats. So 64, 60, 67
    // gives lo 64, and down from 66 gives 60. Running off an end, or going up from NaN, gives that
    // direction's no-key marker. down from kNoKeyHigh gives the top key, and an empty list leaves
    // lo and hi at 5.
    for (const Case& c : cases) {
        Script s;
        s.engine->heldKeyCount = 0;
        for (int key : c.keys) s.engine->heldKeys[s.engine->heldKeyCount++] = static_cast<int8_t>(key);
        const std::string text = std::string(c.op) + " $n\nwait 1";
        s.run(text.c_str(), {{0, c.from}});
        EXPECT_EQ(s.player.vars[0], c.expected) << c.op << " from " << c.from;
    }
}

TEST(ArpScripts, BuiltInUpWithTwoKeysPlaysThemAndStartsOver) {
    Script s;
    // Script 0 runs with 60 and 64 held: each run returns 1 and leaves one voice, stepping 60, 64,
    // then back to 60.
    s.holdKeys({60, 64});
    s.player.current = 0;
    s.player.reset();
    EXPECT_EQ(s.player.run(0), 1.0f);
    EXPECT_EQ(s.heldNotes(), (std::vector<int32_t>{60}));
    EXPECT_EQ(s.player.run(0), 1.0f);
    EXPECT_EQ(s.heldNotes(), (std::vector<int32_t>{64}));
    EXPECT_EQ(s.player.run(0), 1.0f);
    EXPECT_EQ(s.heldNotes(), (std::vector<int32_t>{60}));
}

// Script files: loading, naming, the log and the index shift of failing files.
struct ScriptFolder : ::testing::Test {
    // A folder per test under the temporary directory, named by the random seed and the test name,
    // so tests and runs do not share files. The destructor removes it.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("tavro_arps_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                    "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    OpRegistry ops;

    ScriptFolder() {
        std::filesystem::create_directories(folder);
        // registerOps fills the registry that the loader assembles against. The destructor deletes
        // each op, so the fixture owns them.
        registerOps(ops);
    }
    ~ScriptFolder() override {
        for (Op* op : ops) delete op;
        std::filesystem::remove_all(folder);
    }

    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder / name;
        // Written in binary so the bytes arrive unchanged, an embedded NUL included.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

TEST_F(ScriptFolder, FilesThatFailAreLoggedAndSkipped) {
    std::vector<ArpCode> scripts;
    std::vector<std::string> names;
    const std::string logPath = (folder / "assembler.log").string();
    FILE* log = std::fopen(logPath.c_str(), "wb");
    // The only failure expected in the log is this file's: its path, then the line and the
    // unrecognized op.
    const std::string bad = write("bad.txt", "\n\nbogus $x\nwait 1");
    loadArpFile(scripts, names, write("good.TXT", "lo $n\nwait 1"), "good.TXT", ops, log);
    loadArpFile(scripts, names, bad, "bad.txt", ops, log);
    loadArpFile(scripts, names, write("comments.txt", "// nothing\n@label"), "comments.txt", ops, log);
    loadArpFile(scripts, names, write("empty.txt", ""), "empty.txt", ops, log);
    loadArpFile(scripts, names, (folder / "missing.txt").string(), "missing.txt", ops, log);
    loadArpFile(scripts, names, write("nul.txt", std::string("wait 2\0bogus", 12)), "sub\\nul.txt", ops, log);
    std::fclose(log);
    // Only good.TXT and the NUL file are kept. The failing op, the file with only a comment and a
    // label, the empty file and the missing file are skipped. Names are stored as passed, so the
    // case and the backslash survive.
    EXPECT_EQ(names, (std::vector<std::string>{"good.TXT", "sub\\nul.txt"}));
    ASSERT_EQ(scripts.size(), 2u);
    // The NUL file's script is expected to have two entries, and the text after the NUL causes no
    // failure.
    EXPECT_EQ(scripts[1].size(), 2u);
    std::ifstream in(logPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, bad + " line 0: unrecognized op bogus\n");
}

TEST(ArpLibrary, ScriptNamesBecomeTheArpeggiatorIndexItems) {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    const std::vector<std::string>& names = engine->arpPlayer.scriptNames;
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "up");
    EXPECT_EQ(names[1], "down");
    const ParameterRecord& armind = (*engine->registry)[engine->registry->indexOf("ARMIND")];
    // ARMIND offers exactly the loaded script names, in order, starting with the built-in up and
    // down.
    ASSERT_EQ(armind.getItemCount(), names.size());
    for (uint32_t i = 0; i < names.size(); ++i) EXPECT_EQ(armind.getItemText(i), names[i]);
    // Every shipped script assembles (they are installed beside the module and the test program).
    for (const char* shipped : {"chords.txt", "random_walk.txt", "updown.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), shipped), names.end()) << shipped;
}

// A script's velocity variable can hold anything; a voice only ever gets 0..1, so the patch's velocity
// scalings stay finite.
TEST(ArpScripts, VelocityIsBoundedWhereItEntersTheEngine) {
    // Each value gets a fresh engine. Variable 1 carries it into an on, an on with an offset and a
    // retune.
    for (float velocity : {100.0f, INFINITY, -5.0f, NAN}) {
        std::unique_ptr<SynthEngine> engine = makeEngine();  // the default patch, velocity scalings and all
        ArpPlayer& player = engine->arpPlayer;
        ASSERT_TRUE(player.addScript("t", "on $n $v\non $n $v 12\nwait 1\nretune $n $m $v\nwait 1"));
        player.current = static_cast<uint32_t>(player.scripts.size() - 1);
        player.reset();
        player.vars[0] = 60.0f;
        player.vars[1] = velocity;
        player.vars[2] = 64.0f;
        player.run(player.current);
        player.run(player.current);
        // Every voice left in state 1 must have a velocity within 0..1.
        for (const Voice& voice : engine->voices) {
            if (voice.state != 1) continue;
            EXPECT_GE(voice.velocity, 0.0f) << velocity;
            EXPECT_LE(voice.velocity, 1.0f) << velocity;
        }
        // All 8192 rendered frames must be finite on both channels.
        const StereoBlock out = render(*engine, 8192);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << velocity << " frame " << i;
    }
}

}  // namespace
