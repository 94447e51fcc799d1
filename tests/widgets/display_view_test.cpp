// The label, the meters and the wave and envelope displays off screen: pixels of known cases, the
// idle mappings, and the wave display's respect for the oscillator slot's frame guard.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/synth_engine.h"
#include "mod/envelope.h"
#include "osc/oscillator_slot.h"
#include "widgets/displays.h"
#include "widgets/envelope_image.h"
#include "widgets/meters.h"
#include "widgets/wave_image.h"
#include "widgets/widget_test_support.h"

using namespace widgettest;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kCyan = 0xFF00FFFFu;

std::vector<uint32_t> bitmapPixels(const CBitmap* bitmap) {
    const uint32_t* p = bitmap->getPixels();
    return std::vector<uint32_t>(p, p + static_cast<size_t>(bitmap->getWidth()) * bitmap->getHeight());
}

// A wave frame of `cycles` sine cycles.
std::vector<float> sine(int32_t cycles) {
    std::vector<float> wave(kWaveSamples);
    for (int32_t i = 0; i < kWaveSamples; ++i)
        wave[static_cast<size_t>(i)] = std::sin(6.2831853f * static_cast<float>(cycles * i) / kWaveSamples);
    return wave;
}

// A wave-shaper slot whose frames were set by hand (nothing left to rebuild).
struct WaveSlot {
    OscillatorSlot slot;
    WaveSlot() {
        slot.On = 1.0f;
        slot.Type = 0.0f;
        slot.S_C = 1.0f;
        for (int32_t k = 0; k < kWaveFrames; ++k) slot.frame(k).setWave(sine(1 + k % 5).data(), 0.0f, nullptr);
        slot.shapeChanged = 0;
        slot.displayChanged = 0;
    }
};

}  // namespace

TEST(LabelView, GreyBoxAndText) {
    OffscreenFrame f(100, 30);
    auto* empty = new CLabel(CRect(5, 5, 45, 20), "");
    auto* text = new CLabel(CRect(50, 5, 98, 20), "Big Slider");
    f.add(empty);
    f.add(text);
    f.paint();
    for (int32_t x = 5; x < 45; ++x) EXPECT_EQ(f.pixel(x, 12), 0xFF7F7F7Fu) << x;
    int32_t ink = 0;
    f.paint();
    for (int32_t y = 5; y < 20; ++y)
        for (int32_t x = 50; x < 98; ++x) ink += f.pixel(x, y) != 0xFF7F7F7Fu ? 1 : 0;
    EXPECT_GT(ink, 5);  // white text on the grey
    text->setText("");
    EXPECT_TRUE(text->isDirty());
}

TEST(MeterView, LevelBars) {
    OffscreenFrame f(120, 20);
    auto* vu = new VUDisplay(CRect(10, 5, 105, 12), nullptr);  // bars rows 5..7 and 9..11
    f.add(vu);
    vu->levelA = 0.0f;
    vu->levelB = 0.5f;
    vu->setDirty();
    f.paint();
    EXPECT_EQ(f.pixel(10, 5), kBlue);  // exactly 0: the whole bar blue
    EXPECT_EQ(f.pixel(104, 7), kBlue);
    EXPECT_EQ(f.pixel(10, 9), kGreen);
    EXPECT_EQ(f.pixel(56, 9), kGreen);  // x = 10 + 95 x 0.5 = 57
    EXPECT_EQ(f.pixel(57, 9), kBlack);
    EXPECT_EQ(f.pixel(104, 11), kBlack);
    vu->levelA = 1.5f;
    vu->levelB = NAN;
    vu->setDirty();
    f.paint();
    EXPECT_EQ(f.pixel(104, 6), kRed);
    EXPECT_FLOAT_EQ(vu->levelA, 1.0f);
    EXPECT_EQ(f.pixel(50, 10), kBlue);  // NaN counts as 0
}

TEST(MeterView, IdleMappingsAndThresholds) {
    struct Case {
        float tail, volume, shown;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.1f, 1.0f, 0.55f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.2f, 0.55f}};
    for (const Case& c : cases) EXPECT_NEAR(levelMeterValue(c.tail, c.volume), c.shown, 1e-6f) << c.tail;

    LimiterParams limiter;
    limiter.on = 0.5f;
    limiter.threshold = 0.5f;
    EXPECT_EQ(limiterBarValue(limiter, 0.3f), 1.0f);  // off: exactly 1.0
    limiter.on = 1.0f;
    EXPECT_FLOAT_EQ(limiterBarValue(limiter, 0.6f), 0.6f * 0.5f / 0.75f);  // PEAK SEP
    limiter.type = 1.0f;
    EXPECT_FLOAT_EQ(limiterBarValue(limiter, 0.6f), 0.6f);  // RMS SEP: x 2

    VUDisplay vu(CRect(0, 0, 10, 10), nullptr);
    EXPECT_FALSE(vu.takeLevels(0.0f, 0.0f));
    EXPECT_TRUE(vu.takeLevels(0.5f, 0.2f));
    EXPECT_FALSE(vu.takeLevels(0.505f, 0.2f));  // below 0.01
    EXPECT_TRUE(vu.takeLevels(0.0f, 0.0f));     // silence always shows
    LimDisplay lim(CRect(0, 0, 10, 10), nullptr);
    EXPECT_TRUE(lim.takeGain(1.0f));
    EXPECT_FALSE(lim.takeGain(0.995f));
    EXPECT_TRUE(lim.takeGain(0.9f));
    EXPECT_FALSE(lim.takeGain(NAN));
}

TEST(MeterView, LimiterBar) {
    OffscreenFrame f(100, 20);
    auto* lim = new LimDisplay(CRect(20, 5, 81, 12), nullptr);
    f.add(lim);
    lim->gain = 1.0f;
    lim->setDirty();
    EXPECT_EQ(f.pixel(19, 8), kRed);  // the red part ends at x = L: only the margin column L - 1
    EXPECT_EQ(f.pixel(20, 8), kBlack);
    EXPECT_EQ(f.pixel(80, 4), kBlack);
    lim->gain = 0.5f;  // x = 81 - 30.5 = 50
    lim->setDirty();
    EXPECT_EQ(f.pixel(19, 8), kRed);
    EXPECT_EQ(f.pixel(49, 8), kRed);
    EXPECT_EQ(f.pixel(50, 8), kBlack);
    lim->gain = NAN;  // counts as 0: all red
    lim->setDirty();
    EXPECT_EQ(f.pixel(79, 8), kRed);
}

TEST(MeterView, VoiceCellsAndLoadingProgress) {
    auto engine = std::make_unique<SynthEngine>();
    OffscreenFrame f(120, 20);
    auto* voices = new VoiceDisplay(CRect(11, 5, 106, 12), engine.get());  // r = (10, 4, 106, 12), w = 4
    f.add(voices);
    engine->voices[0].state = 1;
    engine->voices[1].state = 2;
    engine->voices[2].state = 3;
    engine->voices[3].state = 1;  // beyond the count: not painted
    engine->voicesInUse = 3;
    EXPECT_TRUE(voices->statesChanged());
    voices->setDirty();
    f.paint();
    EXPECT_FALSE(voices->statesChanged());
    EXPECT_EQ(f.pixel(10, 4), kGreen);       // cell 0: columns 10..12
    EXPECT_EQ(f.pixel(12, 11), kGreen);
    EXPECT_EQ(f.pixel(13, 8), kBlack);       // one column of gap
    EXPECT_EQ(f.pixel(14, 8), 0xFF008000u);  // released: dark green
    EXPECT_EQ(f.pixel(18, 8), kRed);         // killed
    EXPECT_EQ(f.pixel(22, 8), kBlack);

    engine->voicesInUse = 99;  // never more than 24 cells
    engine->voices[23].state = 7;
    voices->setDirty();
    EXPECT_EQ(f.pixel(102, 8), 0xFFFFFF00u);  // any other state: yellow

    // The idle's poll: a new progress, then a changed voice state, mark the display.
    f.paint();
    EXPECT_TRUE(voices->takeProgress(0.25f));
    EXPECT_FALSE(voices->takeProgress(0.25f));
    EXPECT_TRUE(voices->takeProgress(-1.0f));
    f.paint();
    EXPECT_FALSE(voices->takeProgress(-1.0f));
    engine->voices[5].state = 2;
    EXPECT_TRUE(voices->takeProgress(-1.0f));
    EXPECT_TRUE(voices->takeProgress(NAN));
    EXPECT_TRUE(voices->takeProgress(NAN));

    struct Case {
        float progress;
        int32_t cyanEnd;  // first column that is not cyan
    } cases[] = {{0.0f, 10}, {0.5f, 58}, {1.0f, 106}};
    for (const Case& c : cases) {
        voices->progress = c.progress;
        voices->setDirty();
        f.paint();
        if (c.cyanEnd > 10) {
            EXPECT_EQ(f.pixel(c.cyanEnd - 1, 8), kCyan) << c.progress;
        }
        if (c.cyanEnd < 106) {
            EXPECT_EQ(f.pixel(c.cyanEnd, 8), kMagenta) << c.progress;
        }
        EXPECT_EQ(f.pixel(106, 8), kBlack);
    }
}

TEST(WaveDisplayView, ShownOnlyForAWaveShaperThatIsOn) {
    struct Case {
        float on, type;
        bool drawn;
    } cases[] = {{0.5f, 0.0f, false}, {0.51f, 0.0f, true}, {1.0f, 0.5f, true}, {1.0f, 0.6f, false}};
    for (const Case& c : cases) {
        WaveSlot w;
        w.slot.On = c.on;
        w.slot.Type = c.type;
        OffscreenFrame f(120, 40);
        auto* display = new WaveDisplay(CRect(10, 10, 56, 29), &w.slot, 0);
        f.add(display);
        f.paint();
        EXPECT_EQ(display->bitmap != nullptr, c.drawn) << c.on << " " << c.type;
        EXPECT_EQ(f.pixel(10, 19) != kBlack, c.drawn);  // the zero line (row 9 of 19)
    }
}

TEST(WaveDisplayView, FrameChoicePhaseAndBars) {
    struct Case {
        int32_t frameIndex;
        float morph, phase;
        int32_t frame;
        bool bars;
    } cases[] = {{0, 0.7f, 0.0f, 0, false},  {63, 0.0f, 0.25f, 63, false}, {-1, 0.5f, 0.0f, 31, true},
                 {-1, 1.0f, 0.5f, 63, true}, {-1, 0.999f, 0.0f, 62, true}};
    for (const Case& c : cases) {
        WaveSlot w;
        w.slot.ShpMrp = c.morph;
        w.slot.Phase = c.phase;
        w.slot.S_C = 2.0f;
        w.slot.S_P = 0.5f;
        w.slot.Free = 0.1f;
        w.slot.S_F = 0.0f;
        OffscreenFrame f(120, 100);
        auto* display = new WaveDisplay(CRect(10, 10, 106, 91), &w.slot, c.frameIndex);
        f.add(display);
        f.paint();
        ASSERT_NE(display->bitmap, nullptr);
        SuperVoiceBars bars{2.0f, 0.5f, 0.0f, 0.1f};
        const PixelImage expected =
            renderWaveImage(96, 81, w.slot.frame(c.frame).samples(), c.phase, c.bars ? &bars : nullptr);
        EXPECT_EQ(bitmapPixels(display->bitmap), expected.pixels) << c.frameIndex << " " << c.morph;
        // The first voice's red bar on row 1 at pos 0, the second's at pos 24; Free 0.1 gives blue bars.
        EXPECT_EQ(f.pixel(10, 11) == 0xFFFF4D4Du, c.bars);
        EXPECT_EQ(f.pixel(34, 13) == 0xFFFF4D4Du, c.bars);
        EXPECT_EQ(f.pixel(14, 12) == 0xFF4D4DFFu, c.bars);
    }
}

TEST(WaveDisplayView, KeepsTheLastPictureWhileTheFramesAreBusy) {
    WaveSlot w;
    OffscreenFrame f(80, 40);
    auto* display = new WaveDisplay(CRect(10, 10, 56, 29), &w.slot, 0);
    f.add(display);

    // The audio thread holds the frames: nothing to show yet, and the display asks again.
    ASSERT_TRUE(w.slot.tryLockFrames());
    f.paint();
    EXPECT_EQ(display->bitmap, nullptr);
    EXPECT_TRUE(display->isDirty());
    w.slot.unlockFrames();
    f.paint();
    ASSERT_NE(display->bitmap, nullptr);
    const std::vector<uint32_t> first = bitmapPixels(display->bitmap);

    // Voices played the slot and its shape changed: the rebuild is theirs, the old picture stays.
    w.slot.frame(0).setWave(sine(3).data(), 0.0f, nullptr);
    w.slot.shapeChanged = 1;
    w.slot.noteAudioRender();
    display->refreshIfChanged(1);  // the editor counted a change of the slot's parameters
    EXPECT_TRUE(display->redraw);
    f.paint();
    EXPECT_EQ(bitmapPixels(display->bitmap), first);
    EXPECT_TRUE(display->redraw);
    // The audio thread rebuilt the frames (cleared the flag): the next idle shows them.
    w.slot.shapeChanged = 0;
    f.paint();
    EXPECT_FALSE(display->redraw);
    EXPECT_EQ(bitmapPixels(display->bitmap),
              renderWaveImage(46, 19, w.slot.frame(0).samples(), 0.0f, nullptr).pixels);
    // Nothing changed: no new picture.
    display->refreshIfChanged(1);
    EXPECT_FALSE(display->redraw);
}

TEST(AdsrDisplayView, DrawsTheEnvelopeAndTakesTheChangedFlag) {
    EnvelopeParams params;
    params.AT = params.DT1 = params.DT2 = params.RT1 = params.RT2 = 0.2f;
    OffscreenFrame f(160, 90);
    auto* display = new AdsrDisplay(CRect(10, 10, 136, 80), &params, nullptr);
    f.add(display);
    f.paint();
    ASSERT_NE(display->bitmap, nullptr);
    EXPECT_EQ(f.pixel(20, 10 + 35), 0xFF404040u);  // zero line at row 35 of 70
    EXPECT_EQ(f.pixel(20, 10 + 34), 0xFF80FF80u);  // the flat curve one row above
    EXPECT_EQ(f.pixel(130, 10 + 34), 0xFF8080FFu);

    params.AL = 1.0f;
    params.changed = 1;
    display->refreshIfChanged();
    EXPECT_EQ(params.changed, 0);
    EXPECT_TRUE(display->isDirty());
    f.paint();
    EXPECT_EQ(bitmapPixels(display->bitmap), renderEnvelopeImage(126, 70, params, nullptr).pixels);
    display->refreshIfChanged();
    EXPECT_FALSE(display->redraw);
}
