#pragma once
// Byte-level facts of the program chunk format: the stamp, the dictionary tag and big-endian words.
//
// Every reader of outside bytes in this folder takes a (pointer, length) pair and checks each access
// against it in 64-bit unsigned arithmetic, so that no offset plus length can wrap.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The 48-byte stamp: author (16), product (8), version (8), kind (16); no terminator.
constexpr size_t kChunkStampSize = 48;
constexpr size_t kChunkAuthorSize = 16;
constexpr size_t kChunkProductSize = 8;
constexpr size_t kChunkVersionOffset = 24;
constexpr size_t kChunkVersionSize = 8;
constexpr char kChunkAuthor[] = "KelvanOstrum####";
constexpr char kChunkProduct[] = "Tavro###";
constexpr char kChunkStampWritten[] = "KelvanOstrum####Tavro###20080818Program#########";
static_assert(sizeof kChunkStampWritten == kChunkStampSize + 1, "stamp is 48 characters");

// Versions that the reader knows; any other version reads like the current one.
constexpr char kChunkVersionLegacy[] = "########";  // names form, rebuilt by convertLegacyChunk
constexpr char kChunkVersionNames[] = "20071202";   // names form, 24-byte name
constexpr char kChunkVersionShortName[] = "20080723";  // hash words, 24-byte name
constexpr char kChunkVersionCurrent[] = "20080818";  // hash words, 64-byte name

constexpr size_t kProgramNameSize = 64;
constexpr size_t kShortProgramNameSize = 24;
constexpr size_t kChunkWordSize = 4;
// The most identifiers a program chunk may list: far above any registry (a few thousand records), far
// below what a damaged length could claim.
constexpr size_t kMaxChunkIdentifiers = 65536;

// Where a chunk of the current version with `records` identifiers holds the value word of record
// `index`: after the stamp, the identifier words and their zero word, and the name.
constexpr size_t chunkValueOffset(size_t records, size_t index) {
    return kChunkStampSize + kChunkWordSize * (records + 1) + kProgramNameSize + kChunkWordSize * index;
}

// Tag of the one extension block that is defined; its length counts the NUL (15).
constexpr char kDictionaryTag[] = "CRC-Dictionary";
constexpr size_t kDictionaryTagSize = sizeof kDictionaryTag;
// Tag, NUL and length word in front of a dictionary payload.
constexpr size_t kDictionaryHeaderSize = kDictionaryTagSize + kChunkWordSize;

// Name written into a fresh chunk template.
constexpr char kInitialProgramName[] = "- init -";

inline void writeWordBE(uint8_t* p, uint32_t word) {
    p[0] = static_cast<uint8_t>(word >> 24);
    p[1] = static_cast<uint8_t>(word >> 16);
    p[2] = static_cast<uint8_t>(word >> 8);
    p[3] = static_cast<uint8_t>(word);
}

inline uint32_t readWordBE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline float readFloatBE(const uint8_t* p) {
    const uint32_t word = readWordBE(p);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

inline void writeFloatBE(uint8_t* p, float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    writeWordBE(p, word);
}

// Index of the first NUL among the first n bytes, or -1 when there is none.
inline int64_t findNul(const uint8_t* bytes, size_t n) {
    const void* hit = n == 0 ? nullptr : std::memchr(bytes, 0, n);
    return hit == nullptr ? -1 : static_cast<const uint8_t*>(hit) - bytes;
}

// True when the bytes hold the given text (without its NUL) at offset.
inline bool bytesEqual(const uint8_t* bytes, const char* text, size_t n) {
    return std::memcmp(bytes, text, n) == 0;
}
