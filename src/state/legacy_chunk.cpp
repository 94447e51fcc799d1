/*
 * Rebuilds a chunk of the oldest form into the names form, which the current reader resolves by
 * name. convertLegacyChunk reads the stored name list and has parseLegacyModMatrixName sort it
 * into plain names and "Mod Matrix" connections. It then writes the plain names followed by 36 × 7
 * matrix field names. For each program it copies the name, the plain values times their scale, and
 * a zeroed matrix block that placeLegacyModMatrixEntry fills from the connections. Source and
 * destination numbers become words by hashing the table names, and unknown names fall back to
 * entry 0.
 */
#include "state/legacy_chunk.h"

#include <cmath>
#include <cstdio>

#include "params/parameter_record.h"
#include "state/chunk_bytes.h"

// A connection's amount is multiplied by its destination's scale: ×100 for AMP, PAN, MORPH and
// SPREAD, and unchanged for HARM, PITCH and FREQ.
const LegacyDestination kLegacyDestinations[27] = {
    {"O0-AMP", 100.0f},  {"O0-PAN", 100.0f},    {"O0-HARM", 1.0f},   {"O0-MORPH", 100.0f}, {"O0-PITCH", 1.0f},
    {"O0-SPREAD", 100.0f}, {"O1-AMP", 100.0f},  {"O1-PAN", 100.0f},  {"O1-HARM", 1.0f},    {"O1-MORPH", 100.0f},
    {"O1-PITCH", 1.0f},  {"O1-SPREAD", 100.0f}, {"O2-AMP", 100.0f},  {"O2-PAN", 100.0f},   {"O2-HARM", 1.0f},
    {"O2-MORPH", 100.0f}, {"O2-PITCH", 1.0f},   {"O2-SPREAD", 100.0f}, {"O3-AMP", 100.0f}, {"O3-PAN", 100.0f},
    {"O3-HARM", 1.0f},   {"O3-MORPH", 100.0f},  {"O3-PITCH", 1.0f},  {"O3-SPREAD", 100.0f}, {"F0-FREQ", 1.0f},
    {"F1-FREQ", 1.0f},   {"F2-FREQ", 1.0f},
};

// Positions matter here, because LegacyEntry::source indexes this table and entry 0 (EG0) is also
// the fallback.
const char* const kLegacySources[15] = {
    "EG0", "EG1", "EG2", "EG3", "LFO0", "LFO1", "LFO2", "LFO3", "SEQ0", "KBD0", "EG100", "LFO100", "LFO101", "SEQ100", "CC100",
};

namespace {

constexpr std::string_view kMatrixPrefix = "Mod Matrix ";
constexpr std::string_view kConnector = " += ";
constexpr float kHundredScale = 100.0f;
// A legacy bank held at most this many programs; the reader uses the first one only.
constexpr int32_t kMaxLegacyPrograms = 128;
// A stored amount whose magnitude is at most this is treated as no connection.
constexpr float kMinAmount = 1.0f / 8388608.0f;  // 2^-23
constexpr int32_t kDestinationCount = static_cast<int32_t>(sizeof kLegacyDestinations / sizeof kLegacyDestinations[0]);
constexpr int32_t kSourceCount = static_cast<int32_t>(sizeof kLegacySources / sizeof kLegacySources[0]);
// The field names are in LegacyMatrixField order, so the written names line up with each row's
// word offsets.
constexpr const char* kMatrixFieldNames[kMatrixRowFields] = {"SRC", "AMT1", "DST1", "AMT2", "DST2", "AMTS", "SCAL"};

// Field f is the big-endian word at byte 4·f of the row; for example, MatrixDst1 (2) reads bytes
// 8..11.
uint32_t fieldWord(const uint8_t* row, int32_t field) { return readWordBE(row + 4 * field); }

void appendText(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

int32_t findLegacyDestination(std::string_view text) {
    for (int32_t i = 0; i < kDestinationCount; ++i)
        if (text == kLegacyDestinations[i].name) return i;
    // An unknown text returns 0, which cannot be told apart from a match of the first entry.
    return 0;
}

int32_t findLegacySource(std::string_view text) {
    for (int32_t i = 0; i < kSourceCount; ++i)
        if (text == kLegacySources[i]) return i;
    return 0;
}

uint32_t legacySourceWord(int32_t source) {
    // An out-of-range number falls back to entry 0 instead of reading past the table.
    return hashName(kLegacySources[source >= 0 && source < kSourceCount ? source : 0]);
}

uint32_t legacyDestinationWord(int32_t destination) {
    return hashName(kLegacyDestinations[destination >= 0 && destination < kDestinationCount ? destination : 0].name);
}

LegacyEntry parseLegacyModMatrixName(uint32_t position, std::string_view name) {
    LegacyEntry entry;
    entry.position = position;
    entry.name = std::string(name);
    entry.isPlain = name.substr(0, kMatrixPrefix.size()) != kMatrixPrefix;
    // The Super Spread and Detune names get the ×100 scale. For a matrix name, this scale is
    // replaced by the destination's scale once a connector is found.
    if (name.find(" Super Spread") != std::string_view::npos) entry.scale = kHundredScale;
    if (name.find(" Detune") != std::string_view::npos) entry.scale = kHundredScale;
    if (entry.isPlain) return entry;
    const std::string_view connection = name.substr(kMatrixPrefix.size());
    const size_t connector = connection.find(kConnector);
    // A matrix name without " += " keeps source 0, destination 0 and the scale set above, so it
    // still becomes an EG0 to O0-AMP connection.
    if (connector == std::string_view::npos) return entry;
    // The text after the connector is the source and the text before it is the destination. For
    // example, "Mod Matrix O1-PITCH += LFO0" gives destination 10, source 4 and scale 1.
    entry.source = findLegacySource(connection.substr(connector + kConnector.size()));
    entry.destination = findLegacyDestination(connection.substr(0, connector));
    entry.scale = kLegacyDestinations[entry.destination].scale;
    return entry;
}

void placeLegacyModMatrixEntry(uint8_t* block, uint32_t sourceWord, float amount, uint32_t destinationWord) {
    // The first pass reuses a row that already has this source, filling DST1 before DST2.
    for (int32_t r = 0; r < kMatrixRowCount; ++r) {
        uint8_t* row = block + r * kMatrixRowBytes;
        if (fieldWord(row, MatrixSrc) != sourceWord) continue;
        // A zero destination word marks a free slot, because the block is zeroed before any
        // placement.
        if (fieldWord(row, MatrixDst1) == 0) {
            writeFloatBE(row + 4 * MatrixAmt1, amount);
            writeWordBE(row + 4 * MatrixDst1, destinationWord);
            return;
        }
        if (fieldWord(row, MatrixDst2) == 0) {
            writeFloatBE(row + 4 * MatrixAmt2, amount);
            writeWordBE(row + 4 * MatrixDst2, destinationWord);
            return;
        }
    }
    // The second pass treats a row with a zero source as free and gives the connection its first
    // slot. When all 36 rows are taken, the connection is dropped.
    for (int32_t r = 0; r < kMatrixRowCount; ++r) {
        uint8_t* row = block + r * kMatrixRowBytes;
        if (fieldWord(row, MatrixSrc) != 0) continue;
        writeWordBE(row + 4 * MatrixSrc, sourceWord);
        writeFloatBE(row + 4 * MatrixAmt1, amount);
        writeWordBE(row + 4 * MatrixDst1, destinationWord);
        return;
    }
}

std::vector<uint8_t> convertLegacyChunk(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    // An empty output tells the caller that the data is not a legacy chunk.
    if (data == nullptr || size < kChunkStampSize) return out;
    if (!bytesEqual(data + kChunkVersionOffset, kChunkVersionLegacy, kChunkVersionSize)) return out;

    // Names, up to the empty one; a list that does not close inside the data is not a chunk.
    std::vector<LegacyEntry> plain;
    std::vector<LegacyEntry> matrix;
    size_t p = kChunkStampSize;
    uint32_t position = 0;
    for (;;) {
        // Reaching the end of the data before the empty name means the list never closed.
        if (p >= size) return out;
        const int64_t nul = findNul(data + p, size - p);
        if (nul < 0) return out;
        if (nul == 0) break;
        if (position >= kMaxChunkIdentifiers) return out;  // longer than any program: damaged
        LegacyEntry entry =
            parseLegacyModMatrixName(position++, std::string_view(reinterpret_cast<const char*>(data + p), static_cast<size_t>(nul)));
        (entry.isPlain ? plain : matrix).push_back(std::move(entry));
        p += static_cast<size_t>(nul) + 1;
    }
    p += 1;  // the empty name

    // The stamp is copied unchanged, including its "########" version bytes.
    out.assign(data, data + kChunkStampSize);
    for (const LegacyEntry& entry : plain) appendText(out, entry.name);
    char matrixName[16];
    for (int32_t r = 0; r < kMatrixRowCount; ++r) {
        for (const char* field : kMatrixFieldNames) {
            // The names run from MM0SRC to MM35SCAL, and the 16-byte buffer holds the longest,
            // "MM35SCAL", together with its NUL.
            std::snprintf(matrixName, sizeof matrixName, "MM%d%s", static_cast<int>(r), field);
            appendText(out, matrixName);
        }
    }
    // This empty name closes the rebuilt list.
    out.push_back(0);

    // Programs: a 24-byte name and one float per stored name; a program cut short is left out.
    const uint64_t valueBytes = 4ull * position;
    const uint64_t programBytes = kShortProgramNameSize + valueBytes;
    int32_t programs = 0;
    // The test is written as p + programBytes ≤ size in 64-bit arithmetic, so a trailing partial
    // program is never read.
    while (static_cast<uint64_t>(p) + programBytes <= size) {
        out.insert(out.end(), data + p, data + p + kShortProgramNameSize);
        const uint8_t* values = data + p + kShortProgramNameSize;
        for (const LegacyEntry& entry : plain) {
            const size_t at = out.size();
            out.resize(at + 4);
            // Each value is read at the entry's original position, because plain and matrix names
            // were interleaved in the input.
            writeFloatBE(out.data() + at, readFloatBE(values + 4ull * entry.position) * entry.scale);
        }
        const size_t blockAt = out.size();
        out.resize(blockAt + kMatrixBlockBytes, 0);
        for (const LegacyEntry& entry : matrix) {
            const float v = readFloatBE(values + 4ull * entry.position);
            // A NaN amount fails this comparison too, so it is skipped.
            if (!(std::fabs(v) > kMinAmount)) continue;
            placeLegacyModMatrixEntry(out.data() + blockAt, legacySourceWord(entry.source), v * entry.scale,
                                      legacyDestinationWord(entry.destination));
        }
        p += static_cast<size_t>(programBytes);
        // Copying stops after 128 programs even when more data follows.
        if (++programs == kMaxLegacyPrograms) break;
    }
    return out;
}
