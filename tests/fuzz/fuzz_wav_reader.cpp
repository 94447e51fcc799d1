// Feeds arbitrary bytes to the audio file reader as a WAV file (and, by the first byte, as a file named
// .ogg) and reads every frame it reports: the reader must refuse or deliver, never read or write out of
// bounds, and never let a small file ask for a large buffer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "samples/audio_file_reader.h"

namespace {

std::string scratchPath(const char* extension) {
    return "/tmp/tavro_fuzz_wav_" + std::to_string(::getpid()) + extension;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool asOgg = data[0] == 'O';
    const std::string path = scratchPath(asOgg ? ".ogg" : ".wav");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    AudioFileReader reader;
    reader.open(path);
    if (reader.isValid()) {
        // Every byte of the file holds at most one frame: a larger count would be a trusted size.
        if (!asOgg && static_cast<size_t>(reader.frameCount()) > size)
            std::abort();
        if (reader.frameCount() > kMaxAudioFileFrames)
            std::abort();
        const int32_t channels = reader.channelCount();
        std::vector<float> frames(static_cast<size_t>(reader.frameCount()) * (channels > 0 ? channels : 1), 0.0f);
        if (channels == 1)
            reader.readFramesMono(frames.data(), reader.frameCount());
        else if (channels == 2)
            reader.readFramesStereo(frames.data(), reader.frameCount());
        for (int32_t i = 0; i < reader.loopCount(); ++i)
            (void)reader.loops()[i].end;
    }
    reader.close();
    std::remove(path.c_str());
    return 0;
}
