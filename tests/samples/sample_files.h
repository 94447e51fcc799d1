/*
 * The encoders (fmtBody, encodeSamples, smplBody, cueBody) each return a chunk body that is handed
 * to RiffFile::chunk or chunkSized, and RiffFile::build prefixes the RIFF header to the collected
 * chunks. simpleWav chains these steps for the common case. writeFile and writeText put the
 * resulting bytes into a TempFolder, whose path the code under test then reads. crossingFrequency
 * and rms measure the decoded float data afterwards, so a test can compare a pitch or level
 * against the sine it wrote.
 */
#pragma once
// Builders for the sample-library tests: RIFF/WAVE files byte by byte (so that malformed and unusual
// files can be made too), a temporary folder, and a pitch measurement by zero crossings.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace sample_files {

using Bytes = std::vector<uint8_t>;

// Only the low 16 bits of v are written, low byte first, so higher bits are silently dropped.
inline void putLe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Little-endian: the low half goes out before the high half.
inline void putLe32(Bytes& b, uint32_t v) {
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}
inline void putTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The 16-byte format body; byte rate and block align follow from bits / 8, e.g. 2 channels of 16
// bits at 44100 give block align 4 and byte rate 176400. Tag 1 is PCM and 3 is float, as simpleWav
// uses them.
inline Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    putLe16(b, tag);
    putLe16(b, channels);
    putLe32(b, rate);
    putLe32(b, rate * channels * (bits / 8));
    putLe16(b, channels * (bits / 8));
    putLe16(b, bits);
    return b;
}

// Stores float samples (interleaved) in the given format: 8/16/24/32-bit PCM or 32-bit float.
inline Bytes encodeSamples(const std::vector<float>& samples, uint16_t bits, bool isFloat) {
    Bytes b;
    for (float s : samples) {
        if (isFloat) {
            uint32_t word;
            std::memcpy(&word, &s, 4);
            putLe32(b, word);
            continue;
        }
        // Clamping first keeps full-scale values from wrapping around when cast to the integer
        // widths below.
        const double c = s < -1.0f ? -1.0 : s > 1.0f ? 1.0 : s;
        switch (bits) {
        case 8:
            // 8-bit PCM is unsigned: -1 maps to 0, +1 to 255, and 0 gives 127.5, which lround
            // rounds away from zero to 128.
            b.push_back(static_cast<uint8_t>(std::lround(c * 127.5 + 127.5)));
            break;
        case 16:
            // Scaled by 32767, so -1 becomes -32767 rather than -32768; the signed value is stored
            // as its two's-complement bits.
            putLe16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0))));
            break;
        case 24: {
            // The low three bytes of the two's-complement int32 form the 24-bit sample.
            const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(c * 8388607.0)));
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v >> 16));
            break;
        }
        default:
            // Any other width is written as 32-bit PCM; llround is used because the scaled value
            // reaches 2147483647.
            putLe32(b, static_cast<uint32_t>(static_cast<int32_t>(std::llround(c * 2147483647.0))));
            break;
        }
    }
    return b;
}

struct SmplLoop {
    uint32_t id;
    uint32_t start;
    uint32_t end;
};

inline Bytes smplBody(const std::vector<SmplLoop>& loops, uint32_t samplerBytes = 0) {
    // The 28 zero bytes fill the smpl header fields that come before the loop count.
    Bytes b(28, 0);
    putLe32(b, static_cast<uint32_t>(loops.size()));
    putLe32(b, samplerBytes);
    // Each loop record is 24 bytes: id, type 0, start, end, fraction 0 and play count 0.
    for (const SmplLoop& l : loops) {
        putLe32(b, l.id);
        putLe32(b, 0);
        putLe32(b, l.start);
        putLe32(b, l.end);
        putLe32(b, 0);
        putLe32(b, 0);
    }
    // Filler of the declared sampler-data length, so the chunk's size matches what samplerBytes
    // announces.
    b.insert(b.end(), samplerBytes, 0xAB);
    return b;
}

// Each cue point is 24 bytes: id and position, then 16 zero bytes for the remaining fields.
inline Bytes cueBody(const std::vector<std::pair<uint32_t, uint32_t>>& points) {  // id, position
    Bytes b;
    putLe32(b, static_cast<uint32_t>(points.size()));
    for (const auto& p : points) {
        putLe32(b, p.first);
        putLe32(b, p.second);
        b.insert(b.end(), 16, 0);
    }
    return b;
}

// A RIFF/WAVE file put together chunk by chunk.
struct RiffFile {
    // Chunks are appended here in call order; build adds nothing between them.
    Bytes body;  // everything after "WAVE"

    RiffFile& chunk(const char* id, const Bytes& content) { return chunkSized(id, content, content.size()); }
    // The declared size may differ from the content actually written, which lets a test announce
    // data it never stores. No pad byte is added after odd-sized content.
    RiffFile& chunkSized(const char* id, const Bytes& content, uint32_t declaredSize) {
        putTag(body, id);
        putLe32(body, declaredSize);
        body.insert(body.end(), content.begin(), content.end());
        return *this;
    }
    // Appends bytes with no chunk header, for malformed layouts.
    RiffFile& raw(const Bytes& bytes) {
        body.insert(body.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // riffSize 0 means the correct size (file length - 8).
    Bytes build(uint32_t riffSize = 0) const {
        // With riffSize 0 the size counts the 4 bytes of "WAVE" plus the body.
        Bytes b;
        putTag(b, "RIFF");
        putLe32(b, riffSize ? riffSize : static_cast<uint32_t>(body.size() + 4));
        putTag(b, "WAVE");
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }
};

// Interleaved; every channel after the first carries the negated wave.
inline std::vector<float> sine(int frames, double cyclesPerFrame, float amplitude = 0.5f, int channels = 1) {
    std::vector<float> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(static_cast<float>(amplitude * std::sin(2.0 * M_PI * cyclesPerFrame * i) * (c ? -1 : 1)));
    return s;
}

// A simple WAV of the given samples, optionally with one smpl loop.
inline Bytes simpleWav(const std::vector<float>& samples, int channels, uint32_t rate, uint16_t bits = 16,
                       bool isFloat = false) {
    RiffFile f;
    f.chunk("fmt ", fmtBody(isFloat ? 3 : 1, static_cast<uint16_t>(channels), rate, bits));
    f.chunk("data", encodeSamples(samples, bits, isFloat));
    return f.build();
}

// Fails silently if the file cannot be opened; an empty byte vector still creates an empty file.
inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    // The process id separates concurrent test processes and the static counter separates folders
    // within one process; remove_all clears anything left from an earlier run with the same name.
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tavro_samples_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // The error_code overload keeps the destructor from throwing.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Frequency of a signal in cycles per frame, from its rising zero crossings (interpolated).
inline double crossingFrequency(const float* x, size_t count, size_t stride = 1) {
    // The first rising crossing only marks the start; every later one is counted, giving crossings
    // divided by the span between first and last. The crossing is placed linearly, e.g. a = -0.1,
    // b = 0.3 gives t = (i - 1) + 0.25. Fewer than two crossings return 0.
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        const float a = x[(i - 1) * stride];
        const float b = x[i * stride];
        if (a < 0.0f && b >= 0.0f) {
            const double t = (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings / (last - first) : 0.0;
}

// An empty range returns 0 instead of dividing by zero.
inline double rms(const float* x, size_t count, size_t stride = 1) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += double(x[i * stride]) * x[i * stride];
    return count ? std::sqrt(sum / count) : 0.0;
}

}  // namespace sample_files
