// Declarations of the filter slots: records, editor pages and the older parameter names that program chunks
// of earlier versions still hold (one combined mode and one frequency, mix, Q, resonance and gain per slot).
#include "engine/instance_text.h"
#include "params/parameter_registry.h"
#include "stages/filter.h"
#include "stages/filter_kit.h"

namespace {

// Used as the half-range, around centre 0, of every frequency and speed record below.
constexpr float kNoteRange = 182.0f;

// Appends a record over `target` and returns the registry's copy.
ParameterRecord& declare(ParameterRegistry* registry, int32_t width, int32_t height, const char* format,
                         int32_t index, const char* name, const char* unit, float* target, int32_t curve,
                         float centre, float halfRange, uint8_t* dirtyFlag = nullptr) {
    // The format text is expanded with the slot index and name before it is passed to add,
    // together with the optional dirty flag.
    return registry->add(width, height, formatInstanceText(format, index, name), unit, target, curve, centre, halfRange,
                         dirtyFlag);
}

// A list record: items, optional older item names, shown as a choice.
void makeChoice(ParameterRecord& record, const char* items, const char* olderNames = nullptr) {
    // Older item names are set only when given; choiceFlag 1 marks the record as a choice.
    record.setItems(items);
    if (olderNames != nullptr) record.setItemAliases(olderNames);
    record.choiceFlag = 1;
}

void alias(ParameterRegistry* registry, const char* format, int32_t index, ChunkWordConverter converter) {
    // The alias name is the old format expanded with the slot index and an empty name; the
    // converter maps the stored word.
    registry->addAlias(formatInstanceText(format, index, ""), converter);
}

// An empty Element layout entry of size 3 by 3, used only for spacing.
void spacer(ParameterRegistry* registry) { registry->addLayoutEntry(Element, "", 3, 3, nullptr, ""); }

void namedGroup(ParameterRegistry* registry, const char* format, int32_t index) {
    registry->nameLastEntry(formatInstanceText(format, index, ""));
}

// The old names every type declares onto its own records.
constexpr const char* kOldMode = "Filter %d Mode";
constexpr const char* kOldFrequency = "Filter %d Frequency";
constexpr const char* kOldMix = "Filter %d Mix";
constexpr const char* kOldQ = "Filter %d Q";
constexpr const char* kOldRes = "Filter %d Res";
constexpr const char* kOldGain = "Filter %d Gain";

}  // namespace

uint32_t aliasIdentity(uint32_t word) { return word; }

// The word holds float bits, so an old Q of 0.3 becomes 0.7 in the resonance-like record.
uint32_t aliasInvert(uint32_t word) { return bitsFromFloat(1.0f - floatFromBits(word)); }

// The old combined mode is stored as the hash of an item name. An old name such as "LP-2P" is
// matched and the hash of its type, here "Ladder", is returned.
uint32_t legacyFilterModeToType(uint32_t word) {
    struct Mapping {
        const char* oldNames;
        const char* type;
    };
    static const Mapping kMappings[] = {
        {"LP|BP|HP", "Std"},
        {"LS|PEQ|HS", "EQ"},
        {"LP-4P|LP-3P|LP-2P|LP-1P|LP6|LP12", "Ladder"},
        {"AM|RM|PM", "Osc"},
        {"DLY|DLYFB", "Delay"},
        {"PK_LIM|PKLIMS", "Dynamics"},
    };
    // Each call splits the lists afresh and scans until the first hash match.
    for (const Mapping& mapping : kMappings)
        for (const std::string& oldName : splitItemText(mapping.oldNames))
            if (hashName(oldName) == word) return hashName(mapping.type);
    // A word that matches no old name maps to 0.
    return 0;
}

// Defaults are written before the records are added; the Ladder, Osc, Delay, PmDelay, String and
// Dynamics registrations in this file set none.
void registerStdFilterParameters(StdFilterParams* p, int32_t index, const char* name, ParameterRegistry* registry) {
    p->frequency = 0.0f;
    p->resonance = 0.0f;
    p->mix = 1.0f;
    p->gain = 1.0f;
    p->pan = 0.5f;
    // The inner braces limit the lifetime of each RowGroup or ColumnGroup object, so it is
    // destroyed before the next group object is declared.
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dCbTab", index);
    {
        RowGroup row(*registry);
        alias(registry, kOldMode, index, aliasIdentity);
        // Centre 1 and half-range 1 span 0 to 2, one step for each of the three items. The same
        // pattern gives 0 to 5 for six Ladder items and 0 to 7 for eight types.
        makeChoice(declare(registry, 64, 8, "F%dST|Filter %d Standard Type|Filter %s Standard Type", index, name, "",
                           &p->mode, Stepped, 1.0f, 1.0f),
                   "Low Pass|Band Pass|High Pass", "LP|BP|HP");
    }
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        spacer(registry);
        alias(registry, kOldFrequency, index, aliasIdentity);
        declare(registry, 22, 22, "F%dSF|Filter %d Standard Frequency|Filter %s Standard Frequency", index, name,
                "octaves", &p->frequency, Linear, 0.0f, kNoteRange);
        alias(registry, kOldMix, index, aliasIdentity);
        declare(registry, 17, 17, "F%dSMx|Filter %d Standard Mix|Filter %s Standard Mix", index, name, "", &p->mix,
                Linear, 0.0f, 1.0f);
    }
    spacer(registry);
    ColumnGroup column(*registry);
    spacer(registry);
    // Both the old Q, inverted, and the old Res, unchanged, are aliased onto the new resonance.
    alias(registry, kOldQ, index, aliasInvert);
    alias(registry, kOldRes, index, aliasIdentity);
    declare(registry, 22, 22, "F%dSR|Filter %d Standard Res|Filter %s Standard Res", index, name, "", &p->resonance,
            Linear, 0.5f, 0.5f);
    spacer(registry);
    alias(registry, kOldGain, index, aliasIdentity);
    // Gain is exponential around 1 with half-range 3.
    declare(registry, 17, 17, "F%dSG|Filter %d Standard Gain|Filter %s Standard Gain", index, name, "", &p->gain,
            Exponential, 1.0f, 3.0f);
    declare(registry, 17, 17, "F%dSP|Filter %d Standard Pan|Filter %s Standard Pan", index, name, "", &p->pan,
            Linear, 0.5f, 0.5f);
}

void registerEqFilterParameters(EqFilterParams* p, int32_t index, const char* name, ParameterRegistry* registry) {
    p->frequency = 0.0f;
    p->resonance = 0.0f;  // the record limits it to 0.2
    p->boost = 0.5f;
    p->gain = 1.0f;
    p->pan = 0.5f;
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dEqTab", index);
    {
        RowGroup row(*registry);
        alias(registry, kOldMode, index, aliasIdentity);
        makeChoice(declare(registry, 64, 8, "F%dET|Filter %d Eq Type|Filter %s Eq Type", index, name, "", &p->mode,
                           Stepped, 1.0f, 1.0f),
                   "Low Shelf|Peak|High Shelf", "LS|PEQ|HS");
    }
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        alias(registry, kOldFrequency, index, aliasIdentity);
        declare(registry, 22, 22, "F%dEF|Filter %d Eq Frequency|Filter %s Eq Frequency", index, name, "octaves",
                &p->frequency, Linear, 0.0f, kNoteRange);
        // The old mix becomes the boost.
        alias(registry, kOldMix, index, aliasIdentity);
        declare(registry, 17, 17, "F%dEB|Filter %d Eq Boost|Filter %s Eq Boost", index, name, "", &p->boost, Linear,
                0.0f, 1.0f);
    }
    ColumnGroup column(*registry);
    alias(registry, kOldQ, index, aliasInvert);
    alias(registry, kOldRes, index, aliasIdentity);
    // Centre 2.2 with half-range 2 gives a span from 0.2 to 4.2.
    declare(registry, 22, 22, "F%dER|Filter %d Eq Res|Filter %s Eq Res", index, name, "", &p->resonance, Linear,
            2.2f, 2.0f);
    alias(registry, kOldGain, index, aliasIdentity);
    declare(registry, 17, 17, "F%dEG|Filter %d EQ Gain|Filter %s EQ Gain", index, name, "", &p->gain, Exponential,
            1.0f, 3.0f);
    declare(registry, 17, 17, "F%dEP|Filter %d EQ Pan|Filter %s EQ Pan", index, name, "", &p->pan, Linear, 0.5f,
            0.5f);
}

void registerLadderFilterParameters(LadderFilterParams* p, int32_t index, const char* name,
                                    ParameterRegistry* registry) {
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dLadderTab", index);
    {
        RowGroup row(*registry);
        alias(registry, kOldMode, index, aliasIdentity);
        // The first four items follow the LadderTap order in the ladder code: "4" is 0 and "1" is
        // 3. The two no-resonance items come after them.
        makeChoice(declare(registry, 64, 8, "F%dLT|Filter %d Poles|Filter %s Poles", index, name, "", &p->poles,
                           Stepped, 2.5f, 2.5f),
                   "4|3|2|1|1-NoRes|2-NoRes", "LP-4P|LP-3P|LP-2P|LP-1P|LP6|LP12");
    }
    spacer(registry);
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        alias(registry, kOldFrequency, index, aliasIdentity);
        declare(registry, 22, 22, "F%dLF|Filter %d Ladder Frequency|Filter %s Ladder Frequency", index, name,
                "octaves", &p->frequency, Linear, 0.0f, kNoteRange);
        alias(registry, kOldMix, index, aliasIdentity);
        declare(registry, 17, 17, "F%dLMx|Filter %d Ladder Mix|Filter %s Ladder Mix", index, name, "", &p->mix,
                Linear, 0.0f, 1.0f);
    }
    ColumnGroup column(*registry);
    alias(registry, kOldQ, index, aliasInvert);
    alias(registry, kOldRes, index, aliasIdentity);
    declare(registry, 22, 22, "F%dLR|Filter %d Ladder Res|Filter %s Ladder Res", index, name, "", &p->resonance,
            Linear, 0.5f, 0.5f);
    alias(registry, kOldGain, index, aliasIdentity);
    declare(registry, 17, 17, "F%dLG|Filter %d Ladder Gain|Filter %s Ladder Gain", index, name, "", &p->gain,
            Exponential, 1.0f, 3.0f);
    declare(registry, 17, 17, "F%dLP|Filter %d Ladder Pan|Filter %s Ladder Pan", index, name, "", &p->pan, Linear,
            0.5f, 0.5f);
}

void registerOscFilterParameters(OscFilterParams* p, int32_t index, const char* name, ParameterRegistry* registry) {
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dOscTab", index);
    {
        RowGroup row(*registry);
        alias(registry, kOldMode, index, aliasIdentity);
        // Osc declares no Q or Res aliases because it has no resonance record, and its mode items
        // AM, RM and PM keep their old names.
        makeChoice(declare(registry, 64, 8, "F%dOT|Filter %d Osc Mode|Filter %s Osc Mode", index, name, "", &p->mode,
                           Stepped, 1.0f, 1.0f),
                   "AM|RM|PM");
    }
    spacer(registry);
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        alias(registry, kOldFrequency, index, aliasIdentity);
        declare(registry, 22, 22, "F%dOF|Filter %d Osc Frequency|Filter %s Osc Frequency", index, name, "octaves",
                &p->frequency, Linear, 0.0f, kNoteRange);
        alias(registry, kOldMix, index, aliasIdentity);
        declare(registry, 17, 17, "F%dOMx|Filter %d Osc Mix|Filter %s Osc Mix", index, name, "", &p->mix, Linear,
                0.0f, 1.0f);
    }
    ColumnGroup column(*registry);
    alias(registry, kOldGain, index, aliasIdentity);
    declare(registry, 17, 17, "F%dOG|Filter %d Osc Gain|Filter %s Osc Gain", index, name, "", &p->gain, Exponential,
            1.0f, 3.0f);
    declare(registry, 17, 17, "F%dOP|Filter %d Osc Pan|Filter %s Osc Pan", index, name, "", &p->pan, Linear, 0.5f,
            0.5f);
}

void registerDelayFilterParameters(DelayFilterParams* p, int32_t index, const char* name,
                                   ParameterRegistry* registry) {
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dDelayTab", index);
    {
        RowGroup row(*registry);
        alias(registry, kOldMode, index, aliasIdentity);
        // Centre 0.5 and half-range 0.5 span the two items, 0 and 1.
        makeChoice(declare(registry, 64, 8, "F%dDT|Filter %d Delay Mode|Filter %s Delay Mode", index, name, "",
                           &p->mode, Stepped, 0.5f, 0.5f),
                   "DLY|DLYFB");
    }
    spacer(registry);
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        alias(registry, kOldFrequency, index, aliasIdentity);
        declare(registry, 22, 22, "F%dDF|Filter %d Delay Frequency|Filter %s Delay Frequency", index, name,
                "octaves", &p->frequency, Linear, 0.0f, kNoteRange);
        alias(registry, kOldMix, index, aliasIdentity);
        declare(registry, 17, 17, "F%dDMx|Filter %d Delay Mix|Filter %s Delay Mix", index, name, "", &p->mix,
                Linear, 0.0f, 1.0f);
    }
    ColumnGroup column(*registry);
    alias(registry, kOldQ, index, aliasInvert);
    alias(registry, kOldRes, index, aliasIdentity);
    declare(registry, 22, 22, "F%dDR|Filter %d Delay Feedback|Filter %s Delay Feedback", index, name, "",
            &p->feedback, Linear, 0.5f, 0.5f);
    alias(registry, kOldGain, index, aliasIdentity);
    declare(registry, 17, 17, "F%dDG|Filter %d Delay Gain|Filter %s Delay Gain", index, name, "", &p->gain,
            Exponential, 1.0f, 3.0f);
    declare(registry, 17, 17, "F%dDP|Filter %d Delay Pan|Filter %s Delay Pan", index, name, "", &p->pan, Linear,
            0.5f, 0.5f);
}

void registerPmDelayFilterParameters(PmDelayFilterParams* p, int32_t index, const char* name,
                                     ParameterRegistry* registry) {
    // No old names are aliased onto this type's records.
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dPMDelayTab", index);
    spacer(registry);
    ColumnGroup inner(*registry);
    {
        RowGroup row(*registry);
        {
            ColumnGroup column(*registry);
            declare(registry, 22, 22,
                    "F%dPDF|Filter %d Phase Mod Delay Frequency|Filter %s Phase Mod Delay Frequency", index, name,
                    "", &p->frequency, Linear, 0.0f, kNoteRange);
        }
        ColumnGroup column(*registry);
        // The magnitude is linear from 0 to 127.
        declare(registry, 22, 22,
                "F%dPDM|Filter %d Phase Mod Delay Mod Magnitude|Filter %s Phase Mod Delay Mod Magnitude", index,
                name, "", &p->modMagnitude, Linear, 63.5f, 63.5f);
    }
    spacer(registry);
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        declare(registry, 17, 17, "F%dPDMx|Filter %d Phase Mod Delay Mix|Filter %s Phase Mod Delay Mix", index, name,
                "", &p->mix, Linear, 0.0f, 1.0f);
    }
    ColumnGroup column(*registry);
    declare(registry, 17, 17, "F%dPDG|Filter %d Phase Mod Delay Gain|Filter %s Phase Mod Delay Gain", index, name,
            "", &p->gain, Exponential, 1.0f, 3.0f);
    declare(registry, 17, 17, "F%dPDP|Filter %d Phase Mod Delay Pan|Filter %s Phase Mod Delay Pan", index, name, "",
            &p->pan, Linear, 0.5f, 0.5f);
}

void registerStringFilterParameters(StringFilterParams* p, int32_t index, const char* name,
                                    ParameterRegistry* registry) {
    struct Knob {
        const char* format;
        float* target;
        int32_t curve;
        float centre;
        float halfRange;
    };
    // Three rows of knobs, each knob in its own column but the gain and pan, which share one.
    const Knob rows[3][3] = {
        {{"F%dS-F|Filter %d String Frequency|Filter %s String Frequency", &p->frequency, Linear, 0.0f, kNoteRange},
         {"F%dS-Lp|Filter %d String Low Pass|Filter %s String Low Pass", &p->lowPass, Linear, 0.5f, 0.5f},
         {"F%dS-Dmp|Filter %d String Damp|Filter %s String Damp", &p->damp, Linear, 0.5f, 0.5f}},
        {{"F%dS-Fs|Filter %d String Frequency Spread|Filter %s String Frequency Spread", &p->spread, Linear, 63.5f,
          63.5f},
         {"F%dS-Ct|Filter %d String Cross Talk|Filter %s String Cross Talk", &p->crossTalk, Linear, 0.5f, 0.5f},
         {"F%dS-Pu|Filter %d String Pick Up|Filter %s String Pick Up", &p->pickUp, Linear, 0.5f, 0.5f}},
        {{"F%dS-Mx|Filter %d String Mix|Filter %s String Mix", &p->mix, Linear, 0.0f, 1.0f},
         {"F%dS-G|Filter %d String Gain|Filter %s String Gain", &p->gain, Exponential, 1.0f, 3.0f},
         {"F%dS-P|Filter %d String Pan|Filter %s String Pan", &p->pan, Linear, 0.5f, 0.5f}},
    };
    auto knob = [&](const Knob& k) {
        declare(registry, 15, 15, k.format, index, name, "", k.target, k.curve, k.centre, k.halfRange);
    };
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dStringTab", index);
    ColumnGroup inner(*registry);
    for (int32_t r = 0; r < 2; ++r) {
        RowGroup row(*registry);
        for (const Knob& k : rows[r]) {
            ColumnGroup column(*registry);
            knob(k);
        }
    }
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        // Mix gets its own column; gain and pan then go into the last column together.
        knob(rows[2][0]);
    }
    ColumnGroup column(*registry);
    knob(rows[2][1]);
    knob(rows[2][2]);
}

void registerDynamicsFilterParameters(DynamicsFilterParams* p, int32_t index, const char* name,
                                      ParameterRegistry* registry) {
    ColumnGroup page(*registry);
    namedGroup(registry, "F%dDynTab", index);
    {
        RowGroup row(*registry);
        alias(registry, kOldMode, index, aliasIdentity);
        makeChoice(declare(registry, 64, 8, "F%dDnT|Filter %d Dynamics Mode|Filter %s Dynamics Mode", index, name,
                           "", &p->mode, Stepped, 0.5f, 0.5f),
                   "PK_LIM|PKLIMS");
    }
    spacer(registry);
    RowGroup row(*registry);
    {
        ColumnGroup column(*registry);
        alias(registry, kOldFrequency, index, aliasIdentity);
        declare(registry, 22, 22, "F%dDnF|Filter %d Dynamics Speed|Filter %s Dynamics Speed", index, name,
                "octaves", &p->speed, Linear, 0.0f, kNoteRange);
        alias(registry, kOldMix, index, aliasIdentity);
        declare(registry, 17, 17, "F%dDnMx|Filter %d Dynamics Mix|Filter %s Dynamics Mix", index, name, "", &p->mix,
                Linear, 0.0f, 1.0f);
    }
    spacer(registry);
    ColumnGroup column(*registry);
    alias(registry, kOldQ, index, aliasInvert);
    alias(registry, kOldRes, index, aliasIdentity);
    declare(registry, 22, 22, "F%dDnR|Filter %d Dynamics Thres.|Filter %s Dynamics Thres.", index, name, "",
            &p->threshold, Linear, 0.5f, 0.5f);
    alias(registry, kOldGain, index, aliasIdentity);
    declare(registry, 17, 17, "F%dDnG|Filter %d Dynamics Gain|Filter %s Dynamics Gain", index, name, "", &p->gain,
            Exponential, 1.0f, 3.0f);
    declare(registry, 17, 17, "F%dDnP|Filter %d Dynamics Pan|Filter %s Dynamics Pan", index, name, "", &p->pan,
            Linear, 0.5f, 0.5f);
}

// The old mode name is aliased seven times per slot: once here with legacyFilterModeToType, and
// once with aliasIdentity in each of the Std, EQ, Ladder, Osc, Delay and Dynamics pages.
void registerFilterParameters(FilterParams* params, int32_t index, const char* name, ParameterRegistry* registry) {
    ColumnGroup outer(*registry);
    {
        RowGroup row(*registry);
        // The On record shares params->changed with the Type record, so either change sets the
        // same flag.
        declare(registry, 12, 12, "F%dO|Filter %d On|Filter %s On", index, name, "on", &params->on, Stepped, 0.5f,
                0.5f, &params->changed);
    }
    // The page shown is chosen by params->on: the first page below holds only an "off" element.
    PageSwitchGroup onOff(*registry, "onOff", &params->on);
    {
        RowGroup offPage(*registry);
        namedGroup(registry, "F%dOffTab", index);
        registry->addLayoutEntry(Element, "off", 1, 1, nullptr, "");
    }
    ColumnGroup onPage(*registry);
    namedGroup(registry, "F%dOnTab", index);
    {
        RowGroup row(*registry);
        registry->addAlias(formatInstanceText(kOldMode, index, ""), legacyFilterModeToType);
        // Eight items, spanning 0 to 7 through centre 3.5 and half-range 3.5.
        makeChoice(declare(registry, 64, 8, "F%dT|Filter %d Type|Filter %s Type", index, name, "", &params->type,
                           Stepped, 3.5f, 3.5f, &params->changed),
                   "Std|EQ|Ladder|Osc|Delay|PMDelay|String|Dynamics");
    }
    {
        RowGroup row(*registry);
        // Key Track runs linearly from 0 to 127.
        declare(registry, 64, 8, "F%dKt|Filter %d Kt|Filter %s Key Track", index, name, "on", &params->keyTrack,
                Linear, 63.5f, 63.5f);
    }
    spacer(registry);
    // The pages are registered in the same order as the Type items, from Std to Dynamics, so that
    // each item's index lines up with its page.
    PageSwitchGroup types(*registry, "", &params->type);
    registerStdFilterParameters(&params->standard, index, name, registry);
    registerEqFilterParameters(&params->eq, index, name, registry);
    registerLadderFilterParameters(&params->ladder, index, name, registry);
    registerOscFilterParameters(&params->osc, index, name, registry);
    registerDelayFilterParameters(&params->delay, index, name, registry);
    registerPmDelayFilterParameters(&params->pmDelay, index, name, registry);
    registerStringFilterParameters(&params->string, index, name, registry);
    registerDynamicsFilterParameters(&params->dynamics, index, name, registry);
}
