#pragma once
// Declaration texts of numbered instances: "EG%dAT|Envelope Generator %d Attack Time|Envelope Generator %s
// Attack Time" with every %d replaced by the index and every %s by the instance text.

#include <cstdint>
#include <string>

inline std::string formatInstanceText(const char* pattern, int32_t index, const char* instanceText) {
    std::string out;
    for (const char* p = pattern; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(index);
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            out += instanceText;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
