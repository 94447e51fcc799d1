// Interim program chunk support of the plug-in: the chunk template is built, but no chunk is written or
// read yet. The program chunk writer and reader replace this file.

#include <cstring>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"

namespace {

constexpr char kChunkStamp[] = "KelvanOstrum####Tavro###20080818Program#########";
constexpr int32_t kChunkStampSize = 48;
constexpr char kInitialProgramName[] = "- init -";

void writeWordBigEndian(uint8_t* out, uint32_t word) {
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
}

}  // namespace

void kutrem_tavro::buildChunkTemplate() {
    const ParameterRegistry& registry = *engine->registry;
    const int32_t count = registry.size();
    chunkBaseSize = 8 * count + 116;
    chunkBuffer.assign(static_cast<size_t>(chunkBaseSize) + kChunkSpareBytes, 0);
    uint8_t* out = chunkBuffer.data();
    std::memcpy(out, kChunkStamp, kChunkStampSize);
    int32_t position = kChunkStampSize;
    for (int32_t i = 0; i < count; ++i, position += 4)
        writeWordBigEndian(out + position, registry[i].idCrc);
    position += 4;  // the zero word ending the identifier list
    programNameOffset = position;
    std::memcpy(out + programNameOffset, kInitialProgramName, sizeof(kInitialProgramName) - 1);
    position += kProgramNameSize;
    for (int32_t i = 0; i < count; ++i, position += 4)
        writeWordBigEndian(out + position, registry[i].getChunkWord());
}

void kutrem_tavro::loadDefaultProgram() {}

VstInt32 kutrem_tavro::getChunk(void** data, bool isPreset) {
    *data = chunkBuffer.data();
    return 0;
}

VstInt32 kutrem_tavro::setChunk(void* data, VstInt32 byteSize, bool isPreset) { return -1; }
