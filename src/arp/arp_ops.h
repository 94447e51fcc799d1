#pragma once
// The arpeggiator's script instructions.
//
// Every instruction is a stateless object derived from `Op`; one instance of each sits in the player's
// registry, whose position is the instruction's opcode. A script's code is a vector of 32-bit words: the
// opcode word followed by the operand words (variable numbers, float bit patterns or jump targets).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ArpPlayer;

// A label of a script being assembled.
struct ArpLabel {
    int32_t address = -1;             // word index the label stands at; -1 while undefined
    std::vector<int32_t> references;  // code positions of the placeholder words that jump to it
};

using ArpCode = std::vector<int32_t>;
using VariableMap = std::map<std::string, int32_t>;
using LabelMap = std::map<std::string, ArpLabel>;

// The value "up" and "down" store when no further key exists.
constexpr float kNoKeyHigh = 3.4028235e38f;
constexpr float kNoKeyLow = -3.4028235e38f;
// The player has this many variables; a script may name no more.
constexpr int32_t kArpVariableCount = 256;

class Op {
public:
    virtual ~Op() = default;
    // Accepts the words of one line as this instruction and appends its code words; false (and nothing
    // changed) otherwise. Thread: the thread that builds the plug-in.
    virtual bool parse(ArpCode& code, VariableMap& variables, LabelMap& labels, int32_t opcode,
                       const std::vector<std::string>& words) const = 0;
    virtual const char* syntax() const = 0;
    // Runs the instruction at the player's instruction pointer; 0 to go on, else a wait in ticks.
    // Thread: audio.
    virtual float execute(ArpPlayer& player) const = 0;
};

using OpRegistry = std::vector<Op*>;

// Appends one instance of each of the 27 instructions in opcode order.
void registerOps(OpRegistry& ops);
// The number of a variable name, entering it with the next number when new.
int32_t getVariableIndex(VariableMap& variables, const std::string& name);
// Reads the longest leading decimal number of a word (sign, digits, point, exponent with e/E/d/D) as the
// nearest float; 0 when there is none; beyond the float range an infinity of its sign.
float parseScriptNumber(const std::string& word);
// The signed 8-bit note number of a note value: truncated toward zero, low 8 bits.
int8_t noteNumber(float note);

// Opcodes, in registry order.
enum ArpOpcode : int32_t {
    kOpLo, kOpHi, kOpSet, kOpSetIm, kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod, kOpUp, kOpDown, kOpValid,
    kOpInvalid, kOpLessThan, kOpLessThanOrEqualTo, kOpEqualTo, kOpGreaterThan, kOpGreaterThanOrEqualTo,
    kOpNotEqualTo, kOpGoto, kOpOn, kOpRetune, kOpOff, kOpOnOffs, kOpOffOffs, kOpWait, kOpWaitIm,
    kArpOpCount
};
