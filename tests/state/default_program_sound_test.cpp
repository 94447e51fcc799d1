// The built-in default program, as a new instance plays it: a key-tracked tone at the played pitch,
// clearly audible without clipping, that dies away (reverb tail included) after the key is released.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "osc/osc_test_support.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 256;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;

// Renders whole blocks, so the length rounds up: 44100 frames become 173 blocks, or 44288 samples.
// Queued events are sent before each block, and the stereo output is mixed to mono as the mean of
// both channels.
std::vector<float> renderFrames(PluginHost& host, int32_t frames) {
    std::vector<float> out;
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t done = 0; done < frames; done += kBlock) {
        host.sendEvents();
        host.processReplacing(left.data(), right.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i) out.push_back(0.5f * (left[i] + right[i]));
    }
    return out;
}

TEST(DefaultProgramSound, PlaysTheKeyAudiblyAndEndsAfterRelease) {
    struct Case {
        uint8_t note;
        double hz;
    } cases[] = {{57, 220.0}, {69, 440.0}, {81, 880.0}};
    for (const Case& c : cases) {
        std::string error;
        // A fresh host for each note, so no tail carries over from the previous case.
        std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
        ASSERT_TRUE(host) << error;
        host->start(kRate, kBlock);
        host->addMidiEvent(0, kNoteOn, c.note, 100);
        const std::vector<float> held = renderFrames(*host, static_cast<int32_t>(kRate));
        host->addMidiEvent(0, kNoteOff, c.note, 0);
        // One second held, then two seconds after release, so the tail has time to die away.
        const std::vector<float> released = renderFrames(*host, static_cast<int32_t>(2.0f * kRate));

        // The first quarter second (11025 samples) is skipped, so the attack does not count toward
        // the level or the pitch.
        const size_t settle = static_cast<size_t>(0.25f * kRate);
        const double level = osctest::rms(held, settle);
        double peak = 0.0;
        for (float v : held) peak = std::max(peak, static_cast<double>(std::fabs(v)));
        EXPECT_GT(level, 0.02) << int(c.note);  // about -34 dBFS or louder
        EXPECT_LT(peak, 0.99) << int(c.note);
        // The peak is searched between 50 and 4000 Hz and must fall within 1% of the key's
        // frequency.
        const double hz = osctest::peakFrequency(held, settle, 16384, kRate, 50.0, 4000.0);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01) << int(c.note);
        // The low pass three octaves above the key: the 16th harmonic lies well below the saw's 1/16.
        const std::vector<double> spectrum = osctest::magnitudeSpectrum(held, settle, 16384);
        // Each bin of the 16384-point spectrum is about 2.69 Hz wide.
        const double binHz = kRate / 16384.0;
        const double fundamental = osctest::levelNear(spectrum, c.hz, binHz, 10.0);
        const double sixteenth = osctest::levelNear(spectrum, 16.0 * c.hz, binHz, 40.0);
        EXPECT_LT(osctest::toDb(sixteenth / fundamental), -36.0) << int(c.note);
        // Only the last 0.2 s (8820 samples) of the release must be near silence.
        const std::vector<float> tail(released.end() - static_cast<long>(0.2f * kRate), released.end());
        EXPECT_LT(osctest::rms(tail), 1e-4) << int(c.note);
    }
}

TEST(DefaultProgramSound, AFourNoteChordKeepsHeadroom) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kRate, kBlock);
    // Four full-velocity notes at once test headroom under the heaviest load used here.
    for (uint8_t note : {48, 60, 64, 67}) host->addMidiEvent(0, kNoteOn, note, 127);
    const std::vector<float> held = renderFrames(*host, static_cast<int32_t>(kRate));
    double peak = 0.0;
    for (float v : held) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    // A peak limit tighter than the single-note 0.99 check.
    EXPECT_LT(peak, 0.9);
    EXPECT_GT(osctest::rms(held, static_cast<size_t>(0.25f * kRate)), 0.04);
}

}  // namespace
