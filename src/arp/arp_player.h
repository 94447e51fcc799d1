#pragma once
// The arpeggiator's script player, one per engine.
//
// At each arpeggiator step the engine calls run(), which executes instructions of the current script
// until one of them asks to wait, and returns that wait in ticks.

#include <cstdint>
#include <string>
#include <vector>

#include "arp/arp_ops.h"

class SynthEngine;

class ArpPlayer {
public:
    ArpPlayer() = default;
    ~ArpPlayer() { clear(); }
    ArpPlayer(const ArpPlayer&) = delete;
    ArpPlayer& operator=(const ArpPlayer&) = delete;

    // Registers the instructions, assembles "up", "down" and the script files, selects script 0.
    // Thread: the thread that builds the plug-in.
    void init();
    // One step of script index (out-of-range indices keep the current script); the wait in ticks, never 0.
    // After 100 instructions without a wait it returns 1. Thread: audio.
    float run(uint32_t index);
    // Restarts the current script with all variables at 0. Thread: audio.
    void reset();
    // Frees the instructions and the scripts. Thread: the thread that destroys the plug-in.
    void clear();

    // Appends an assembled script under a name (tests and tools; init uses the same path).
    bool addScript(const std::string& name, const char* text);

    uint32_t current = 0;
    const int32_t* ip = nullptr;
    OpRegistry ops;
    float vars[kArpVariableCount] = {};
    SynthEngine* engine = nullptr;
    std::vector<std::string> scriptNames;
    std::vector<ArpCode> scripts;

    static constexpr int kMaxInstructionsPerStep = 100;

private:
    void restart();
};
