#pragma once
// Conversion of the oldest program chunk form (version "########") into the names form.
//
// That form stored each modulation connection as one amount parameter named
// "Mod Matrix <destination> += <source>" and some values on a scale now multiplied by 100. The
// conversion keeps the other names (rescaled where needed) and gathers the connections into the 36
// matrix rows "MM%dSRC" .. "MM%dSCAL". Source and destination words are the hashName of the legacy
// name, which is the item name of the same source or destination today, so the connections resolve.
//
// Thread: whoever loads the chunk; works only on its input and its own output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t kMatrixRowCount = 36;
constexpr int32_t kMatrixRowFields = 7;
constexpr size_t kMatrixRowBytes = kMatrixRowFields * 4;
constexpr size_t kMatrixBlockBytes = kMatrixRowCount * kMatrixRowBytes;

// Word offsets inside one matrix row.
enum LegacyMatrixField : int32_t { MatrixSrc = 0, MatrixAmt1, MatrixDst1, MatrixAmt2, MatrixDst2, MatrixAmts, MatrixScal };

struct LegacyEntry {
    uint32_t position = 0;  // position in the stored name list; its value is the float at 4 x position
    std::string name;
    bool isPlain = true;     // the name does not begin with "Mod Matrix "
    int32_t source = 0;      // number in the legacy source table (matrix entries)
    int32_t destination = 0; // number in the legacy destination table (matrix entries)
    float scale = 1.0f;      // factor applied to the stored value
};

struct LegacyDestination {
    const char* name;
    float scale;
};

extern const LegacyDestination kLegacyDestinations[27];
extern const char* const kLegacySources[15];

// Number of the first table entry equal to text (exact), 0 when none is.
int32_t findLegacyDestination(std::string_view text);
int32_t findLegacySource(std::string_view text);

LegacyEntry parseLegacyModMatrixName(uint32_t position, std::string_view name);

// The words stored for a legacy source or destination number: hashName of its name.
uint32_t legacySourceWord(int32_t source);
uint32_t legacyDestinationWord(int32_t destination);

// Puts one connection into a 1008-byte matrix block: into the first row of that source with a free
// destination, else into the first free row; dropped when all 36 rows are taken.
void placeLegacyModMatrixEntry(uint8_t* block, uint32_t sourceWord, float amount, uint32_t destinationWord);

// The rebuilt chunk in the names form, or an empty list when bytes 24..31 are not "########", when the
// data is shorter than a stamp, or when the name list has no closing empty name inside the data. A last
// program cut short by the end of the data is left out, and so is every program after the 128th.
std::vector<uint8_t> convertLegacyChunk(const uint8_t* data, size_t size);
