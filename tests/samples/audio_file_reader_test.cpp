/*
 * Checks AudioFileReader against WAV files built byte by byte with the sample_files helpers and
 * written to temporary folders. The tests cover conversion of each PCM and float format to floats,
 * interleaved stereo reads, loops taken from smpl and labelled cue chunks, chunks nested in lists,
 * refusal of malformed files, and refusal by name of files that look like Ogg. OpenedFile writes
 * the bytes and opens the reader on them, and readAll reads every frame through whichever of the
 * mono or stereo calls matches the channel count.
 */
#include "samples/audio_file_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "samples/sample_files.h"

using namespace sample_files;

namespace {

// The folder is declared before the reader, so it is built first and destroyed after it, and the
// file outlives the open reader.
struct OpenedFile {
    TempFolder folder;
    AudioFileReader reader;
    explicit OpenedFile(const Bytes& bytes, const std::string& name = "t.wav") {
        writeFile(folder.path() / name, bytes);
        reader.open(folder.file(name).c_str());
    }
};

std::vector<float> readAll(AudioFileReader& reader) {
    // Frames times channels, since stereo reads fill interleaved left and right pairs.
    std::vector<float> out(static_cast<size_t>(reader.frameCount()) * reader.channelCount(), 0.0f);
    const int32_t got = reader.channelCount() == 1 ? reader.readFramesMono(out.data(), reader.frameCount())
                                                   : reader.readFramesStereo(out.data(), reader.frameCount());
    EXPECT_EQ(got, reader.frameCount());
    return out;
}

}  // namespace

// Stored sample values and the floats they read as, for every sample format.
TEST(AudioFileReader, ConvertsEveryFormat) {
    // Tag 1 is integer PCM and tag 3 IEEE float, the standard WAV format tags.
    struct Case {
        uint16_t tag, bits;
        Bytes stored;
        std::vector<float> expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Bytes floats;
    // The raw bits of each float are copied with memcpy and written little endian, so NaN and
    // infinity are stored exactly.
    for (float f : {0.25f, -2.0f, nan, inf})
        putLe32(floats, [&] { uint32_t w; std::memcpy(&w, &f, 4); return w; }());
    // 8-bit data is unsigned around 127.5: 0 reads -1, 255 reads 1 and 128 reads 0.5/127.5. 16-bit
    // and 32-bit values are divided by the positive maximum, so 0x8000 reads slightly below -1.
    // Float NaN and infinity read as 0.
    const std::vector<Case> cases = {
        {1, 8, {0, 255, 128}, {-1.0f, 1.0f, float(0.5 / 127.5)}},
        {1, 16, {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x40}, {1.0f, float(-32768.0 / 32767), float(16384.0 / 32767)}},
        {1, 24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, {float(8388607.0 / 16777215), float(-8388608.0 / 16777215)}},
        {1, 32, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0xC0}, {1.0f, float(-1073741824.0 / 2147483647)}},
        {3, 32, floats, {0.25f, -2.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " bits " << c.bits);
        RiffFile f;
        f.chunk("fmt ", fmtBody(c.tag, 1, 44100, c.bits)).chunk("data", c.stored);
        OpenedFile file(f.build());
        ASSERT_TRUE(file.reader.isValid());
        EXPECT_EQ(file.reader.sampleRate(), 44100);
        // Frames are data bytes over bytes per sample for one channel, e.g. three 8-bit bytes give
        // three frames.
        EXPECT_EQ(file.reader.frameCount(), int32_t(c.expected.size()));
        const std::vector<float> got = readAll(file.reader);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.expected[i]) << "sample " << i;
    }
}

TEST(AudioFileReader, StereoFramesInterleavedAndChannelCountChecked) {
    const std::vector<float> samples = {0.5f, -0.5f, 0.25f, -0.25f, 0.0f, 1.0f};
    OpenedFile file(simpleWav(samples, 2, 48000, 32, true));
    ASSERT_TRUE(file.reader.isValid());
    EXPECT_EQ(file.reader.channelCount(), 2);
    EXPECT_EQ(file.reader.frameCount(), 3);
    std::vector<float> out(6, 0.0f);
    // A read call that does not match the channel count returns 0 frames.
    EXPECT_EQ(file.reader.readFramesMono(out.data(), 3), 0);
    // A request beyond the end is cut to the frames that remain.
    EXPECT_EQ(file.reader.readFramesStereo(out.data(), 100), 3);  // more than the file holds
    EXPECT_EQ(out, samples);

    OpenedFile mono(simpleWav({0.5f, 0.5f}, 1, 48000));
    EXPECT_EQ(mono.reader.readFramesStereo(out.data(), 2), 0);
    EXPECT_EQ(mono.reader.readFramesMono(out.data(), 1), 1);
}

// The smpl loops come first, in file order, then one loop per cue point. A cue point has end -1
// unless an ltxt label names it, in which case its end is the start plus the label length: cue 2
// at 40 with length 25 gives 65.
TEST(AudioFileReader, LoopsFromSmplAndLabelledCuePoints) {
    RiffFile f;
    // The data chunk may come before fmt.
    f.chunk("data", encodeSamples(std::vector<float>(100, 0.1f), 16, false));  // data before fmt
    f.chunk("fmt ", fmtBody(1, 1, 22050, 16));
    f.chunk("smpl", smplBody({{7, 10, 90}, {8, 20, 80}}, 5));  // sampler bytes are skipped
    f.chunk("cue ", cueBody({{1, 30}, {2, 40}, {3, 50}}));
    Bytes adtl;
    putTag(adtl, "adtl");
    for (auto label : {std::pair<uint32_t, uint32_t>{2, 25}, {9, 5}}) {  // cue 9 does not exist
        putTag(adtl, "ltxt");
        // A body of 20 bytes: cue id, length and the 12 zero bytes added below.
        putLe32(adtl, 20);
        putLe32(adtl, label.first);
        putLe32(adtl, label.second);
        adtl.insert(adtl.end(), 12, 0);
    }
    f.chunk("LIST", adtl);
    OpenedFile file(f.build());
    ASSERT_TRUE(file.reader.isValid());
    EXPECT_EQ(file.reader.frameCount(), 100);
    EXPECT_EQ(file.reader.sampleRate(), 22050);
    ASSERT_EQ(file.reader.loopCount(), 5);
    const SampleLoop* loops = file.reader.loops();
    const std::vector<std::array<int64_t, 3>> expected = {
        {7, 10, 90}, {8, 20, 80}, {1, 30, -1}, {2, 40, 65}, {3, 50, -1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(loops[i].id, uint32_t(expected[i][0])) << i;
        EXPECT_EQ(loops[i].start, expected[i][1]) << i;
        EXPECT_EQ(loops[i].end, expected[i][2]) << i;
    }
}

TEST(AudioFileReader, OtherListsAreWalkedAsTopLevelChunks) {
    // A "LIST" of type INFO whose sub-chunks are walked one by one; the fmt chunk sits inside it.
    Bytes info;
    putTag(info, "INFO");
    putTag(info, "INAM");
    putLe32(info, 4);
    putTag(info, "name");
    // The fmt chunk sits inside the INFO list after its INAM sub-chunk, and must still be found.
    putTag(info, "fmt ");
    putLe32(info, 16);
    const Bytes fmt = fmtBody(1, 1, 44100, 8);
    info.insert(info.end(), fmt.begin(), fmt.end());
    RiffFile f;
    // The unknown 6-byte "junk" chunk is skipped; the four 8-bit bytes read as -1, 1, -1, 1.
    f.chunk("junk", Bytes(6, 0)).chunk("LIST", info).chunk("data", Bytes{0, 255, 0, 255});
    OpenedFile file(f.build());
    ASSERT_TRUE(file.reader.isValid());
    EXPECT_EQ(file.reader.frameCount(), 4);
    EXPECT_EQ(readAll(file.reader), (std::vector<float>{-1.0f, 1.0f, -1.0f, 1.0f}));
}

TEST(AudioFileReader, MalformedFilesAreInvalid) {
    const Bytes goodFmt = fmtBody(1, 1, 44100, 16);
    const Bytes data(64, 0);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto file = [](std::initializer_list<std::pair<const char*, Bytes>> chunks, uint32_t riffSize = 0) {
        RiffFile f;
        for (const auto& c : chunks)
            f.chunk(c.first, c.second);
        return f.build(riffSize);
    };
    Bytes notRiff = file({{"fmt ", goodFmt}, {"data", data}});
    // Spoils the first byte of the "RIFF" tag.
    notRiff[0] = 'X';
    // Ten bytes, too short for the full RIFF and WAVE header.
    Bytes shortHeader = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'};
    RiffFile hugeData;
    // The declared data size is 0x80000000 while only 40 bytes follow.
    hugeData.chunk("fmt ", goodFmt).chunkSized("data", Bytes(40, 0), 0x80000000u);
    RiffFile cutCue;
    // The cue chunk declares 220 bytes, but only 7 are present.
    cutCue.chunk("fmt ", goodFmt).chunk("data", data).chunkSized("cue ", {9, 0, 0, 0, 1, 2, 3}, 220);
    // Valid files need tag 1 or 3, one or two channels, 8, 16, 24 or 32 bits for PCM and 32 bits
    // for float, and a rate above 0 and below 100000000 (0x80000000 reads as a negative rate). Two
    // 24-bit channels need 6 bytes per frame, so 5 bytes of data hold none.
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"no RIFF tag", notRiff},
        {"short RIFF header", shortHeader},
        {"no chunks", file({}, 4)},
        {"no data chunk", file({{"fmt ", goodFmt}})},
        {"no fmt chunk", file({{"data", data}})},
        {"fmt shorter than 16", file({{"fmt ", Bytes(goodFmt.begin(), goodFmt.begin() + 14)}, {"data", data}})},
        {"format tag 2", file({{"fmt ", fmtBody(2, 1, 44100, 16)}, {"data", data}})},
        {"three channels", file({{"fmt ", fmtBody(1, 3, 44100, 16)}, {"data", data}})},
        {"zero channels", file({{"fmt ", fmtBody(1, 0, 44100, 16)}, {"data", data}})},
        {"12-bit samples", file({{"fmt ", fmtBody(1, 1, 44100, 12)}, {"data", data}})},
        {"16-bit float", file({{"fmt ", fmtBody(3, 1, 44100, 16)}, {"data", data}})},
        {"rate 0", file({{"fmt ", fmtBody(1, 1, 0, 16)}, {"data", data}})},
        {"negative rate", file({{"fmt ", fmtBody(1, 1, 0x80000000u, 16)}, {"data", data}})},
        {"absurd rate", file({{"fmt ", fmtBody(1, 1, 100000000, 16)}, {"data", data}})},
        {"data too short for a frame", file({{"fmt ", fmtBody(1, 2, 44100, 24)}, {"data", Bytes(5, 0)}})},
        {"RIFF size beyond the file", file({{"fmt ", goodFmt}, {"data", data}}, 200)},
        {"2 GB data chunk in a small file", hugeData.build()},
        {"cue points cut short", cutCue.build()},
    };
    for (const Case& c : cases) {
        OpenedFile opened(c.bytes);
        EXPECT_FALSE(opened.reader.isValid()) << c.what;
        // A refused file must also report no frames and give no samples.
        EXPECT_EQ(opened.reader.frameCount(), 0) << c.what;
        float buffer[4] = {};
        EXPECT_EQ(opened.reader.readFramesMono(buffer, 4), 0) << c.what;
    }
}

TEST(AudioFileReader, MissingFileAndOggLookalikes) {
    AudioFileReader reader;
    reader.open("/nonexistent/folder/x.wav");
    EXPECT_FALSE(reader.isValid());
    // Closing a reader that never opened is allowed, and it stays invalid.
    reader.close();
    EXPECT_FALSE(reader.isValid());

    // A valid WAV named as Ogg is read as Ogg (by its name, with or without a dot) and refused.
    const Bytes wav = simpleWav(sine(100, 0.01), 1, 44100);
    // Names ending in "ogg" in any case, with or without a dot, are refused though the bytes are a
    // valid WAV, while "x.ogx" is read as WAV.
    for (const char* name : {"x.OGG", "xogg", "x.Ogg"}) {
        OpenedFile file(wav, name);
        EXPECT_FALSE(file.reader.isValid()) << name;
    }
    OpenedFile plain(wav, "x.ogx");
    EXPECT_TRUE(plain.reader.isValid());
}

TEST(AudioFileReader, BackslashPathsOpen) {
    TempFolder folder;
    writeFile(folder.path() / "sub" / "a.wav", simpleWav(sine(10, 0.1), 1, 44100));
    AudioFileReader reader;
    // Backslashes after the folder path are taken as path separators.
    reader.open((folder.path().string() + "\\sub\\a.wav").c_str());
    EXPECT_TRUE(reader.isValid());
}
