/*
 * Builds the lists of skin layer names from the fixed layers and from the parameter registry:
 * named layout children of page switches, tab images of tab selectors, and the ids of the records
 * placed in the layout. skinLookupNames joins them all in one list, which may hold repeats.
 */
#include "skin/skin_names.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "params/parameter_registry.h"

const char* const kSkinFontLayers[3] = {"smallFont", "mediumFont", "bigFont"};
const char* const kSkinKnobLayers[4] = {"knob0", "knob1", "knob2", "knob3"};
const int kSkinKnobWidths[4] = {12, 19, 25, 31};

namespace {

// Halves away from zero, as the tab selector rounds its step range.
int32_t nearestStep(float value) {
    // Examples: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2.
    return value >= 0.0f ? static_cast<int32_t>(value + 0.5f) : -static_cast<int32_t>(0.5f - value);
}

}  // namespace

std::vector<std::string> skinElementNames() {
    std::vector<std::string> names = {"VOICE_DISP",      "VU_DISP",      "LIM_DISP",     "BIG SLIDER",
                                      "BIGSLIDER_DESC",  "BIGSLIDER_VALUE", "BANK_LOAD", "CAT_LOAD",
                                      "PROGRAM_LOAD",    "PROGRAM_PREV", "PROGRAM_NEXT", "PROGRAM_SAVE"};
    char buffer[32];
    for (int osc = 0; osc < 4; ++osc)
        for (int display = 0; display < 3; ++display) {
            std::snprintf(buffer, sizeof buffer, "O%dWaveDisplay%d", osc, display);
            names.push_back(buffer);
        }
    for (int eg = 0; eg < 8; ++eg) {
        std::snprintf(buffer, sizeof buffer, "EG%dAdsrDisplay", eg);
        names.push_back(buffer);
    }
    for (char letter = 'A'; letter <= 'D'; ++letter) names.push_back(std::string("CC Learn ") + letter);
    return names;
}

std::vector<std::string> skinPageNames(const ParameterRegistry& registry) {
    std::map<std::string, int> uses;
    for (const LayoutEntry& entry : registry.layout)
        if (!entry.name.empty()) ++uses[entry.name];
    std::vector<std::string> names;
    // The stack starts empty, so a named child of a page switch counts only inside an open group.
    std::vector<int32_t> open;  // kinds of the open groups
    for (const LayoutEntry& entry : registry.layout) {
        if (entry.kind == EndGroup) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        const bool inSwitch = !open.empty() && open.back() == PageSwitch;
        // Elements, texts and names used more than once are left out; the names are counted in a
        // first pass for this.
        if (inSwitch && entry.kind != Element && entry.kind != Text && !entry.name.empty() && uses[entry.name] == 1)
            names.push_back(entry.name);
        if (entry.kind == Row || entry.kind == Column || entry.kind == PageSwitch) open.push_back(entry.kind);
    }
    return names;
}

std::vector<std::string> skinTabNames(const ParameterRegistry& registry) {
    std::vector<std::string> names;
    for (const ParameterRecord& record : registry.records) {
        if (!record.isTabSelector) continue;
        // Example: centre 2 and halfRange 1.5 give steps 1 to 4, so the names are id1, id2, id3
        // and id4; a range that rounds to lo above hi gives no names.
        const int32_t lo = nearestStep(record.centre - record.halfRange);
        const int32_t hi = nearestStep(record.centre + record.halfRange);
        for (int32_t i = lo; i <= hi; ++i) names.push_back(record.id + std::to_string(i));
    }
    return names;
}

std::vector<std::string> skinControlNames(const ParameterRegistry& registry) {
    std::vector<std::string> names;
    // Records placed in the layout are those below the last entry's paramIndex, capped at the
    // registry size.
    const int32_t placed = registry.layout.empty() ? 0 : registry.layout.back().paramIndex;
    for (int32_t i = 0; i < placed && i < registry.size(); ++i) names.push_back(registry[i].id);
    return names;
}

std::vector<std::string> skinLookupNames(const ParameterRegistry& registry) {
    std::vector<std::string> names = {"bg"};
    for (const char* name : kSkinFontLayers) names.push_back(name);
    for (const char* name : kSkinKnobLayers) names.push_back(name);
    for (const auto& list : {skinElementNames(), skinPageNames(registry), skinTabNames(registry),
                             skinControlNames(registry)})
        names.insert(names.end(), list.begin(), list.end());
    return names;
}
