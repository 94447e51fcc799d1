/*
 * Rounds floats to whole numbers while tolerating NaN and huge values, adds one label at a time to
 * a compact menu's layout, and hit-tests a menu's step zones.
 */
#include "widgets/menu_plan.h"

#include <cmath>

#include "params/parameter_record.h"

namespace {
constexpr float kWholeLimit = 1073741824.0f;  // 2^30
}

int32_t nearestWhole(float value) {
    // NaN is the only value unequal to itself. The clamp to 2^30 keeps value + 0.5 inside int32_t
    // before the cast.
    if (!(value == value)) return 0;
    if (value > kWholeLimit) value = kWholeLimit;
    if (value < -kWholeLimit) value = -kWholeLimit;
    // The cast truncates toward zero, so rounding the magnitude sends halves away from zero: 2.5
    // gives 3 and -2.5 gives -3.
    return value > 0.0f ? static_cast<int32_t>(value + 0.5f) : -static_cast<int32_t>(0.5f - value);
}

int32_t nearestWholeHalfUp(float value) {
    if (!(value == value)) return 0;
    if (value > kWholeLimit) value = kWholeLimit;
    if (value < -kWholeLimit) value = -kWholeLimit;
    return static_cast<int32_t>(std::floor(static_cast<double>(value) + 0.5));
}

void addPlanEntry(MenuPlan& plan, std::vector<std::string>& groups, const std::string& text, int32_t value) {
    // Only the last backslash splits a label. For "a\b\c" the group is "a\b" and the entry text is
    // "c". A new group appends both its submenu and its root entry where the group first appears.
    const size_t cut = text.rfind('\\');
    if (cut == std::string::npos) {
        plan.root.push_back({text, value, -1});
        return;
    }
    const std::string group = text.substr(0, cut);
    size_t k = 0;
    while (k < groups.size() && groups[k] != group) ++k;
    if (k == groups.size()) {
        groups.push_back(group);
        plan.submenus.emplace_back();
        plan.root.push_back({group, -1, static_cast<int32_t>(k)});
    }
    plan.submenus[k].push_back({text.substr(cut + 1), value, -1});
}

MenuPlan planMenu(const ParameterRecord& record) {
    return planMenu(record.centre, record.halfRange,
                    [&](int32_t i) { return record.getItemText(static_cast<uint32_t>(i)); });
}

int32_t menuStepDirection(int32_t x, int32_t right) {
    constexpr int32_t kStepZone = 17;
    constexpr int32_t kUpZone = 9;
    // With right = 100: x below 83 gives 0, x from 83 to 91 gives -1, and x of 92 and up gives +1.
    if (x < right - kStepZone) return 0;
    return x > right - kUpZone ? 1 : -1;
}
