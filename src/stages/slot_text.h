#pragma once
// Texts of the stage slots' declarations: ids and long names carry the 0-based slot index, alternative names
// the 1-based slot name ("F%dO|Filter %d On|Filter %s On" gives F0O, Filter 0 On, Filter 1 On).

#include <cstdint>
#include <cstdio>
#include <string>

// Formats `format` with (index, index, name); formats with fewer conversions use the leading arguments.
inline std::string slotText(const char* format, int32_t index, const char* name) {
    char text[160];
    std::snprintf(text, sizeof text, format, index, index, name);
    return text;
}
