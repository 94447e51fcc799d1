/*
 * Builds the controller item list and both maps in one walk over the controller table, followed by
 * a second pass over the LSB map. Numbers missing from the table become plain numeric items, and
 * Single and PairMsb rows add a named item. PairLsb rows note their partner's number, and
 * NotOffered rows add nothing. Item 0 is "none". The maps hold meaningful values only after
 * buildControllerList has run.
 */
#include "mod/controller_table.h"

#include <string>

// Filled only by buildControllerList.
int8_t controllerMsbItem[kMidiControllerCount];
int8_t controllerLsbItem[kMidiControllerCount];

namespace {

enum ControllerKind : int32_t {
    Single = 0,      // one controller, one item
    PairMsb = 1,     // the MSB controller of a 14-bit pair: one "(14b)" item
    PairLsb = 2,     // the LSB controller of a pair: feeds its partner's item
    NotOffered = 3,  // bank select, data buttons, channel mode messages
};

struct MidiControllerInfo {
    int32_t number;
    int32_t kind;
    int32_t partner;
    const char* name;
};

// Rows must ascend by number: the walk gives every number skipped between rows its own numeric
// item, so 3 and 9 appear as "3" and "9".
constexpr MidiControllerInfo kControllers[] = {
    {0, NotOffered, 32, "Bank Select"},
    {1, PairMsb, 33, "Modulation Wheel"},
    {2, PairMsb, 34, "Breath controller"},
    {4, PairMsb, 36, "Foot Pedal"},
    {5, PairMsb, 37, "Portamento Time"},
    {6, PairMsb, 38, "Data Entry"},
    {7, PairMsb, 39, "Volume"},
    {8, PairMsb, 40, "Balance"},
    {10, PairMsb, 42, "Pan position"},
    {11, PairMsb, 43, "Expression"},
    {12, PairMsb, 44, "Effect Control 1"},
    {13, PairMsb, 45, "Effect Control 2"},
    {32, NotOffered, 0, "Bank Select"},
    {33, PairLsb, 1, "Modulation Wheel"},
    {34, PairLsb, 2, "Breath controller"},
    {36, PairLsb, 4, "Foot Pedal"},
    {37, PairLsb, 5, "Portamento Time"},
    {38, PairLsb, 6, "Data Entry"},
    {39, PairLsb, 7, "Volume"},
    {40, PairLsb, 8, "Balance"},
    {42, PairLsb, 10, "Pan position"},
    {43, PairLsb, 11, "Expression"},
    {44, PairLsb, 12, "Effect Control 1"},
    {45, PairLsb, 13, "Effect Control 2"},
    {64, Single, 0, "Hold Pedal"},
    {65, Single, 0, "Portamento"},
    {66, Single, 0, "Sustenuto Pedal"},
    {67, Single, 0, "Soft Pedal"},
    {68, Single, 0, "Legato Pedal"},
    {69, Single, 0, "Hold 2 Pedal"},
    {70, Single, 0, "Sound Variation"},
    {71, Single, 0, "Resonance"},
    {72, Single, 0, "Sound Release Time"},
    {73, Single, 0, "Sound Attack Time"},
    {74, Single, 0, "Frequency Cutoff"},
    {80, Single, 0, "General Purpose Button 1"},
    {81, Single, 0, "General Purpose Button 2"},
    {82, Single, 0, "General Purpose Button 3"},
    {83, Single, 0, "General Purpose Button 4"},
    {91, Single, 0, "Reverb Level"},
    {92, Single, 0, "Tremolo Level"},
    {93, Single, 0, "Chorus Level"},
    {94, Single, 0, "Celeste Level or Detune"},
    {95, Single, 0, "Phaser Level"},
    {96, NotOffered, 0, "Data Button increment"},
    {97, NotOffered, 0, "Data Button decrement"},
    {98, PairLsb, 99, "Non-registered Parameter"},
    {99, PairMsb, 98, "Non-registered Parameter"},
    {100, PairLsb, 101, "Registered Parameter"},
    {101, PairMsb, 100, "Registered Parameter"},
    {120, NotOffered, 0, "All Sound Off"},
    {121, NotOffered, 0, "All Controllers Off"},
    {122, NotOffered, 0, "Local Keyboard"},
    {123, NotOffered, 0, "All Notes Off"},
    {124, Single, 0, "Omni Mode Off"},
    {125, Single, 0, "Omni Mode On"},
    {126, Single, 0, "Mono Operation"},
    {127, Single, 0, "Poly Operation"},
};

}  // namespace

int32_t buildControllerList(std::string& text) {
    text = "none";
    // Starts at 1 because item 0 is "none"; the final value is the item count.
    int32_t item = 1;
    for (int32_t c = 0; c < kMidiControllerCount; ++c) controllerMsbItem[c] = controllerLsbItem[c] = -1;
    int32_t next = 0;
    for (const MidiControllerInfo& row : kControllers) {
        // Fills the gap up to this row, for example 14..31 after row 13.
        for (; next < row.number; ++next) {
            text += "|" + std::to_string(next);
            controllerMsbItem[next] = static_cast<int8_t>(item++);
        }
        // A row's own number never gets a gap item, so NotOffered numbers stay at −1 in both maps.
        next = row.number + 1;
        switch (row.kind) {
            case Single:
                controllerMsbItem[row.number] = static_cast<int8_t>(item++);
                text += std::string("|") + row.name;
                break;
            case PairMsb:
                controllerMsbItem[row.number] = static_cast<int8_t>(item++);
                text += std::string("|") + row.name + "(14b)";
                break;
            case PairLsb:
                // Holds the partner's controller number for now, because a partner can come later
                // in the walk: 98's partner 99 gets its item only afterwards.
                controllerLsbItem[row.number] = static_cast<int8_t>(row.partner);
                break;
            default:
                break;
        }
    }
    // Turns each stored partner number into that partner's MSB item, so controller 33 maps to
    // Modulation Wheel's item.
    for (int32_t c = 0; c < kMidiControllerCount; ++c)
        if (controllerLsbItem[c] != -1) controllerLsbItem[c] = controllerMsbItem[controllerLsbItem[c]];
    return item;
}
