/*
 * Owns the instruction registry and the assembled scripts, and runs them. init fills both, and run
 * executes the current script from ip until an instruction returns a wait. restart puts ip back at
 * the script's first word with every variable at 0.
 */
#include "arp/arp_player.h"

#include <cstring>

#include "arp/assembler.h"
#include "arp/script_library.h"

void ArpPlayer::init() {
    clear();
    registerOps(ops);
    addScript("up", kArpScriptUp);
    addScript("down", kArpScriptDown);
    loadArpFolder(scripts, scriptNames, ops);
    current = 0;
    reset();
}

bool ArpPlayer::addScript(const std::string& name, const char* text) {
    ArpCode code;
    assembleScript(code, text, ops, nullptr, nullptr);
    if (code.empty()) return false;
    scripts.push_back(std::move(code));
    scriptNames.push_back(name);
    return true;
}

void ArpPlayer::restart() {
    std::memset(vars, 0, sizeof vars);
    ip = scripts.empty() ? nullptr : scripts[current].data();
}

void ArpPlayer::reset() { restart(); }

float ArpPlayer::run(uint32_t index) {
    if (scripts.empty()) return 1.0f;
    // Only a different, in-range index switches scripts and restarts; the same index continues
    // where the previous step stopped.
    if (index != current && index < scripts.size()) {
        current = index;
        restart();
    }
    const ArpCode& code = scripts[current];
    int zeroResults = 0;
    for (;;) {
        // Every instruction has at least two words: at the last word no instruction can start.
        const int32_t* begin = scripts[current].data();
        if (ip == nullptr || ip < begin || ip + 1 >= begin + code.size()) restart();
        // The word at ip is the opcode, an index into the registry.
        const float result = ops[static_cast<size_t>(*ip)]->execute(*this);
        if (result != 0.0f) return result;
        // A stretch of instructions that never waits, such as a loop without wait, ends the step
        // here with a wait of 1.
        if (++zeroResults >= kMaxInstructionsPerStep) return 1.0f;
    }
}

void ArpPlayer::clear() {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) delete *it;
    ops.clear();
    scripts.clear();
    scriptNames.clear();
    current = 0;
    ip = nullptr;
}
