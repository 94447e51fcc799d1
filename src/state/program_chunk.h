#pragma once
// The program chunk: the persistent form of a patch that hosts keep in their projects and preset files
// hold. Layout (every number a big-endian 32-bit word, N stored identifiers):
//   stamp (48) | identifiers: N hash words and a zero word, or N NUL-ended names and an empty name |
//   program name (64, or 24 in older versions) | N value words | extension blocks (tag, NUL, length, payload)
//
// `ProgramChunk` owns the chunk template of one plug-in: the identifier list written once from the
// registry, the program name field and the value words, followed by the "CRC-Dictionary" block that every
// write rebuilds. The plug-in's getChunk and setChunk are thin calls into it; what a load refreshes
// beyond the parameter values (editor, sample maps) is the plug-in's afterChunkLoad.
//
// Thread: host/editor, one call at a time (the host's chunk calls and the editor's preset loads run on the
// host's non-audio threads). Parameter values are written through the records, one float at a time, while
// the audio thread may be rendering.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "params/parameter_registry.h"
#include "state/chunk_resolution.h"

// One chunk checked against its bytes: everything the apply step needs, nothing applied yet.
struct ParsedChunk {
    std::vector<uint8_t> rebuilt;  // the names form of a "########" chunk; the bytes below point into it
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t nameSize = 0;  // 24 or 64
    size_t nameAt = 0;
    size_t valuesAt = 0;
    std::vector<ChunkTarget> targets;  // one per stored identifier, in stored order
    std::vector<std::string> dictionary;
};

// Checks and parses a chunk without changing anything: stamp, legacy rebuild, identifier list (resolved
// through index), name and value sizes, extension blocks. False when the chunk is rejected.
bool parseProgramChunk(const ChunkIdentifierIndex& index, const uint8_t* data, size_t size, ParsedChunk& out);

// A chunk of the current version for the registry's records and current values, with the given name and
// no extension blocks (the form of the built-in default program). Thread: any, registry not changing.
std::vector<uint8_t> writeProgramChunk(const ParameterRegistry& registry, const std::string& name);

class ProgramChunk {
public:
    // Builds the template for the registry's current records, with the name "- init -" and the current
    // values. The registry must outlive this object.
    explicit ProgramChunk(ParameterRegistry& registry);

    // The host's getChunk: adds 1 to the hidden save counter `GLC`, writes the current values and the
    // dictionary block, points data at the chunk and returns its size. The bytes stay valid and unchanged
    // until the next write; reads, name changes and copies leave them alone.
    int32_t write(void** data);

    // The chunk a preset file stores: the current values and dictionary block, with the save counter's
    // value word set to saveCounter instead of the engine's counter, which stays as it is. The bytes go to
    // out; the buffer that write handed to the host is not touched.
    void writeCopy(std::vector<uint8_t>& out, float saveCounter);

    // The host's setChunk (isPreset false) and the preset browser's load (true): 1 when the chunk was
    // applied, -1 when it was rejected. A rejected chunk changes nothing: every length, count and block is
    // checked before any parameter is reset. An applied chunk resets every parameter (a preset keeps the
    // records flagged keep-on-preset-load), sets the name (at most 63 bytes, ended between characters:
    // utf8FieldTextLength) and values, keeps the missing-dependency text for the item names it could not
    // resolve (takeMissingDependencyMessage; the caller shows it once it holds no lock) and rewrites the
    // template's value words. The caller then runs its afterChunkLoad, which starts with reapplyValues.
    int32_t read(const void* data, int32_t size, bool isPreset);

    // The missing-dependency text of the last applied read (empty when everything resolved), once.
    std::string takeMissingDependencyMessage();

    // Applies every value word of the template to its record again (first step of afterChunkLoad).
    void reapplyValues(bool force);

    // Program name texts, always bounded by the 64-byte field. A name is cut between UTF-8 characters.
    void getProgramName(char* text) const;    // 24 bytes: at most the first 23 bytes, NUL-padded
    void getProgramName64(char* text) const;  // 65 bytes: the whole field, NUL-terminated
    void setProgramName64(const char* text);  // keeps at most the first 63 bytes
    std::string programName() const;

    int32_t getChunkBaseSize() const { return chunkBaseSize; }
    int32_t getProgramNameOffset() const { return programNameOffset; }
    int32_t getRecordCount() const { return recordCount; }
    const uint8_t* data() const { return chunkBuffer.data(); }
    // Stored words that some record did not take during the last applied read, ascending.
    const std::set<uint32_t>& lastUnresolvedWords() const { return lastUnresolved; }

private:
    void writeValueWords();
    // Writes the values and the dictionary block into the template; returns the chunk's size.
    size_t buildChunk();
    const ChunkIdentifierIndex& identifierIndex();

    ParameterRegistry* registry;
    std::vector<uint8_t> chunkBuffer;  // template followed by the dictionary block; grows as needed
    std::vector<uint8_t> hostBuffer;   // what write handed out last; only write changes it
    int32_t recordCount = 0;           // records at construction: the template's N
    int32_t chunkBaseSize = 0;         // 8N + 116
    int32_t programNameOffset = 0;     // 4N + 52
    int32_t saveCounterIndex = -1;     // the record `GLC`, or -1
    ChunkIdentifierIndex index;
    std::vector<uint8_t> dictionaryBlock;
    std::set<uint32_t> lastUnresolved;
    std::string missingMessage;
};
