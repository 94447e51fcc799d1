#pragma once
// The MIDI controller table: the item list of "CC-A".."CC-D" and the controller-to-item maps.
//
// Placeholder interface: the table lands with the modulation sources; until then the list holds "none".

#include <cstdint>
#include <string>

constexpr int32_t kMidiControllerCount = 128;

// Item index of each controller number as an MSB (or plain) controller, -1 none.
extern int8_t controllerMsbItem[kMidiControllerCount];
// Item index of each LSB controller's pair, -1 none.
extern int8_t controllerLsbItem[kMidiControllerCount];

// Fills text with the items ("none|..."), fills both maps and returns the item count. Thread: the first
// engine construction of the process (the declarations keep the result for the process).
int32_t buildControllerList(std::string& text);
