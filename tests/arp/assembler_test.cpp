/*
 * Tests the script assembler and the player that runs its code. The Assembler fixture owns an op
 * registry and assembles text into code words. It writes the assembler's log to a temporary file
 * and reads it back for comparison. The Player fixture adds scripts to an ArpPlayer, selects one,
 * resets it and then calls run, which returns the value of the wait it stopped at. Variables are
 * set straight into player.vars between reset and run, so each case starts from known operands.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arp/arp_player.h"
#include "arp/assembler.h"
#include "arp/script_library.h"

namespace {

// Gives a float's bit pattern as an int32 so expected code can hold immediate float operands;
// memcpy avoids the aliasing undefined behaviour that a pointer cast would have.
int32_t bits(float f) {
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

struct Assembler : ::testing::Test {
    OpRegistry ops;
    Assembler() { registerOps(ops); }
    // The registry holds raw pointers, so the fixture deletes each registered op itself.
    ~Assembler() override {
        for (Op* op : ops) delete op;
    }

    // With a log requested, the file is rewound and at most 511 bytes are read into a zeroed
    // buffer; the string takes exactly the n bytes read.
    ArpCode assemble(const std::string& text, std::string* log = nullptr) {
        ArpCode code;
        FILE* file = std::tmpfile();
        assembleScript(code, text.c_str(), ops, "script.txt", file);
        if (log != nullptr) {
            std::rewind(file);
            char buffer[512] = {};
            size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
            *log = std::string(buffer, n);
        }
        std::fclose(file);
        return code;
    }
};

// The up and down scripts differ only in their fourth word (0 against 1) and in one opcode (9
// against 10).
TEST_F(Assembler, BuiltInUpScriptAssemblesToItsCodeWords) {
    EXPECT_EQ(assemble(kArpScriptUp),
              (ArpCode{3, 0, bits(0.5f), 0, 1, 20, 1, 0, 26, bits(1.0f), 22, 1, 9, 1, 11, 1, 5}));
    EXPECT_EQ(assemble(kArpScriptDown),
              (ArpCode{3, 0, bits(0.5f), 1, 1, 20, 1, 0, 26, bits(1.0f), 22, 1, 10, 1, 11, 1, 5}));
}

TEST_F(Assembler, LineEndsAndBlankLinesDoNotChangeTheCode) {
    const ArpCode lf = assemble("set $a 1\nwait $a\n");
    EXPECT_EQ(assemble("set $a 1\r\nwait $a\r\n"), lf);
    EXPECT_EQ(assemble("\n\nset $a 1\n\n\r\n  wait\t$a"), lf);
    // The explicit length 24 keeps the NUL and "garbage" in the string: "set $a 1\nwait $a" is 16
    // characters, then the NUL, then 7 more.
    EXPECT_EQ(assemble(std::string("set $a 1\nwait $a\0garbage", 24)), lf);  // a NUL ends the text
}

// An empty expected code means the line must be rejected. The per-case checks show that a bare
// word such as x is read as the number 0, so "wait x" assembles to opcode 26 with an immediate of
// bits(0.0f). "wait $" uses 25, the variable form.
TEST_F(Assembler, EachLineIsOfferedToTheInstructionsInOrder) {
    struct Case {
        const char* line;
        ArpCode code;  // empty: rejected
    } cases[] = {
        {"wait x", {26, 0}},
        {"wait @x", {26, 0}},
        {"wait $", {25, 0}},
        {"set $a -1e1", {3, 0, bits(-10.0f)}},
        {"set $a 3abc", {3, 0, bits(3.0f)}},
        {"set $a $b", {2, 0, 1}},
        {"on $n $vel //", {23, 0, 1, 0}},
        {"off $n //", {24, 0, 0}},
        {"on $n $vel // note", {}},
        {"ON $n $vel", {}},
        {"on $n vel", {}},
        {"lo $n $m", {}},
        {"up n", {}},
        {"Down $n", {}},
        {"lo $", {0, 0}},
        {"LT $a $b @x", {}},
        {"eq $a 5 @x", {}},
        {"goto x", {}},
        {"goto @x @y", {}},
        {"valid $n", {}},
        {"@a @b", {}},
        {"Set $a $b", {}},
        {"add $a", {}},
        {"set $a 7 //", {}},
    };
    for (const Case& c : cases) {
        std::string log;
        ArpCode code = assemble(c.line, &log);
        EXPECT_EQ(code, c.code) << c.line;
        if (c.code.empty()) {
            std::vector<std::string> words;
            // The expected error names the first word of the line, whatever made the line fail.
            splitWords(words, c.line);
            EXPECT_EQ(log, "script.txt line 0: unrecognized op " + words[0] + "\n") << c.line;
        }
    }
}

// An 'e' or 'd' starts the exponent. A prefix with no digits, such as "0x10", "inf" or "-", gives
// 0. An exponent with no digits is dropped, so "1e+" gives 1. Out-of-range values go to infinity
// or to 0.
TEST_F(Assembler, NumbersReadTheLongestLeadingDecimal) {
    struct Case {
        const char* word;
        float value;
    } cases[] = {
        {".5", 0.5f}, {"-3", -3.0f}, {"2.5e1", 25.0f}, {"2.5d1", 25.0f}, {"1d2", 100.0f}, {"7x", 7.0f},
        {"0x10", 0.0f}, {"inf", 0.0f}, {"nan", 0.0f}, {"-", 0.0f}, {"x7", 0.0f}, {"@end", 0.0f},
        {"1e39", INFINITY}, {"-1e39", -INFINITY}, {"1e-50", 0.0f}, {"3.4028235e38", 3.4028235e38f},
        {"1e", 1.0f}, {"1e+", 1.0f}, {"0.001", 0.001f}, {"123456789012345678901234567890", 1.2345679e29f},
    };
    for (const Case& c : cases) EXPECT_EQ(parseScriptNumber(c.word), c.value) << c.word;
    // EXPECT_EQ treats -0 and 0 as equal, so the sign of zero is checked separately.
    EXPECT_TRUE(std::signbit(parseScriptNumber("-0")));
}

TEST_F(Assembler, LabelsAreFixedUpAfterTheLastLine) {
    // A forward jump, a label after the last instruction and the empty label name.
    EXPECT_EQ(assemble("goto @end\n@\nwait 1\ngoto @\n@end"), (ArpCode{19, 6, 26, bits(1.0f), 19, 2}));
    // Several references to one label all receive its address; an unused label is fine.
    EXPECT_EQ(assemble("@top\n@unused\nvalid $n @top\ninvalid $n @top"), (ArpCode{11, 0, 0, 12, 0, 0}));
}

// Any error empties the code. A rejected op stops before labels are checked, so "bogus\ngoto
// @nowhere" logs only the op. With two unresolved labels the log names alpha, not zeta. A text
// with no instructions gives empty code and an empty log.
TEST_F(Assembler, ErrorsLeaveTheCodeEmptyAndWriteOneLogLine) {
    struct Case {
        const char* text;
        const char* log;
    } cases[] = {
        {"@a\nwait 1\n@a", "script.txt line 2: double label a\n"},
        {"wait 1\n\nbogus 1 2", "script.txt line 1: unrecognized op bogus\n"},
        {"wait 1\n  \nbogus", "script.txt line 2: unrecognized op bogus\n"},
        {"goto @zeta\ngoto @alpha", "script.txt line ?: unspec:ed label alpha\n"},
        {"bogus\ngoto @nowhere", "script.txt line 0: unrecognized op bogus\n"},
        {"// only a comment\n/* another */\n@label", ""},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_TRUE(assemble(c.text, &log).empty()) << c.text;
        EXPECT_EQ(log, c.log) << c.text;
    }
}

TEST_F(Assembler, VariablesAreNumberedByFirstMentionAndBounded) {
    // $b is first mentioned, so it is 0; then $a is 1 and $c is 2.
    EXPECT_EQ(assemble("set $b $a\nadd $a $c"), (ArpCode{2, 0, 1, 4, 1, 2}));
    std::string text;
    for (int i = 0; i < 256; ++i) text += "set $v" + std::to_string(i) + " 1\n";
    EXPECT_EQ(assemble(text).size(), 256u * 3u);
    std::string log;
    EXPECT_TRUE(assemble(text + "set $one_too_many 1\n", &log).empty());
    EXPECT_EQ(log, "script.txt line 256: too many variables set\n");
}

// Scripts that need no engine: arithmetic, branches and waits.
struct Player : ::testing::Test {
    ArpPlayer player;
    Player() { registerOps(player.ops); }

    // Selects the script just added and runs it once from a reset.
    float runScript(const std::string& text) {
        EXPECT_TRUE(player.addScript("t", text.c_str()));
        player.current = static_cast<uint32_t>(player.scripts.size() - 1);
        player.reset();
        return player.run(player.current);
    }
};

TEST_F(Player, ArithmeticFollowsSinglePrecisionWithGuardedDivision) {
    struct Case {
        float a, b;
        const char* op;
        // In these cases mod takes the sign of the dividend. A divisor of magnitude 0.01 or less,
        // or a NaN divisor, leaves $a unchanged for both div and mod; 1 div -0.02 is -50.
        float expected;  // NaN: expect NaN
    } cases[] = {
        {7, 3, "mod", 1},          {-7, 3, "mod", -1},      {7, -3, "mod", 1},        {7.5f, 2, "mod", 1.5f},
        {5.5f, 0.25f, "mod", 0},   {-5.5f, 2, "mod", -1.5f}, {3, 0.005f, "mod", 3},   {INFINITY, 2, "mod", NAN},
        {3, INFINITY, "mod", 3},   {1, -0.02f, "div", -50},  {1, 0.01f, "div", 1},    {1, 0, "div", 1},
        {1, -0.005f, "div", 1},    {1, NAN, "div", 1},       {5, INFINITY, "div", 0}, {INFINITY, INFINITY, "sub", NAN},
        {3e38f, 3e38f, "add", INFINITY}, {0, INFINITY, "mul", NAN},
    };
    for (const Case& c : cases) {
        player.scripts.clear();
        player.scriptNames.clear();
        const std::string text = std::string(c.op) + " $a $b\nwait 1";
        ASSERT_TRUE(player.addScript("t", text.c_str()));
        player.current = 0;
        player.reset();
        // Operands are written after reset so that reset cannot clear them.
        player.vars[0] = c.a;
        player.vars[1] = c.b;
        // The trailing "wait 1" ends the run right after the one arithmetic instruction.
        EXPECT_EQ(player.run(0), 1.0f);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(player.vars[0])) << c.a << " " << c.op << " " << c.b;
        else
            EXPECT_EQ(player.vars[0], c.expected) << c.a << " " << c.op << " " << c.b;
    }
}

// In these cases eq treats values within 0.0005 as equal and values 0.001 or more apart as
// unequal. A NaN operand makes every comparison fall through, ne included, and so does infinity
// compared with infinity.
TEST_F(Player, ComparisonsJumpByTheirRules) {
    // Each case sets $a, $b and reports 2 ticks when the branch jumps, 1 when it falls through.
    struct Case {
        const char* op;
        float a, b;
        bool jumps;
    } cases[] = {
        {"lt", 60, 64, true},     {"ge", 60, 64, false},      {"lt", 64, 64, false},   {"gt", 64, 64, false},
        {"le", 64, 64, true},     {"ge", 64, 64, true},       {"eq", 64, 64, true},    {"eq", 64, 64.0005f, true},
        {"ne", 64, 64.0005f, false}, {"ne", 64, 64.002f, true}, {"eq", 64, 64.002f, false},
        {"eq", 0.001f, 0, false}, {"ne", 0.001f, 0, true},    {"lt", NAN, 1, false},   {"le", NAN, 1, false},
        {"eq", NAN, 1, false},    {"ne", NAN, 1, false},      {"gt", 1, NAN, false},   {"ge", 1, NAN, false},
        {"ne", INFINITY, INFINITY, false}, {"eq", INFINITY, INFINITY, false},
    };
    for (const Case& c : cases) {
        player.scripts.clear();
        player.scriptNames.clear();
        const std::string text = std::string(c.op) + " $a $b @yes\nwait 1\n@yes\nwait 2";
        ASSERT_TRUE(player.addScript("t", text.c_str()));
        player.current = 0;
        player.reset();
        player.vars[0] = c.a;
        player.vars[1] = c.b;
        EXPECT_EQ(player.run(0), c.jumps ? 2.0f : 1.0f) << c.a << " " << c.op << " " << c.b;
    }
}

// Only the two no-key values count as invalid; NaN and the infinities count as valid.
TEST_F(Player, ValidAndInvalidTestTheNoKeyValues) {
    struct Case {
        float v;
        bool valid;
    } cases[] = {{kNoKeyHigh, false}, {kNoKeyLow, false}, {0, true}, {127, true}, {NAN, true}, {INFINITY, true}};
    for (const Case& c : cases) {
        for (const char* op : {"valid", "invalid"}) {
            player.scripts.clear();
            player.scriptNames.clear();
            const std::string text = std::string(op) + " $n @yes\nwait 1\n@yes\nwait 2";
            ASSERT_TRUE(player.addScript("t", text.c_str()));
            player.current = 0;
            player.reset();
            player.vars[0] = c.v;
            // invalid jumps exactly when valid does not.
            const bool jumps = std::string(op) == "valid" ? c.valid : !c.valid;
            EXPECT_EQ(player.run(0), jumps ? 2.0f : 1.0f) << op << " " << c.v;
        }
    }
}

TEST_F(Player, RunEndsAfterOneHundredInstructionsAndContinuesNextCall) {
    // Three arithmetic instructions and nothing else: restarts count, variables reset on each restart.
    runScript("set $a 1\nadd $b $a\nadd $c $a");
    // Pointer to $c, the third variable by first mention.
    const float* c = &player.vars[2];
    // 100 instructions: 33 full passes (99) and the first of the 34th: $c was last set in pass 33.
    EXPECT_EQ(player.vars[1], 0.0f);  // the 100th instruction was the restart's "set"
    EXPECT_EQ(*c, 0.0f);
    EXPECT_EQ(player.run(player.current), 1.0f);  // continues at the 101st: add $b $a
    EXPECT_EQ(player.vars[0], 1.0f);
}

TEST_F(Player, WaitValuesPassThroughAndZeroGoesOn) {
    // wait 0 does not end the run. NaN and negative wait values come back unchanged, and a wait on
    // an unset variable waits 0 and goes on.
    EXPECT_EQ(runScript("wait 0\nwait 0.5"), 0.5f);
    EXPECT_TRUE(std::isnan(runScript("set $z 0\nset $inf 1e39\nset $x $inf\nsub $x $inf\nwait $x")));
    EXPECT_EQ(runScript("set $t -2\nwait $t"), -2.0f);
    EXPECT_EQ(runScript("wait $unset\nwait 2"), 2.0f);
}

TEST_F(Player, ScriptSwitchingAndOutOfRangeIndices) {
    ASSERT_TRUE(player.addScript("count", "@top\nadd $n $one\nset $one 1\nwait 1\ngoto @top"));
    ASSERT_TRUE(player.addScript("other", "set $x 5\nwait 3"));
    player.current = 0;
    player.reset();
    // On the first pass $one is still 0, so $n stays 0; the second run loops back and makes $n
    // equal 1.
    EXPECT_EQ(player.run(0), 1.0f);
    EXPECT_EQ(player.run(0), 1.0f);  // same index: goes on, variables kept
    EXPECT_EQ(player.vars[0], 1.0f);
    EXPECT_EQ(player.run(7), 1.0f);  // out of range: keeps the script, the position and the variables
    EXPECT_EQ(player.vars[0], 2.0f);
    EXPECT_EQ(player.run(1), 3.0f);  // switch: zeroed variables, from the first word
    EXPECT_EQ(player.vars[0], 5.0f);
    EXPECT_EQ(player.vars[1], 0.0f);
    EXPECT_EQ(player.run(0), 1.0f);
    EXPECT_EQ(player.vars[0], 0.0f);
}

TEST_F(Player, JumpPastTheEndRestartsWithZeroedVariables) {
    // Each run sets $n to 0+0, then adds $k to make 1, and waits 1. The goto past the end restarts
    // with zeroed variables, so the second run waits 1 again.
    EXPECT_EQ(runScript("add $n $n\nset $k 1\nadd $n $k\nwait $n\ngoto @end\n@end"), 1.0f);
    EXPECT_EQ(player.run(player.current), 1.0f);  // restarted: $n is 1 again, not 2 or 3
    // A loop with no wait still returns from run, here with 1.
    EXPECT_EQ(runScript("@loop\ngoto @loop"), 1.0f);
}

// Values are truncated toward zero and wrapped to a signed byte: 200 - 256 = -56 and 300 - 256 =
// 44. NaN, the infinities and 1e10 give 0.
TEST(ArpNotes, NoteNumbersWrapToSignedBytes) {
    struct Case {
        float note;
        int8_t number;
    } cases[] = {{60.99f, 60}, {-0.7f, 0}, {-1.5f, -1}, {128, -128}, {200, -56}, {256, 0},  {300, 44},
                 {-129, 127},  {NAN, 0},   {1e10f, 0},  {INFINITY, 0}, {-INFINITY, 0}, {132, -124}};
    for (const Case& c : cases) EXPECT_EQ(noteNumber(c.note), c.number) << c.note;
}

TEST(ArpOps, RegistryHasTheTwentySevenInstructionsInOpcodeOrder) {
    OpRegistry ops;
    registerOps(ops);
    // Each op sits at the index of its opcode constant, so ops[kOpLo] is the lo instruction.
    ASSERT_EQ(ops.size(), static_cast<size_t>(kArpOpCount));
    EXPECT_STREQ(ops[kOpLo]->syntax(), "lo $a // set $a to lowest pressed key");
    EXPECT_STREQ(ops[kOpInvalid]->syntax(), "invalid $note @label");
    EXPECT_STREQ(ops[kOpWaitIm]->syntax(), "wait 1");
    for (Op* op : ops) delete op;  // virtual destructor: freed through the base
}

}  // namespace
