// Placeholder body until the controller table lands: one item, "none", and empty maps.
#include "mod/controller_table.h"

int8_t controllerMsbItem[kMidiControllerCount];
int8_t controllerLsbItem[kMidiControllerCount];

int32_t buildControllerList(std::string& text) {
    text = "none";
    for (int32_t i = 0; i < kMidiControllerCount; ++i) {
        controllerMsbItem[i] = -1;
        controllerLsbItem[i] = -1;
    }
    return 1;
}
