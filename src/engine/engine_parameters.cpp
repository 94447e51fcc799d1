// The master and global declarations: every record of the engine itself, the window's top-level layout,
// and the fixed order in which every component declares its own records. The order is the host's
// parameter numbering and the program chunk's order: never move anything.
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/instance_text.h"
#include "engine/synth_engine.h"
#include "mod/controller_table.h"
#include "mod/keyboard.h"
#include "mod/envelope.h"
#include "params/parameter_registry.h"

namespace {

// Declares the engine's own parameters and the window layout around them, and calls every
// component's registration in a fixed order. registerEngineParameters walks the window top to
// bottom: a header row, a row with the oscillator or matrix column and the modulation column, then
// the stages and effects pages. Layout nests through scoped RowGroup, ColumnGroup and
// PageSwitchGroup objects, so where each brace closes decides which group the following entries
// join. A page switch shows one child column per item of its tab record, in the order the columns
// are declared. Stepped records span centre minus half range to centre plus half range, one value
// per list item.
constexpr size_t kTextBufferSize = 256;
constexpr const char* kVersionText = "Jan  5 2012";
constexpr const char* kArpRateItems =
    "1/128|1/128.|1/64|1/64.|1/32|1/32.|1/16|1/16 .|1/8|1/8 .|1/4|1/4 .|1/2|1/2 .|1/1|2|4|8|16|32";
constexpr const char* kSendItems = "->|A|B|C|D|E|F|G|H";
constexpr const char* kFxOrderItems = "ChF|Phs|Dst|Del|Rev|Lim|Eq";
constexpr int32_t kStageCount = 6;
constexpr int32_t kEnvelopesPerPage = 4;
constexpr int32_t kVoiceLfos = 4;
constexpr int32_t kGlobalIndexBase = 100;

// The controller list of "CC-A".."CC-D", built once per process.
struct ControllerList {
    std::string text;
    // Number of items in text, as returned by buildControllerList; the CC records use it to size
    // their range.
    int32_t count = 0;
};

// Builds the list once under std::call_once, so engines created on different threads share one
// copy and never build it twice.
const ControllerList& controllerList() {
    static ControllerList list;
    static std::once_flag once;
    std::call_once(once, [] { list.count = buildControllerList(list.text); });
    return list;
}

// An empty-named element that only takes up width by height in the layout.
void spacer(ParameterRegistry& r, int32_t width, int32_t height) {
    r.addLayoutEntry(Element, "", width, height, nullptr, "");
}

void element(ParameterRegistry& r, const char* name, int32_t width, int32_t height) {
    r.addLayoutEntry(Element, name, width, height, nullptr, "");
}

// A tab selector: items, tab, keep.
void tabRecord(ParameterRegistry& r, const char* declaration, float* target, float centre, float halfRange,
               int32_t width, uint8_t* layoutDirty, const char* items) {
    constexpr int32_t kTabHeight = 14;
    *target = 0.0f;
    // The target is zeroed first, so each tab starts on its first page; for example MATTAB's 1 ± 1
    // gives 0..2, one value per item of "OSC1+2|OSC3+4|MATRIX".
    ParameterRecord& record = r.add(width, kTabHeight, declaration, "", target, Stepped, centre, halfRange, layoutDirty);
    record.setItems(items);
    record.isTabSelector = 1;
    // Program loads leave the tab as it is, so the page the user is looking at does not switch.
    record.keepOnPresetLoad = 1;
}

// The top row: the version text, two master records, the voice and level displays and the program
// browsing elements, in that order from left to right.
void headerRow(SynthEngine* e, ParameterRegistry& r) {
    ColumnGroup column(r);
    spacer(r, 2, 2);
    {
        RowGroup row(r);
        spacer(r, 2, 2);
        {
            ColumnGroup version(r);
            r.addLayoutEntry(Text, "VERSION", 120, 8, nullptr, kVersionText);
            spacer(r, 2, 2);
        }
        spacer(r, 6, 2);
        // Defaults are written into the engine fields before each record is added, so they hold
        // these values before any program is loaded.
        e->MHpClp = 0.0f;
        r.add(16, 16, "MHpClp|Master High Pass Clip", "gain", &e->MHpClp, Stepped, 0.5f, 0.5f, nullptr);
        e->MasterV = 1.0f;
        // Master volume spans 0..2 and, like the tabs, is kept across program loads.
        r.add(16, 16, "MasterV|Master Volume", "gain", &e->MasterV, Linear, 1.0f, 1.0f, nullptr).keepOnPresetLoad = 1;
        spacer(r, 6, 2);
        {
            ColumnGroup displays(r);
            element(r, "VOICE_DISP", 48, 8);
            spacer(r, 2, 2);
            element(r, "VU_DISP", 48, 8);
        }
        element(r, "BIGSLIDER_DESC", 260, 16);
        element(r, "BANK_LOAD", 150, 16);
        element(r, "CAT_LOAD", 150, 16);
        element(r, "PROGRAM_LOAD", 150, 16);
        element(r, "PROGRAM_PREV", 150, 16);
        element(r, "PROGRAM_NEXT", 150, 16);
        element(r, "PROGRAM_NAME", 150, 16);
        element(r, "PROGRAM_SAVE", 16, 16);
        element(r, "BIGSLIDER_VALUE", 150, 16);
    }
    spacer(r, 2, 2);
}

// Three pages under MATTAB, in item order: oscillators 1 and 2, oscillators 3 and 4, and the
// modulation matrix.
void oscillatorOrMatrixColumn(SynthEngine* e, ParameterRegistry& r) {
    VoiceContext& c = e->voiceContext;
    ColumnGroup column(r);
    tabRecord(r, "MATTAB|MATRIX TAB", &e->MATTAB, 1.0f, 1.0f, 350, &e->layoutDirty, "OSC1+2|OSC3+4|MATRIX");
    PageSwitchGroup pages(r, "oscOrMat", &e->MATTAB);
    for (int32_t page = 0; page < 2; ++page) {
        ColumnGroup slots(r);
        r.nameLastEntry(page == 0 ? "osc12" : "osc34");
        for (int32_t k = 2 * page; k < 2 * page + 2; ++k) {
            // Instance text "1".."4" from the zero-based slot; one character, so it only works for
            // slots below 9.
            const char instance[2] = {static_cast<char>('1' + k), 0};
            registerOscillatorParameters(&c.osc[k], k, instance, &r);
        }
    }
    // Left open until the function returns, so every record registerModMatrixParameters adds goes
    // into this third page.
    ColumnGroup matrix(r);
    r.nameLastEntry("matrix");
    registerModMatrixParameters(e);
}

// The first page under EGTAB: envelopes 1 to 4 and 5 to 8 on two sub-pages chosen by EGNUM (0..1).
void envelopeColumn(SynthEngine* e, ParameterRegistry& r) {
    VoiceContext& c = e->voiceContext;
    ColumnGroup column(r);
    r.nameLastEntry("egtab");
    tabRecord(r, "EGNUM|EG NUM", &e->EGNUM, 0.5f, 0.5f, 256, &e->layoutDirty, "EG14|EG58");
    PageSwitchGroup pages(r, "whatEg", &e->EGNUM);
    for (int32_t page = 0; page < 2; ++page) {
        ColumnGroup envelopes(r);
        r.nameLastEntry(page == 0 ? "eg14tab" : "eg58tab");
        // Page 0 covers k = 0..3 and page 1 covers k = 4..7, each envelope in its own row after a
        // 1 by 1 spacer.
        for (int32_t k = kEnvelopesPerPage * page; k < kEnvelopesPerPage * (page + 1); ++k) {
            spacer(r, 1, 1);
            RowGroup row(r);
            const char instance[2] = {static_cast<char>('1' + k), 0};
            registerEnvelopeParameters(&c.eg[k], k, instance, &r);
        }
    }
}

// The LFO page: first the per-voice LFOs, then the global LFOs.
void lfoColumn(SynthEngine* e, ParameterRegistry& r) {
    VoiceContext& c = e->voiceContext;
    ColumnGroup column(r);
    r.nameLastEntry("lfo");
    for (int32_t k = 0; k < kVoiceLfos; ++k) {
        spacer(r, 1, 1);
        RowGroup row(r);
        const char instance[2] = {static_cast<char>('1' + k), 0};
        registerLfoParameters(&c.lfo[k], k, instance, &r, e);
    }
    for (int32_t k = 0; k < kGlobalLfos; ++k) {
        spacer(r, 1, 1);
        RowGroup row(r);
        // Global LFOs get instance texts "G1", "G2"…, and their indices start at kGlobalIndexBase,
        // which keeps their declarations apart from the voice LFOs' 0..3.
        const char instance[3] = {'G', static_cast<char>('1' + k), 0};
        registerLfoParameters(&e->globalLfoParams[k], kGlobalIndexBase + k, instance, &r, e);
    }
}

// One voice sequencer with index 0 and one global sequencer with index kGlobalIndexBase, so their
// declarations differ.
void sequencerColumn(SynthEngine* e, ParameterRegistry& r) {
    ColumnGroup column(r);
    r.nameLastEntry("seq");
    spacer(r, 1, 1);
    {
        RowGroup row(r);
        registerSequencerParameters(&e->voiceContext.seq, 0, "1", &r, e);
    }
    spacer(r, 1, 1);
    RowGroup row(r);
    registerSequencerParameters(&e->globalSeqParams, kGlobalIndexBase, "G1", &r, e);
}

// The CC page: a learn element and a list record for each learned controller, CC-A upward.
void learnedControllerColumn(SynthEngine* e, ParameterRegistry& r) {
    const ControllerList& list = controllerList();
    // Half of count − 1 used as both centre and half range gives 0..count − 1; for 129 items that
    // is 64 ± 64, so 0..128.
    const float centre = static_cast<float>(list.count - 1) * 0.5f;
    ColumnGroup column(r);
    r.nameLastEntry("cc");
    // Taken before any CC entry is added, so it is the registry's size ahead of the CC-A record;
    // engine code finds the learned records from it.
    e->firstCcParamIndex = r.size();
    for (int32_t k = 0; k < kLearnedControllers; ++k) {
        const char letter = static_cast<char>('A' + k);
        spacer(r, 1, 1);
        RowGroup row(r);
        char name[kTextBufferSize];
        std::snprintf(name, sizeof name, "CC Learn %c", letter);
        element(r, name, 8, 8);
        spacer(r, 1, 1);
        char declaration[kTextBufferSize];
        std::snprintf(declaration, sizeof declaration, "CC-%c|CC Learned-%c", letter, letter);
        // Each record stores an item index of the shared controller list in ccItem[k]; note
        // handling compares incoming controllers against that index.
        r.add(128, 8, declaration, "", &e->ccItem[k], Stepped, centre, centre, nullptr).setItems(list.text);
    }
}

// The right-hand column: the EGTAB pages, keyboard and controller sources, polyphony settings and
// the arpeggiator controls.
void modulationColumn(SynthEngine* e, ParameterRegistry& r) {
    VoiceContext& c = e->voiceContext;
    ColumnGroup column(r);
    // 1.5 ± 1.5 gives 0..3, one value per page of "EG|LFO|SEQ|CC"; the four column functions below
    // must stay in that order.
    tabRecord(r, "EGTAB|EG TAB", &e->EGTAB, 1.5f, 1.5f, 256, &e->layoutDirty, "EG|LFO|SEQ|CC");
    {
        // The page switch closes with this brace, so the entries after it sit below the pages and
        // show on every page.
        PageSwitchGroup pages(r, "lfoOrEnv", &e->EGTAB);
        envelopeColumn(e, r);
        lfoColumn(e, r);
        sequencerColumn(e, r);
        learnedControllerColumn(e, r);
    }
    spacer(r, 3, 3);
    spacer(r, 1, 1);
    {
        RowGroup row(r);
        registerKeyboardParameters(&c.keyboard, 0, "1", &r);
    }
    spacer(r, 3, 3);
    // Controller sources register with indices kGlobalIndexBase + k and instance texts "G1"….
    for (int32_t k = 0; k < kControllerSources; ++k) {
        const char instance[3] = {'G', static_cast<char>('1' + k), 0};
        registerControllerParameters(&e->controllerParams[k], kGlobalIndexBase + k, instance, &r);
    }
    spacer(r, 3, 3);
    {
        RowGroup outer(r);
        RowGroup inner(r);
        {
            ColumnGroup mode(r);
            // 1.5 ± 1.5 gives 0..3, the four modes POLY, LEGATO, MONO and ARP; note handling reads
            // the mode by rounding PC.
            ParameterRecord& record = r.add(72, 8, "PC|Polyphony Mode Configuration", "Poly Mode", &c.PC, Stepped, 1.5f,
                                            1.5f, &e->layoutDirty);
            record.setItems("POLY|LEGATO|MONO|ARP");
            record.choiceFlag = 1;
        }
        spacer(r, 3, 3);
        {
            ColumnGroup count(r);
            // Release count 6 ± 5, that is 1..11; voice allocation kills the oldest released
            // voices above this count.
            r.add(8, 8, "PRC|Polyphony Release Count", "count", &c.PRC, Stepped, 6.0f, 5.0f, nullptr).choiceFlag = 1;
        }
        spacer(r, 3, 3);
        {
            ColumnGroup config(r);
            ParameterRecord& record =
                r.add(32, 8, "VC|Voice Configuration", "config", &c.VC, Stepped, 0.5f, 0.5f, nullptr);
            record.setItems("SER|PAR");
            record.choiceFlag = 1;
        }
    }
    spacer(r, 3, 3);
    {
        ColumnGroup scripts(r);
        std::string names;
        // Joins the arpeggiator's script names into one "a|b|c" item text.
        for (size_t i = 0; i < e->arpPlayer.scriptNames.size(); ++i) {
            if (i > 0) names += "|";
            names += e->arpPlayer.scriptNames[i];
        }
        // With n scripts the centre and half range are (n − 1) / 2, giving 0..n − 1; three scripts
        // give 1 ± 1.
        const float centre = (static_cast<float>(e->arpPlayer.scriptNames.size()) - 1.0f) * 0.5f;
        ParameterRecord& record = r.add(72, 8, "ARMIND|Arpeggiator Index", "", &e->ARMIND, Stepped, centre, centre, nullptr);
        record.setItems(names);
        record.choiceFlag = 1;
    }
    // Time or tempo, 0..1; it picks which of the two columns below the page switch shows.
    r.add(12, 12, "ARPTT|Arpeggiator Time or Tempo", "", &e->ARPTT, Stepped, 0.5f, 0.5f, &e->layoutDirty).choiceFlag = 1;
    {
        PageSwitchGroup pages(r, "rythmOrTime", &e->ARPTT);
        {
            ColumnGroup period(r);
            r.nameLastEntry("arpPeriodTab");
            r.add(17, 17, "ARPPRD|Arpeggiator Period", "", &e->ARPPRD, Exponential, 0.5f, 6.0f, nullptr);
        }
        ColumnGroup tempo(r);
        r.nameLastEntry("arpTempoTab");
        ParameterRecord& record =
            r.add(48, 8, "ARPRAT|Arpeggiator Rate", "", &e->ARPRAT, Stepped, 9.5f, 9.5f, nullptr);
        record.setItems(kArpRateItems);
        record.choiceFlag = 1;
    }
    ColumnGroup octaves(r);
    // Octave count 3 ± 2 gives 1..5 and starts at 1; the held-key list in ARP mode adds this many
    // octave copies of each key, as far as they fit.
    e->ARPOCT = 1.0f;
    r.add(16, 8, "ARPOCT|Arpeggiator Octaves", "", &e->ARPOCT, Stepped, 3.0f, 2.0f, nullptr).choiceFlag = 1;
}

// The stages page: six stages alternating filter and shaper, each with a send choice and a clear
// switch, then the voice amplifier.
void stagesRow(SynthEngine* e, ParameterRegistry& r) {
    VoiceContext& c = e->voiceContext;
    RowGroup row(r);
    r.nameLastEntry("stages");
    // Runs one step past the last stage so a seventh empty column closes the row; each stage thus
    // has an empty column on each side.
    for (int32_t i = 0; i <= kStageCount; ++i) {
        { ColumnGroup empty(r); }
        if (i == kStageCount) break;
        // Even i are filters and odd i shapers of slot i / 2: i = 0..5 gives F1, S1, F2, S2, F3,
        // S3, with send letters A..F.
        const int32_t slot = i / 2;
        const char instance[2] = {static_cast<char>('1' + slot), 0};
        if (i % 2 == 0)
            registerFilterParameters(&c.filter[slot], slot, instance, &r);
        else
            registerShaperParameters(&c.shaper[slot], slot, instance, &r);
        const char letter = static_cast<char>('A' + i);
        char declaration[kTextBufferSize];
        std::snprintf(declaration, sizeof declaration, "fxSend%c|Stage%c Send", letter, letter);
        // 4 ± 4 gives 0..8, one per item of "->|A|…|H".
        ParameterRecord& send = r.add(12, 12, declaration, "", &c.fxSend[i], Stepped, 4.0f, 4.0f, nullptr);
        send.setItems(kSendItems);
        send.choiceFlag = 1;
        std::snprintf(declaration, sizeof declaration, "fxSend%cC|Stage%c Send Clr", letter, letter);
        r.add(12, 12, declaration, "", &c.fxSendC[i], Stepped, 0.5f, 0.5f, nullptr);
    }
    spacer(r, 1, 1);
    registerVoiceAmpParameters(&c.VA, &r);
}

// The effects page: the order record and four effects in a left column, then reverb, limiter and
// equalizer in a right column.
void effectsRow(SynthEngine* e, ParameterRegistry& r) {
    RowGroup row(r);
    r.nameLastEntry("fx");
    {
        ColumnGroup left(r);
        {
            RowGroup orderRow(r);
            ColumnGroup orderColumn(r);
            spacer(r, 3, 3);
            ParameterRecord& record =
                r.add(255, 16, "FxOrder|Global Fx Order", "", &e->FxOrder, Stepped, 2519.5f, 2519.5f, nullptr);
            record.setItems(kFxOrderItems);
            record.isPermutation = 1;
        }
        spacer(r, 3, 3);
        { RowGroup g(r); registerDistortionParameters(&e->distortionParams, &r); }
        { RowGroup g(r); registerPhaserParameters(&e->phaserParams, &r); }
        { RowGroup g(r); registerChorusParameters(&e->chorusParams, &r); }
        spacer(r, 3, 3);
        { RowGroup g(r); registerDelayParameters(&e->delayParams, &r, e); }
        spacer(r, 3, 3);
    }
    spacer(r, 3, 3);
    ColumnGroup right(r);
    { RowGroup g(r); registerReverbParameters(&e->reverbParams, &r); }
    spacer(r, 3, 3);
    { RowGroup g(r); registerLimiterParameters(&e->limiterParams, &r); }
    spacer(r, 3, 3);
    { RowGroup g(r); registerEqualizerParameters(&e->equalizerParams, &r); }
}

}  // namespace

// Entries go in the order of the calls below, so moving a call renumbers every record after it.
void registerEngineParameters(SynthEngine* e) {
    ParameterRegistry& r = *e->registry;
    ColumnGroup window(r);
    headerRow(e, r);
    spacer(r, 6, 6);
    {
        RowGroup main(r);
        oscillatorOrMatrixColumn(e, r);
        spacer(r, 3, 3);
        element(r, "BIG SLIDER", 24, 3);
        spacer(r, 3, 3);
        modulationColumn(e, r);
    }
    spacer(r, 3, 3);
    // Left open until the function ends, so the stages tab, its page switch and both pages all go
    // into this column.
    ColumnGroup stages(r);
    tabRecord(r, "STAGES|FX", &e->STAGES, 0.5f, 0.5f, 256, &e->layoutDirty, "STAGES|FX");
    spacer(r, 1, 1);
    // STAGES 0..1 picks between stagesRow and effectsRow, in that order.
    PageSwitchGroup pages(r, "stagesOrFx", &e->STAGES);
    stagesRow(e, r);
    effectsRow(e, r);
}

// ---- the modulation matrix ----

namespace {

// Source names and labels are index aligned and must keep the same count; the names number from 0
// and name global sources by kGlobalIndexBase, while the labels number from 1 with a G.
const char* const kSourceNames[] = {"EG0", "EG1", "EG2", "EG3", "EG4", "EG5", "EG6", "EG7", "LFO0", "LFO1", "LFO2",
                                    "LFO3", "SEQ0", "KBD0", "VEL", "O0CKT", "O1CKT", "O2CKT", "O3CKT", "PITCHW",
                                    "MODW", "PRESSURE", "CC-A", "CC-B", "CC-C", "CC-D", "LFO100", "LFO101", "LFO102",
                                    "LFO103", "SEQ100"};
const char* const kSourceLabels[] = {"EG1", "EG2", "EG3", "EG4", "EG5", "EG6", "EG7", "EG8", "LFO1", "LFO2", "LFO3",
                                     "LFO4", "SEQ1", "KBD1", "VEL", "O1CKT", "O2CKT", "O3CKT", "O4CKT", "PITCHW",
                                     "MODW", "PRESSURE", "CC-A", "CC-B", "CC-C", "CC-D", "LFOG1", "LFOG2", "LFOG3",
                                     "LFOG4", "SEQG1"};
const char* const kOscillatorTargets[] = {"AMP", "PAN", "HARM", "MORPH", "PITCH", "SPREAD", "WIDE", "UNSTABLE"};
const char* const kFilterTargets[] = {"FREQ", "RES", "MIX", "GAIN", "PAN"};
const char* const kShaperTargets[] = {"DRV", "GAIN"};

// " |name|name..." over the 62 destinations; labels number from 1 (global LFOs with a G).
std::string destinationText(bool labels) {
    // The leading blank is item 0, so the first real destination is item 1; the matrix's 31 ± 31
    // range, 0..62, covers the blank and the 62 destinations.
    std::string text = " ";
    char item[kTextBufferSize];
    const int32_t base = labels ? 1 : 0;
    for (int32_t k = 0; k < kOscillatorSlots; ++k)
        for (const char* t : kOscillatorTargets) {
            std::snprintf(item, sizeof item, "|O%d-%s", k + base, t);
            text += item;
        }
    for (int32_t k = 0; k < kFilterSlots; ++k)
        for (const char* t : kFilterTargets) {
            std::snprintf(item, sizeof item, "|F%d-%s", k + base, t);
            text += item;
        }
    for (int32_t k = 0; k < kShaperSlots; ++k)
        for (const char* t : kShaperTargets) {
            // Shapers are named "S0-DRV" and labelled "SHP1-DRV", and the scheme differs from the
            // other slots only here.
            if (labels)
                std::snprintf(item, sizeof item, "|SHP%d-%s", k + 1, t);
            else
                std::snprintf(item, sizeof item, "|S%d-%s", k, t);
            text += item;
        }
    for (int32_t k = 0; k < kLfosPerVoice; ++k) {
        std::snprintf(item, sizeof item, "|LFO%d-SPD", k + base);
        text += item;
    }
    for (int32_t k = 0; k < kGlobalLfos; ++k) {
        // Global LFO speeds are named with kGlobalIndexBase, like "LFO100-SPD", to match the
        // source names, and labelled "LFOG1-SPD".
        if (labels)
            std::snprintf(item, sizeof item, "|LFOG%d-SPD", k + 1);
        else
            std::snprintf(item, sizeof item, "|LFO%d-SPD", kGlobalIndexBase + k);
        text += item;
    }
    // The phaser speed is always the last destination.
    text += "|PHS-SPD";
    return text;
}

// A blank item 0 followed by kSourceCount entries from one of the two tables.
std::string sourceText(bool labels) {
    std::string text = " ";
    for (int32_t i = 0; i < kSourceCount; ++i) {
        text += "|";
        text += labels ? kSourceLabels[i] : kSourceNames[i];
    }
    return text;
}

}  // namespace

// Builds the matrix page: kMatrixRows rows of seven cells (source, two amounts with their
// destinations, a scale amount and a scale source), all flagging routingDirty when changed.
void registerModMatrixParameters(SynthEngine* e) {
    constexpr int32_t kCellWidth = 55;
    constexpr int32_t kCellHeight = 7;
    constexpr int32_t kRowGap = 4;
    constexpr int32_t kHalfGap = 11;
    constexpr int32_t kHalfRows = 18;
    ParameterRegistry& r = *e->registry;
    VoiceContext& c = e->voiceContext;
    const std::string sourceNames = sourceText(false);
    const std::string sourceLabels = sourceText(true);
    const std::string destinationNames = destinationText(false);
    const std::string destinationLabels = destinationText(true);

    // One matrix column: its declaration pattern, the per-row value array in VoiceContext, its
    // range and curve, and the item texts for list columns, or nulls for amounts.
    struct Column {
        const char* format;
        float* values;
        float centre;
        float halfRange;
        int32_t curve;
        const std::string* names;
        const std::string* labels;
    };
    // SRC and SCAL span 0..31 over the blank and 31 sources, DST1 and DST2 span 0..62, and amounts
    // run linearly from −127 to 127.
    const Column columns[] = {
        {"MM%dSRC", c.SRC, 15.5f, 15.5f, Stepped, &sourceNames, &sourceLabels},
        {"MM%dAMT1", c.AMT1, 0.0f, 127.0f, Linear, nullptr, nullptr},
        {"MM%dDST1", c.DST1, 31.0f, 31.0f, Stepped, &destinationNames, &destinationLabels},
        {"MM%dAMT2", c.AMT2, 0.0f, 127.0f, Linear, nullptr, nullptr},
        {"MM%dDST2", c.DST2, 31.0f, 31.0f, Stepped, &destinationNames, &destinationLabels},
        {"MM%dAMTS", c.AMTS, 0.0f, 127.0f, Linear, nullptr, nullptr},
        {"MM%dSCAL", c.SCAL, 15.5f, 15.5f, Stepped, &sourceNames, &sourceLabels},
    };

    RowGroup outer(r);
    spacer(r, 24, 24);
    ColumnGroup rows(r);
    spacer(r, 16, 16);
    // Every row lists the same items: the first row's records are made from the texts, the others copy them.
    constexpr size_t kColumnCount = sizeof columns / sizeof columns[0];
    // The registry index of each column's row-0 record, read back by the later rows.
    int32_t firstRowRecords[kColumnCount] = {};
    for (int32_t row = 0; row < kMatrixRows; ++row) {
        // Before row kHalfRows the gap is taller, which splits the matrix visually into two
        // halves.
        spacer(r, kRowGap, row == kHalfRows ? kHalfGap : kRowGap);
        RowGroup cells(r);
        bool firstCell = true;
        for (size_t k = 0; k < kColumnCount; ++k) {
            const Column& column = columns[k];
            if (!firstCell) spacer(r, kRowGap, kRowGap);
            firstCell = false;
            // The pattern's %d takes the zero-based row, so row 0 gives "MM0SRC", "MM0AMT1" and so
            // on.
            const std::string id = formatInstanceText(column.format, row, "");
            if (row == 0) firstRowRecords[k] = r.size();
            // The cell reads and writes values[row], so each column array needs at least
            // kMatrixRows entries.
            ParameterRecord& record = r.add(kCellWidth, kCellHeight, id, "", &column.values[row], column.curve,
                                            column.centre, column.halfRange, &c.routingDirty);
            // Amount columns have no list, so they skip the item setup and keep their step arrows.
            if (column.names == nullptr) continue;
            if (row == 0) {
                record.setItems(*column.names);
                record.setItemLabels(*column.labels);
            } else {
                // Later rows copy row 0's items rather than parsing the long texts again, so each
                // list is built once per column.
                record.copyItems(r[firstRowRecords[k]]);
            }
            record.stepArrows = 0;
        }
    }
}
