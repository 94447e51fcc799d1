/*
 * Tests a bank of single-cycle waves in which seven computed cycles come first and the usable WAV
 * files found under a folder follow, each stretched to 4096 points. The helpers write 16-bit PCM
 * WAV files byte by byte. The CycleFolder fixture gives each test an empty temporary folder and
 * removes it afterwards. The tests check names and order, how short files are stretched and which
 * files are skipped. They also check that links back into the folder add nothing, that float
 * points are bounded, and that the shared bank is one object counted per user across threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "osc/wave_bank.h"
#include "osc/wavetable.h"
#include "samples/sample_files.h"

namespace {

namespace fs = std::filesystem;

// Appends the low 16 bits of v as two bytes, low byte first, which is the little-endian order WAV
// fields use; higher bits are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the low half and then the high half, so the four bytes go from lowest to highest.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A 16-bit PCM WAV of `channels` channels holding `frames` frames of value(frame).
template <typename F>
void writeWav(const fs::path& path, int32_t channels, int32_t frames, F value) {
    std::vector<uint8_t> data;
    for (int32_t i = 0; i < frames; ++i) {
        // Frames are interleaved, with every channel getting the same value; the cast through
        // int16_t keeps a negative value's two's-complement bits, so -1 is written as 0xFFFF.
        for (int32_t c = 0; c < channels; ++c) put16(data, static_cast<uint16_t>(static_cast<int16_t>(value(i))));
    }
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and
    // 8 of the data header make 36, plus the sample bytes.
    put32(b, static_cast<uint32_t>(36 + data.size()));
    for (char ch : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(ch));
    // The fmt chunk is 16 bytes long and format tag 1 is plain PCM.
    put32(b, 16);
    put16(b, 1);
    put16(b, static_cast<uint32_t>(channels));
    put32(b, 44100);
    // Byte rate is the sample rate × 2 bytes × channels, for example 176400 for stereo; after it
    // come the block align of 2 × channels and 16 bits per sample.
    put32(b, static_cast<uint32_t>(44100 * 2 * channels));
    put16(b, static_cast<uint32_t>(2 * channels));
    put16(b, 16);
    for (char ch : std::string("data")) b.push_back(static_cast<uint8_t>(ch));
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // The parent is created so that paths into subfolders such as "Sub" can be written.
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    // A fatal assertion here returns only from this helper, and the calling test carries on.
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

class CycleFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the test name, so each test gets its own folder, and remove_all
        // clears anything an aborted run left behind.
        folder = fs::temp_directory_path() /
                 ("tavro_cycles_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST(WaveBankComputed, SevenNamedCyclesWithTheirShapes) {
    // A folder that does not exist yields only the computed cycles.
    WaveBank bank(std::string("/nonexistent-folder"));
    ASSERT_EQ(bank.size(), kComputedCycleCount);
    EXPECT_EQ(bank.itemText(), "KO\\Saw|KO\\Square|KO\\Tri|KO\\OSaw|KO\\OSquare|KO\\OTri|KO\\OSin");
    // Point i uses x = (i + 0.5) / 4096.
    struct Case {
        int32_t cycle;
        int32_t point;
        float expected;
    };
    // x0 is point 0's x and xq is point 1024's; for example saw point 0 is x0 - 0.5 ≈ -0.49988, so
    // the saw rises from -0.5 to 0.5.
    const float x0 = 0.5f / 4096.0f;
    const float xq = 1024.5f / 4096.0f;
    const Case cases[] = {
        {0, 0, x0 - 0.5f},       {0, 4095, 0.5f - x0},         {1, 1000, -0.5f},
        {1, 3000, 0.5f},         {2, 2047, 0.5f - 2.0f * (0.5f - 2047.5f / 4096.0f)},
        {3, 1024, (xq - 0.5f) * (2.0f - std::fabs(2.0f * (xq - 0.5f)))},
        {4, 1024, xq - 0.5f},    {4, 3072, 1.0f - 3072.5f / 4096.0f},
        {5, 0, std::fabs(1.0f - 2.0f * x0 * x0) - 0.5f},
        {6, 1024, (2.0f * xq - 1.0f) * (2.0f - std::fabs(2.0f * (2.0f * xq - 1.0f)))},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(bank[c.cycle].samples[c.point], c.expected) << "cycle " << c.cycle << " point " << c.point;
    }
}

TEST_F(CycleFolder, UsableFilesFollowTheComputedCyclesInListingOrder) {
    writeWav(folder / "A_quarter.wav", 1, 1024, [](int32_t i) { return i * 8; });
    writeWav(folder / "B_stereo.wav", 2, 512, [](int32_t) { return 1000; });
    writeWav(folder / "C_long.wav", 1, 4097, [](int32_t) { return 1000; });
    writeWav(folder / "D_one.wav", 1, 1, [](int32_t) { return 16384; });
    writeWav(folder / "Sub" / "Bright.wav", 1, 4096, [](int32_t i) { return i - 2048; });
    writeWav(folder / "E_full.WAV", 1, 4096, [](int32_t i) { return i; });

    WaveBank bank(folder.string());
    // B_stereo (two channels) and C_long (4097 frames) are left out, so only the four mono files
    // of at most 4096 frames become cycles.
    ASSERT_EQ(bank.size(), kComputedCycleCount + 4);
    // The ".WAV" extension is accepted in either case and stripped, and a file in a subfolder is
    // named with a backslash.
    EXPECT_EQ(bank[7].name, "A_quarter");
    EXPECT_EQ(bank[8].name, "D_one");
    EXPECT_EQ(bank[9].name, "E_full");
    EXPECT_EQ(bank[10].name, "Sub\\Bright");

    // 1024 frames: each point repeated four times, no interpolation.
    for (int32_t j : {0, 1, 2, 3, 4, 4095}) {
        // Worked: j = 5 gives (5 / 4) × 8 = 8, then 8 / 32767; 16-bit values are scaled by
        // 1/32767.
        EXPECT_FLOAT_EQ(bank[7].samples[j], static_cast<float>((j / 4) * 8) / 32767.0f) << j;
    }
    // One frame: a constant cycle.
    for (int32_t j : {0, 2000, 4095}) EXPECT_FLOAT_EQ(bank[8].samples[j], 16384.0f / 32767.0f);
    // 4096 frames: unchanged.
    EXPECT_FLOAT_EQ(bank[9].samples[1234], 1234.0f / 32767.0f);
}

TEST_F(CycleFolder, NamesThatCannotBeItemsAreSkipped) {
    // ".wav" leaves an empty name and "a|b" holds the bar that separates item names, so only "ok"
    // is kept.
    writeWav(folder / ".wav", 1, 16, [](int32_t i) { return i; });
    writeWav(folder / "a|b.wav", 1, 16, [](int32_t i) { return i; });
    writeWav(folder / "ok.wav", 1, 16, [](int32_t i) { return i; });
    WaveBank bank(folder.string());
    ASSERT_EQ(bank.size(), kComputedCycleCount + 1);
    EXPECT_EQ(bank[7].name, "ok");
}

TEST(WaveBankShared, OneBankForAllUsersAcrossThreads) {
    // This needs no other test in the process to still hold the shared bank, because the user
    // count must start at zero.
    ASSERT_EQ(currentWaveBank(), nullptr);
    std::vector<WaveBank*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so seen needs no lock, and the results are read after
    // join.
    for (size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&seen, t] { seen[t] = acquireWaveBank(); });
    for (std::thread& t : threads) t.join();
    for (WaveBank* b : seen) EXPECT_EQ(b, seen[0]);
    EXPECT_EQ(waveBankUserCount(), 8);
    EXPECT_GE(seen[0]->size(), kComputedCycleCount);
    // One release per acquire; after the last release the bank is gone.
    for (size_t t = 0; t < seen.size(); ++t) releaseWaveBank();
    EXPECT_EQ(currentWaveBank(), nullptr);
    EXPECT_EQ(waveBankUserCount(), 0);
}

// A cycle folder whose links lead back to itself: the one file is one cycle, not one per path through the
// links (sixteen links to "." four levels deep would be 69,905 of them).
TEST_F(CycleFolder, LinksBackToTheFolderAddNothing) {
    std::vector<float> points(600);
    for (size_t i = 0; i < points.size(); ++i) points[i] = std::sin(6.2831853f * static_cast<float>(i) / 600.0f);
    sample_files::writeFile(folder / "Sine.wav", sample_files::simpleWav(points, 1, 44100, 32, true));
    // Each link leads back to the folder itself, so a walk that followed links would meet Sine.wav
    // again at every depth.
    for (int i = 0; i < 16; ++i) fs::create_directory_symlink(".", folder / ("link" + std::to_string(i)));
    WaveBank bank(folder.string());
    ASSERT_EQ(bank.size(), kComputedCycleCount + 1);
    EXPECT_EQ(bank[kComputedCycleCount].name, "Sine");
}

// A float file may hold any finite value, or none: a cycle's points are bounded as they are read, so
// the levelling and the transforms of the frames built from it stay finite.
TEST_F(CycleFolder, HugeAndNonFiniteFloatPointsAreBounded) {
    std::vector<float> points(512);
    // Alternating ±3e38, halved in the second half, with a NaN at point 7 and an infinity at point
    // 9.
    for (size_t i = 0; i < points.size(); ++i) points[i] = (i % 2 == 0 ? 3e38f : -3e38f) * (i < 256 ? 1.0f : 0.5f);
    points[7] = NAN;
    points[9] = INFINITY;
    sample_files::writeFile(folder / "huge.wav", sample_files::simpleWav(points, 1, 44100, 32, true));
    WaveBank bank(folder.string());
    ASSERT_EQ(bank.size(), kComputedCycleCount + 1);
    for (float v : bank[7].samples) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1e6f) << v;
    // A frame built from the bounded cycle must stay finite and, as the last check shows, keep a
    // non-trivial level.
    Wavetable frame(bank[7].samples);
    for (int32_t i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(frame.samples()[i])) << i;
    EXPECT_GT(std::fabs(frame.samples()[0]), 0.1f);
}

}  // namespace
