#pragma once
// The arpeggiator's script player inside the engine.
//
// Placeholder interface: the arpeggiator fills in the instructions, assembler and scripts. The names and
// signatures below are the ones the engine calls.

#include <cstdint>
#include <string>
#include <vector>

class SynthEngine;

class ArpPlayer {
public:
    // Registers the instructions, assembles the built-in scripts and the script folder, selects script 0.
    // Runs once, in the engine constructor, before the parameters are declared.
    void init();
    // Executes the script `scriptIndex` up to its next wait and returns the wait's tick count (never 0;
    // possibly negative or NaN). Thread: audio.
    float run(int32_t scriptIndex);
    // Zeroes the variables and goes back to the start of the current script. Thread: audio.
    void reset();
    // Deletes the instructions and the assembled scripts.
    void clear();

    SynthEngine* engine = nullptr;
    std::vector<std::string> scriptNames;  // "up", "down", then the script folder's scripts
};
