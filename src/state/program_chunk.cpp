#include "state/program_chunk.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <string_view>

#include "state/chunk_bytes.h"
#include "state/legacy_chunk.h"
#include "util/utf8_cut.h"

namespace {

// Room after the template for the dictionary block before the buffer has to grow.
constexpr size_t kDictionarySpare = 16000;
// Fixed bytes of a written chunk besides 8 bytes per record: stamp, zero word, 64-byte name.
constexpr size_t kChunkFixedBytes = kChunkStampSize + kChunkWordSize + kProgramNameSize;
constexpr char kSaveCounterId[] = "GLC";

bool isVersion(const uint8_t* bytes, const char* version) {
    return bytesEqual(bytes + kChunkVersionOffset, version, kChunkVersionSize);
}

}  // namespace

bool parseProgramChunk(const ChunkIdentifierIndex& index, const uint8_t* data, size_t size, ParsedChunk& out) {
    if (data == nullptr || size < kChunkStampSize + 1) return false;
    if (!bytesEqual(data, kChunkAuthor, kChunkAuthorSize) ||
        !bytesEqual(data + kChunkAuthorSize, kChunkProduct, kChunkProductSize))
        return false;

    out.bytes = data;
    out.size = size;
    if (isVersion(data, kChunkVersionLegacy)) {
        out.rebuilt = convertLegacyChunk(data, size);
        if (out.rebuilt.empty()) return false;
        out.bytes = out.rebuilt.data();
        out.size = out.rebuilt.size();
    }
    const uint8_t* bytes = out.bytes;
    const size_t end = out.size;

    const bool namesForm = isVersion(bytes, kChunkVersionLegacy) || isVersion(bytes, kChunkVersionNames);
    const bool shortName = namesForm || isVersion(bytes, kChunkVersionShortName);
    out.nameSize = shortName ? kShortProgramNameSize : kProgramNameSize;

    // The identifier list is measured before anything is resolved: a list without its end, or longer
    // than any program can be, rejects the chunk before memory grows with it.
    size_t p = kChunkStampSize;
    size_t count = 0;
    size_t listEnd = p;
    if (namesForm) {
        for (;;) {
            if (listEnd >= end) return false;
            const int64_t nul = findNul(bytes + listEnd, end - listEnd);
            if (nul < 0) return false;
            listEnd += static_cast<size_t>(nul) + 1;
            if (nul == 0) break;
            if (++count > kMaxChunkIdentifiers) return false;
        }
    } else {
        for (;;) {
            if (static_cast<uint64_t>(listEnd) + kChunkWordSize > end) return false;
            const uint32_t word = readWordBE(bytes + listEnd);
            listEnd += kChunkWordSize;
            if (word == 0) break;
            if (++count > kMaxChunkIdentifiers) return false;
        }
    }
    if (static_cast<uint64_t>(end - listEnd) <
        static_cast<uint64_t>(out.nameSize) + kChunkWordSize * static_cast<uint64_t>(count))
        return false;

    out.targets.clear();
    out.targets.reserve(count);
    if (namesForm) {
        for (size_t k = 0; k < count; ++k) {
            const size_t length = std::strlen(reinterpret_cast<const char*>(bytes + p));
            const std::string_view name(reinterpret_cast<const char*>(bytes + p), length);
            out.targets.push_back(index.resolveIdentifierByName(name));
            p += length + 1;
        }
    } else {
        for (size_t k = 0; k < count; ++k, p += kChunkWordSize)
            out.targets.push_back(index.resolveIdentifierByCrc(readWordBE(bytes + p)));
    }
    p = listEnd;

    const uint64_t needed = static_cast<uint64_t>(out.nameSize) + kChunkWordSize * static_cast<uint64_t>(out.targets.size());
    if (static_cast<uint64_t>(end - p) < needed) return false;
    out.nameAt = p;
    out.valuesAt = p + out.nameSize;
    p = static_cast<size_t>(p + needed);

    // Extension blocks: tag, NUL, length word, payload. A block that does not fit ends the list; the
    // chunk itself still counts.
    out.dictionary.clear();
    while (p < end) {
        const int64_t nul = findNul(bytes + p, end - p);
        if (nul < 0) break;
        const uint64_t lengthAt = static_cast<uint64_t>(p) + static_cast<uint64_t>(nul) + 1;
        const uint64_t payloadAt = lengthAt + kChunkWordSize;
        if (payloadAt >= end) break;
        const uint32_t length = readWordBE(bytes + lengthAt);
        if (length > static_cast<uint32_t>(INT32_MAX) || payloadAt + length > end) break;
        if (static_cast<uint64_t>(nul) + 1 == kDictionaryTagSize && bytesEqual(bytes + p, kDictionaryTag, kDictionaryTagSize))
            parseDictionaryBlock(out.dictionary, bytes + payloadAt, length);
        p = static_cast<size_t>(payloadAt + length);
    }
    return true;
}

std::vector<uint8_t> writeProgramChunk(const ParameterRegistry& registry, const std::string& name) {
    const size_t n = registry.records.size();
    std::vector<uint8_t> out(8 * n + kChunkFixedBytes, 0);
    std::memcpy(out.data(), kChunkStampWritten, kChunkStampSize);
    uint8_t* ids = out.data() + kChunkStampSize;
    uint8_t* nameField = ids + 4 * n + kChunkWordSize;
    uint8_t* values = nameField + kProgramNameSize;
    for (size_t i = 0; i < n; ++i) {
        writeWordBE(ids + 4 * i, registry.records[i].idCrc);
        writeWordBE(values + 4 * i, registry.records[i].getChunkWord());
    }
    std::memcpy(nameField, name.data(), utf8CutLength(name.data(), name.size(), kProgramNameSize - 1));
    return out;
}

namespace {

// One value write of a load, in the order the load makes them.
struct LoadWrite {
    int32_t record;
    float plain;
};

// Stores, for every engine float written by the load, the value of the last write to it (two records may
// share a float), through the record that wrote it last.
void applyFinalValues(ParameterRegistry& registry, const std::vector<LoadWrite>& writes) {
    std::unordered_map<const float*, size_t> last;
    last.reserve(writes.size());
    for (size_t w = 0; w < writes.size(); ++w) last[registry[writes[w].record].target] = w;
    for (size_t w = 0; w < writes.size(); ++w) {
        ParameterRecord& record = registry[writes[w].record];
        if (last[record.target] == w) record.storePlain(writes[w].plain);
    }
}

}  // namespace

ProgramChunk::ProgramChunk(ParameterRegistry& registry_)
    : registry(&registry_), recordCount(registry_.size()), index(registry_) {
    const size_t n = static_cast<size_t>(recordCount);
    chunkBaseSize = static_cast<int32_t>(8 * n + kChunkFixedBytes);
    programNameOffset = static_cast<int32_t>(kChunkStampSize + 4 * n + kChunkWordSize);
    chunkBuffer.assign(static_cast<size_t>(chunkBaseSize) + kDictionarySpare, 0);
    std::memcpy(chunkBuffer.data(), kChunkStampWritten, kChunkStampSize);
    for (size_t i = 0; i < n; ++i)
        writeWordBE(chunkBuffer.data() + kChunkStampSize + 4 * i, registry->records[i].idCrc);
    std::memcpy(chunkBuffer.data() + programNameOffset, kInitialProgramName, sizeof kInitialProgramName - 1);
    writeValueWords();
    const ChunkTarget counter = index.resolveIdentifierByName(kSaveCounterId);
    for (int32_t i : counter.indices)
        if (registry->records[static_cast<size_t>(i)].id == kSaveCounterId) saveCounterIndex = std::max(saveCounterIndex, i);
}

void ProgramChunk::writeValueWords() {
    uint8_t* values = chunkBuffer.data() + programNameOffset + kProgramNameSize;
    const int32_t count = std::min(recordCount, registry->size());
    for (int32_t i = 0; i < count; ++i) writeWordBE(values + 4 * i, (*registry)[i].getChunkWord());
}

const ChunkIdentifierIndex& ProgramChunk::identifierIndex() {
    if (!index.isBuiltFor(*registry)) index = ChunkIdentifierIndex(*registry);
    return index;
}

size_t ProgramChunk::buildChunk() {
    writeValueWords();
    dictionaryBlock.clear();
    writeDictionaryBlock(dictionaryBlock, *registry);
    const size_t total = static_cast<size_t>(chunkBaseSize) + dictionaryBlock.size();
    if (chunkBuffer.size() < total) chunkBuffer.resize(total, 0);
    std::memcpy(chunkBuffer.data() + chunkBaseSize, dictionaryBlock.data(), dictionaryBlock.size());
    return total;
}

int32_t ProgramChunk::write(void** data) {
    if (saveCounterIndex >= 0 && saveCounterIndex < registry->size()) *(*registry)[saveCounterIndex].target += 1.0f;
    const size_t total = buildChunk();
    hostBuffer.assign(chunkBuffer.begin(), chunkBuffer.begin() + static_cast<std::ptrdiff_t>(total));
    if (data != nullptr) *data = hostBuffer.data();
    return static_cast<int32_t>(total);
}

void ProgramChunk::writeCopy(std::vector<uint8_t>& out, float saveCounter) {
    const size_t total = buildChunk();
    out.assign(chunkBuffer.begin(), chunkBuffer.begin() + static_cast<std::ptrdiff_t>(total));
    if (saveCounterIndex >= 0 && saveCounterIndex < recordCount) {
        const size_t at = static_cast<size_t>(programNameOffset) + kProgramNameSize + 4 * static_cast<size_t>(saveCounterIndex);
        writeFloatBE(out.data() + at, saveCounter);
    }
}

int32_t ProgramChunk::read(const void* data, int32_t size, bool isPreset) {
    if (size < 0) return -1;
    ParsedChunk chunk;
    if (!parseProgramChunk(identifierIndex(), static_cast<const uint8_t*>(data), static_cast<size_t>(size), chunk))
        return -1;

    const bool force = !isPreset;
    // The load resets every record to its default and then applies the stored words, in that order. The
    // values are worked out first and each engine float is written once, with its final value: the audio
    // thread never sees the defaults in between, and a value that stays the same marks nothing changed.
    const int32_t registrySize = registry->size();
    std::vector<LoadWrite> writes;
    writes.reserve(static_cast<size_t>(registrySize) + chunk.targets.size());
    for (int32_t i = 0; i < registrySize; ++i) {
        const ParameterRecord& record = (*registry)[i];
        if (record.keepOnPresetLoad && !force) continue;
        writes.push_back({i, record.plainFor(record.defaultValue)});
    }

    // The name replaces the whole 64-byte field, cleared first so that a short name without NUL does not
    // run on into the previous name. It keeps at most 63 bytes, so that it always ends with a NUL, cut
    // between characters: a name that its writer cut inside a UTF-8 character at the end of its field
    // (24 or 64 bytes) loses that unfinished character. A name in a code page keeps its bytes.
    uint8_t* nameField = chunkBuffer.data() + programNameOffset;
    const char* storedName = reinterpret_cast<const char*>(chunk.bytes + chunk.nameAt);
    std::memset(nameField, 0, kProgramNameSize);
    std::memcpy(nameField, storedName, utf8FieldTextLength(storedName, chunk.nameSize, kProgramNameSize - 1));

    lastUnresolved.clear();
    const uint8_t* values = chunk.bytes + chunk.valuesAt;
    for (size_t k = 0; k < chunk.targets.size(); ++k) {
        const ChunkTarget& target = chunk.targets[k];
        const uint32_t stored = readWordBE(values + 4 * k);
        bool resolved = true;
        for (size_t j = 0; j < target.indices.size(); ++j) {
            const int32_t recordIndex = target.indices[j];
            if (recordIndex < 0 || recordIndex >= registrySize) continue;
            const ChunkWordConverter converter = target.converters[j];
            const uint32_t word = converter != nullptr ? converter(stored) : stored;
            const ParameterRecord& record = (*registry)[recordIndex];
            float plain = 0.0f;
            const bool writesValue = !(record.keepOnPresetLoad && !force);
            if (!record.chunkWordValue(word, force, plain)) resolved = false;
            if (writesValue) writes.push_back({recordIndex, plain});
        }
        if (!resolved) lastUnresolved.insert(stored);
    }
    applyFinalValues(*registry, writes);

    writeValueWords();
    missingMessage = buildMissingDependencyMessage(lastUnresolved, chunk.dictionary);
    return 1;
}

std::string ProgramChunk::takeMissingDependencyMessage() {
    std::string message;
    message.swap(missingMessage);
    return message;
}

void ProgramChunk::reapplyValues(bool force) {
    const uint8_t* values = chunkBuffer.data() + programNameOffset + kProgramNameSize;
    const int32_t count = std::min(recordCount, registry->size());
    for (int32_t i = 0; i < count; ++i) (*registry)[i].applyChunkWord(readWordBE(values + 4 * i), force);
}

void ProgramChunk::getProgramName(char* text) const {
    constexpr size_t kHostNameSize = 24;
    std::memset(text, 0, kHostNameSize);
    const char* field = reinterpret_cast<const char*>(chunkBuffer.data() + programNameOffset);
    std::memcpy(text, field, utf8CutLength(field, strnlen(field, kProgramNameSize), kHostNameSize - 1));
}

void ProgramChunk::getProgramName64(char* text) const {
    std::memset(text, 0, kProgramNameSize + 1);
    std::memcpy(text, chunkBuffer.data() + programNameOffset, kProgramNameSize);
}

void ProgramChunk::setProgramName64(const char* text) {
    uint8_t* field = chunkBuffer.data() + programNameOffset;
    std::memset(field, 0, kProgramNameSize);
    if (text != nullptr) std::memcpy(field, text, utf8CutLength(text, kProgramNameSize - 1));
}

std::string ProgramChunk::programName() const {
    const char* field = reinterpret_cast<const char*>(chunkBuffer.data() + programNameOffset);
    return std::string(field, strnlen(field, kProgramNameSize));
}
