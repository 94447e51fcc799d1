/*
 * Sets registry parameters from id and value text, then writes a program chunk in which each
 * item's name hash replaces its record's value word and a dictionary block follows.
 */
#include "state/patch_writer.h"

#include <cstdlib>
#include <cstring>

#include "state/chunk_bytes.h"
#include "state/chunk_resolution.h"
#include "state/program_chunk.h"

bool applyPatchValue(ParameterRegistry& registry, const PatchValue& chosen, std::string& error) {
    const int32_t index = registry.indexOf(chosen.id);
    if (index < 0) {
        error = std::string("no parameter ") + chosen.id;
        return false;
    }
    ParameterRecord& record = registry[index];
    // An item list stores the index of the first exactly matching name as the plain value; the
    // permutation parameter is parsed as a number instead.
    if (record.hasItems() && !record.isPermutation) {
        for (uint32_t i = 0; i < record.getItemCount(); ++i) {
            if (std::strcmp(record.getItemName(i), chosen.value) == 0) {
                record.setPlain(static_cast<float>(i));
                return true;
            }
        }
        error = std::string(chosen.id) + " has no item " + chosen.value;
        return false;
    }
    char* end = nullptr;
    const float value = std::strtof(chosen.value, &end);
    // Rejects empty text and trailing characters such as "0.5x", leaving the record unchanged.
    if (end == chosen.value || *end != '\0') {
        error = std::string(chosen.id) + ": " + chosen.value + " is not a number";
        return false;
    }
    record.setPlain(value);
    return true;
}

std::vector<uint8_t> writePatchChunk(const ParameterRegistry& registry, const std::string& name,
                                     const std::vector<PatchItem>& items, std::string& error) {
    std::vector<uint8_t> chunk = writeProgramChunk(registry, name);
    // This is the offset of the first value word, after the stamp, one identifier word per record,
    // the zero word and the name field; with 10 records, 48+40+4+64 = 156.
    const size_t values = kChunkStampSize + 4 * registry.records.size() + kChunkWordSize + kProgramNameSize;
    std::vector<std::string> names = selectedItemNames(registry);
    for (const PatchItem& item : items) {
        const int32_t index = registry.indexOf(item.id);
        if (index < 0) {
            error = std::string("no parameter ") + item.id;
            return {};
        }
        writeWordBE(&chunk[values + 4 * static_cast<size_t>(index)], hashName(item.itemName));
        names.emplace_back(item.itemName);
    }
    writeDictionaryBlock(chunk, names);
    return chunk;
}
