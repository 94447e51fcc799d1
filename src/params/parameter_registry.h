#pragma once
// The one place where every parameter and the editor layout are declared.
//
// Filled once, in a fixed order, while the engine is constructed; unchanged afterwards, so every thread
// reads it without a lock. A record's position is its host parameter index, its place in the program
// chunk and the tag of its editor control.

#include <cstdint>
#include <string>
#include <vector>

#include "params/parameter_record.h"

enum LayoutKind : int32_t {
    Row = 0,
    Column = 1,
    PageSwitch = 2,
    EndGroup = 3,
    Element = 4,
    Text = 5,
};

struct LayoutEntry {
    int32_t paramIndex = 0;  // records registered before this entry
    int32_t kind = Row;
    std::string name;
    std::string text;
    int32_t flag = 1;
    float* data = nullptr;  // PageSwitch: the float selecting the page
    int32_t width = 0;
    int32_t height = 0;
};

// An older parameter name whose stored value goes to the record registered right after the alias.
struct ParamAlias {
    std::string oldName;
    int32_t target = 0;
    ChunkWordConverter converter = nullptr;
};

class ParameterRegistry {
public:
    std::vector<ParameterRecord> records;
    std::vector<ParamAlias> aliases;
    std::vector<LayoutEntry> layout;

    int32_t size() const { return static_cast<int32_t>(records.size()); }
    ParameterRecord& operator[](int32_t index) { return records[static_cast<size_t>(index)]; }
    const ParameterRecord& operator[](int32_t index) const { return records[static_cast<size_t>(index)]; }

    // Appends a record and returns the registry's own copy, on which items and flags are then set.
    ParameterRecord& add(const ParameterRecord& record);
    ParameterRecord& add(ParameterRecord&& record);
    // Shorthand for add(ParameterRecord(...)).
    ParameterRecord& add(int32_t width, int32_t height, const std::string& declaration, const std::string& unit,
                         float* target, int32_t curve, float centre, float halfRange, uint8_t* dirtyFlag);
    // Appends an alias whose target is the record registered next.
    void addAlias(const std::string& oldName, ChunkWordConverter converter = nullptr);
    void addLayoutEntry(int32_t kind, const std::string& name, int32_t width, int32_t height, float* data,
                        const std::string& text);
    // Names the entry appended last (e.g. a page Row).
    void nameLastEntry(const std::string& name);

    bool finishRegistration() { return true; }
    // Sets every record to its default; records kept on preset load only when force is true.
    void resetAllToDefaults(bool force);
    // Index of the record with this id, or -1. Linear scan: for tests, tools and set-up code.
    int32_t indexOf(const std::string& id) const;
};

// Scoped layout groups: the opening entry on construction, EndGroup on destruction.
class RowGroup {
public:
    explicit RowGroup(ParameterRegistry& registry);
    ~RowGroup();
    RowGroup(const RowGroup&) = delete;
    RowGroup& operator=(const RowGroup&) = delete;

private:
    ParameterRegistry* registry;
};

class ColumnGroup {
public:
    explicit ColumnGroup(ParameterRegistry& registry);
    ~ColumnGroup();
    ColumnGroup(const ColumnGroup&) = delete;
    ColumnGroup& operator=(const ColumnGroup&) = delete;

private:
    ParameterRegistry* registry;
};

class PageSwitchGroup {
public:
    PageSwitchGroup(ParameterRegistry& registry, const std::string& name, float* selector);
    ~PageSwitchGroup();
    PageSwitchGroup(const PageSwitchGroup&) = delete;
    PageSwitchGroup& operator=(const PageSwitchGroup&) = delete;

private:
    ParameterRegistry* registry;
};
