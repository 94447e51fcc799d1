#pragma once
// Reads one WAV (RIFF/WAVE) or Ogg Vorbis file into 32-bit float frames.
//
// Usage: open, test isValid, read the properties, call one of the two frame readers once for the whole
// file (destination sized for frameCount() frames and cleared beforehand), close. The reader belongs to
// the thread that opened it (the sample loader thread for samples, the constructing thread for the wave
// bank); it keeps no shared state.
//
// Outside bytes are never trusted: chunk sizes are unsigned and checked against the bytes present, the
// frame count is capped at kMaxAudioFileFrames, absurd sample rates are refused and non-finite sample
// values read as 0. Every failure leaves the reader invalid (frameCount 0).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Largest frame count a file may have; larger files are refused (keeps every frame index, at twice the
// rate too, within 32 bits). The sample loader caps the memory of what it keeps besides.
constexpr int32_t kMaxAudioFileFrames = 1 << 28;
// Largest file the reader opens (offsets stay within the runtime's 32-bit seek on every platform).
constexpr int64_t kMaxAudioFileBytes = 0x7FFFFFFF;
// Accepted sample rates, frames per second.
constexpr int32_t kMinAudioFileRate = 1000;
constexpr int32_t kMaxAudioFileRate = 768000;

// A loop or cue marker of a file. end is -1 when the file gave no end.
struct SampleLoop {
    uint32_t id = 0;
    int32_t start = 0;
    int32_t end = -1;
};

struct AudioFileReaderImpl;

class AudioFileReader {
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens and parses the file. A path ending in "ogg" (any case, dot or not) is read as Ogg Vorbis,
    // anything else as RIFF/WAVE. Backslashes in the path are taken as folder separators.
    void open(const char* path);
    void open(const std::string& path) { open(path.c_str()); }

    bool isValid() const;          // frameCount() > 0
    bool isTooLong() const;        // refused for a frame count above kMaxAudioFileFrames
    int32_t frameCount() const;    // frames of the file; 0 when invalid
    int32_t channelCount() const;  // as stored (WAV: 1 or 2; Ogg: any)
    int32_t sampleRate() const;    // frames per second
    int32_t loopCount() const;
    const SampleLoop* loops() const;  // null when there is none

    // Read min(n, frameCount()) frames of a one-channel (mono) or two-channel (stereo: L, R pairs) file.
    // Return the frames delivered; 0 for the wrong channel count, an invalid file or a short read.
    int32_t readFramesMono(float* destination, int32_t n);
    int32_t readFramesStereo(float* destination, int32_t n);

    // Closes the file and frees the parse results. Also done by open and the destructor.
    void close();

private:
    int32_t readFrames(float* destination, int32_t n, int32_t wantedChannels);

    std::unique_ptr<AudioFileReaderImpl> impl;
};
