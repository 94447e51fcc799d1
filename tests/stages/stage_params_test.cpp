// Declarations of the filter and shaper slots: records in order, defaults, aliases and their converters,
// layout pages, and older program words resolved through the aliases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "params/parameter_registry.h"
#include "stages/filter.h"
#include "stages/shaper.h"
#include "state/chunk_resolution.h"

namespace {

// Bundles one slot's parameter block with a registry filled from it, so every test gets a fresh
// declaration whose records hold addresses inside params, as the dirty-flag and layout checks
// below compare against.
struct FilterDeclaration {
    FilterParams params;
    ParameterRegistry registry;

    // The slot goes in as the index and slot + 1 as the text label: slot 1 gives ids starting
    // "F1", the name "Filter 1 On" and the alternate name "Filter 2 On".
    explicit FilterDeclaration(int32_t slot = 0) {
        initFilterParams(&params);
        registerFilterParameters(&params, slot, std::to_string(slot + 1).c_str(), &registry);
    }

    // Tests locate records by id through indexOf instead of hard-coding positions, so a reordered
    // declaration breaks only the order test.
    int32_t index(const std::string& id) const { return registry.indexOf(id); }

    // Applies a stored word of an older parameter name as the chunk reader does.
    void applyOld(const std::string& name, uint32_t word) {
        // The lookup is built from this registry, so it sees exactly the aliases registered for
        // this slot.
        ChunkIdentifierIndex lookup(registry);
        // One older name can resolve to several records, for example "Filter 0 Q" reaching each
        // resonance record, so the target carries parallel lists of indices and converters.
        ChunkTarget target = lookup.resolveIdentifierByName(name);
        // An assertion inside this void helper returns only from the helper; the calling test is
        // still marked failed.
        ASSERT_FALSE(target.empty()) << name;
        for (size_t i = 0; i < target.indices.size(); ++i) {
            ChunkWordConverter convert = target.converters[i];
            // Each record gets its own converted word, and a null converter passes the stored word
            // through unchanged.
            registry[target.indices[i]].applyChunkWord(convert != nullptr ? convert(word) : word, true);
        }
    }
};

// Returns the bit pattern of a float, the form the converters work on; memcpy avoids undefined
// behaviour from reading a float through an integer pointer.
uint32_t wordOf(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

}  // namespace

// Slot 1 is used so that the index and the one-based label differ and a swap between them would
// show.
TEST(FilterDeclaration, FiftyTwoRecordsInOrderWithTheirDefaults) {
    FilterDeclaration d(1);
    const char* ids[] = {"F1O",   "F1T",   "F1Kt",   "F1ST",   "F1SF",    "F1SMx",   "F1SR",   "F1SG",  "F1SP",
                         "F1ET",  "F1EF",  "F1EB",   "F1ER",   "F1EG",    "F1EP",    "F1LT",   "F1LF",  "F1LMx",
                         "F1LR",  "F1LG",  "F1LP",   "F1OT",   "F1OF",    "F1OMx",   "F1OG",   "F1OP",  "F1DT",
                         "F1DF",  "F1DMx", "F1DR",   "F1DG",   "F1DP",    "F1PDF",   "F1PDM",  "F1PDMx", "F1PDG",
                         "F1PDP", "F1S-F", "F1S-Lp", "F1S-Dmp", "F1S-Fs", "F1S-Ct", "F1S-Pu", "F1S-Mx", "F1S-G",
                         "F1S-P", "F1DnT", "F1DnF",  "F1DnMx", "F1DnR",   "F1DnG",   "F1DnP"};
    // Asserted rather than expected, so the loop below never indexes past the registry.
    ASSERT_EQ(52, d.registry.size());
    for (int32_t i = 0; i < 52; ++i) EXPECT_EQ(ids[i], d.registry[i].id) << i;
    EXPECT_EQ("Filter 1 On", d.registry[0].name);
    EXPECT_EQ("Filter 2 On", d.registry[0].altName);
    EXPECT_EQ("Filter 2 Key Track", d.registry[2].altName);
    // Of the first three records, only on and type point their dirty flag at params.changed; key
    // track carries none.
    EXPECT_EQ(&d.params.changed, d.registry[0].dirtyFlag);
    EXPECT_EQ(&d.params.changed, d.registry[1].dirtyFlag);
    EXPECT_EQ(nullptr, d.registry[2].dirtyFlag);
    struct Default {
        const char* id;
        float value;
    };
    const Default defaults[] = {{"F1SF", 0.0f},   {"F1SR", 0.0f},    {"F1SMx", 1.0f},  {"F1EB", 0.5f},
                                {"F1ER", 0.2f},   {"F1EF", 0.0f},    {"F1LMx", 1.0f},  {"F1S-Fs", 0.1f},
                                {"F1S-Lp", 0.8f}, {"F1S-Ct", 0.05f}, {"F1S-Pu", 0.3f}, {"F1PDM", 0.0f},
                                {"F1DnP", 0.5f},  {"F1T", 0.0f},     {"F1O", 0.0f}};
    // Defaults are found by id, so the table does not depend on record positions.
    for (const Default& x : defaults) EXPECT_FLOAT_EQ(x.value, d.registry[d.index(x.id)].defaultValue) << x.id;
    // The type record is a choice list of eight items, the last of which, at index 7, is
    // "Dynamics".
    EXPECT_EQ(8u, d.registry[1].getItemCount());
    EXPECT_STREQ("Dynamics", d.registry[1].getItemName(7));
    EXPECT_EQ(1, d.registry[1].choiceFlag);
    EXPECT_STREQ("2-NoRes", d.registry[d.index("F1LT")].getItemName(5));
}

TEST(FilterDeclaration, AliasesNameTheRecordsOfEveryType) {
    FilterDeclaration d;
    struct Alias {
        const char* name;
        const char* target;
        ChunkWordConverter converter;
    };
    // Order matters, because aliases are compared by position: the old mode first maps onto the
    // type record through legacyFilterModeToType, then each type block gets Mode, Frequency, Mix,
    // Q and Res aliases; Q is inverted, the osc block has no Q or Res, and the EQ block takes Mix
    // on its boost record.
    const Alias expected[] = {
        {"Filter 0 Mode", "F0T", legacyFilterModeToType},
        {"Filter 0 Mode", "F0ST", aliasIdentity},   {"Filter 0 Frequency", "F0SF", aliasIdentity},
        {"Filter 0 Mix", "F0SMx", aliasIdentity},   {"Filter 0 Q", "F0SR", aliasInvert},
        {"Filter 0 Res", "F0SR", aliasIdentity},    {"Filter 0 Gain", "F0SG", aliasIdentity},
        {"Filter 0 Mode", "F0ET", aliasIdentity},   {"Filter 0 Frequency", "F0EF", aliasIdentity},
        {"Filter 0 Mix", "F0EB", aliasIdentity},    {"Filter 0 Q", "F0ER", aliasInvert},
        {"Filter 0 Res", "F0ER", aliasIdentity},    {"Filter 0 Gain", "F0EG", aliasIdentity},
        {"Filter 0 Mode", "F0LT", aliasIdentity},   {"Filter 0 Frequency", "F0LF", aliasIdentity},
        {"Filter 0 Mix", "F0LMx", aliasIdentity},   {"Filter 0 Q", "F0LR", aliasInvert},
        {"Filter 0 Res", "F0LR", aliasIdentity},    {"Filter 0 Gain", "F0LG", aliasIdentity},
        {"Filter 0 Mode", "F0OT", aliasIdentity},   {"Filter 0 Frequency", "F0OF", aliasIdentity},
        {"Filter 0 Mix", "F0OMx", aliasIdentity},   {"Filter 0 Gain", "F0OG", aliasIdentity},
        {"Filter 0 Mode", "F0DT", aliasIdentity},   {"Filter 0 Frequency", "F0DF", aliasIdentity},
        {"Filter 0 Mix", "F0DMx", aliasIdentity},   {"Filter 0 Q", "F0DR", aliasInvert},
        {"Filter 0 Res", "F0DR", aliasIdentity},    {"Filter 0 Gain", "F0DG", aliasIdentity},
        {"Filter 0 Mode", "F0DnT", aliasIdentity},  {"Filter 0 Frequency", "F0DnF", aliasIdentity},
        {"Filter 0 Mix", "F0DnMx", aliasIdentity},  {"Filter 0 Q", "F0DnR", aliasInvert},
        {"Filter 0 Res", "F0DnR", aliasIdentity},   {"Filter 0 Gain", "F0DnG", aliasIdentity},
    };
    // Asserted, so the loop reads only aliases that exist.
    ASSERT_EQ(std::size(expected), d.registry.aliases.size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ParamAlias& a = d.registry.aliases[i];
        EXPECT_EQ(expected[i].name, a.oldName) << i;
        EXPECT_EQ(d.index(expected[i].target), a.target) << i;
        // Converters are compared as function pointers, so an equivalent but different function
        // fails here.
        EXPECT_EQ(expected[i].converter, a.converter) << i;
    }
}

TEST(FilterDeclaration, OlderModeWordsSelectTypeAndSubMode) {
    struct Case {
        const char* oldMode;
        float type;
        const char* modeRecord;
        float mode;
    };
    const Case cases[] = {{"LS", FilterEq, "F0ET", 0},       {"PEQ", FilterEq, "F0ET", 1},
                          {"HP", FilterStd, "F0ST", 2},      {"LP12", FilterLadder, "F0LT", 5},
                          {"LP-3P", FilterLadder, "F0LT", 1}, {"RM", FilterOsc, "F0OT", 1},
                          {"DLYFB", FilterDelay, "F0DT", 1}, {"PK_LIM", FilterDynamics, "F0DnT", 0},
                          {"PKLIMS", FilterDynamics, "F0DnT", 1}};
    for (const Case& c : cases) {
        // A new declaration per case keeps values written by one old word from leaking into the
        // next case.
        FilterDeclaration d;
        d.applyOld("Filter 0 Mode", hashName(c.oldMode));
        EXPECT_EQ(c.type, d.params.type) << c.oldMode;
        // One old mode word must set both the type and the plain value of that type's own mode
        // record, for example "LP12" giving FilterLadder with ladder mode 5.
        EXPECT_EQ(c.mode, d.registry[d.index(c.modeRecord)].getPlain()) << c.oldMode;
    }
    // An old mode name with no mapping converts to 0.
    EXPECT_EQ(0u, legacyFilterModeToType(hashName("XYZ")));
    // The converter returns the hash of the new type name rather than a type index: "lp" gives
    // hashName("Std").
    EXPECT_EQ(hashName("Std"), legacyFilterModeToType(hashName("lp")));
}

TEST(FilterDeclaration, OlderQIsInvertedOntoEveryResonance) {
    // aliasInvert works on float bit patterns and yields 1 - x: 0.3 becomes 0.7.
    EXPECT_EQ(wordOf(0.7f), aliasInvert(wordOf(0.3f)));
    EXPECT_EQ(0xDEADBEEFu, aliasIdentity(0xDEADBEEFu));
    FilterDeclaration d;
    // The inverted 0.25 (that is, 0.75) must reach every record aliased from Q, including fields
    // named feedback and threshold.
    d.applyOld("Filter 0 Q", wordOf(0.25f));
    EXPECT_FLOAT_EQ(0.75f, d.params.standard.resonance);
    EXPECT_FLOAT_EQ(0.75f, d.params.ladder.resonance);
    EXPECT_FLOAT_EQ(0.75f, d.params.delay.feedback);
    EXPECT_FLOAT_EQ(0.75f, d.params.dynamics.threshold);
    EXPECT_FLOAT_EQ(0.75f, d.params.eq.resonance);
    d.applyOld("Filter 0 Mix", wordOf(-0.5f));  // the old mix becomes the EQ boost
    EXPECT_FLOAT_EQ(-0.5f, d.params.eq.boost);
    // The same old mix word also reaches the standard block's mix, unchanged through
    // aliasIdentity.
    EXPECT_FLOAT_EQ(-0.5f, d.params.standard.mix);
}

// Walks the layout as a tree: Element and Text entries open nothing, EndGroup closes a group, and
// every other kind opens one.
TEST(FilterDeclaration, LayoutPagesOfTheSlot) {
    FilterDeclaration d;
    std::vector<std::string> named;
    int32_t depth = 0, pageSwitches = 0;
    for (const LayoutEntry& e : d.registry.layout) {
        // Only named non-element entries are collected, so element names do not appear in the
        // expected list.
        if (!e.name.empty() && e.kind != Element) named.push_back(e.name);
        if (e.kind == PageSwitch) ++pageSwitches;
        depth += e.kind == EndGroup ? -1 : (e.kind == Element || e.kind == Text ? 0 : 1);
        // Depth must never go negative, so no group is closed before it is opened.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(0, depth);
    EXPECT_EQ(2, pageSwitches);
    const std::vector<std::string> expected = {"onOff",     "F0OffTab",   "F0OnTab",       "F0CbTab",
                                               "F0EqTab",   "F0LadderTab", "F0OscTab",     "F0DelayTab",
                                               "F0PMDelayTab", "F0StringTab", "F0DynTab"};
    EXPECT_EQ(expected, named);
    // The type pages are the eight top-level groups of the unnamed page switch, in type order.
    size_t at = 0;
    while (!(d.registry.layout[at].kind == PageSwitch && d.registry.layout[at].name.empty())) ++at;
    // The type page switch is bound to params.type.
    EXPECT_EQ(&d.params.type, d.registry.layout[at].data);
    int32_t pages = 0, level = 0;
    // The loop stops when level drops below zero, at the EndGroup that closes the switch; only
    // groups opened at level 0 count as pages.
    for (size_t i = at + 1; level >= 0; ++i) {
        const LayoutEntry& e = d.registry.layout[i];
        if (e.kind == EndGroup) --level;
        else if (e.kind != Element && e.kind != Text) {
            if (level == 0) ++pages;
            ++level;
        }
    }
    // Exactly one page per filter type.
    EXPECT_EQ(kFilterTypeCount, pages);
}

TEST(ShaperDeclaration, FiveRecordsDefaultsAndPages) {
    ShaperParams params;
    ParameterRegistry registry;
    // Slot 2 with label "3": ids start with "S2" and the alternate on-name reads "Shaper 3".
    registerShaperParameters(&params, 2, "3", &registry);
    ASSERT_EQ(5, registry.size());
    const char* ids[] = {"S2O", "S2S", "S2D", "S2M", "S2G"};
    const float defaults[] = {0.0f, 0.0f, 0.0f, 0.8f, 1.0f};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ids[i], registry[i].id);
        EXPECT_FLOAT_EQ(defaults[i], registry[i].defaultValue) << ids[i];
    }
    EXPECT_EQ("Shaper 3 On", registry[0].altName);
    EXPECT_EQ(&params.changed, registry[0].dirtyFlag);
    EXPECT_EQ(nullptr, registry[1].dirtyFlag);
    EXPECT_STREQ("Rate", registry[1].getItemName(9));
    EXPECT_EQ(1, registry[1].choiceFlag);
    // For the gain record, the top of the normalized range maps to a plain value of 8.
    EXPECT_FLOAT_EQ(8.0f, registry[4].toPlain(1.0f));
    std::vector<std::string> named;
    // Unlike the filter layout test, entries of every kind are collected here.
    for (const LayoutEntry& e : registry.layout)
        if (!e.name.empty()) named.push_back(e.name);
    EXPECT_EQ((std::vector<std::string>{"onOff", "S2OffTab", "off", "S2OnTab"}), named);
}
