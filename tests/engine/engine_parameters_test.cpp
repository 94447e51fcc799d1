/*
 * Checks the parameter registry that each new engine builds. It covers the order of the records,
 * each record's range, default, flags and item lists, and which engine flag or field a record is
 * tied to. It also checks the layout entries that place the records in the editor. Every test gets
 * a fresh engine from the fixture, so a value set in one test never reaches another.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "engine/synth_engine.h"
#include "engine_test_support.h"
#include "params/parameter_registry.h"

namespace {

// The registry reference is bound to the engine built just above it, so `engine` must stay
// declared first.
struct RegistryFixture : ::testing::Test {
    std::unique_ptr<SynthEngine> engine = makeEngine();
    ParameterRegistry& registry = *engine->registry;

    const ParameterRecord& record(const std::string& id) {
        const int32_t index = registry.indexOf(id);
        EXPECT_GE(index, 0) << id;
        // When an id is missing, the failure is reported and record 0 is returned in place of
        // indexing with -1. The field checks that follow then fail against the wrong record rather
        // than reading out of range.
        return registry[index < 0 ? 0 : index];
    }
};

}  // namespace

// Indices 0 to 2 hold the three master records, and the last index holds GLC, the only record here
// checked to be kept when a preset loads.
TEST_F(RegistryFixture, MasterRecordsComeFirstAndTheHiddenCounterLast) {
    EXPECT_EQ(registry[0].id, "MHpClp");
    EXPECT_EQ(registry[1].id, "MasterV");
    EXPECT_EQ(registry[2].id, "MATTAB");
    EXPECT_EQ(registry[registry.size() - 1].id, "GLC");
    EXPECT_EQ(registry[registry.size() - 1].keepOnPresetLoad, 1);
}

// Each case gives both ends of the plain range, read through toPlain at 0 and at 1. This checks
// the range through the record's curve and not through a stored field.
TEST_F(RegistryFixture, MasterRecordsHaveTheirRangesDefaultsAndFlags) {
    struct Case {
        const char* id;
        const char* name;
        const char* unit;
        int32_t curve;
        float low;
        float high;
        float defaultValue;
        uint8_t keep;
        uint8_t tab;
        uint8_t choice;
        uint32_t items;
    };
    // None of these master ids carries a number, so `name` is expected to equal `altName` for each
    // of them.
    const Case cases[] = {
        {"MHpClp", "Master High Pass Clip", "gain", Stepped, 0, 1, 0, 0, 0, 0, 0},
        {"MasterV", "Master Volume", "gain", Linear, 0, 2, 1, 1, 0, 0, 0},
        {"MATTAB", "MATRIX TAB", "", Stepped, 0, 2, 0, 1, 1, 0, 3},
        {"EGTAB", "EG TAB", "", Stepped, 0, 3, 0, 1, 1, 0, 4},
        {"EGNUM", "EG NUM", "", Stepped, 0, 1, 0, 1, 1, 0, 2},
        {"PC", "Polyphony Mode Configuration", "Poly Mode", Stepped, 0, 3, 0, 0, 0, 1, 4},
        {"PRC", "Polyphony Release Count", "count", Stepped, 1, 11, 4, 0, 0, 1, 0},
        {"VC", "Voice Configuration", "config", Stepped, 0, 1, 0, 0, 0, 1, 2},
        {"ARPTT", "Arpeggiator Time or Tempo", "", Stepped, 0, 1, 0, 0, 0, 1, 0},
        {"ARPPRD", "Arpeggiator Period", "", Exponential, 0.0078125f, 32, 0.125f, 0, 0, 0, 0},
        {"ARPRAT", "Arpeggiator Rate", "", Stepped, 0, 19, 8, 0, 0, 1, 20},
        {"ARPOCT", "Arpeggiator Octaves", "", Stepped, 1, 5, 1, 0, 0, 1, 0},
        {"STAGES", "FX", "", Stepped, 0, 1, 0, 1, 1, 0, 2},
        {"fxSendA", "StageA Send", "", Stepped, 0, 8, 0, 0, 0, 1, 9},
        {"fxSendFC", "StageF Send Clr", "", Stepped, 0, 1, 1, 0, 0, 0, 0},
        {"FxOrder", "Global Fx Order", "", Stepped, 0, 5039, 0, 0, 0, 0, 7},
        {"VA", "Voice Amplitude", "", Exponential, 0.03125f, 2, 0.25f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ParameterRecord& r = record(c.id);
        EXPECT_EQ(r.name, c.name) << c.id;
        EXPECT_EQ(r.altName, c.name) << c.id;
        EXPECT_EQ(r.unit, c.unit) << c.id;
        EXPECT_EQ(r.curve, c.curve) << c.id;
        EXPECT_NEAR(r.toPlain(0.0f), c.low, 1e-5f) << c.id;
        // The top end has a looser tolerance because the ranges reach 5039, where one float step
        // is about 0.0005.
        EXPECT_NEAR(r.toPlain(1.0f), c.high, 1e-3f) << c.id;
        EXPECT_FLOAT_EQ(r.getDefaultPlain(), c.defaultValue) << c.id;
        EXPECT_EQ(r.keepOnPresetLoad, c.keep) << c.id;
        EXPECT_EQ(r.isTabSelector, c.tab) << c.id;
        EXPECT_EQ(r.choiceFlag, c.choice) << c.id;
        EXPECT_EQ(r.getItemCount(), c.items) << c.id;
    }
    // Item texts count from zero, so item 8 of ARPRAT is the label of its default value of 8.
    EXPECT_EQ(std::string(record("ARPRAT").getItemText(8)), "1/8");
    EXPECT_EQ(record("FxOrder").isPermutation, 1);
    EXPECT_EQ(record("ARMIND").getItemText(0), std::string("up"));
    EXPECT_EQ(record("ARMIND").getItemText(1), std::string("down"));
}

// FxOrder's range from 0 to 5039 covers the 5040 (7!) orders of its seven labels. Plain 0 gives
// them in one order and 5039 gives the exact reverse.
TEST_F(RegistryFixture, FxOrderShowsTheOrderOfItsLabels) {
    ParameterRecord& order = registry[registry.indexOf("FxOrder")];
    order.setPlain(5039.0f);
    EXPECT_EQ(order.valueText(), "EqLimRevDelDstPhsChF");
    order.setPlain(0.0f);
    EXPECT_EQ(order.valueText(), "ChFPhsDstDelRevLimEq");
}

TEST_F(RegistryFixture, LayoutChangingRecordsRaiseTheEngineFlag) {
    for (const char* id : {"MATTAB", "EGTAB", "EGNUM", "STAGES", "PC", "ARPTT"}) {
        // The flag is cleared before each set, so each id must raise it on its own and cannot pass
        // on a flag left by the record before. Plain 1 lies inside every one of these ranges.
        engine->clearLayoutDirty();
        registry[registry.indexOf(id)].setPlain(1.0f);
        EXPECT_TRUE(engine->isLayoutDirty()) << id;
    }
}

// Only the relative order is checked: each send must come after the previous stage's, with its "C"
// record directly behind it.
TEST_F(RegistryFixture, StageRecordsAlternateWithTheirSends) {
    // Each stage's send pair follows the stage's own records, A (filter 1) to F (shaper 3).
    int32_t previous = -1;
    for (char letter = 'A'; letter <= 'F'; ++letter) {
        const int32_t send = registry.indexOf(std::string("fxSend") + letter);
        EXPECT_EQ(registry.indexOf(std::string("fxSend") + letter + "C"), send + 1);
        EXPECT_GT(send, previous);
        previous = send;
    }
    // The stage sends come before VA, and VA comes before FxOrder.
    EXPECT_LT(registry.indexOf("fxSendFC"), registry.indexOf("VA"));
    EXPECT_LT(registry.indexOf("VA"), registry.indexOf("FxOrder"));
}

TEST_F(RegistryFixture, MatrixRowsAreSevenConsecutiveRecords) {
    const int32_t first = registry.indexOf("MM0SRC");
    // The matrix must start after the three master records at indices 0 to 2.
    ASSERT_GT(first, 2);
    const char* columns[] = {"SRC", "AMT1", "DST1", "AMT2", "DST2", "AMTS", "SCAL"};
    for (int32_t row : {0, 17, 35}) {
        for (int32_t c = 0; c < 7; ++c) {
            const std::string id = "MM" + std::to_string(row) + columns[c];
            // Each row takes seven records, so for example row 17, column DST1 (index 2) sits at
            // first + 7·17 + 2 = first + 121. Every one of these records marks the shared routing
            // flag dirty.
            EXPECT_EQ(registry.indexOf(id), first + 7 * row + c) << id;
            EXPECT_EQ(registry[first + 7 * row + c].dirtyFlag, &engine->voiceContext.routingDirty);
        }
    }
    // Rows 0 to 35 fill 36 × 7 = 252 records, so the record just after the last row is EGTAB.
    EXPECT_EQ(registry[first + 7 * 36].id, "EGTAB");
    EXPECT_EQ(registry.indexOf("MM35AMT1"), first + 7 * 35 + 1);
}

// Item names count their entries from 0 and item texts from 1. Index 0 is a blank entry in the
// source list. Global entries differ more, because 100 in a name becomes G in its text.
TEST_F(RegistryFixture, MatrixListsNameSourcesAndDestinationsFromZeroAndLabelThemFromOne) {
    ParameterRecord& source = registry[registry.indexOf("MM0SRC")];
    EXPECT_EQ(source.getItemCount(), 32u);
    EXPECT_EQ(std::string(source.getItemName(0)), " ");
    EXPECT_EQ(std::string(source.getItemName(1)), "EG0");
    EXPECT_EQ(std::string(source.getItemText(1)), "EG1");
    EXPECT_EQ(std::string(source.getItemName(31)), "SEQ100");
    EXPECT_EQ(std::string(source.getItemText(31)), "SEQG1");
    EXPECT_EQ(source.stepArrows, 0);
    ParameterRecord& dest = registry[registry.indexOf("MM4DST2")];
    EXPECT_EQ(dest.getItemCount(), 63u);
    EXPECT_EQ(std::string(dest.getItemName(1)), "O0-AMP");
    EXPECT_EQ(std::string(dest.getItemText(1)), "O1-AMP");
    EXPECT_EQ(std::string(dest.getItemName(48)), "S0-DRV");
    EXPECT_EQ(std::string(dest.getItemText(48)), "SHP1-DRV");
    EXPECT_EQ(std::string(dest.getItemName(58)), "LFO100-SPD");
    EXPECT_EQ(std::string(dest.getItemText(58)), "LFOG1-SPD");
    EXPECT_EQ(std::string(dest.getItemName(62)), "PHS-SPD");
    EXPECT_EQ(std::string(dest.getItemText(62)), "PHS-SPD");
    ParameterRecord& amount = registry[registry.indexOf("MM3AMTS")];
    // The row amount is a plain bipolar range with no items.
    EXPECT_FLOAT_EQ(amount.toPlain(0.0f), -127.0f);
    EXPECT_FLOAT_EQ(amount.toPlain(1.0f), 127.0f);
    EXPECT_FALSE(amount.hasItems());
}

// Names number envelopes from 0 and alternate names from 1, as the matrix lists do.
TEST_F(RegistryFixture, EnvelopeAndKeyboardRecords) {
    const ParameterRecord& attackShape = record("EG0AS");
    EXPECT_EQ(attackShape.name, "Envelope Generator 0 Attack Shape");
    EXPECT_EQ(attackShape.altName, "Envelope Generator 1 Attack Shape");
    EXPECT_EQ(attackShape.getItemCount(), 4u);
    EXPECT_EQ(attackShape.stepArrows, 0);
    EXPECT_EQ(record("EG7RL").unit, "s");
    EXPECT_FLOAT_EQ(record("EG3AVS").getDefaultPlain(), 0.13f);
    EXPECT_FLOAT_EQ(record("EG3S").getDefaultPlain(), 0.7f);
    EXPECT_EQ(record("EG0LVS").dirtyFlag, nullptr);
    EXPECT_EQ(record("EG1AT").dirtyFlag, &engine->voiceContext.eg[1].changed);
    // Each envelope has 17 records, from its AS record to its LVS record, so envelope 1 begins 17
    // records after envelope 0.
    const int32_t eg0 = registry.indexOf("EG0AS");
    EXPECT_EQ(registry[eg0 + 16].id, "EG0LVS");
    EXPECT_EQ(registry[eg0 + 17].id, "EG1AS");
    EXPECT_EQ(record("Kbd0M").getItemCount(), 3u);
    EXPECT_EQ(record("Kbd0M").choiceFlag, 1);
    EXPECT_EQ(record("Kbd0On").altName, "Keyboard 1 On");
    EXPECT_FLOAT_EQ(record("Kbd0R").getDefaultPlain(), 1.0f);
    // The keyboard's records run from Kbd0On to Kbd0VS, five in all, and PC follows straight
    // after. The learned controller records lie before them.
    const int32_t kbd = registry.indexOf("Kbd0On");
    EXPECT_EQ(registry[kbd + 4].id, "Kbd0VS");
    EXPECT_LT(registry.indexOf("CC-D"), kbd);
    EXPECT_EQ(registry[kbd + 5].id, "PC");
}

TEST_F(RegistryFixture, LearnedControllerRecordsFollowTheFirstIndex) {
    const int32_t first = engine->firstCcParamIndex;
    EXPECT_EQ(registry[first].id, "CC-A");
    EXPECT_EQ(registry[first + 3].id, "CC-D");
    EXPECT_EQ(registry[first].name, "CC Learned-A");
    // A second engine in the process gets the same list.
    auto second = makeEngine();
    const ParameterRecord& other = (*second->registry)[second->firstCcParamIndex];
    EXPECT_EQ(other.getItemCount(), registry[first].getItemCount());
    EXPECT_FLOAT_EQ(other.toPlain(1.0f), registry[first].toPlain(1.0f));
}

TEST_F(RegistryFixture, LayoutHasTheVersionTextAndTheNamedPlaces) {
    bool version = false;
    std::set<std::string> named;
    // Besides finding the VERSION text entry, the first pass records which of the 13 names below
    // occur at least once. Duplicates collapse in the set, so 13 means each name was found.
    for (const LayoutEntry& entry : registry.layout) {
        if (entry.kind == Text && entry.name == "VERSION") {
            version = true;
            EXPECT_EQ(entry.text, "Jan  5 2012");
            EXPECT_EQ(entry.paramIndex, 0);
        }
        for (const char* name : {"VOICE_DISP", "VU_DISP", "BIG SLIDER", "CC Learn A", "EG0AdsrDisplay", "EG7AdsrDisplay",
                                 "oscOrMat", "lfoOrEnv", "whatEg", "rythmOrTime", "stagesOrFx", "stages", "fx"})
            if (entry.name == name) named.insert(name);
    }
    EXPECT_TRUE(version);
    EXPECT_EQ(named.size(), 13u);
    // Groups are balanced.
    int32_t depth = 0;
    for (const LayoutEntry& entry : registry.layout) {
        if (entry.kind == Row || entry.kind == Column || entry.kind == PageSwitch) ++depth;
        if (entry.kind == EndGroup) --depth;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

// Each page switch's data must point at the engine float of the tab record that selects its page.
// Switches not listed in `expected` are allowed, because only the presence of the listed pairs is
// checked.
TEST_F(RegistryFixture, PageSwitchesSelectWithTheirEngineFloats) {
    const std::set<std::pair<std::string, const float*>> expected = {
        {"oscOrMat", &engine->MATTAB}, {"lfoOrEnv", &engine->EGTAB},     {"whatEg", &engine->EGNUM},
        {"rythmOrTime", &engine->ARPTT}, {"stagesOrFx", &engine->STAGES},
    };
    std::set<std::pair<std::string, const float*>> found;
    for (const LayoutEntry& entry : registry.layout) {
        if (entry.kind == PageSwitch) found.insert({entry.name, entry.data});
    }
    for (const auto& page : expected) EXPECT_EQ(found.count(page), 1u) << page.first;
}
