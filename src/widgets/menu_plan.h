#pragma once
// How a compact menu lays out the values of a stepped parameter: one entry per value in value order,
// labels with a backslash grouped into one level of submenus by the text before their last backslash.
// Thread: editor.

#include <cstdint>
#include <string>
#include <vector>

class ParameterRecord;

// The nearest whole number, halves away from zero; NaN gives 0 and the result is kept to +-2^30.
int32_t nearestWhole(float value);
// The nearest whole number, halves upward (-2.5 gives -2); NaN gives 0 and the result is kept to +-2^30.
int32_t nearestWholeHalfUp(float value);

struct MenuPlanEntry {
    std::string text;
    int32_t value = 0;     // the value index the entry selects; -1 for a submenu entry
    int32_t submenu = -1;  // for a submenu entry: its index among the root's submenus
};

struct MenuPlan {
    int32_t lo = 0;  // the first plain value
    int32_t count = 0;  // the number of values (the control's maximum is count - 1)
    std::vector<MenuPlanEntry> root;
    std::vector<std::vector<MenuPlanEntry>> submenus;
};

// The most values a compact menu lists; a wider range shows its first values only.
constexpr int32_t kMaxMenuValues = 1 << 16;

// Values run from nearest(centre - halfRange) to nearest(centre + 1 + halfRange), exclusive. itemText(i)
// gives value i's label, or null when there is none: the value's plain number is shown then.
template <class ItemText>
MenuPlan planMenu(float centre, float halfRange, ItemText itemText);
MenuPlan planMenu(const ParameterRecord& record);

// The step zone of a compact menu whose right edge is at `right`: +1 in the rightmost 8 pixels, -1 in
// the 9 pixels before them, 0 elsewhere (the popup).
int32_t menuStepDirection(int32_t x, int32_t right);

// Implementation of the template.
void addPlanEntry(MenuPlan& plan, std::vector<std::string>& groups, const std::string& text, int32_t value);

template <class ItemText>
MenuPlan planMenu(float centre, float halfRange, ItemText itemText) {
    MenuPlan plan;
    plan.lo = nearestWhole(centre - halfRange);
    const int32_t hi = nearestWhole((centre + 1.0f) + halfRange);
    const int64_t count = static_cast<int64_t>(hi) - plan.lo;
    plan.count = static_cast<int32_t>(count > kMaxMenuValues ? kMaxMenuValues : (count < 0 ? 0 : count));
    std::vector<std::string> groups;
    for (int32_t i = 0; i < plan.count; ++i) {
        const char* text = itemText(i);
        addPlanEntry(plan, groups, text != nullptr ? std::string(text) : std::to_string(plan.lo + i), i);
    }
    return plan;
}
