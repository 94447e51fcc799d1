// Parameter records and editor layout of the four oscillator slots. The order of the records is the
// host parameter order and the order of values in stored programs: never reorder.

#include <cstdio>
#include <string>

#include "osc/oscillator_slot.h"
#include "osc/wave_bank.h"
#include "params/parameter_registry.h"

namespace {
// snprintf cuts longer texts to 254 characters.
constexpr int32_t kDeclarationBuffer = 255;

// The formats are this file's own declaration texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string formatDeclaration(const char* format, int32_t index, const char* instance) {
    // The format takes index twice, for the id and the long name, then the instance text. With
    // index 2, "O%dOn|Oscillator %d On|Oscillator %s On" gives "O2On|Oscillator 2 On|Oscillator "
    // followed by the instance text and " On".
    char text[kDeclarationBuffer];
    std::snprintf(text, sizeof text, format, index, index, instance);
    return text;
}

// Takes a single %d, for names of layout groups and display elements such as "O1GOff".
std::string formatName(const char* format, int32_t index) {
    char text[kDeclarationBuffer];
    std::snprintf(text, sizeof text, format, index);
    return text;
}
#pragma GCC diagnostic pop

// Declares one record of a slot; the returned record is the registry's own.
ParameterRecord& declare(ParameterRegistry* registry, int32_t index, const char* instance, int32_t width,
                         int32_t height, const char* declaration, const char* unit, float* field, int32_t curve,
                         float centre, float halfRange, uint8_t* flag) {
    // Callers chain setItems, setItemAliases or stepArrows on the returned record.
    return registry->add(width, height, formatDeclaration(declaration, index, instance), unit, field, curve, centre,
                         halfRange, flag);
}

// A layout entry with no parameter: a spacer of the given size, or, when named, an area such as a
// wave display.
void element(ParameterRegistry* registry, int32_t width, int32_t height, const std::string& name = std::string()) {
    registry->addLayoutEntry(Element, name, width, height, nullptr, "");
}

// A shape amount: its start value (frame 0) and end value (frame 63) share unit and, but for one, range.
struct ShapeDeclaration {
    const char* id;
    const char* name;
    const char* unit;
    float centre;
    float halfRange;
    // Only Time Mirror differs: its start spans 1..12 and its end 1..4.
    float endCentre;
    float endHalfRange;
    // Member pointers to the two fields, applied to the slot in declareShapeColumn.
    float OscillatorSlot::*start;
    float OscillatorSlot::*end;
};

// Twelve shapes; their order here is the order of their records within each column.
const ShapeDeclaration kShapes[] = {
    {"ShpTb", "Time Bend", "sp time shape", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShpTb, &OscillatorSlot::ShpTb1},
    {"ShpTm", "Time Mirror", "sp time mirror", 6.5f, 5.5f, 2.5f, 1.5f, &OscillatorSlot::ShpTm, &OscillatorSlot::ShpTm1},
    {"ShpTw", "Time Wrap", "sp time wrap", 6.5f, 5.5f, 6.5f, 5.5f, &OscillatorSlot::ShpTw, &OscillatorSlot::ShpTw1},
    {"ShpAm", "Amp Mirror", "sp amp mirror", 1.5f, 0.5f, 1.5f, 0.5f, &OscillatorSlot::ShpAm, &OscillatorSlot::ShpAm1},
    {"ShpAw", "Amp Wrap", "sp amp wrap", 1.5f, 0.5f, 1.5f, 0.5f, &OscillatorSlot::ShpAw, &OscillatorSlot::ShpAw1},
    {"ShpAb", "Amp Bitreduce", "sp amp bitreduce", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShpAb,
     &OscillatorSlot::ShpAb1},
    {"ShpAo", "Amp Octave", "sp amp octave", 0.0f, 2.0f, 0.0f, 2.0f, &OscillatorSlot::ShpAo, &OscillatorSlot::ShpAo1},
    {"ShAop", "Amp Octave Phase", "sp amp octave", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShAop,
     &OscillatorSlot::ShAop1},
    {"ShpAh", "Amp High Pass", "sp amp hp", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShpAh, &OscillatorSlot::ShpAh1},
    {"ShpAl", "Amp Low Pass", "sp amp lp", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShpAl, &OscillatorSlot::ShpAl1},
    {"ShpAc", "Amp Clip", "sp amp clip", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShpAc, &OscillatorSlot::ShpAc1},
    {"ShFfb", "Freq Fundamental Boost", "sp freq fundamental boost", 0.5f, 0.5f, 0.5f, 0.5f, &OscillatorSlot::ShFfb,
     &OscillatorSlot::ShFfb1},
};
// Each shape record takes a 32 x 10 cell.
constexpr int32_t kShapeWidth = 32;
constexpr int32_t kShapeHeight = 10;

// Builds each id by appending the shape id, plus "1" for end values, to "O%d": Time Bend's end
// record is "O%dShpTb1|Oscillator %d Shape 1 Time Bend|Oscillator %s Shape 1 Time Bend". Every
// record raises shapeChanged.
void declareShapeColumn(OscillatorSlot* slot, int32_t index, const char* instance, ParameterRegistry* registry,
                        bool endValues) {
    ColumnGroup column(*registry);
    for (const ShapeDeclaration& shape : kShapes) {
        const std::string declaration =
            endValues ? std::string("O%d") + shape.id + "1|Oscillator %d Shape 1 " + shape.name +
                            "|Oscillator %s Shape 1 " + shape.name
                      : std::string("O%d") + shape.id + "|Oscillator %d Shape " + shape.name + "|Oscillator %s Shape " +
                            shape.name;
        float* field = &(slot->*(endValues ? shape.end : shape.start));
        declare(registry, index, instance, kShapeWidth, kShapeHeight, declaration.c_str(), shape.unit, field, Linear,
                endValues ? shape.endCentre : shape.centre, endValues ? shape.endHalfRange : shape.halfRange,
                &slot->shapeChanged);
    }
}
}  // namespace

// Record order is On, then the common records, then the type pages in the order of the Type items:
// wave shaper, noise, analog, string model, rompler. No record here depends on what On or Type
// hold, so the record order never changes with them.
void registerOscillatorParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                  ParameterRegistry* registry) {
    ParameterRegistry& r = *registry;
    {
        RowGroup row(r);
        // Switching On raises typeChanged, the same flag that Type raises.
        declare(registry, index, instance, 12, 12, "O%dOn|Oscillator %d On|Oscillator %s On", "on", &slot->On, Stepped,
                0.5f, 0.5f, &slot->typeChanged);
        element(registry, 10, 10);
    }
    element(registry, 1, 1);
    {
        // Both page switches below are keyed on On. Each has an off page holding one named element
        // and an on page with the records.
        PageSwitchGroup onOff(r, "GOnOff", &slot->On);
        {
            RowGroup off(r);
            // Names the group just opened, for example "O1GOff".
            r.nameLastEntry(formatName("O%dGOff", index));
            element(registry, 1, 2, "GOff");
        }
        {
            RowGroup on(r);
            r.nameLastEntry(formatName("O%dGOn", index));
            registerOscillatorCommonParameters(slot, index, instance, registry);
        }
    }
    {
        PageSwitchGroup subOnOff(r, "SubOnOff", &slot->On);
        {
            RowGroup off(r);
            r.nameLastEntry(formatName("O%dSubOff", index));
            element(registry, 1, 2, "SubOff");
        }
        {
            // One page per type, keyed on Type.
            PageSwitchGroup types(r, formatName("O%dSubOn", index), &slot->Type);
            registerWaveShaperParameters(slot, index, instance, registry);
            registerNoiseParameters(slot, index, instance, registry);
            registerAnalogParameters(slot, index, instance, registry);
            registerStringModelParameters(slot, index, instance, registry);
            // The rompler's sample declares its own record as the last page.
            slot->romplerSample.registerParameter(index, instance, registry);
        }
    }
}

void registerOscillatorCommonParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                        ParameterRegistry* registry) {
    // Defaults for the key range, the amp key-track keys and the amount, written before their
    // records are declared.
    slot->Lo = 0.0f;
    slot->Hi = 127.0f;
    slot->AmpKTL = 32.0f;
    slot->AmpKTH = 88.0f;
    slot->AmpKT = 0.0f;
    ParameterRegistry& r = *registry;
    // outer stays open to the end of the function, as do the row and column declared below without
    // braces, so the last column nests inside that row.
    ColumnGroup outer(r);
    element(registry, 1, 2);
    {
        RowGroup row(r);
        element(registry, 63, 1);
        ColumnGroup column(r);
        // STG spans 0..6, one value per stage letter.
        declare(registry, index, instance, 56, 7, "O%dSTG|Oscillator %d Stage|Oscillator %s Stage", "target",
                &slot->STG, Stepped, 3.0f, 3.0f, nullptr)
            .setItems("A|B|C|D|E|F|G");
        element(registry, 1, 6);
        // Type spans 0..4, one value per item; the aliases are longer names for the same five
        // items.
        ParameterRecord& type = declare(registry, index, instance, 56, 7, "O%dType|Oscillator %d Type|Oscillator %s Type",
                                        "type", &slot->Type, Stepped, 2.0f, 2.0f, &slot->typeChanged);
        type.setItems("Wave|Noise|Analog|String|Rompler");
        type.setItemAliases("WaveShaper|Noise|Analog|StringModel|Rompler");
    }
    element(registry, 1, 6);
    {
        RowGroup row(r);
        element(registry, 64, 1);
        // Lo and Hi are stepped over 0..127.
        declare(registry, index, instance, 28, 8, "O%dLo|Oscillator %d Lo Key|Oscillator %s Lo Key", "lo", &slot->Lo,
                Stepped, 63.5f, 63.5f, nullptr);
        declare(registry, index, instance, 27, 8, "O%dHi|Oscillator %d Hi Key|Oscillator %s Hi Key", "hi", &slot->Hi,
                Stepped, 63.5f, 63.5f, nullptr);
    }
    RowGroup row(r);
    element(registry, 15, 1);
    {
        ColumnGroup column(r);
        // Ocs and Semi span -11..11; the renderers add Ocs x 12 + Semi semitones.
        declare(registry, index, instance, 29, 10, "O%dOcs|Oscillator %d Transpose Octaves|Oscillator %s Transpose Octaves",
                "oct", &slot->Ocs, Stepped, 0.0f, 11.0f, nullptr)
            .stepArrows = 0;
        declare(registry, index, instance, 29, 10, "O%dSemi|Oscillator %d Transpose Semi|Oscillator %s Transpose Semi",
                "semi", &slot->Semi, Stepped, 0.0f, 11.0f, nullptr)
            .stepArrows = 0;
        // Det spans ±127 and the renderers take it as Det x 0.01 semitones, so at most 1.27. Kt
        // spans 0..127.
        declare(registry, index, instance, 29, 8, "O%dDet|Oscillator %d Detune|Oscillator %s Detune", "cent",
                &slot->Det, Linear, 0.0f, 127.0f, nullptr);
        declare(registry, index, instance, 29, 8, "O%dKt|Oscillator %d Kt|Oscillator %s Key Track", "on", &slot->Kt,
                Linear, 63.5f, 63.5f, nullptr);
    }
    element(registry, 15, 1);
    {
        ColumnGroup column(r);
        // Amp spans -2..2. Pan gains use (amp modulation x 0.01 + Amp) x the key-track gain;
        // AmpKTL and AmpKTH span 0..127 and AmpKT 0..1.
        declare(registry, index, instance, 25, 25, "O%dAmp|Oscillator %d Amplitude|Oscillator %s Amplitude", "amp",
                &slot->Amp, Linear, 0.0f, 2.0f, nullptr);
        declare(registry, index, instance, 25, 25, "O%dAmpKTL|Oscillator %d Amp KeyTrack Lo|Oscillator %s Amp KeyTrack Lo",
                "", &slot->AmpKTL, Stepped, 63.5f, 63.5f, nullptr);
        declare(registry, index, instance, 25, 25, "O%dAmpKTH|Oscillator %d Amp KeyTrack Hi|Oscillator %s Amp KeyTrack Hi",
                "", &slot->AmpKTH, Stepped, 63.5f, 63.5f, nullptr);
        declare(registry, index, instance, 25, 25, "O%dAmpKT|Oscillator %d Amp KeyTrack|Oscillator %s Amp KeyTrack", "",
                &slot->AmpKT, Linear, 0.0f, 1.0f, nullptr);
        // Phase spans 0..1 and raises displayChanged, as Free and the super count, phase and free
        // do.
        declare(registry, index, instance, 25, 25, "O%dPhase|Oscillator %d Phase|Oscillator %s Phase", "frac",
                &slot->Phase, Linear, 0.5f, 0.5f, &slot->displayChanged);
        // US spans 0..12. unstableStep draws each target as US plus modulation x 12/64, times a
        // bipolar random value, in semitones.
        declare(registry, index, instance, 25, 25, "O%dUS|Oscillator %d Unstable|Oscillator %s Unstable", "unstable",
                &slot->US, Linear, 6.0f, 6.0f, nullptr);
    }
    ColumnGroup column(r);
    // Pan spans 0..1. panGains at 0.5 gives 0.75 of the gain on each side; at 0 the whole gain
    // goes left.
    declare(registry, index, instance, 25, 25, "O%dPan|Oscillator %d Panorama|Oscillator %s Panorama", "pan", &slot->Pan,
            Linear, 0.5f, 0.5f, nullptr);
    // Free spans 0..0.5.
    declare(registry, index, instance, 25, 25, "O%dFree|Oscillator %d Free|Oscillator %s Free", "free", &slot->Free,
            Linear, 0.25f, 0.25f, &slot->displayChanged);
    // USS is the fraction of the distance to its random target that the walk covers per control
    // step.
    declare(registry, index, instance, 25, 25, "O%dUSS|Oscillator %d Unstable Speed|Oscillator %s Unstable Speed",
            "unstable speed", &slot->USS, Exponential, 0.0075f, 7.0f, nullptr);
}

void registerWaveShaperParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                  ParameterRegistry* registry) {
    ParameterRegistry& r = *registry;
    RowGroup page(r);
    // Names the page, for example "O1wave".
    r.nameLastEntry(formatName("O%dwave", index));
    {
        ColumnGroup column(r);
        // S-C is stepped over 1..16, S-S spans 0..127, S-P and S-W span 0..1, and S-F spans
        // 0..0.5.
        declare(registry, index, instance, 24, 10, "O%dS-C|Oscillator %d Super Count|Oscillator %s Super Count",
                "s-count", &slot->S_C, Stepped, 8.5f, 7.5f, &slot->displayChanged);
        declare(registry, index, instance, 25, 25, "O%dS-S|Oscillator %d Super Spread|Oscillator %s Super Spread", "cent",
                &slot->S_S, Linear, 63.5f, 63.5f, nullptr);
        declare(registry, index, instance, 25, 25, "O%dS-P|Oscillator %d Super Phase|Oscillator %s Super Phase",
                "s-phase", &slot->S_P, Linear, 0.5f, 0.5f, &slot->displayChanged);
        declare(registry, index, instance, 25, 25, "O%dS-W|Oscillator %d Super Wide|Oscillator %s Super Wide", "s-wide",
                &slot->S_W, Linear, 0.5f, 0.5f, nullptr);
        declare(registry, index, instance, 25, 25, "O%dS-F|Oscillator %d Super Free|Oscillator %s Super Free", "s-free",
                &slot->S_F, Linear, 0.25f, 0.25f, &slot->displayChanged);
    }
    element(registry, 3, 3);
    // right, shapeRow, controls and displays have no braces, so each stays open to the end and
    // nests inside the one opened before it.
    ColumnGroup right(r);
    RowGroup shapeRow(r);
    {
        RowGroup shapes(r);
        // The start column, then the end column, side by side; all twelve start records come
        // before the twelve end records.
        declareShapeColumn(slot, index, instance, registry, false);
        declareShapeColumn(slot, index, instance, registry, true);
    }
    element(registry, 3, 3);
    ColumnGroup controls(r);
    {
        RowGroup row(r);
        // ShFcp1 spans 0..2, one value per item.
        declare(registry, index, instance, 64, 10,
                "O%dShFcp1|Oscillator %d Shape 1 Freq Copy Phases|Oscillator %s Shape 1 Freq Copy Phases",
                "sp freq copy phases", &slot->ShFcp1, Stepped, 1.0f, 1.0f, &slot->shapeChanged)
            .setItems("Keep|Copy|Reset");
    }
    {
        RowGroup row(r);
        const WaveBank* bank = currentWaveBank();
        // The Form range comes from the bank present when this runs: 10 cycles give centre and
        // half range 4.5, so forms 0..9. Without a bank, no items are set.
        const int32_t cycles = bank != nullptr ? bank->size() : 0;
        const float half = static_cast<float>(cycles - 1) * 0.5f;
        ParameterRecord& form = declare(registry, index, instance, 64, 10, "O%dForm|Oscillator %d Form|Oscillator %s Form",
                                        "form", &slot->Form, Stepped, half, half, &slot->shapeChanged);
        if (bank != nullptr) form.setItems(bank->itemText());
    }
    {
        RowGroup row(r);
        // ShpMrp spans 0..1.
        declare(registry, index, instance, 64, 10, "O%dShpMrp|Oscillator %d Shape Morph|Oscillator %s Shape Morph", "",
                &slot->ShpMrp, Linear, 0.5f, 0.5f, &slot->displayChanged);
    }
    element(registry, 1, 1);
    {
        RowGroup row(r);
        // HMCS spans ±182.
        declare(registry, index, instance, 64, 10, "O%dHMCS|Oscillator %d Harmonics|Oscillator %s Harmonics", "",
                &slot->HMCS, Linear, 0.0f, 182.0f, nullptr);
    }
    element(registry, 1, 1);
    ColumnGroup displays(r);
    {
        RowGroup row(r);
        // The display names include the oscillator index, for example "O1WaveDisplay0".
        element(registry, 46, 23, formatName("O%dWaveDisplay0", index));
        element(registry, 4, 4);
        element(registry, 46, 23, formatName("O%dWaveDisplay1", index));
    }
    element(registry, 1, 1);
    element(registry, 96, 64, formatName("O%dWaveDisplay2", index));
}

void registerNoiseParameters(OscillatorSlot* slot, int32_t index, const char* instance, ParameterRegistry* registry) {
    // N_S starts at 0; renderNoise goes stereo above 0.5.
    slot->N_S = 0.0f;
    ParameterRegistry& r = *registry;
    RowGroup page(r);
    r.nameLastEntry(formatName("O%dnoise", index));
    RowGroup row(r);
    // page, row and column stay open to the end, so the stereo switch sits in a column within a
    // row on the noise page.
    ColumnGroup column(r);
    element(registry, 3, 3);
    declare(registry, index, instance, 12, 12, "O%dN-S|Oscillator %d Noise Stereo|Oscillator %s Noise Stereo", "",
            &slot->N_S, Stepped, 0.5f, 0.5f, nullptr);
}

void registerAnalogParameters(OscillatorSlot* slot, int32_t index, const char* instance, ParameterRegistry* registry) {
    // A_T 0 and 1 match the items PWM and DBLSAW. renderAnalog adds morph modulation / 127 to A_M,
    // clamps the sum to 0..1 and derives g, the up part of the cycle, from it.
    slot->A_T = 0.0f;
    slot->A_M = 0.3f;
    ParameterRegistry& r = *registry;
    RowGroup page(r);
    r.nameLastEntry(formatName("O%danalog", index));
    RowGroup row(r);
    ColumnGroup column(r);
    declare(registry, index, instance, 48, 11, "O%dA-T|Oscillator %d Analog Type|Oscillator %s Analog Type", "",
            &slot->A_T, Stepped, 0.5f, 0.5f, nullptr)
        .setItems("PWM|DBLSAW");
    declare(registry, index, instance, 24, 24, "O%dA-M|Oscillator %d Analog Morph|Oscillator %s Analog Morph", "mrph",
            &slot->A_M, Linear, 0.5f, 0.5f, nullptr);
}

void registerStringModelParameters(OscillatorSlot* slot, int32_t index, const char* instance,
                                   ParameterRegistry* registry) {
    // Defaults for the five string controls; S-Fs spans 0..127 and the other four 0..1.
    slot->S_Fs = 0.1f;
    slot->S_Lp = 0.85f;
    slot->S_Dmp = 0.0f;
    slot->S_Ct = 0.01f;
    slot->S_Pu = 0.3f;
    ParameterRegistry& r = *registry;
    RowGroup page(r);
    r.nameLastEntry(formatName("O%dstring", index));
    // The first row holds spread, low pass and damp; the second, opened below and left open to the
    // end, holds pick up and cross talk, in record order.
    ColumnGroup column(r);
    element(registry, 3, 3);
    {
        RowGroup row(r);
        element(registry, 3, 3);
        {
            ColumnGroup c(r);
            declare(registry, index, instance, 24, 24,
                    "O%dS-Fs|Oscillator %d String Frequency Spread|Oscillator %s String Frequency Spread", "",
                    &slot->S_Fs, Linear, 63.5f, 63.5f, nullptr);
        }
        {
            ColumnGroup c(r);
            declare(registry, index, instance, 24, 24, "O%dS-Lp|Oscillator %d String Low Pass|Oscillator %s String Low Pass",
                    "", &slot->S_Lp, Linear, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup c(r);
            declare(registry, index, instance, 24, 24, "O%dS-Dmp|Oscillator %d String Damp|Oscillator %s String Damp", "",
                    &slot->S_Dmp, Linear, 0.5f, 0.5f, nullptr);
        }
    }
    RowGroup row(r);
    element(registry, 3, 3);
    {
        ColumnGroup c(r);
        declare(registry, index, instance, 24, 24, "O%dS-Pu|Oscillator %d String Pick Up|Oscillator %s String Pick Up", "",
                &slot->S_Pu, Linear, 0.5f, 0.5f, nullptr);
    }
    {
        ColumnGroup c(r);
        declare(registry, index, instance, 24, 24,
                "O%dS-Ct|Oscillator %d String Cross Talk|Oscillator %s String Cross Talk", "", &slot->S_Ct, Linear,
                0.5f, 0.5f, nullptr);
    }
}
