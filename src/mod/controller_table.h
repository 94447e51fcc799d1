#pragma once
// The MIDI controller table: the item list of "CC-A".."CC-D" and the controller-to-item maps through
// which a controller message finds its item (14-bit pairs are one item fed by their MSB and LSB).

#include <cstdint>
#include <string>

constexpr int32_t kMidiControllerCount = 128;

// Item index of each controller number as an MSB (or plain) controller, -1 none.
extern int8_t controllerMsbItem[kMidiControllerCount];
// Item index of each LSB controller's pair, -1 none.
extern int8_t controllerLsbItem[kMidiControllerCount];

// Fills text with the items ("none|Modulation Wheel(14b)|..."), fills both maps and returns the item count
// (108). Thread: the first engine construction of the process (the declarations keep the result).
int32_t buildControllerList(std::string& text);
