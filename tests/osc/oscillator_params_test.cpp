/*
 * Checks that the synth engine's parameter registry holds four oscillator slots of 60 records
 * each, with the expected ids, names, units, control sizes, curves, ranges and change flags. It
 * also checks how those records behave: item lists, the Form list taken from the current wave
 * bank, aliases for stored type names, defaults brought into range, flags raised by writes, and a
 * balanced layout. The fixture finds the index of "O0On" and addresses every record as first +
 * slot * 60 + number. That only works while the four blocks are contiguous and follow kSlot's
 * order. Two further tests play a key-tracked A through the whole engine and, when a data folder
 * is present, check the shipped cycles in the Form list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "osc_test_support.h"
#include "osc/wave_bank.h"
#include "params/parameter_registry.h"
#include "util/module_folder.h"

namespace {

// Each value indexes the flags array built in the first test: None maps to nullptr and Type, Shape
// and Display map to the slot's typeChanged, shapeChanged and displayChanged bytes, so the order
// here must match that array.
enum Flag { None, Type, Shape, Display };

// One expected record; centre and halfRange of -1 mark the two records (Form and R-S) whose range
// the first test does not compare.
struct Expected {
    const char* id;  // without the prefix "O%d"
    const char* name;
    const char* unit;
    int32_t width;
    int32_t height;
    int32_t curve;
    // Plain values span centre - halfRange to centre + halfRange: Lo gives 63.5 ± 63.5 = 0..127,
    // ShpTm gives 6.5 ± 5.5 = 1..12 and ShpTm1 gives 2.5 ± 1.5 = 1..4, which the defaults test
    // reads back through toPlain.
    float centre;
    float halfRange;
    Flag flag;
};

// One slot's 60 records in declaration order (the Form range depends on the bank and is checked apart).
const Expected kSlot[] = {
    {"On", "On", "on", 12, 12, Stepped, 0.5f, 0.5f, Type},
    {"STG", "Stage", "target", 56, 7, Stepped, 3, 3, None},
    {"Type", "Type", "type", 56, 7, Stepped, 2, 2, Type},
    {"Lo", "Lo Key", "lo", 28, 8, Stepped, 63.5f, 63.5f, None},
    {"Hi", "Hi Key", "hi", 27, 8, Stepped, 63.5f, 63.5f, None},
    {"Ocs", "Transpose Octaves", "oct", 29, 10, Stepped, 0, 11, None},
    {"Semi", "Transpose Semi", "semi", 29, 10, Stepped, 0, 11, None},
    {"Det", "Detune", "cent", 29, 8, Linear, 0, 127, None},
    {"Kt", "Kt", "on", 29, 8, Linear, 63.5f, 63.5f, None},
    {"Amp", "Amplitude", "amp", 25, 25, Linear, 0, 2, None},
    {"AmpKTL", "Amp KeyTrack Lo", "", 25, 25, Stepped, 63.5f, 63.5f, None},
    {"AmpKTH", "Amp KeyTrack Hi", "", 25, 25, Stepped, 63.5f, 63.5f, None},
    {"AmpKT", "Amp KeyTrack", "", 25, 25, Linear, 0, 1, None},
    {"Phase", "Phase", "frac", 25, 25, Linear, 0.5f, 0.5f, Display},
    {"US", "Unstable", "unstable", 25, 25, Linear, 6, 6, None},
    {"Pan", "Panorama", "pan", 25, 25, Linear, 0.5f, 0.5f, None},
    {"Free", "Free", "free", 25, 25, Linear, 0.25f, 0.25f, Display},
    {"USS", "Unstable Speed", "unstable speed", 25, 25, Exponential, 0.0075f, 7, None},
    {"S-C", "Super Count", "s-count", 24, 10, Stepped, 8.5f, 7.5f, Display},
    {"S-S", "Super Spread", "cent", 25, 25, Linear, 63.5f, 63.5f, None},
    {"S-P", "Super Phase", "s-phase", 25, 25, Linear, 0.5f, 0.5f, Display},
    {"S-W", "Super Wide", "s-wide", 25, 25, Linear, 0.5f, 0.5f, None},
    {"S-F", "Super Free", "s-free", 25, 25, Linear, 0.25f, 0.25f, Display},
    {"ShpTb", "Shape Time Bend", "sp time shape", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpTm", "Shape Time Mirror", "sp time mirror", 32, 10, Linear, 6.5f, 5.5f, Shape},
    {"ShpTw", "Shape Time Wrap", "sp time wrap", 32, 10, Linear, 6.5f, 5.5f, Shape},
    {"ShpAm", "Shape Amp Mirror", "sp amp mirror", 32, 10, Linear, 1.5f, 0.5f, Shape},
    {"ShpAw", "Shape Amp Wrap", "sp amp wrap", 32, 10, Linear, 1.5f, 0.5f, Shape},
    {"ShpAb", "Shape Amp Bitreduce", "sp amp bitreduce", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAo", "Shape Amp Octave", "sp amp octave", 32, 10, Linear, 0, 2, Shape},
    {"ShAop", "Shape Amp Octave Phase", "sp amp octave", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAh", "Shape Amp High Pass", "sp amp hp", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAl", "Shape Amp Low Pass", "sp amp lp", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAc", "Shape Amp Clip", "sp amp clip", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShFfb", "Shape Freq Fundamental Boost", "sp freq fundamental boost", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpTb1", "Shape 1 Time Bend", "sp time shape", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpTm1", "Shape 1 Time Mirror", "sp time mirror", 32, 10, Linear, 2.5f, 1.5f, Shape},
    {"ShpTw1", "Shape 1 Time Wrap", "sp time wrap", 32, 10, Linear, 6.5f, 5.5f, Shape},
    {"ShpAm1", "Shape 1 Amp Mirror", "sp amp mirror", 32, 10, Linear, 1.5f, 0.5f, Shape},
    {"ShpAw1", "Shape 1 Amp Wrap", "sp amp wrap", 32, 10, Linear, 1.5f, 0.5f, Shape},
    {"ShpAb1", "Shape 1 Amp Bitreduce", "sp amp bitreduce", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAo1", "Shape 1 Amp Octave", "sp amp octave", 32, 10, Linear, 0, 2, Shape},
    {"ShAop1", "Shape 1 Amp Octave Phase", "sp amp octave", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAh1", "Shape 1 Amp High Pass", "sp amp hp", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAl1", "Shape 1 Amp Low Pass", "sp amp lp", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShpAc1", "Shape 1 Amp Clip", "sp amp clip", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShFfb1", "Shape 1 Freq Fundamental Boost", "sp freq fundamental boost", 32, 10, Linear, 0.5f, 0.5f, Shape},
    {"ShFcp1", "Shape 1 Freq Copy Phases", "sp freq copy phases", 64, 10, Stepped, 1, 1, Shape},
    {"Form", "Form", "form", 64, 10, Stepped, -1, -1, Shape},
    {"ShpMrp", "Shape Morph", "", 64, 10, Linear, 0.5f, 0.5f, Display},
    {"HMCS", "Harmonics", "", 64, 10, Linear, 0, 182, None},
    {"N-S", "Noise Stereo", "", 12, 12, Stepped, 0.5f, 0.5f, None},
    {"A-T", "Analog Type", "", 48, 11, Stepped, 0.5f, 0.5f, None},
    {"A-M", "Analog Morph", "mrph", 24, 24, Linear, 0.5f, 0.5f, None},
    {"S-Fs", "String Frequency Spread", "", 24, 24, Linear, 63.5f, 63.5f, None},
    {"S-Lp", "String Low Pass", "", 24, 24, Linear, 0.5f, 0.5f, None},
    {"S-Dmp", "String Damp", "", 24, 24, Linear, 0.5f, 0.5f, None},
    {"S-Pu", "String Pick Up", "", 24, 24, Linear, 0.5f, 0.5f, None},
    {"S-Ct", "String Cross Talk", "", 24, 24, Linear, 0.5f, 0.5f, None},
    {"R-S", "Rompler Sample", "", 48, 11, Stepped, -1, -1, None},
};
// Serves as the stride between slot blocks in record(); the static_assert fails the build if kSlot
// gains or loses an entry without this count changing.
constexpr int32_t kRecordsPerSlot = 60;
static_assert(sizeof kSlot / sizeof kSlot[0] == kRecordsPerSlot, "one entry per record");

class OscillatorParams : public ::testing::Test {
protected:
    // A fresh engine per test, so values written by one test never reach another; the registry
    // pointer is borrowed from the engine, which owns it.
    void SetUp() override {
        engine = std::make_unique<SynthEngine>();
        registry = engine->registry;
        first = registry->indexOf("O0On");
        // ASSERT in SetUp ends the test when "O0On" is not found, so record() is never used with a
        // negative first index.
        ASSERT_GE(first, 0);
    }
    // Maps a slot (0..3) and a record number (0..59, kSlot's index) to a registry entry; for
    // example record(1, 48) is first + 60 + 48, the record with id O1Form.
    ParameterRecord& record(int32_t slot, int32_t number) { return (*registry)[first + slot * kRecordsPerSlot + number]; }
    // The oscillator slot in the engine's voice context whose fields the records of block k write
    // to and whose change flags they raise.
    OscillatorSlot& slot(int32_t k) { return engine->voiceContext.osc[k]; }

    std::unique_ptr<SynthEngine> engine;
    ParameterRegistry* registry = nullptr;
    int32_t first = -1;
};

TEST_F(OscillatorParams, FourBlocksOfSixtyInDeclarationOrder) {
    // All 240 records must exist before record() indexes past the first block.
    ASSERT_GE(registry->size(), first + 4 * kRecordsPerSlot);
    for (int32_t k = 0; k < 4; ++k) {
        OscillatorSlot& s = slot(k);
        // Indexed by Expected::flag, so each record's dirtyFlag pointer is compared with the byte
        // of its own slot k, not of slot 0.
        uint8_t* flags[] = {nullptr, &s.typeChanged, &s.shapeChanged, &s.displayChanged};
        for (int32_t i = 0; i < kRecordsPerSlot; ++i) {
            const Expected& e = kSlot[i];
            const ParameterRecord& r = record(k, i);
            // For example, slot 3 with suffix "USS" must give the id "O3USS".
            const std::string id = "O" + std::to_string(k) + e.id;
            EXPECT_EQ(r.getId(), id);
            // The name counts slots from 0 and the alt name counts them from 1; Kt is the one
            // record whose alt name, "Key Track", differs from its name.
            EXPECT_EQ(r.getName(), "Oscillator " + std::to_string(k) + " " + e.name) << id;
            const std::string altName = std::string(e.id) == "Kt" ? "Key Track" : e.name;
            EXPECT_EQ(r.getAltName(), "Oscillator " + std::to_string(k + 1) + " " + altName) << id;
            EXPECT_EQ(r.getUnit(), e.unit) << id;
            EXPECT_EQ(r.width, e.width) << id;
            EXPECT_EQ(r.height, e.height) << id;
            EXPECT_EQ(r.curve, e.curve) << id;
            // Both values are -1 only for Form and R-S; Form's range depends on the wave bank and
            // is checked in the next test.
            if (e.centre >= 0.0f || e.halfRange >= 0.0f) {
                EXPECT_FLOAT_EQ(r.centre, e.centre) << id;
                EXPECT_FLOAT_EQ(r.halfRange, e.halfRange) << id;
            }
            // R-S is the only record whose dirty flag is not compared.
            if (std::string(e.id) != "R-S") {
                EXPECT_EQ(r.dirtyFlag, flags[e.flag]) << id;
            }
            // Ocs and Semi are the only records with stepArrows 0; every other record must have 1.
            const bool arrowsOff = std::string(e.id) == "Ocs" || std::string(e.id) == "Semi";
            EXPECT_EQ(r.stepArrows, arrowsOff ? 0 : 1) << id;
        }
    }
    // Spot check of the last block: record(3, 17) is first + 197.
    EXPECT_EQ(record(3, 17).getId(), "O3USS");
    EXPECT_EQ(record(3, 17).getAltName(), "Oscillator 4 Unstable Speed");
}

TEST_F(OscillatorParams, ItemListsAndTheFormListFromTheBank) {
    // STG lists 7 items; the Type list's item 3, "String", is the type the sound tests select with
    // Type = 3.
    EXPECT_EQ(record(0, 1).getItemCount(), 7u);
    EXPECT_STREQ(record(0, 2).getItemName(3), "String");
    // Item 2 of ShFcp1 is "Reset", the mode the phase test selects with ShFcp1 = 2; A-T's item 1
    // is the DBLSAW analog type and R-S starts with "<empty>".
    EXPECT_STREQ(record(0, 47).getItemName(2), "Reset");
    EXPECT_STREQ(record(0, 52).getItemName(1), "DBLSAW");
    EXPECT_STREQ(record(0, 59).getItemName(0), "<empty>");

    const WaveBank* bank = currentWaveBank();
    ASSERT_NE(bank, nullptr);
    const ParameterRecord& form = record(1, 48);
    // The Form list has one item per wave bank entry, in bank order, starting with the computed
    // cycles.
    ASSERT_EQ(static_cast<int32_t>(form.getItemCount()), bank->size());
    EXPECT_STREQ(form.getItemName(0), "KO\\Saw");
    EXPECT_STREQ(form.getItemName(6), "KO\\OSin");
    // The range runs from 0 to size - 1 around the midpoint; a bank of 7 entries gives centre 3
    // and a top plain value of 6.
    EXPECT_FLOAT_EQ(form.centre, (bank->size() - 1) * 0.5f);
    EXPECT_FLOAT_EQ(form.toPlain(1.0f), static_cast<float>(bank->size() - 1));
}

TEST_F(OscillatorParams, OlderTypeNamesLoadThroughTheirAliases) {
    struct Case {
        const char* stored;
        float type;
    };
    // Each stored type name must map to its type index: the wave shaper to 0, noise to 1, analog
    // to 2, the string model to 3 and the rompler to 4.
    const Case cases[] = {{"StringModel", 3}, {"WaveShaper", 0}, {"Analog", 2}, {"Rompler", 4}, {"Noise", 1}};
    ParameterRecord& type = record(2, 2);
    for (const Case& c : cases) {
        // Sets the same starting value before every case; for Noise, whose index is 1, the result
        // cannot show whether the load changed anything.
        type.setPlain(1.0f);
        // The stored name is hashed as a chunk word would hold it, and the record turns that word
        // into the matching type index.
        type.applyChunkWord(hashName(c.stored), true);
        EXPECT_EQ(slot(2).Type, c.type) << c.stored;
    }
}

TEST_F(OscillatorParams, DefaultsTakeTheSlotValuesBroughtIntoRange) {
    OscillatorSlot& s = slot(1);
    // 0.5 lies below every mirror and wrap range, whose lower ends are all 1 (for example 6.5 -
    // 5.5 and 1.5 - 0.5).
    for (float* mirrored : {&s.ShpTm, &s.ShpTm1, &s.ShpTw, &s.ShpTw1, &s.ShpAm, &s.ShpAm1, &s.ShpAw, &s.ShpAw1}) {
        *mirrored = 0.5f;
    }
    // With true, the defaults are taken from the slot's current field values and clamped into each
    // record's range, so every 0.5 comes back as 1.0.
    registry->resetAllToDefaults(true);
    for (float v : {s.ShpTm, s.ShpTm1, s.ShpTw, s.ShpTw1, s.ShpAm, s.ShpAm1, s.ShpAw, s.ShpAw1}) EXPECT_EQ(v, 1.0f);
    struct Case {
        int32_t number;
        float value;
    };
    // Pairs of record number and expected plain default, for example Lo (3) defaults to 0, Hi (4)
    // to 127 and HMCS (50) to 182.
    const Case cases[] = {{3, 0}, {4, 127}, {10, 32}, {11, 88}, {12, 0}, {9, 0.25f}, {14, 4}, {17, 0.001f},
                          {50, 182}, {53, 0.3f}, {54, 0.1f}, {55, 0.85f}, {57, 0.3f}, {58, 0.01f}, {18, 2}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(record(1, c.number).getDefaultPlain(), c.value) << record(1, c.number).getId();
    EXPECT_FLOAT_EQ(record(1, 36).toPlain(1.0f), 4.0f);  // the end value of time mirror stops at 4
    // ShpTm's range tops out at 6.5 + 5.5 = 12.
    EXPECT_FLOAT_EQ(record(1, 24).toPlain(1.0f), 12.0f);
}

TEST_F(OscillatorParams, WritesRaiseTheirSlotFlags) {
    struct Case {
        int32_t number;
        bool type;
        bool shape;
        bool display;
    };
    const Case cases[] = {{0, true, false, false},  {2, true, false, false},  {48, false, true, false},
                          {47, false, true, false}, {30, false, true, false}, {46, false, true, false},
                          {13, false, false, true}, {16, false, false, true}, {18, false, false, true},
                          {20, false, false, true}, {22, false, false, true}, {49, false, false, true},
                          {19, false, false, false}, {21, false, false, false}, {14, false, false, false},
                          {17, false, false, false}, {9, false, false, false}, {52, false, false, false},
                          {55, false, false, false}};
    OscillatorSlot& s = slot(0);
    for (const Case& c : cases) {
        // Writing 0.1 first makes the later 0.7 write a real change; the flags are cleared in
        // between so only the second write is observed.
        record(0, c.number).setNormalized(0.1f);
        s.typeChanged = s.shapeChanged = s.displayChanged = 0;
        record(0, c.number).setNormalized(0.7f);
        // The all-false cases are records whose flag is None, such as S-S, US, USS, Amp, A-T and
        // S-Lp: writing them must raise none of the three bytes.
        EXPECT_EQ(s.typeChanged != 0, c.type) << record(0, c.number).getId();
        EXPECT_EQ(s.shapeChanged != 0, c.shape) << record(0, c.number).getId();
        EXPECT_EQ(s.displayChanged != 0, c.display) << record(0, c.number).getId();
        // Writing the value it holds again changes nothing and raises no flag.
        s.typeChanged = s.shapeChanged = s.displayChanged = 0;
        record(0, c.number).setNormalized(0.7f);
        // Adds the three bytes together, so any flag raised by the repeated write makes the sum
        // non-zero.
        EXPECT_EQ(s.typeChanged + s.shapeChanged + s.displayChanged, 0) << record(0, c.number).getId();
    }
}

TEST_F(OscillatorParams, LayoutNamesThePagesAndWaveDisplays) {
    std::vector<std::string> names;
    for (const LayoutEntry& e : registry->layout) names.push_back(e.name);
    auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // Includes per-slot group and sub on/off entries, per-type pages for slot 1, wave displays of
    // slots 0 and 3, and the shared GOnOff and SubOnOff switches.
    for (const char* n : {"O0GOff", "O0GOn", "O2SubOff", "O3SubOn", "O1wave", "O1noise", "O1analog", "O1string",
                          "O1rompler", "O0WaveDisplay0", "O0WaveDisplay1", "O3WaveDisplay2", "GOnOff", "SubOnOff"}) {
        EXPECT_TRUE(has(n)) << n;
    }
    // Counts open groups: Row, Column and PageSwitch open one and EndGroup closes one, so the
    // count must never fall below zero and must end at zero, with every group closed after it
    // opens.
    int32_t opened = 0;
    for (const LayoutEntry& e : registry->layout) {
        if (e.kind == Row || e.kind == Column || e.kind == PageSwitch) ++opened;
        if (e.kind == EndGroup) --opened;
        ASSERT_GE(opened, 0);
    }
    EXPECT_EQ(opened, 0);
}

}  // namespace

namespace {

TEST(OscillatorInEngine, KeyTrackedNotePlaysItsPitchThroughTheEngine) {
    auto engine = std::make_unique<SynthEngine>();
    // The sample rate is set before the note starts and before any rendering, so the measured
    // pitch refers to 44100 Hz.
    engine->setEngineSampleRate(44100.0f);
    ParameterRegistry& r = *engine->registry;
    // Kt at its top value of 127; a single super voice (S-C 1) and no instability (US 0) keep the
    // tone to one steady pitch for the peak search.
    r[r.indexOf("O0Kt")].setPlain(127.0f);
    r[r.indexOf("O0S-C")].setPlain(1.0f);
    r[r.indexOf("O0US")].setPlain(0.0f);
    // MIDI note-on on channel 1, note 69, velocity 100; note 69 should sound at 440 Hz.
    engine->handleMidiEvent(0x90, 69, 100);
    constexpr int32_t kFrames = 44100;
    std::vector<float> left(kFrames), right(kFrames);
    // One second in 100 blocks of 441 frames, each written at its offset in the buffers.
    for (int32_t done = 0; done < kFrames; done += 441) {
        engine->renderBlock(left.data() + done, right.data() + done, 441, false);
    }
    double sum = 0.0;
    for (float v : left) sum += static_cast<double>(v) * v;
    // The RMS over the whole second must exceed 0.01, so the voice actually sounds.
    EXPECT_GT(std::sqrt(sum / kFrames), 0.01);
    // Looks for the spectral peak between 300 and 600 Hz in 32768 frames starting at frame 8192,
    // which skips the note's onset; it must lie within 0.5 Hz of 440.
    EXPECT_NEAR(osctest::peakFrequency(left, 8192, 32768, 44100.0, 300.0, 600.0), 440.0, 0.5);
}

}  // namespace

namespace {

// The build installs data/ beside the module, which sits beside this test program: the Form list
// then holds the shipped cycles after the seven computed ones.
TEST(OscillatorParamsShipped, FormListShowsTheShippedCycles) {
    const std::string folder = getModuleFolder() + "/" + kDataFolderName + "/cycles";
    // Skips rather than fails when the cycles folder is not beside the module.
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no data folder beside " << getModuleFolder();
    auto engine = std::make_unique<SynthEngine>();
    const ParameterRegistry& r = *engine->registry;
    const ParameterRecord& form = r[r.indexOf("O0Form")];
    const std::vector<std::string> shipped = {"Additive\\Bright", "Additive\\Hollow", "Additive\\Organ",
                                              "Formant\\Vowel A", "Pulse 25"};
    // The list must hold exactly the computed cycles plus these five shipped ones, so the folder
    // must hold no other cycles.
    ASSERT_EQ(form.getItemCount(), kComputedCycleCount + shipped.size());
    // The shipped cycles follow the computed ones, in the order given here; a backslash separates
    // a subfolder from the cycle's name.
    for (size_t i = 0; i < shipped.size(); ++i) EXPECT_EQ(form.getItemName(kComputedCycleCount + i), shipped[i]);
}

}  // namespace
