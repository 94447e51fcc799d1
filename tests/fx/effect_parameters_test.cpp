// The effects' records as the engine registers them: ids and names in their fixed order (they identify
// stored values), items, defaults, change flags, layout pages and the reverb's older names.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"

namespace {

// The engine is declared before the registry reference, so it is built first; the reference binds
// to the registry the engine owns and lives only as long as the engine.
class EffectParametersTest : public ::testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    ParameterRegistry& registry = *engine->registry;

    // Looks the id up by name. If the id is missing, the EXPECT fails and the lookup falls back to
    // record 0, so callers still get a valid reference instead of indexing at -1.
    const ParameterRecord& record(const char* id) {
        const int32_t index = registry.indexOf(id);
        EXPECT_GE(index, 0) << id;
        return registry[index < 0 ? 0 : index];
    }
};

TEST_F(EffectParametersTest, RecordsFollowEachOtherInTheirFixedOrder) {
    // Each pair is an id and its display name, listed in the exact order the records must appear
    // in the registry, starting at DstOn.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"DstOn", "Distortion On"}, {"DstXF", "Distortion Cross Freq"}, {"DstLFD", "Distortion LF Drive"},
        {"DstLFB", "Distortion LF Boost"}, {"DstM", "Distortion Mix"}, {"DstG", "Distortion Gain"},
        {"PhsOn", "Phaser On"}, {"PhsS", "Phaser Stages"}, {"PhsF", "Phaser Freq 1"}, {"PhsF2", "Phaser Freq 2"},
        {"PhsSp", "Phaser Spread"}, {"PhsP", "Phaser Period"}, {"PhsW", "Phaser Wide"},
        {"PhsFb", "Phaser Feedback"}, {"PhsM", "Phaser Mix"},
        {"ChFOn", "Chorus On"}, {"ChFFlp", "Chorus Flip"}, {"ChFDl", "Chorus Delay (ms)"},
        {"ChFD2", "Chorus Delay 2(ms)"}, {"ChFLP", "Chorus LowPass"}, {"ChFHP", "Chorus HighPass"},
        {"ChFP", "Chorus Period"}, {"ChFW", "Chorus Wide"}, {"ChFFb", "Chorus Feedback"}, {"ChFM", "Chorus Mix"},
        {"DlyOn", "Delay On"}, {"DlyM", "Delay Mode"}, {"DlyTT", "Delay Time or Tempo"},
        {"DlyTL", "Delay Time Left"}, {"DlyTR", "Delay Time Right"}, {"DlySRL", "Delay Synced Rate Left"},
        {"DlySRR", "Delay Synced Rate Right"}, {"DlyFB", "Delay Feedback"}, {"DlyLP", "Delay LP"},
        {"DlyHP", "Delay HP"}, {"DlyMKDk", "Delay Mix Key Ducking"}, {"DlyMx", "Delay Mix"},
        {"DlyMKD", "Delay Mix Key Down"}, {"DlyMKU", "Delay Mix Key Up"},
        {"RevOn", "Reverb On"}, {"RevPD", "Reverb Pre Delay"}, {"RevPLP", "Reverb Pre Low Pass"},
        {"RevPHP", "Reverb Pre High Pass"}, {"RevLP", "Reverb Low Pass"}, {"RevHP", "Reverb High Pass"},
        {"RevD", "Reverb Dampen Amplitude"}, {"RevMD", "Reverb Modulation depth"}, {"Rev", "Reverb Wet Mix"},
        {"RevDry", "Reverb Dry Mix"},
        {"LimOn", "Limiter On"}, {"LimTp", "Limiter Type"}, {"LimA", "Limiter Attack"},
        {"LimR", "Limiter Release"}, {"LimT", "Limiter Threshold"}, {"LimM", "Limiter Mix"},
        {"LimG", "Limiter Gain"},
        {"EqLSOn", "Equalizer Low Shelf On"}, {"EqLSF", "Equalizer Low Shelf Freq"},
        {"EqLSQ", "Equalizer Low Shelf Q"}, {"EqLSA", "Equalizer Low Shelf Amp"},
        {"EqPeqOn", "Equalizer Peaking On"}, {"EqPeqF", "Equalizer Peaking Freq"},
        {"EqPeqQ", "Equalizer Peaking Q"}, {"EqPeqA", "Equalizer Peaking Amp"},
        {"EqHSOn", "Equalizer High Shelf On"}, {"EqHSF", "Equalizer High Shelf Freq"},
        {"EqHSQ", "Equalizer High Shelf Q"}, {"EqHSA", "Equalizer High Shelf Amp"},
    };
    // DstOn marks where the effect block starts. Every later record is found by its offset from
    // it, so one inserted or dropped record shifts and fails every check after that point.
    const int32_t first = registry.indexOf("DstOn");
    ASSERT_GE(first, 0);
    // FxOrder must be registered ahead of the whole effect block.
    EXPECT_LT(registry.indexOf("FxOrder"), first);
    for (size_t i = 0; i < expected.size(); ++i) {
        const ParameterRecord& r = registry[first + static_cast<int32_t>(i)];
        EXPECT_EQ(r.getId(), expected[i].first) << i;
        EXPECT_EQ(r.getName(), expected[i].second) << i;
        // No effect record here carries a separate alternate name; it must equal the display name.
        EXPECT_EQ(r.getAltName(), expected[i].second) << i;
    }
}

TEST_F(EffectParametersTest, DefaultsRangesAndItems) {
    // The default is checked in plain units, and low and high are the plain values at normalized 0
    // and 1.
    struct Case {
        const char* id;
        float defaultValue;
        float low;
        float high;
    };
    const Case cases[] = {
        {"DlyTL", 0.25f, 0.0f, 1.0f},          {"DlyTR", 0.501f, 0.0f, 1.0f},
        {"DlyTT", 0.0f, 0.0f, 1.0f},           {"DlySRL", 7.0f, 0.0f, 14.0f},
        {"DlySRR", 8.0f, 0.0f, 14.0f},         {"DlyMKDk", 1.0f, 0.0f, 1.0f},
        {"DlyMx", 1.0f, 0.0f, 2.0f},           {"ChFHP", 15.625f, 15.625f, 16000.0f},
        {"ChFDl", 40.0f, 0.3125f, 1280.0f},    {"PhsSp", 0.0f, 0.0f, 1.0f},
        {"PhsS", 8.0f, 4.0f, 12.0f},           {"DstXF", 4500.0f, 21.875f, 22400.0f},
        {"LimA", 0.01f, 0.001953125f, 512.0f}, {"LimT", 0.75f, 0.00390625f, 1.0f},
        {"RevPD", 0.5f, 0.0f, 0.5f},           {"RevMD", 5.0f, 0.0f, 5.0f},
        {"EqLSA", 0.5f, -36.0f, 36.0f},        {"EqPeqQ", 1.0f, 0.0625f, 4.0f},
    };
    for (const Case& c : cases) {
        const ParameterRecord& r = record(c.id);
        EXPECT_NEAR(r.getDefaultPlain(), c.defaultValue, 1e-5) << c.id;
        // The tolerance combines a relative term with an absolute 1e-6, because several lows are
        // exactly 0, where a purely relative tolerance would demand an exact match.
        EXPECT_NEAR(r.toPlain(0.0f), c.low, std::fabs(c.low) * 1e-5 + 1e-6) << c.id;
        // No high in the table is zero, so a relative tolerance alone is enough here.
        EXPECT_NEAR(r.toPlain(1.0f), c.high, std::fabs(c.high) * 1e-5) << c.id;
    }
    // DlyTT is declared over 0 (time) but the block holds tempo after registration.
    EXPECT_EQ(engine->delayParams.timeOrTempo, 1.0f);
    // The chorus block is filled at registration with the record's default, which is also the
    // bottom of its range.
    EXPECT_EQ(engine->chorusParams.highPassHz, 15.625f);

    const ParameterRecord& mode = record("DlyM");
    // DlyM's items are indices 0 to 4, and choiceFlag marks the record as a choice list.
    ASSERT_EQ(mode.getItemCount(), 5u);
    EXPECT_STREQ(mode.getItemName(4), "SS");
    EXPECT_EQ(mode.choiceFlag, 1);
    const ParameterRecord& rate = record("DlySRL");
    // DlySRL has 15 items, indices 0 to 14, matching the plain range 0 to 14 checked in the table
    // above. Its default of 7 selects "1/16 .".
    ASSERT_EQ(rate.getItemCount(), 15u);
    EXPECT_STREQ(rate.getItemName(7), "1/16 .");
    EXPECT_STREQ(rate.getItemName(14), "1/1");
    const ParameterRecord& type = record("LimTp");
    ASSERT_EQ(type.getItemCount(), 2u);
    EXPECT_STREQ(type.getItemName(1), "RMS SEP");
    EXPECT_EQ(record("LimT").getUnit(), "tresh");

    // Writing DlyTT marks the engine-wide layout as dirty, since it is the selector of the delay's
    // time/tempo page. The other two records mark only their own effect block as changed.
    EXPECT_EQ(record("DlyTT").dirtyFlag, &engine->layoutDirty);
    EXPECT_EQ(record("DlyMKDk").dirtyFlag, &engine->delayParams.changed);
    EXPECT_EQ(record("RevOn").dirtyFlag, &engine->reverbParams.changed);
}

TEST_F(EffectParametersTest, DelayPagesAndLimiterDisplayAreInTheLayout) {
    struct Page {
        const char* name;
        // This is the pointer that a PageSwitch entry carries in its data field, which is how the
        // delay's page is told apart from others with the same name.
        float* selector;
        const char* firstTab;
        const char* secondTab;
        const char* firstRecord;   // registered inside the first tab
        const char* secondRecord;  // registered inside the second tab
    };
    const Page pages[] = {
        {"rythmOrTime", &engine->delayParams.timeOrTempo, "DlyTimeTab", "DlyTempoTab", "DlyTL", "DlySRL"},
        {"Delay", &engine->delayParams.keyDucking, "DlyNoDuckTab", "DlyDuckTab", "DlyMx", "DlyMKD"},
    };
    const std::vector<LayoutEntry>& layout = registry.layout;
    for (const Page& page : pages) {
        size_t at = 0;
        // Other pages may share the name; the delay's is the one over its own selector.
        while (at < layout.size() && !(layout[at].kind == PageSwitch && layout[at].data == page.selector)) ++at;
        ASSERT_LT(at, layout.size()) << page.name;
        EXPECT_EQ(layout[at].name, page.name);
        // The two tabs are the two groups directly inside the page switch.
        std::vector<const LayoutEntry*> tabs;
        // Row, Column and PageSwitch entries each open a group and EndGroup closes one; the groups
        // opened at depth 0 are the tabs. Example: a Row opens at depth 0→1 and is pushed, its
        // EndGroup brings depth 1→0, a Column is pushed the same way and closed, then an EndGroup
        // found at depth 0 closes the page switch itself and ends the loop.
        int32_t depth = 0;
        for (size_t i = at + 1; i < layout.size(); ++i) {
            const LayoutEntry& entry = layout[i];
            if (entry.kind == EndGroup) {
                if (depth-- == 0) break;
            } else if (entry.kind == Row || entry.kind == Column || entry.kind == PageSwitch) {
                if (depth++ == 0) tabs.push_back(&entry);
            }
        }
        ASSERT_EQ(tabs.size(), 2u) << page.name;
        EXPECT_EQ(tabs[0]->name, page.firstTab);
        EXPECT_EQ(tabs[1]->name, page.secondTab);
        // A tab's paramIndex is the registry index at which its group opens. The first tab opens
        // at or before its record, and the second opens after the first tab's record and at or
        // before its own.
        EXPECT_LE(tabs[0]->paramIndex, registry.indexOf(page.firstRecord));
        EXPECT_GT(tabs[1]->paramIndex, registry.indexOf(page.firstRecord));
        EXPECT_LE(tabs[1]->paramIndex, registry.indexOf(page.secondRecord));
    }
    bool display = false;
    // Every LIM_DISP element found is checked, and at least one must exist.
    for (const LayoutEntry& entry : layout)
        if (entry.kind == Element && entry.name == "LIM_DISP") {
            display = true;
            // The display is placed right after LimOn, at the index of the next record to be
            // registered.
            EXPECT_EQ(entry.paramIndex, registry.indexOf("LimOn") + 1);
        }
    EXPECT_TRUE(display);
}

TEST_F(EffectParametersTest, OlderReverbNamesReachTheirRecordsThroughConverters) {
    struct Alias {
        const char* oldName;
        const char* id;
        // The converter rewrites a stored word from the old name's format into the target record's
        // value.
        ChunkWordConverter converter;
    };
    const Alias expected[] = {
        {"Reverb Pre LPF", "RevPLP", legacyReverbLowPassConvert},
        {"Reverb Pre HPF", "RevPHP", legacyReverbPreHighPassConvert},
        {"Reverb Low Pass Filter", "RevLP", legacyReverbLowPassConvert},
        {"Reverb High Pass Filter", "RevHP", legacyReverbHighPassConvert},
    };
    for (const Alias& a : expected) {
        // Counts every alias with this old name, so both a missing entry and a duplicate fail the
        // count check below.
        int32_t found = 0;
        for (const ParamAlias& alias : registry.aliases) {
            if (alias.oldName != a.oldName) continue;
            ++found;
            // The alias must point at the current index of the new id and use the converter listed
            // for it.
            EXPECT_EQ(alias.target, registry.indexOf(a.id)) << a.oldName;
            EXPECT_EQ(alias.converter, a.converter) << a.oldName;
        }
        EXPECT_EQ(found, 1) << a.oldName;
    }
}

}  // namespace
