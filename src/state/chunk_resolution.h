#pragma once
// Turning stored chunk identifiers into parameter records, the "CRC-Dictionary" block and the report of
// external dependencies (item names) that a loaded patch names but this installation lacks.
//
// Thread: host/editor (whoever loads a chunk); never the audio thread.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "params/parameter_registry.h"

// The records that take the value of one stored identifier, with a converter per record (null: the
// stored word goes to the record unchanged).
struct ChunkTarget {
    std::vector<int32_t> indices;
    std::vector<ChunkWordConverter> converters;

    void add(int32_t index, ChunkWordConverter converter) {
        indices.push_back(index);
        converters.push_back(converter);
    }
    bool empty() const { return indices.empty(); }
};

// Lookup tables over a registry, built once: identifier hash -> records, older name -> aliases, id or
// long name -> records. Every list keeps the order of a scan from the last registered to the first.
class ChunkIdentifierIndex {
public:
    ChunkIdentifierIndex() = default;
    explicit ChunkIdentifierIndex(const ParameterRegistry& registry);

    // Every record whose idCrc equals word, highest index first; no converters.
    ChunkTarget resolveIdentifierByCrc(uint32_t word) const;
    // The aliases whose older name equals name (last registered first, with their converters); when
    // there is none, the records whose id or long name equals name (highest index first). Exact,
    // case-sensitive comparison of whole texts.
    ChunkTarget resolveIdentifierByName(std::string_view name) const;

    // True when the index was built over a registry of this record and alias count.
    bool isBuiltFor(const ParameterRegistry& registry) const;

private:
    struct AliasTarget {
        int32_t index;
        ChunkWordConverter converter;
    };
    std::unordered_map<uint32_t, std::vector<int32_t>> byCrc;
    std::unordered_map<std::string, std::vector<AliasTarget>> byAlias;
    std::unordered_map<std::string, std::vector<int32_t>> byName;
    size_t recordCount = 0;
    size_t aliasCount = 0;
};

// Appends every NUL-ended text of the payload to the dictionary, in order; bytes after the last NUL
// are ignored.
void parseDictionaryBlock(std::vector<std::string>& dictionary, const uint8_t* start, size_t length);

// Appends the "CRC-Dictionary" block (tag, big-endian payload length, names) for the current values:
// the selected item name of every record with items, each distinct name once, in registry order.
void writeDictionaryBlock(std::vector<uint8_t>& out, const ParameterRegistry& registry);
// The same block for the given names: each distinct name once, in the given order.
void writeDictionaryBlock(std::vector<uint8_t>& out, const std::vector<std::string>& names);
// The selected item name of every record with items whose value selects one, in registry order.
std::vector<std::string> selectedItemNames(const ParameterRegistry& registry);

// The missing-dependency text: for each unresolved word in ascending order, every dictionary name whose
// hash equals it, one per line, then the fixed trailer. Empty when no name matches.
std::string buildMissingDependencyMessage(const std::set<uint32_t>& unresolved,
                                          const std::vector<std::string>& dictionary);

// Shows buildMissingDependencyMessage with the caption "Kutrem Tavro" when it is not empty.
// Returns true when a message was shown.
bool reportMissingDependencies(const std::set<uint32_t>& unresolved, const std::vector<std::string>& dictionary);
