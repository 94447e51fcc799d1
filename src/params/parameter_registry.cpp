/*
 * Records, aliases and layout entries are appended in call order. Each alias and layout entry
 * stores size() when it is made, which is the index of the record registered next. The add
 * overloads return a reference into the records vector, and a later add may reallocate that
 * vector, so items and flags are set before the next add. The group classes put an opening entry
 * and a closing EndGroup around the entries made in their scope, so the layout's nesting follows
 * C++ scope.
 */
#include "params/parameter_registry.h"

#include <utility>

ParameterRecord& ParameterRegistry::add(const ParameterRecord& record) {
    records.push_back(record);
    return records.back();
}

ParameterRecord& ParameterRegistry::add(ParameterRecord&& record) {
    records.push_back(std::move(record));
    return records.back();
}

ParameterRecord& ParameterRegistry::add(int32_t width, int32_t height, const std::string& declaration,
                                        const std::string& unit, float* target, int32_t curve, float centre,
                                        float halfRange, uint8_t* dirtyFlag) {
    return add(ParameterRecord(width, height, declaration, unit, target, curve, centre, halfRange, dirtyFlag));
}

void ParameterRegistry::addAlias(const std::string& oldName, ChunkWordConverter converter) {
    // size() here is the index the next add will give its record.
    aliases.push_back(ParamAlias{oldName, size(), converter});
}

void ParameterRegistry::addLayoutEntry(int32_t kind, const std::string& name, int32_t width, int32_t height,
                                       float* data, const std::string& text) {
    LayoutEntry entry;
    entry.paramIndex = size();
    entry.kind = kind;
    entry.name = name;
    entry.text = text;
    entry.flag = 1;
    entry.data = data;
    entry.width = width;
    entry.height = height;
    layout.push_back(std::move(entry));
}

void ParameterRegistry::nameLastEntry(const std::string& name) {
    // With no layout entries yet, nothing is named.
    if (!layout.empty()) layout.back().name = name;
}

void ParameterRegistry::resetAllToDefaults(bool force) {
    for (ParameterRecord& record : records) record.resetToDefault(force);
}

int32_t ParameterRegistry::indexOf(const std::string& id) const {
    // When ids repeat, the first match wins.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

RowGroup::RowGroup(ParameterRegistry& registry_) : registry(&registry_) {
    registry->addLayoutEntry(Row, "", 0, 0, nullptr, "");
}

// Nested groups are destroyed innermost first, so each EndGroup closes the group opened last.
RowGroup::~RowGroup() { registry->addLayoutEntry(EndGroup, "", 0, 0, nullptr, ""); }

ColumnGroup::ColumnGroup(ParameterRegistry& registry_) : registry(&registry_) {
    registry->addLayoutEntry(Column, "", 0, 0, nullptr, "");
}

ColumnGroup::~ColumnGroup() { registry->addLayoutEntry(EndGroup, "", 0, 0, nullptr, ""); }

PageSwitchGroup::PageSwitchGroup(ParameterRegistry& registry_, const std::string& name, float* selector)
    : registry(&registry_) {
    registry->addLayoutEntry(PageSwitch, name, 0, 0, selector, "");
}

PageSwitchGroup::~PageSwitchGroup() { registry->addLayoutEntry(EndGroup, "", 0, 0, nullptr, ""); }
