/*
 * Defines the arpeggiator script's instructions and how each is turned into code words and run.
 * Every instruction is a struct built by ARP_OP: its parse checks a tokenized line through
 * parseForm and appends an opcode word and then one word per operand to an ArpCode. Its execute
 * reads those words at player.ip, moves ip past them, then changes player.vars, jumps, or drives
 * the engine. Variable operands are indices into player.vars, number operands are float bit
 * patterns stored in int32 words, and label operands are offsets from the start of the current
 * script. Each execute returns a wait amount; only the two wait instructions return anything but
 * 0.
 */
#include "arp/arp_ops.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "arp/arp_player.h"
#include "engine/synth_engine.h"

namespace {

// What each operand word must look like.
enum class Operand { Variable, Number, Label };

// Reinterprets the stored bit pattern with memcpy, so a number written by wordFromFloat during
// parsing reads back bit for bit the same.
float floatFromWord(int32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

int32_t wordFromFloat(float f) {
    int32_t word;
    std::memcpy(&word, &f, sizeof word);
    return word;
}

// The two sentinels that up and down store when no held key lies beyond the given note; valid,
// invalid, on, off and retune test for them.
bool isNoKey(float v) { return v == kNoKeyHigh || v == kNoKeyLow; }

// The common parse: exact word count and mnemonic, operand tests on their first character, all tests
// before the first change.
bool parseForm(ArpCode& code, VariableMap& variables, LabelMap& labels, int32_t opcode,
               const std::vector<std::string>& words, const char* mnemonic, std::initializer_list<Operand> form) {
    // One word for the mnemonic plus one per operand, so "set $a 7" needs exactly 3 words against
    // the form {V, N}.
    if (words.size() != form.size() + 1) return false;
    if (words[0] != mnemonic) return false;
    size_t i = 1;
    for (Operand kind : form) {
        const std::string& word = words[i++];
        const char first = word.empty() ? '\0' : word[0];
        if (kind == Operand::Variable && first != '$') return false;
        if (kind == Operand::Label && first != '@') return false;
        // A number only has to not start with '$'. That is what separates "set $a $b" (Op_Set)
        // from "set $a 7" (Op_SetIm), and likewise for wait.
        if (kind == Operand::Number && first == '$') return false;
    }
    // Nothing is appended until every operand has passed its test, so a rejected line leaves code
    // unchanged.
    code.push_back(opcode);
    i = 1;
    for (Operand kind : form) {
        const std::string& word = words[i++];
        switch (kind) {
            case Operand::Variable:
                // The '$' is stripped, and the name gets a vars index on first use.
                code.push_back(getVariableIndex(variables, word.substr(1)));
                break;
            case Operand::Number:
                code.push_back(wordFromFloat(parseScriptNumber(word)));
                break;
            case Operand::Label: {
                // operator[] creates the label on first mention. The position of the placeholder 0
                // is recorded so the label's offset can be written into that word once it is
                // known.
                ArpLabel& label = labels[word.substr(1)];
                label.references.push_back(static_cast<int32_t>(code.size()));
                code.push_back(0);
                break;
            }
        }
    }
    return true;
}

// Operand access for execute: ip points at the opcode word.
struct Operands {
    ArpPlayer& player;
    const int32_t* at;

    float& var(int k) const { return player.vars[at[k]]; }
    float number(int k) const { return floatFromWord(at[k]); }
    // The label word is an offset from the start of the current script's code, not from ip.
    void jump(int k) const { player.ip = player.scripts[player.current].data() + at[k]; }
};

// Moves ip past the whole instruction, opcode included, before the op acts. A jump then simply
// overwrites ip, and any other op falls through to the next instruction. The word counts are 2 for
// lo, 3 for set and 4 for lt.
Operands advance(ArpPlayer& player, int words) {
    Operands operands{player, player.ip};
    player.ip += words;
    return operands;
}

// The variadic operand kinds become the form list that parseForm checks.
#define ARP_OP(Name, mnemonic, syntaxText, ...)                                                         \
    struct Name final : Op {                                                                            \
        bool parse(ArpCode& code, VariableMap& variables, LabelMap& labels, int32_t opcode,              \
                   const std::vector<std::string>& words) const override {                              \
            return parseForm(code, variables, labels, opcode, words, mnemonic, {__VA_ARGS__});           \
        }                                                                                               \
        const char* syntax() const override { return syntaxText; }                                      \
        float execute(ArpPlayer& player) const override;                                                \
    }

constexpr Operand V = Operand::Variable;
constexpr Operand N = Operand::Number;
constexpr Operand L = Operand::Label;

}  // namespace

ARP_OP(Op_Lo, "lo", "lo $a // set $a to lowest pressed key", V);
ARP_OP(Op_Hi, "hi", "hi $a // set $a to highest pressed key", V);
ARP_OP(Op_Set, "set", "set $a $b // copy $b to $a", V, V);
ARP_OP(Op_SetIm, "set", "set $a 7 // set $a to 7", V, N);
ARP_OP(Op_Add, "add", "add $a $b // set $a to $a + $b", V, V);
ARP_OP(Op_Sub, "sub", "sub $a $b // set $a to $a - $b", V, V);
ARP_OP(Op_Mul, "mul", "mul $a $b // set $a to $a * $b", V, V);
ARP_OP(Op_Div, "div", "div $a $b // set $a to $a / $b", V, V);
ARP_OP(Op_Mod, "mod", "mod $a $b // set $a to $a % $b", V, V);
ARP_OP(Op_Up, "up", "up $note", V);
ARP_OP(Op_Down, "down", "down $note", V);
ARP_OP(Op_Valid, "valid", "valid $note @label", V, L);
ARP_OP(Op_Invalid, "invalid", "invalid $note @label", V, L);
ARP_OP(Op_LessThan, "lt", "lt $var $var @label", V, V, L);
ARP_OP(Op_LessThanOrEqualTo, "le", "le $var $var @label", V, V, L);
ARP_OP(Op_EqualTo, "eq", "eq $var $var @label", V, V, L);
ARP_OP(Op_GreaterThan, "gt", "gt $var $var @label", V, V, L);
ARP_OP(Op_GreaterThanOrEqualTo, "ge", "ge $var $var @label", V, V, L);
ARP_OP(Op_NotEqualTo, "ne", "ne $var $var @label", V, V, L);
ARP_OP(Op_Goto, "goto", "goto @label", L);
ARP_OP(Op_On, "on", "on $note $vel", V, V);
ARP_OP(Op_Retune, "retune", "retune $note $newnote $vel", V, V, V);
ARP_OP(Op_Off, "off", "off $note", V);
ARP_OP(Op_OnOffs, "on", "on $note $vel 12", V, V, N);
ARP_OP(Op_OffOffs, "off", "off $note 12", V, N);
ARP_OP(Op_Wait, "wait", "wait $ticks", V);
ARP_OP(Op_WaitIm, "wait", "wait 1", N);

#undef ARP_OP

namespace {

// div and mod leave $a unchanged when |$b| is 0.01 or less, so "div $a $b" with $b = 0.005 or 0
// does nothing.
constexpr float kDivisorThreshold = 0.01f;
constexpr float kEqualTolerance = 0.001f;

// The held-key list as the key instructions see it: never more entries than the array holds.
int32_t heldCount(const SynthEngine& engine) {
    // A negative count reads as no keys, and a count above the capacity reads as the capacity.
    int32_t n = engine.heldKeyCount;
    if (n < 0) return 0;
    return n < kHeldKeyCapacity ? n : kHeldKeyCapacity;
}

// A script's velocity variable can hold any float; the engine takes 0..1 (a MIDI velocity of 127 is 1),
// so larger values are held at 1 and negative ones and NaN give 0.
float scriptVelocity(float v) { return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); }

}  // namespace

float Op_Lo::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    const SynthEngine& engine = *player.engine;
    // The first slot is taken as the lowest key. With no keys held, $a keeps its old value.
    if (heldCount(engine) > 0) o.var(1) = static_cast<float>(engine.heldKeys[0]);
    return 0.0f;
}

float Op_Hi::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    const SynthEngine& engine = *player.engine;
    const int32_t n = heldCount(engine);
    // The last slot within the clamped count is taken as the highest key.
    if (n > 0) o.var(1) = static_cast<float>(engine.heldKeys[n - 1]);
    return 0.0f;
}

float Op_Up::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    const SynthEngine& engine = *player.engine;
    float& v = o.var(1);
    const int32_t n = heldCount(engine);
    // Scans from the first slot and takes the first key strictly above v. With keys {60, 64, 67}
    // held, v = 64 gives 67, and v = 67 gives kNoKeyHigh.
    for (int32_t i = 0; i < n; ++i) {
        const float key = static_cast<float>(engine.heldKeys[i]);
        if (key > v) {
            v = key;
            return 0.0f;
        }
    }
    v = kNoKeyHigh;
    return 0.0f;
}

float Op_Down::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    const SynthEngine& engine = *player.engine;
    float& v = o.var(1);
    // Scans from the last slot down for the first key strictly below v. With keys {60, 64, 67}
    // held, v = 64 gives 60, and v = 60 gives kNoKeyLow.
    for (int32_t i = heldCount(engine) - 1; i >= 0; --i) {
        const float key = static_cast<float>(engine.heldKeys[i]);
        if (key < v) {
            v = key;
            return 0.0f;
        }
    }
    v = kNoKeyLow;
    return 0.0f;
}

float Op_Set::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    // Copies the bit pattern of $b into $a, NaN included.
    std::memcpy(&o.var(1), &o.var(2), sizeof(float));
    return 0.0f;
}

float Op_SetIm::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    o.var(1) = o.number(2);
    return 0.0f;
}

float Op_Add::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    o.var(1) = o.var(1) + o.var(2);
    return 0.0f;
}

float Op_Sub::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    o.var(1) = o.var(1) - o.var(2);
    return 0.0f;
}

float Op_Mul::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    o.var(1) = o.var(1) * o.var(2);
    return 0.0f;
}

float Op_Div::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    const float b = o.var(2);
    if (std::fabs(b) > kDivisorThreshold) o.var(1) = o.var(1) / b;
    return 0.0f;
}

float Op_Mod::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    const float b = o.var(2);
    // std::fmod is exact and takes the sign of $a, so fmod(-7, 3) gives -1.
    if (std::fabs(b) > kDivisorThreshold) o.var(1) = std::fmod(o.var(1), b);  // exact, sign of a
    return 0.0f;
}

float Op_Valid::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    // Jumps when the note is a real key rather than a sentinel; invalid below is its mirror.
    if (!isNoKey(o.var(1))) o.jump(2);
    return 0.0f;
}

float Op_Invalid::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    if (isNoKey(o.var(1))) o.jump(2);
    return 0.0f;
}

float Op_LessThan::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    // Any comparison with NaN is false, so a NaN operand never jumps in lt, le, gt or ge.
    if (o.var(1) < o.var(2)) o.jump(3);
    return 0.0f;
}

float Op_LessThanOrEqualTo::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    if (o.var(1) <= o.var(2)) o.jump(3);
    return 0.0f;
}

float Op_GreaterThan::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    if (o.var(1) > o.var(2)) o.jump(3);
    return 0.0f;
}

float Op_GreaterThanOrEqualTo::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    if (o.var(1) >= o.var(2)) o.jump(3);
    return 0.0f;
}

float Op_EqualTo::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    // The difference is taken in double so that it cannot overflow between large floats. With $a =
    // 60.0005 and $b = 60 the difference is 0.0005, and eq jumps. A NaN fails both this test and
    // the one in ne, so neither jumps.
    const double difference = static_cast<double>(o.var(1)) - static_cast<double>(o.var(2));
    if (std::fabs(difference) < static_cast<double>(kEqualTolerance)) o.jump(3);
    return 0.0f;
}

float Op_NotEqualTo::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    const double difference = static_cast<double>(o.var(1)) - static_cast<double>(o.var(2));
    if (std::fabs(difference) >= static_cast<double>(kEqualTolerance)) o.jump(3);
    return 0.0f;
}

float Op_Goto::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    o.jump(1);
    return 0.0f;
}

float Op_On::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    const float note = o.var(1);
    // noteNumber truncates the float, so a note of 60.9 sounds as 60.
    if (!isNoKey(note)) player.engine->allocateVoice(noteNumber(note), scriptVelocity(o.var(2)));
    return 0.0f;
}

float Op_OnOffs::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    const float note = o.var(1);
    // The offset is added before conversion, so "on $n $v 12" with $n = 60 allocates note 72.
    if (!isNoKey(note)) player.engine->allocateVoice(noteNumber(o.number(3) + note), scriptVelocity(o.var(2)));
    return 0.0f;
}

float Op_Off::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    const float note = o.var(1);
    if (!isNoKey(note)) player.engine->releaseNote(noteNumber(note));
    return 0.0f;
}

float Op_OffOffs::execute(ArpPlayer& player) const {
    Operands o = advance(player, 3);
    const float note = o.var(1);
    if (!isNoKey(note)) player.engine->releaseNote(noteNumber(o.number(2) + note));
    return 0.0f;
}

float Op_Retune::execute(ArpPlayer& player) const {
    Operands o = advance(player, 4);
    const float note = o.var(1);
    // The new note is handed over as the raw float, not passed through noteNumber.
    if (!isNoKey(note)) player.engine->retuneVoice(noteNumber(note), o.var(2), scriptVelocity(o.var(3)));
    return 0.0f;
}

float Op_Wait::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    // The tick count returned here is the wait amount for the player.
    return o.var(1);
}

float Op_WaitIm::execute(ArpPlayer& player) const {
    Operands o = advance(player, 2);
    return o.number(1);
}

// Each op is created with new and its pointer is appended to ops in this order.
void registerOps(OpRegistry& ops) {
    ops.push_back(new Op_Lo);
    ops.push_back(new Op_Hi);
    ops.push_back(new Op_Set);
    ops.push_back(new Op_SetIm);
    ops.push_back(new Op_Add);
    ops.push_back(new Op_Sub);
    ops.push_back(new Op_Mul);
    ops.push_back(new Op_Div);
    ops.push_back(new Op_Mod);
    ops.push_back(new Op_Up);
    ops.push_back(new Op_Down);
    ops.push_back(new Op_Valid);
    ops.push_back(new Op_Invalid);
    ops.push_back(new Op_LessThan);
    ops.push_back(new Op_LessThanOrEqualTo);
    ops.push_back(new Op_EqualTo);
    ops.push_back(new Op_GreaterThan);
    ops.push_back(new Op_GreaterThanOrEqualTo);
    ops.push_back(new Op_NotEqualTo);
    ops.push_back(new Op_Goto);
    ops.push_back(new Op_On);
    ops.push_back(new Op_Retune);
    ops.push_back(new Op_Off);
    ops.push_back(new Op_OnOffs);
    ops.push_back(new Op_OffOffs);
    ops.push_back(new Op_Wait);
    ops.push_back(new Op_WaitIm);
}

// Indices are dense and follow first use: $x and then $y get 0 and 1, and a later $x gets 0 again.
int32_t getVariableIndex(VariableMap& variables, const std::string& name) {
    auto found = variables.find(name);
    if (found != variables.end()) return found->second;
    const int32_t index = static_cast<int32_t>(variables.size());
    variables.emplace(name, index);
    return index;
}

// Parses "1.5e2" as mantissa "15", pointShift -1 and exponent 2, giving "15e1" and so 150.
// Trailing text is ignored, so "12abc" gives 12, and 'd' or 'D' is also accepted as an exponent
// mark.
float parseScriptNumber(const std::string& word) {
    // Scan the longest leading decimal number: [blanks] [sign] digits [. digits] [(e|E|d|D) [sign] digits].
    size_t i = 0;
    const size_t n = word.size();
    while (i < n && (word[i] == ' ' || word[i] == '\t' || word[i] == '\n' || word[i] == '\v' || word[i] == '\f' ||
                     word[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < n && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    std::string mantissa;
    long long pointShift = 0;  // decimal exponent from digits after the point
    size_t digits = 0;
    while (i < n && word[i] >= '0' && word[i] <= '9') {
        mantissa += word[i++];
        ++digits;
    }
    if (i < n && word[i] == '.') {
        ++i;
        while (i < n && word[i] >= '0' && word[i] <= '9') {
            mantissa += word[i++];
            ++digits;
            --pointShift;
        }
    }
    // A word without digits, such as "-", "." or "abc", gives 0.
    if (digits == 0) return 0.0f;
    long long exponent = 0;
    if (i < n && (word[i] == 'e' || word[i] == 'E' || word[i] == 'd' || word[i] == 'D')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (word[j] == '+' || word[j] == '-')) expNegative = word[j++] == '-';
        // An exponent mark without digits is not part of the number, so "5e" gives 5. Accumulation
        // stops growing at 100000, which keeps huge exponents within long long; the magnitude test
        // below then turns them into infinity or zero.
        if (j < n && word[j] >= '0' && word[j] <= '9') {
            while (j < n && word[j] >= '0' && word[j] <= '9') {
                if (exponent < 100000) exponent = exponent * 10 + (word[j] - '0');
                ++j;
            }
            if (expNegative) exponent = -exponent;
        }
    }
    // Drop leading zeros; an all-zero mantissa is a (signed) zero.
    size_t firstNonZero = mantissa.find_first_not_of('0');
    // "-000" gives -0.0f.
    if (firstNonZero == std::string::npos) return negative ? -0.0f : 0.0f;
    mantissa.erase(0, firstNonZero);
    // Magnitude is about 10^(mantissa digits + pointShift + exponent - 1).
    const long long magnitude = static_cast<long long>(mantissa.size()) + pointShift + exponent - 1;
    // The largest float is about 3.4e38 and the smallest subnormal about 1.4e-45, so beyond these
    // bounds the result is certainly infinity or zero.
    if (magnitude > 40) return negative ? -INFINITY : INFINITY;
    if (magnitude < -60) return negative ? -0.0f : 0.0f;
    // A 45-digit mantissa keeps 40 digits and adds 5 to pointShift, so its value is unchanged
    // apart from the dropped digits.
    if (mantissa.size() > 40) {  // keep enough digits for correct rounding, fold the rest into the exponent
        pointShift += static_cast<long long>(mantissa.size()) - 40;
        mantissa.resize(40);
    }
    std::string text = mantissa + "e" + std::to_string(pointShift + exponent);
    double value = 0.0;
    // text is always digits, 'e' and an integer whose magnitude is within the bounds above, so it
    // converts into a finite double.
    std::from_chars(text.data(), text.data() + text.size(), value);
    constexpr double kFloatOverflow = 3.4028235677973366e38;  // halfway above the largest float
    // A double at or above this bound rounds to infinity as a float, so it is set to infinity
    // directly rather than cast.
    float result = std::fabs(value) >= kFloatOverflow ? INFINITY : static_cast<float>(value);
    return negative ? -result : result;
}

int8_t noteNumber(float note) {
    int32_t whole = INT32_MIN;
    // Conversion to int32 is defined only inside these bounds; outside them, or for NaN, whole
    // stays INT32_MIN. The low byte is then read as signed: 60.7 gives 60, 200 gives -56, -1 gives
    // -1, and NaN gives 0.
    if (note > -2147483904.0f && note < 2147483648.0f) whole = static_cast<int32_t>(note);
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFFu));
}
