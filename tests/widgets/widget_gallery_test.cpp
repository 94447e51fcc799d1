// One picture per widget kind, drawn off screen on a sample panel and written as a PNG artifact
// (build/artifacts/widgets/) for people to look at. The checks are only that something was drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "engine/synth_engine.h"
#include "mod/envelope.h"
#include "osc/oscillator_slot.h"
#include "params/parameter_record.h"
#include "skin/glyph_set.h"
#include "skin/skin_layers.h"
#include "widgets/displays.h"
#include "widgets/knob_buttons.h"
#include "widgets/mega_slider.h"
#include "widgets/menus.h"
#include "widgets/meters.h"
#include "widgets/selectors.h"
#include "widgets/widget_faces.h"
#include "widgets/widget_test_support.h"

using namespace widgettest;

namespace {

// A panel of the given size with the sample background; views are added to it, then it is painted
// (after every KControl had the background) and written.
struct Gallery {
    // The panel the views sit on: finish hands it to each registered control and also makes it the
    // container's bitmap.
    PixelImage background;
    // Built with no background image, so the container stays black until finish sets the bitmap.
    OffscreenFrame frame;
    // Only views added through addControl get the background in finish; add suits views that do
    // not take it.
    std::vector<KControl*> controls;

    Gallery(int32_t w, int32_t h) : background(sampleBackground(w, h)), frame(w, h, nullptr) {}

    void add(CView* view) { frame.add(view); }
    void addControl(KControl* control) {
        frame.add(control);
        controls.push_back(control);
    }
    // Hands the background to the controls, makes it the container's bitmap, paints and writes.
    const PixelImage& finish(const std::string& name) {
        // Each control gets the background before the first paint, so it has it by the time it is
        // first drawn.
        for (KControl* c : controls) c->takeBackground(&background);
        // The frame and the container take their own references to the bitmap, so forget then
        // drops only this function's reference.
        CBitmap* bitmap = bitmapFromImage(frame.frame, background, nullptr);
        frame.container->setBackground(bitmap);
        bitmap->forget();
        // Dirtying the whole frame makes paint redraw every view, not only those changed since the
        // last paint.
        frame.frame->setDirty();
        const PixelImage& picture = frame.paint();
        writeArtifact(name, picture);
        // The returned image is the frame's back buffer, so it lives only as long as this Gallery.
        return picture;
    }
};

// A knob strip of 63 frames rendered with the code-drawn knob on a dark square.
PixelImage knobStrip(int32_t w) {
    // Frames are stacked top to bottom, each w x w, so frame f takes rows f * w to f * w + w - 1.
    PixelImage strip(w, w * 63);
    for (int32_t f = 0; f < 63; ++f) {
        // Each frame starts on a square two pixels larger, so the well drawn from (1, 1) to (w +
        // 1, w + 1) has a margin on every side.
        PixelImage cell(w + 2, w + 2);
        for (uint32_t& p : cell.pixels) p = 0xFF303840u;
        paintKnobWell(cell, 1, 1, w + 1, w + 1);
        PixelImage face = copyArea(&cell, 0, 0, w + 1, w + 1);
        // Frame f gets value f / 62, so frame 0 shows 0, frame 31 shows 0.5 and frame 62 shows 1.
        paintKnobPointer(face, w, w, static_cast<float>(f) / 62.0f);
        for (int32_t y = 0; y < w; ++y)
            for (int32_t x = 0; x < w; ++x)
                strip.pixels[static_cast<size_t>(f * w + y) * w + x] = face.pixels[static_cast<size_t>(y) * (w + 1) + x];
    }
    return strip;
}

// The embedded skin's small and medium fonts (null when the skin lacks them).
struct SkinFonts {
    // Null when the layer is missing, so the .get() the views receive may also be null.
    std::unique_ptr<GlyphSet> small;
    std::unique_ptr<GlyphSet> medium;
    SkinFonts() {
        PsdDocument document;
        loadSkinLayers(document);
        if (const PsdLayerRecord* layer = findLayer(document.layers, "smallFont"))
            small = std::make_unique<GlyphSet>(layer->image);
        if (const PsdLayerRecord* layer = findLayer(document.layers, "mediumFont"))
            medium = std::make_unique<GlyphSet>(layer->image);
    }
};

// Vector inequality also counts a difference in size as drawn.
bool differs(const PixelImage& picture, const PixelImage& background) { return picture.pixels != background.pixels; }

}  // namespace

TEST(WidgetGallery, Sliders) {
    Gallery g(260, 200);
    const float values[] = {0.0f, 0.3f, 0.75f, 1.0f};
    // For each of four values there are three shapes: 100 x 10 bars stacked 14 apart, 10 x 100
    // bars set 14 apart and 24 x 24 squares set 30 apart; odd i passes 0.5 as the last value
    // instead of 0.
    for (int32_t i = 0; i < 4; ++i) {
        auto* h = new MegaSlider(CRect(10, 10 + 14 * i, 110, 20 + 14 * i), nullptr, i, 16, 16, i % 2 ? 0.5f : 0.0f);
        h->setValue(values[i]);
        g.addControl(h);
        auto* v = new MegaSlider(CRect(120 + 14 * i, 10, 130 + 14 * i, 110), nullptr, i, 16, 16, i % 2 ? 0.5f : 0.0f);
        v->setValue(values[i]);
        g.addControl(v);
        auto* knob = new MegaSlider(CRect(10 + 30 * i, 80, 34 + 30 * i, 104), nullptr, i, 16, 16, 0.0f);
        knob->setValue(values[i]);
        g.addControl(knob);
    }
    auto* handle = new MegaSlider(CRect(200, 10, 222, 190), nullptr, -1, 24, 600, 0.5f);
    handle->setValue(0.6f);
    g.addControl(handle);
    // The handle is normally taller than 130; this one is shown at 180 to fit the picture.
    EXPECT_TRUE(differs(g.finish("sliders"), sampleBackground(260, 200)));
}

TEST(WidgetGallery, KnobsKicksAndToggles) {
    Gallery g(240, 80);
    // Each strip frame is narrower than its view (12 in 14, 19 in 20, 25 in 26), except the last,
    // where both are 31.
    const int32_t widths[] = {12, 19, 25, 31};
    const int32_t views[] = {14, 20, 26, 31};
    std::vector<CBitmap*> strips;
    int32_t x = 10;
    for (int32_t i = 0; i < 4; ++i) {
        CBitmap* strip = bitmapFromImage(g.frame.frame, knobStrip(widths[i]), nullptr);
        auto* knob = new KAnimKnob(CRect(x, 10, x + views[i], 10 + views[i]), nullptr, i, strip, 0.0f);
        // The four values are 0.2, 0.45, 0.7 and 0.95.
        knob->setValue(0.2f + 0.25f * static_cast<float>(i));
        strip->forget();
        g.addControl(knob);
        // Views start 12 pixels apart: x = 10, 36, 68 and 106, so the last knob ends at 137.
        x += views[i] + 12;
    }
    // Two 7 x 7 kicks with negative tags; only the second is set to 1.
    auto* kickOff = new MegaKick(CRect(10, 55, 17, 62), nullptr, -100, true);
    auto* kickOn = new MegaKick(CRect(25, 55, 32, 62), nullptr, -101, true);
    kickOn->setValue(1.0f);
    g.addControl(kickOff);
    g.addControl(kickOn);
    auto* toggleOff = new MegaToggle(CRect(60, 52, 72, 64), nullptr, 0);
    auto* toggleOn = new MegaToggle(CRect(80, 52, 92, 64), nullptr, 1);
    toggleOn->setValue(1.0f);
    g.addControl(toggleOff);
    g.addControl(toggleOn);
    EXPECT_TRUE(differs(g.finish("knobs_kicks_toggles"), sampleBackground(240, 80)));
}

TEST(WidgetGallery, TabsAndEffectOrder) {
    const SkinFonts fonts;
    Gallery g(340, 70);
    float tabValue = 0.0f;
    ParameterRecord tabs(20, 10, "EGTAB", "", &tabValue, Stepped, 1.5f, 1.5f, nullptr);
    std::map<std::string, PixelImage> images;
    for (int32_t i = 0; i < 4; ++i) {
        // Rows 0..11 hold the normal look and rows 12..23 the selected look, with lighter pixels
        // on columns 0 and 39 and on rows 0 and 12.
        PixelImage image(40, 24);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t c = 0; c < 40; ++c) {
                const bool edge = c == 0 || c == 39 || y == 0 || y == 12;
                const uint32_t normal = edge ? 0xFF8090A0u : 0xFF405060u;
                const uint32_t selected = edge ? 0xFFFFFFFFu : 0xFF60A0E0u;
                image.pixels[static_cast<size_t>(y) * 40 + c] = y < 12 ? normal : selected;
            }
        images["EGTAB" + std::to_string(i)] = image;
    }
    // Returns false for names it does not know; for EGTAB0 to EGTAB3 it places tab i at x = 10 +
    // 42 * i, so the last tab spans 136..176, the view's right edge.
    auto lookup = [&](const std::string& name, TabLayer& layer) {
        auto it = images.find(name);
        if (it == images.end()) return false;
        // Reads the index from the last character only, which holds for the four single-digit
        // names built above.
        const int32_t i = name.back() - '0';
        layer = TabLayer{&it->second, 10 + 42 * i, 8};
        return true;
    };
    auto* tab = new MegaTab(g.frame.frame, CRect(10, 8, 176, 20), CRect(10, 8, 176, 20), nullptr, 0, lookup, tabs);
    tab->setValue(2.0f);
    g.addControl(tab);

    float orderValue = 0.0f;
    ParameterRecord order(308, 14, "FxOrder", "", &orderValue, Stepped, 2519.5f, 2519.5f, nullptr);
    order.setItems("ChF|Phs|Dst|Del|Rev|Lim|Eq");
    // The medium font may be null when the skin lacks it; the strip is still drawn.
    auto* strip = new PermutationControl(CRect(10, 40, 318, 54), nullptr, 1, fonts.medium.get(), order);
    strip->setValue(720.0f);
    strip->dragPosition = 1;
    g.addControl(strip);
    EXPECT_TRUE(differs(g.finish("tabs_effect_order"), sampleBackground(340, 70)));
}

TEST(WidgetGallery, MenusAndLabel) {
    const SkinFonts fonts;
    Gallery g(260, 90);
    float value = 1.0f;
    ParameterRecord record(80, 10, "O0Form", "", &value, Stepped, 1.5f, 1.5f, nullptr);
    record.setItems("Saw|Pads\\Warm|Pads\\Cold|Noise");
    auto* menu = new TinyMenu(CRect(10, 10, 100, 20), nullptr, 0, fonts.medium.get(), &record);
    menu->setValue(1.0f);
    // Menus and the label are added with add, so finish never hands them the background.
    g.add(menu);
    float choice = 0.0f;
    ParameterRecord dark(80, 10, "F0T", "", &choice, Stepped, 1.0f, 1.0f, nullptr);
    dark.setItems("Std|EQ|Ladder");
    dark.choiceFlag = 1;
    auto* darkMenu = new TinyMenu(CRect(110, 10, 200, 20), nullptr, 1, fonts.medium.get(), &dark);
    darkMenu->setValue(2.0f);
    g.add(darkMenu);
    auto* program = new SpecialOptionMenu(CRect(10, 30, 182, 45), nullptr, -5);
    program->addEntry("Init");
    program->addEntry("Warm Pad");
    program->setCurrent(1);
    g.add(program);
    auto* caption = new SpecialOptionMenu(CRect(10, 50, 182, 65), nullptr, -5);
    caption->setCaption("*Warm Pad*");
    g.add(caption);
    g.add(new CLabel(CRect(10, 70, 253, 83), "Oscillator 1 Shape Morph"));
    EXPECT_TRUE(differs(g.finish("menus_label"), sampleBackground(260, 90)));
}

TEST(WidgetGallery, Meters) {
    // Declared before the Gallery, so the Gallery and its views are destroyed first, while the
    // engine they point to still exists.
    auto engine = std::make_unique<SynthEngine>();
    Gallery g(120, 60);
    auto* vu = new VUDisplay(CRect(10, 10, 105, 17), engine.get());
    vu->levelA = levelMeterValue(0.2f, 1.0f);
    vu->levelB = 1.2f;
    g.add(vu);
    auto* lim = new LimDisplay(CRect(10, 22, 71, 29), engine.get());
    lim->gain = 0.7f;
    g.add(lim);
    // Voices 0..5 get states 1, 2, 3, 1, 2, 3.
    for (int32_t i = 0; i < 6; ++i) engine->voices[i].state = 1 + i % 3;
    engine->voicesInUse = 6;
    g.add(new VoiceDisplay(CRect(10, 34, 105, 41), engine.get()));
    // The second voice display shares the engine but shows a progress of 0.4.
    auto* loading = new VoiceDisplay(CRect(10, 46, 105, 53), engine.get());
    loading->progress = 0.4f;
    g.add(loading);
    EXPECT_TRUE(differs(g.finish("meters"), sampleBackground(120, 60)));
}

TEST(WidgetGallery, WaveAndEnvelopeDisplays) {
    // Declared before the Gallery for the same reason as the engine above: the wave displays point
    // into it.
    auto slot = std::make_unique<OscillatorSlot>();
    slot->On = 1.0f;
    slot->Type = 0.0f;
    slot->ShpMrp = 0.5f;
    slot->Phase = 0.1f;
    slot->S_C = 3.0f;
    slot->S_P = 0.6f;
    slot->S_F = 0.02f;
    slot->Free = 0.05f;
    float wave[kWaveFrameSize];
    for (int32_t k = 0; k < kWaveFrames; ++k) {
        for (int32_t i = 0; i < kWaveFrameSize; ++i) {
            const float t = 6.2831853f * static_cast<float>(i) / kWaveFrameSize;
            // Frame k adds a third harmonic weighted k / 63 * 0.5: none in frame 0, half amplitude
            // in frame 63.
            wave[i] = std::sin(t) + static_cast<float>(k) / 63.0f * 0.5f * std::sin(3.0f * t);
        }
        slot->frame(k).setWave(wave, 0.0f, nullptr);
    }
    slot->shapeChanged = 0;

    EnvelopeParams env;
    env.AT = 0.05f;
    env.DT1 = 0.6f;
    env.DT2 = 1.5f;
    env.RT1 = 0.3f;
    env.RT2 = 2.0f;
    env.AS = 2.0f;
    env.DS1 = 3.0f;
    env.DS2 = 1.0f;
    env.RS1 = 0.0f;
    env.RS2 = 2.0f;
    env.AL = 1.0f;
    env.DL1 = 0.6f;
    env.S = 0.4f;
    env.RL = -0.3f;

    const SkinFonts fonts;
    Gallery g(290, 110);
    // The last value picks frames 0 and 63 for the two small displays and -1 for the large one.
    g.add(new WaveDisplay(CRect(10, 10, 55, 29), slot.get(), 0));
    g.add(new WaveDisplay(CRect(10, 40, 55, 59), slot.get(), 63));
    g.add(new WaveDisplay(CRect(65, 10, 161, 91), slot.get(), -1));
    g.add(new AdsrDisplay(CRect(170, 10, 296 - 10, 80), &env, fonts.small.get()));
    EXPECT_TRUE(differs(g.finish("wave_envelope_displays"), sampleBackground(290, 110)));
}
