#include "samples/sample_data.h"

#include <algorithm>
#include <new>

#include "samples/audio_file_reader.h"
#include "util/message_box.h"

namespace {

constexpr int32_t kFilterPasses = 4;

float limitUnit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

void filterPass(float* data, int32_t count, int32_t stride, bool backward) {
    HalfBandState state;
    for (int32_t k = 0; k < count; ++k) {
        float& value = data[static_cast<int64_t>(backward ? count - 1 - k : k) * stride];
        value = state.step(limitUnit(value));
    }
}

// The most memory one sample may take while it is decoded and kept: the file's frames once, then the
// rate levels (twice the frames at level 0, half as many at each level after). Ten minutes of stereo at
// 48 kHz take about 1.2 GB; a 32-bit process has far less room and keeps to a quarter of a GB.
constexpr uint64_t kMaxSampleMemoryBytes = sizeof(void*) >= 8 ? (uint64_t{2} << 30) : (uint64_t{256} << 20);
constexpr uint64_t kFloatsKeptPerValue = 5;  // 1 decoded + about 4 over all rate levels

uint64_t sampleMemoryBytes(uint64_t frames, uint64_t channels) {
    return frames * channels * kFloatsKeptPerValue * sizeof(float);
}

// A file refused for its length is reported like a missing zone file: by name, in a message box.
void reportRefusedSample(const std::string& path) {
    showMessageBox(path + "\nis too long to load and stays silent", kMessageBoxCaption);
}

int32_t doubledLoopPoint(int32_t point) {
    if (point <= 0)
        return point;
    const int64_t doubled = 2 * static_cast<int64_t>(point);
    return doubled > INT32_MAX ? INT32_MAX : static_cast<int32_t>(doubled);
}

}  // namespace

void SampleData::reset() {
    path.clear();
    path.shrink_to_fit();
    for (std::vector<float>& level : levels)
        std::vector<float>().swap(level);
    sampleRate = kSampleDataDefaultRate;
    isStereo = false;
    loopStart = -1;
    loopEnd = -1;
}

void halfBandFilter(float* data, int32_t count, int32_t stride, bool finalBackwardPass) {
    for (int32_t pass = 0; pass < kFilterPasses; ++pass)
        filterPass(data, count, stride, pass % 2 == 0);
    if (finalBackwardPass)
        filterPass(data, count, stride, true);
}

void upsample2x(float* destination, const float* source, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        destination[2 * i] = destination[2 * i + 1] = source[i];
    halfBandFilter(destination, 2 * n, 1, true);
}

void buildSampleLevels(std::vector<float>* levels, bool stereo) {
    const size_t channels = stereo ? 2 : 1;
    const size_t padding = kLevelPaddingFrames * channels;
    for (int32_t i = 1; i < kSampleLevelCount; ++i) {
        const std::vector<float>& previous = levels[i - 1];
        const size_t count = previous.size() > padding ? (previous.size() - padding) / (2 * channels) : 0;
        std::vector<float>& level = levels[i];
        level.assign(channels * (padding + count), 0.0f);
        if (i == kSampleLevelCount - 1)
            break;
        for (size_t j = 0; j < count; ++j)
            for (size_t c = 0; c < channels; ++c)
                level[(kLevelGuardFrames + j) * channels + c] = previous[(kLevelGuardFrames + 2 * j) * channels + c];
        if (stereo) {
            const int32_t half = static_cast<int32_t>(level.size() / 2);
            halfBandFilter(level.data(), half, 2, false);
            halfBandFilter(level.data() + 1, half, 2, false);
        } else {
            halfBandFilter(level.data(), static_cast<int32_t>(level.size()), 1, false);
        }
    }
}

void loadSampleFile(SampleData& sample, int32_t zoneLoopStart, int32_t zoneLoopEnd) {
    AudioFileReader reader;
    reader.open(sample.path.c_str());
    if (reader.isTooLong() ||
        (reader.isValid() && sampleMemoryBytes(static_cast<uint64_t>(reader.frameCount()),
                                               static_cast<uint64_t>(reader.channelCount())) > kMaxSampleMemoryBytes)) {
        reportRefusedSample(sample.path);
        return;
    }
    if (!reader.isValid())
        return;
    sample.sampleRate = static_cast<float>(reader.sampleRate());
    const int32_t n = reader.frameCount();

    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    for (int32_t i = 0; i < reader.loopCount(); ++i) {
        const SampleLoop& loop = reader.loops()[i];
        if (loop.start != -1)
            loopStart = loop.start;
        if (loop.end != -1)
            loopEnd = loop.end;
    }
    loopStart = doubledLoopPoint(loopStart);
    loopEnd = doubledLoopPoint(loopEnd);
    if (zoneLoopStart >= 0)
        loopStart = zoneLoopStart;
    if (zoneLoopEnd >= 0)
        loopEnd = zoneLoopEnd;
    if (loopEnd == 0)
        loopEnd = 2 * n;
    sample.loopStart = loopStart;
    sample.loopEnd = loopEnd;

    const int32_t channels = reader.channelCount();
    if (channels != 1 && channels != 2)
        return;  // rate and loops are kept, no levels
    sample.isStereo = channels == 2;
    try {
        const size_t frames = static_cast<size_t>(n);
        std::vector<float> buffer(frames * channels, 0.0f);
        const int32_t got = channels == 1 ? reader.readFramesMono(buffer.data(), n)
                                          : reader.readFramesStereo(buffer.data(), n);
        // Frames that could not be delivered read as silence, never as leftover bytes.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(std::max(got, 0)) * channels, buffer.end(), 0.0f);

        const size_t values = 2 * frames + kLevelPaddingFrames;  // per channel
        std::vector<float>& level0 = sample.levels[0];
        level0.assign(values * channels, 0.0f);
        if (channels == 1) {
            upsample2x(level0.data() + kLevelGuardFrames, buffer.data(), n);
        } else {
            // Each channel is upsampled on its own, then the two are interleaved into frames.
            std::vector<float> channel(frames);
            std::vector<float> doubled(values, 0.0f);
            for (int32_t c = 0; c < 2; ++c) {
                for (size_t i = 0; i < frames; ++i)
                    channel[i] = buffer[2 * i + c];
                upsample2x(doubled.data() + kLevelGuardFrames, channel.data(), n);
                for (size_t k = 0; k < values; ++k)
                    level0[2 * k + c] = doubled[k];
            }
        }
        buildSampleLevels(sample.levels, sample.isStereo);
    } catch (const std::bad_alloc&) {
        for (std::vector<float>& level : sample.levels)
            std::vector<float>().swap(level);
    }
}
