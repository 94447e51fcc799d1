#pragma once
// Writing patches outside the plug-in: the asset tools (default program, shipped patches, factory banks) and
// tests set parameters by id and value text, then write a program chunk that carries the "CRC-Dictionary"
// block, so that a patch whose sample map or cycle file is missing where it is loaded names that file
// instead of playing silence.
//
// Thread: any, on a registry that no other thread changes.

#include <cstdint>
#include <string>
#include <vector>

#include "params/parameter_registry.h"

// One chosen value: an item name for a parameter with an item list (the permutation parameter excepted),
// a plain number for every other one.
struct PatchValue {
    const char* id;
    const char* value;
};

// Sets the value; false (with the reason in error) when the registry has no such id, the list no such item
// or the text is not a number. Nothing changes then.
bool applyPatchValue(ParameterRegistry& registry, const PatchValue& chosen, std::string& error);

// An item that the list of the writing registry need not hold, such as a zone file of the samples folder
// the patch is meant for: the chunk stores the item's name hash, as the plug-in stores a selection.
struct PatchItem {
    const char* id;
    const char* itemName;
};

// The chunk of the registry's current values with the program name, the items stored over their records'
// values, and the dictionary block: the selected item names of the registry and the items' names, each
// once. Empty, with the reason in error, when an item's id is not in the registry.
std::vector<uint8_t> writePatchChunk(const ParameterRegistry& registry, const std::string& name,
                                     const std::vector<PatchItem>& items, std::string& error);
