// Feeds arbitrary bytes to the program chunk reader of one long-lived instance, as host and preset
// browser would, and checks the promise of the reader: a chunk is applied whole or, when rejected,
// changes nothing (parameter values, program name, template bytes); an applied one leaves a name of at
// most 63 bytes that a write and a read give back unchanged.
//
// The first byte chooses host chunk or preset; the rest is the chunk. Bytes that begin with a valid
// stamp reach the identifier, name, value and block parsing, and the legacy rebuild for "########".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "state/chunk_bytes.h"
#include "state/default_program.h"
#include "state/program_chunk.h"

namespace {

struct Instance {
    std::unique_ptr<SynthEngine> engineStorage = std::make_unique<SynthEngine>();
    SynthEngine& engine = *engineStorage;
    ProgramChunk chunk{*engine.registry};
    Instance() { chunk.read(kDefaultProgramChunk, static_cast<int32_t>(kDefaultProgramChunkSize), false); }
};

struct Snapshot {
    std::vector<uint32_t> values;
    std::string name;
    std::vector<uint8_t> templateBytes;

    explicit Snapshot(const Instance& instance) {
        for (const ParameterRecord& record : instance.engine.registry->records) {
            uint32_t bits;
            const float value = record.getPlain();
            std::memcpy(&bits, &value, sizeof bits);
            values.push_back(bits);
        }
        name = instance.chunk.programName();
        templateBytes.assign(instance.chunk.data(), instance.chunk.data() + instance.chunk.getChunkBaseSize());
    }
    bool operator==(const Snapshot& o) const {
        return values == o.values && name == o.name && templateBytes == o.templateBytes;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instance* instance = new Instance();
    if (size == 0) return 0;
    const bool isPreset = (data[0] & 1u) != 0;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const Snapshot before(*instance);
    const int32_t result = instance->chunk.read(bytes.empty() ? nullptr : bytes.data(),
                                                static_cast<int32_t>(bytes.size()), isPreset);
    if (result == -1 && !(Snapshot(*instance) == before)) std::abort();  // a rejected chunk changed the patch
    if (result != 1 && result != -1) std::abort();
    if (result == 1) {
        // The name read ends within its field, and reads back as it was written.
        const std::string name = instance->chunk.programName();
        if (name.size() >= kProgramNameSize) std::abort();
        // What was applied writes back as a chunk that loads again.
        void* written = nullptr;
        const int32_t length = instance->chunk.write(&written);
        const std::vector<uint8_t> copy(static_cast<uint8_t*>(written), static_cast<uint8_t*>(written) + length);
        if (instance->chunk.read(copy.data(), length, false) != 1) std::abort();
        if (instance->chunk.programName() != name) std::abort();
    }
    return 0;
}
