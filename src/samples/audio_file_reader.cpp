/*
 * Parses and decodes WAV and Ogg Vorbis files for AudioFileReader, which keeps all of its state in
 * one AudioFileReaderImpl behind a pointer. open refuses files beyond kMaxAudioFileBytes, then
 * picks a parser by the path's ending. parseWav walks the RIFF chunks for the format, the data
 * position and the cue, label and sampler loop markers. parseOgg opens a vorbisfile decoder only
 * to learn the channels, the rate and the length. A nonzero frameCount marks success; readFrames
 * then either seeks to the data chunk and converts raw samples in place, or reopens the decoder
 * and interleaves its float output.
 */
#include "samples/audio_file_reader.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "util/module_folder.h"

struct AudioFileReaderImpl {
    FILE* file = nullptr;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bytesPerSample = 0;  // 0 for Ogg
    bool isFloat = false;
    std::vector<SampleLoop> loops;
    // Seek position of the first byte of WAV sample data, set only once the whole parse has
    // succeeded.
    int64_t dataOffset = 0;  // -1 marks an Ogg Vorbis stream
    int32_t frameCount = 0;  // 0 marks an invalid file
    bool tooLong = false;    // refused for its length alone

    ~AudioFileReaderImpl() {
        if (file)
            std::fclose(file);
    }
};

namespace {

// Stored in dataOffset to send readFrames to the vorbisfile path.
constexpr int64_t kOggStream = -1;
constexpr uint32_t kRiffHeaderBytes = 12;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kFmtBytes = 16;
constexpr uint32_t kCuePointBytes = 24;
constexpr uint32_t kSmplHeaderBytes = 36;
constexpr uint32_t kSmplLoopBytes = 24;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr int32_t kMaxWavChannels = 2;

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The bytes promote to int for the shift, and the cast keeps the low 16 bits.
uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool isTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Saturates a 64-bit frame position into the int32 range of a loop marker.
int32_t clampToInt32(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool seekTo(FILE* file, uint64_t offset) {
    // Offsets beyond kMaxAudioFileBytes fail here, so the cast to long never truncates them.
    if (offset > static_cast<uint64_t>(kMaxAudioFileBytes))
        return false;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool readExactly(FILE* file, void* destination, size_t bytes) {
    // A short read, at end of file or on error, counts as failure.
    return std::fread(destination, 1, bytes, file) == bytes;
}

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

bool isAcceptedRate(int64_t rate) { return rate >= kMinAudioFileRate && rate <= kMaxAudioFileRate; }

// ---- Ogg Vorbis through vorbisfile, reading the already open stdio file ----

size_t oggRead(void* destination, size_t size, size_t count, void* source) {
    return std::fread(destination, size, count, static_cast<FILE*>(source));
}

int oggSeek(void* source, ogg_int64_t offset, int whence) {
    if (!source)
        return -1;
    // Offsets whose magnitude exceeds kMaxAudioFileBytes are refused, in either direction, before
    // the cast to long.
    if (offset < 0 ? offset < -kMaxAudioFileBytes : offset > kMaxAudioFileBytes)
        return -1;
    return std::fseek(static_cast<FILE*>(source), static_cast<long>(offset), whence);
}

long oggTell(void* source) { return std::ftell(static_cast<FILE*>(source)); }

// No close operation: clearing the decoder leaves the file open for the reader.
const ov_callbacks kOggCallbacks = {oggRead, oggSeek, nullptr, oggTell};

bool openOgg(FILE* file, OggVorbis_File* decoder) {
    // open leaves the position at the end after measuring the size, and each decode starts a fresh
    // decoder, so the stream is read from byte 0.
    std::rewind(file);
    return ov_open_callbacks(file, decoder, nullptr, 0, kOggCallbacks) == 0;
}

void parseOgg(AudioFileReaderImpl& impl) {
    OggVorbis_File decoder;
    if (!openOgg(impl.file, &decoder))
        return;
    const vorbis_info* info = ov_info(&decoder, -1);
    // With -1, ov_pcm_total totals every link of a chained stream.
    const ogg_int64_t total = ov_pcm_total(&decoder, -1);
    // The total comes from the stream's last granule position: check it in 64 bits before narrowing.
    impl.tooLong = total > kMaxAudioFileFrames;
    // A stream with no frames, no channels, a refused rate or too many frames leaves frameCount at
    // 0; tooLong is set only for the last case.
    if (info && info->channels > 0 && isAcceptedRate(info->rate) && total > 0 && total <= kMaxAudioFileFrames) {
        impl.channels = info->channels;
        impl.sampleRate = static_cast<int32_t>(info->rate);
        impl.dataOffset = kOggStream;
        impl.frameCount = static_cast<int32_t>(total);
    }
    // The parse decoder is cleared here; readOggFrames opens its own.
    ov_clear(&decoder);
}

int32_t readOggFrames(AudioFileReaderImpl& impl, float* destination, int32_t frames, int32_t channels) {
    OggVorbis_File decoder;
    if (!openOgg(impl.file, &decoder))
        return 0;
    int32_t delivered = 0;
    while (delivered < frames) {
        float** pcm = nullptr;
        int link = 0;
        // Each call gives at most the frames asked for, as one buffer per channel in pcm; the loop
        // gathers calls until frames are reached or the stream ends.
        const long got = ov_read_float(&decoder, &pcm, frames - delivered, &link);
        if (got <= 0)
            break;  // end of stream or an error
        // A chained stream may change its channel count from one link to the next.
        const vorbis_info* info = ov_info(&decoder, link);
        // A link with fewer channels than requested stops the decode; a link with more gives only
        // its first channels.
        if (!info || info->channels < channels)
            break;
        const int32_t count = static_cast<int32_t>(got < frames - delivered ? got : frames - delivered);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t c = 0; c < channels; ++c)
                destination[(delivered + i) * channels + c] = finiteOrZero(pcm[c][i]);
        delivered += count;
    }
    ov_clear(&decoder);
    return delivered;
}

// ---- RIFF/WAVE ----

// Walks the chunks of a RIFF/WAVE file. Leaves impl.frameCount at 0 on every failure.
void parseWav(AudioFileReaderImpl& impl) {
    FILE* file = impl.file;
    // The file size is measured once; it bounds both the chunk walk and the data chunk.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return;
    const long end = std::ftell(file);
    if (end < 0)
        return;
    const uint64_t fileSize = static_cast<uint64_t>(end);
    if (!seekTo(file, 0))
        return;

    uint8_t header[kRiffHeaderBytes];
    if (!readExactly(file, header, sizeof header) || !isTag(header, "RIFF") || !isTag(header + 8, "WAVE"))
        return;
    // The walk stops at this stored size or at the file size, whichever it meets first.
    const uint64_t riffSize = readLe32(header + 4);

    bool haveData = false;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
    uint64_t offset = kRiffHeaderBytes;
    // Every step advances the offset by at least one chunk header, and offsets are 64-bit, so the walk
    // always ends: at the stored RIFF size, past the end of the file, or at a header that cannot be read.
    while (offset < riffSize && offset <= fileSize) {
        uint8_t chunk[kChunkHeaderBytes];
        if (!seekTo(file, offset) || !readExactly(file, chunk, sizeof chunk))
            return;
        const uint64_t size = readLe32(chunk + 4);

        if (isTag(chunk, "fmt ")) {
            uint8_t fmt[kFmtBytes];
            // A fmt chunk shorter than 16 bytes is refused; any bytes past 16 are skipped by the
            // size step.
            if (size < kFmtBytes || !readExactly(file, fmt, sizeof fmt))
                return;
            const uint16_t tag = readLe16(fmt);
            const uint16_t channels = readLe16(fmt + 2);
            const uint32_t rate = readLe32(fmt + 4);
            const uint16_t bits = readLe16(fmt + 14);
            if (tag != kFormatPcm && tag != kFormatFloat)
                return;
            // Zero channels pass here but fail the channel check after the walk.
            if (channels > kMaxWavChannels)
                return;
            // Float data must be 32-bit; integer PCM may be 8, 16, 24 or 32-bit.
            if (tag == kFormatFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return;
            impl.isFloat = tag == kFormatFloat;
            impl.channels = channels;
            // Rates above INT32_MAX become 0, which isAcceptedRate refuses.
            impl.sampleRate = static_cast<int32_t>(rate > INT32_MAX ? 0 : rate);
            impl.bytesPerSample = bits / 8;
            offset += size + kChunkHeaderBytes;
        } else if (isTag(chunk, "data")) {
            haveData = true;
            // When several data chunks appear, the last one found is the one kept.
            dataOffset = offset + kChunkHeaderBytes;
            dataSize = size;
            offset += size + kChunkHeaderBytes;
        } else if (isTag(chunk, "cue ")) {
            uint8_t countBytes[4];
            if (!readExactly(file, countBytes, sizeof countBytes))
                return;
            // Each cue point adds a loop with the id from its bytes 0 to 3 and the start from
            // bytes 4 to 7; end stays -1 unless an ltxt label supplies a length.
            const uint64_t count = readLe32(countBytes);
            for (uint64_t i = 0; i < count; ++i) {
                uint8_t point[kCuePointBytes];
                if (!readExactly(file, point, sizeof point))
                    return;
                impl.loops.push_back({readLe32(point), static_cast<int32_t>(readLe32(point + 4)), -1});
            }
            // The step is computed from the point count: the chunk header, the count word and 24
            // bytes per point.
            offset += kChunkHeaderBytes + 4 + kCuePointBytes * count;
        } else if (isTag(chunk, "LIST")) {
            const uint64_t listEnd = offset + size + kChunkHeaderBytes;
            uint8_t type[4];
            if (!readExactly(file, type, sizeof type))
                return;
            // offset now points past the list type, at the first sub-chunk.
            offset += kChunkHeaderBytes + 4;
            if (!isTag(type, "adtl"))
                continue;  // the list's sub-chunks are walked as top-level chunks
            while (offset < listEnd) {
                uint8_t sub[kChunkHeaderBytes];
                if (!seekTo(file, offset) || !readExactly(file, sub, sizeof sub))
                    return;
                const uint64_t subSize = readLe32(sub + 4);
                // offset moves past the sub-chunk before its label is read, so a break or the next
                // pass seeks from the right place.
                offset += subSize + kChunkHeaderBytes;
                if (!isTag(sub, "ltxt"))
                    break;  // the walk goes on with the next sub-chunk as a top-level chunk
                uint8_t label[8];
                if (!readExactly(file, label, sizeof label))
                    return;
                const uint32_t cueId = readLe32(label);
                // The label gives a cue id and a length. The loop with that id ends at start +
                // length, saturated to int32. Example: start 1000 and length 500 give end 1500.
                const uint32_t length = readLe32(label + 4);
                for (SampleLoop& loop : impl.loops) {
                    if (loop.id == cueId) {
                        loop.end = clampToInt32(static_cast<int64_t>(loop.start) + length);
                        break;
                    }
                }
            }
        } else if (isTag(chunk, "smpl")) {
            uint8_t smpl[kSmplHeaderBytes];
            if (!readExactly(file, smpl, sizeof smpl))
                return;
            // The loop count sits at byte 28 of the header and the sampler-specific byte count at
            // byte 32.
            const uint64_t count = readLe32(smpl + 28);
            const uint64_t samplerBytes = readLe32(smpl + 32);
            for (uint64_t i = 0; i < count; ++i) {
                uint8_t loop[kSmplLoopBytes];
                if (!readExactly(file, loop, sizeof loop))
                    return;
                // Each loop takes its id from bytes 0 to 3, its start from bytes 8 to 11 and its
                // end from bytes 12 to 15.
                impl.loops.push_back({readLe32(loop), static_cast<int32_t>(readLe32(loop + 8)),
                                      static_cast<int32_t>(readLe32(loop + 12))});
            }
            // The step skips the header, every loop and the sampler-specific bytes, computed from
            // the counts read.
            offset += kChunkHeaderBytes + kSmplHeaderBytes + kSmplLoopBytes * count + samplerBytes;
        } else {
            offset += size + kChunkHeaderBytes;
        }
    }

    // A file needs a data chunk, a fmt chunk that set the channels and the sample width, and an
    // accepted rate.
    if (!haveData || impl.channels <= 0 || impl.bytesPerSample <= 0 || !isAcceptedRate(impl.sampleRate))
        return;
    // A data chunk that claims more bytes than the file holds is refused, whatever the RIFF size says.
    if (dataOffset > fileSize || dataSize > fileSize - dataOffset)
        return;
    // A trailing partial frame is dropped. Example: 48002 data bytes of 16-bit stereo give 48002 /
    // 4 = 12000 frames.
    const uint64_t frames = dataSize / (static_cast<uint64_t>(impl.channels) * impl.bytesPerSample);
    if (frames > static_cast<uint64_t>(kMaxAudioFileFrames)) {
        impl.tooLong = true;
        return;
    }
    impl.dataOffset = static_cast<int64_t>(dataOffset);
    impl.frameCount = static_cast<int32_t>(frames);
}

// Converts count stored samples, packed at the start of the buffer, to floats in place. Works from the
// last sample to the first so that narrower stored samples expand into the same buffer.
void convertSamples(float* buffer, int64_t count, int32_t bytesPerSample, bool isFloat) {
    // Example with 2-byte samples: sample i is read from bytes 2i to 2i+1 and written to bytes 4i
    // to 4i+3. That overwrites only samples 2i and 2i+1, and those have higher indices, so they
    // are already done.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    for (int64_t i = count - 1; i >= 0; --i) {
        const uint8_t* p = bytes + i * bytesPerSample;
        double value = 0.0;
        float result = 0.0f;
        switch (bytesPerSample) {
        case 1:
            // 8-bit samples are unsigned; subtracting 127.5 centres them, so 0 maps to -1 and 255
            // to 1.
            value = (p[0] - 127.5) / 127.5;
            break;
        case 2:
            value = static_cast<int16_t>(readLe16(p)) / 32767.0;
            break;
        case 3: {
            int32_t v = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16);
            // Bit 23 set means negative; subtracting 2^24 sign-extends the value, so bytes FF FF
            // FF give -1.
            if (v & 0x800000)
                v -= 0x1000000;
            value = v / 16777215.0;
            break;
        }
        default:
            // 4-byte samples are IEEE floats when the format said so, with non-finite values read
            // as 0; otherwise they are signed 32-bit integers.
            if (isFloat) {
                uint32_t word = readLe32(p);
                std::memcpy(&result, &word, sizeof result);
                value = finiteOrZero(result);
            } else {
                value = static_cast<int32_t>(readLe32(p)) / 2147483647.0;
            }
            break;
        }
        result = static_cast<float>(value);
        std::memcpy(bytes + i * sizeof(float), &result, sizeof result);
    }
}

}  // namespace

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

void AudioFileReader::open(const char* path) {
    close();
    // A fresh impl is made even when the open fails, so the accessors report an invalid file
    // rather than the previous one.
    impl = std::make_unique<AudioFileReaderImpl>();
    if (!path)
        return;
    impl->file = osOpenFile(path, "rb");
    if (!impl->file)
        return;
    // Files beyond the 32-bit seek range are refused before any parse.
    if (std::fseek(impl->file, 0, SEEK_END) != 0)
        return;
    const long size = std::ftell(impl->file);
    if (size < 0 || static_cast<int64_t>(size) > kMaxAudioFileBytes)
        return;
    // The ending alone decides the parser; the content is not inspected.
    if (endsWithNoCase(path, "ogg"))
        parseOgg(*impl);
    else
        parseWav(*impl);
}

bool AudioFileReader::isValid() const { return frameCount() > 0; }
bool AudioFileReader::isTooLong() const { return impl && impl->tooLong; }
int32_t AudioFileReader::frameCount() const { return impl ? impl->frameCount : 0; }
int32_t AudioFileReader::channelCount() const { return impl ? impl->channels : 0; }
int32_t AudioFileReader::sampleRate() const { return impl ? impl->sampleRate : 0; }
int32_t AudioFileReader::loopCount() const { return impl ? static_cast<int32_t>(impl->loops.size()) : 0; }
const SampleLoop* AudioFileReader::loops() const {
    return impl && !impl->loops.empty() ? impl->loops.data() : nullptr;
}

int32_t AudioFileReader::readFramesMono(float* destination, int32_t n) { return readFrames(destination, n, 1); }
int32_t AudioFileReader::readFramesStereo(float* destination, int32_t n) {
    return readFrames(destination, n, 2);
}

int32_t AudioFileReader::readFrames(float* destination, int32_t n, int32_t wantedChannels) {
    // The channel count must match exactly: readFramesMono on a stereo file delivers nothing.
    if (!impl || !impl->file || !destination || impl->channels != wantedChannels)
        return 0;
    const int32_t frames = n < impl->frameCount ? n : impl->frameCount;
    if (frames <= 0)
        return 0;
    if (impl->dataOffset == kOggStream)
        return readOggFrames(*impl, destination, frames, wantedChannels);

    const int64_t samples = static_cast<int64_t>(frames) * wantedChannels;
    // Raw samples are read into destination itself, which is sized for floats. Every stored width
    // is at most 4 bytes, so they fit, and convertSamples expands them in place.
    const size_t bytes = static_cast<size_t>(samples) * static_cast<size_t>(impl->bytesPerSample);
    // Every call seeks to the start of the data, so each read begins at frame 0.
    if (!seekTo(impl->file, static_cast<uint64_t>(impl->dataOffset)) ||
        !readExactly(impl->file, destination, bytes))
        return 0;
    convertSamples(destination, samples, impl->bytesPerSample, impl->isFloat);
    return frames;
}

void AudioFileReader::close() { impl.reset(); }
