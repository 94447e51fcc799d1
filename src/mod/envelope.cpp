// Envelope generator: trigger with velocity scaling, segment rendering, release, kill, declarations.
#include "mod/envelope.h"

#include <cmath>
#include <cstdio>

#include "engine/instance_text.h"
#include "engine/list_value.h"
#include "engine/synth_engine.h"
#include "params/parameter_registry.h"

namespace {

// One control step per 32 frames: seconds × sampleRate / 32 gives steps, so 0.5 s at 48 000 Hz
// gives 750.
constexpr float kControlRate = 0.03125f;        // control steps per frame
constexpr float kShortestAttack = 0.002f;       // seconds: shorter attacks take no step
// Attack time is multiplied by 0.0625^(6 (v − 0.5) AVS). With AVS 1, velocity 1 gives 1/4096,
// velocity 0 gives 4096 and velocity 0.5 gives 1.
constexpr float kVelocityTimeBase = 0.0625f;    // time factor base of the velocity sensitivities
constexpr float kAttackVelocitySpan = 6.0f;
// A kill fades to 0 over 32 steps, 1024 frames.
constexpr int32_t kKillSteps = 32;
constexpr int32_t kMaxSteps = 0x7FFFFFFF;

// Truncation toward zero of a segment length, clamped into 0..2^31-1 (NaN gives 0).
int32_t toSteps(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= static_cast<float>(kMaxSteps)) return kMaxSteps;
    return static_cast<int32_t>(value);
}

// Maps the position m in 0..1 onto 0..1 for the given shape code. Every curve gives 1 at m = 1, so
// a segment ends exactly on its target: 1.16 / 1.16 for smooth, 0.5 + 0.5 for exponential, u = 0
// for logarithmic, which mirrors exponential. Codes not matched are linear.
float shapeCurve(int32_t shape, float m) {
    switch (shape) {
        case ShapeSmooth: {
            const float w = 1.16f * m / (m + 0.16f);
            return w * w * (3.0f - 2.0f * w);
        }
        case ShapeExponential:
            return 0.555f * m / (m + 0.11f) + 0.515f * m * m / (m * m + 0.03f);
        case ShapeLogarithmic: {
            const float u = 1.0f - m;
            return 1.0f - 0.555f * u / (u + 0.11f) - 0.515f * u * u / (u * u + 0.03f);
        }
        default:
            return m;
    }
}

// Segments 0..4 are attack, decay 1, decay 2, release 1 and release 2; any index above 3 reads
// RS2.
float shapeOf(const EnvelopeParams& p, int32_t segment) {
    switch (segment) {
        case 0: return p.AS;
        case 1: return p.DS1;
        case 2: return p.DS2;
        case 3: return p.RS1;
        default: return p.RS2;
    }
}

}  // namespace

// counter is 1-based: the first step of a segment renders m = 1 / length.
EnvelopeGenerator::EnvelopeGenerator() {
    for (int32_t i = 0; i < kEnvelopeSegments; ++i) {
        levels[i] = 0.0f;
        steps[i] = 0;
    }
    stage = EnvelopeAttack;
    startLevel = 0.0f;
    counter = 1;
    params = nullptr;
}

void EnvelopeGenerator::trigger(float noteNorm, float velocity, EnvelopeParams* p, SynthEngine* engine,
                                bool fresh) {
    params = p;
    // A retrigger that is not fresh starts the attack from the level the current state renders
    // next, so the output does not jump to 0.
    startLevel = fresh ? 0.0f : renderOneValue();
    counter = 1;
    stage = EnvelopeAttack;
    const float sr = engine->sampleRate;
    const float attackFactor = std::pow(kVelocityTimeBase, kAttackVelocitySpan * (velocity - 0.5f) * p->AVS);
    // An attack under 2 ms gets 0 steps. renderSegments then emits nothing for it and starts decay
    // 1 from the attack level.
    steps[0] = p->AT < kShortestAttack ? 0 : toSteps(p->AT * attackFactor * sr * kControlRate);
    steps[1] = toSteps(p->DT1 * sr * kControlRate);
    steps[2] = toSteps(p->DT2 * sr * kControlRate);
    steps[3] = toSteps(p->RT1 * sr * kControlRate);
    steps[4] = toSteps(p->RT2 * sr * kControlRate);
    const float decayFactor = std::pow(kVelocityTimeBase, (0.5f - velocity) * p->DVS);
    // Decay 1 is scaled after its own truncation. With DVS 1, velocity 1 multiplies it by
    // 0.0625^−0.5 = 4, and velocity 0 multiplies it by 0.25.
    steps[1] = toSteps(static_cast<float>(steps[1]) * decayFactor);
    // With LVS 1, velocity 0 gives factor 0; velocity 1 always gives 1. The factor scales every
    // level except the final 0.
    const float levelFactor = 1.0f - (1.0f - velocity) * p->LVS;
    levels[0] = p->AL * levelFactor;
    levels[1] = p->DL1 * levelFactor;
    levels[2] = p->S * levelFactor;
    levels[3] = p->RL * levelFactor;
    levels[4] = 0.0f;
}

// Fills n values and can cross segment boundaries inside one call. Stages before EnvelopeSustain
// use their own segment index, and stages after it use stage − 1, as the sustain stage has no
// segment. Sustain holds startLevel, the level decay 2 ended on, and stages past release 2 give
// zeros.
void EnvelopeGenerator::renderSegments(ModBuffer* out, int32_t n) {
    int32_t written = 0;
    while (written < n) {
        if (stage > EnvelopeRelease2) {
            while (written < n) (*out)[written++] = 0.0f;
            return;
        }
        if (stage == EnvelopeSustain) {
            while (written < n) (*out)[written++] = startLevel;
            return;
        }
        const int32_t segment = stage < EnvelopeSustain ? stage : stage - 1;
        const int32_t length = steps[segment];
        const float target = levels[segment];
        // A generator that was never triggered has no params and uses shape code 0.
        const int32_t shape = params != nullptr ? roundList(shapeOf(*params, segment)) : 0;
        // Steps left in the segment, capped by the room left in out: with length 4 and counter 3,
        // k is 2, rendering m = 0.75 and 1.
        int32_t k = length - counter + 1;
        if (k > n - written) k = n - written;
        for (int32_t i = 0; i < k; ++i) {
            const float m = static_cast<float>(counter) / static_cast<float>(length);
            (*out)[written++] = startLevel + (target - startLevel) * shapeCurve(shape, m);
            ++counter;
        }
        // Only a finished segment moves on; a segment cut off by n resumes at counter in the next
        // call.
        if (counter > length) {
            startLevel = target;
            counter = 1;
            ++stage;
        }
    }
}

float EnvelopeGenerator::renderOneValue() {
    ModBuffer one;
    render(&one, 1);
    return one[0];
}

// Release starts from the current level, whatever the stage, so a release during the attack fades
// from the partial level.
void EnvelopeGenerator::release() {
    const float level = renderOneValue();
    stage = EnvelopeRelease1;
    startLevel = level;
    counter = 1;
}

void EnvelopeGenerator::kill() {
    const float level = renderOneValue();
    stage = EnvelopeRelease2;
    startLevel = level;
    counter = 1;
    // Overwrites release 2's length; the next trigger recomputes it.
    steps[4] = kKillSteps;
}

namespace {

struct EnvelopeRecordRow {
    const char* declaration;
    const char* unit;
    // A pointer to member, so one table serves every EnvelopeParams instance.
    float EnvelopeParams::*field;
    int32_t curve;
    float centre;
    float halfRange;
    int32_t width;
    int32_t height;
    bool flagged;  // the record sets `changed`
    bool shape;    // a shape record: items "/|S|E|L"
};

constexpr int32_t kKnobSize = 17;
constexpr int32_t kShapeSize = 8;
constexpr int32_t kLevelWidth = 12;
constexpr int32_t kLevelHeight = 22;

// Row positions are the 1-based record numbers addEnvelopeRecord takes. Every row except the three
// velocity sensitivities sets `changed`.
const EnvelopeRecordRow kEnvelopeRecords[] = {
    {"EG%dAS|Envelope Generator %d Attack Shape|Envelope Generator %s Attack Shape", "shape", &EnvelopeParams::AS,
     Stepped, 1.5f, 1.5f, kShapeSize, kShapeSize, true, true},
    {"EG%dAT|Envelope Generator %d Attack Time|Envelope Generator %s Attack Time", "s", &EnvelopeParams::AT,
     Exponential, 0.2f, 7.0f, kKnobSize, kKnobSize, true, false},
    {"EG%dAL|Envelope Generator %d Attack Level|Envelope Generator %s Attack Level", "", &EnvelopeParams::AL, Linear,
     0.0f, 1.0f, kLevelWidth, kLevelHeight, true, false},
    {"EG%dDS1|Envelope Generator %d Delay Shape 1|Envelope Generator %s Delay Shape 1", "shape",
     &EnvelopeParams::DS1, Stepped, 1.5f, 1.5f, kShapeSize, kShapeSize, true, true},
    {"EG%dDT1|Envelope Generator %d Decay Time 1|Envelope Generator %s Decay Time 1", "s", &EnvelopeParams::DT1,
     Exponential, 0.5f, 7.0f, kKnobSize, kKnobSize, true, false},
    {"EG%dDL1|Envelope Generator %d Decay Level|Envelope Generator %s Decay Level", "", &EnvelopeParams::DL1, Linear,
     0.0f, 1.0f, kLevelWidth, kLevelHeight, true, false},
    {"EG%dDS2|Envelope Generator %d Delay Shape 2|Envelope Generator %s Delay Shape 2", "shape",
     &EnvelopeParams::DS2, Stepped, 1.5f, 1.5f, kShapeSize, kShapeSize, true, true},
    {"EG%dDT2|Envelope Generator %d Decay Time 2|Envelope Generator %s Decay Time 2", "s", &EnvelopeParams::DT2,
     Exponential, 0.5f, 7.0f, kKnobSize, kKnobSize, true, false},
    {"EG%dS|Envelope Generator %d Sustain Level|Envelope Generator %s Sustain Level", "", &EnvelopeParams::S, Linear,
     0.0f, 1.0f, kLevelWidth, kLevelHeight, true, false},
    {"EG%dRS1|Envelope Generator %d Release Shape 1|Envelope Generator %s Release Shape 1", "shape",
     &EnvelopeParams::RS1, Stepped, 1.5f, 1.5f, kShapeSize, kShapeSize, true, true},
    {"EG%dRT1|Envelope Generator %d Release Time 1|Envelope Generator %s Release Time 1", "s", &EnvelopeParams::RT1,
     Exponential, 0.5f, 7.0f, kKnobSize, kKnobSize, true, false},
    {"EG%dRL|Envelope Generator %d Release Level|Envelope Generator %s Release Level", "s", &EnvelopeParams::RL,
     Linear, 0.0f, 1.0f, kLevelWidth, kLevelHeight, true, false},
    {"EG%dRS2|Envelope Generator %d Release Shape 2|Envelope Generator %s Release Shape 2", "shape",
     &EnvelopeParams::RS2, Stepped, 1.5f, 1.5f, kShapeSize, kShapeSize, true, true},
    {"EG%dRT2|Envelope Generator %d Release Time 2|Envelope Generator %s Release Time 2", "s", &EnvelopeParams::RT2,
     Exponential, 0.5f, 7.0f, kKnobSize, kKnobSize, true, false},
    {"EG%dAVS|Envelope Generator %d Attack Velocity Sensitivity|Envelope Generator %s Attack Velocity Sensitivity",
     "", &EnvelopeParams::AVS, Linear, 0.5f, 0.5f, kLevelWidth, kLevelHeight, false, false},
    {"EG%dDVS|Envelope Generator %d Decay Velocity Sensitivity|Envelope Generator %s Decay Velocity Sensitivity",
     "", &EnvelopeParams::DVS, Linear, 0.0f, 3.0f, kLevelWidth, kLevelHeight, false, false},
    {"EG%dLVS|Envelope Generator %d Level Velocity Sensitivity|Envelope Generator %s Level Velocity Sensitivity",
     "", &EnvelopeParams::LVS, Linear, 0.5f, 0.5f, kLevelWidth, kLevelHeight, false, false},
};

constexpr int32_t kSpacer = 3;
constexpr int32_t kDisplayWidth = 128;
constexpr int32_t kDisplayHeight = 32;
constexpr size_t kTextBufferSize = 256;

void addEnvelopeRecord(EnvelopeParams* params, int32_t index, const char* instanceText, ParameterRegistry& registry,
                       int32_t number) {
    const EnvelopeRecordRow& row = kEnvelopeRecords[number - 1];
    const std::string text = formatInstanceText(row.declaration, index, instanceText);
    ParameterRecord& record = registry.add(row.width, row.height, text, row.unit, &(params->*row.field), row.curve,
                                           row.centre, row.halfRange, row.flagged ? &params->changed : nullptr);
    // Shape records get four items to choose from.
    if (row.shape) {
        record.setItems("/|S|E|L");
        record.stepArrows = 0;
    }
}

void spacer(ParameterRegistry& registry) { registry.addLayoutEntry(Element, "", kSpacer, kSpacer, nullptr, ""); }

}  // namespace

void registerEnvelopeParameters(EnvelopeParams* params, int32_t index, const char* instanceText,
                                ParameterRegistry* registry) {
    ParameterRegistry& r = *registry;
    // Clears the change flag; this function writes no defaults.
    params->changed = 0;
    RowGroup row(r);
    // Four columns of shape, time and level; release 2 has shape and time only.
    for (int32_t first : {1, 4, 7, 10}) {
        ColumnGroup column(r);
        addEnvelopeRecord(params, index, instanceText, r, first);
        spacer(r);
        addEnvelopeRecord(params, index, instanceText, r, first + 1);
        spacer(r);
        addEnvelopeRecord(params, index, instanceText, r, first + 2);
    }
    {
        ColumnGroup column(r);
        addEnvelopeRecord(params, index, instanceText, r, 13);
        spacer(r);
        addEnvelopeRecord(params, index, instanceText, r, 14);
    }
    spacer(r);
    char name[kTextBufferSize];
    // snprintf truncates the name to fit the 256-byte buffer.
    std::snprintf(name, sizeof name, "EG%dAdsrDisplay", index);
    r.addLayoutEntry(Element, name, kDisplayWidth, kDisplayHeight, nullptr, "");
    spacer(r);
    // These groups last until the function returns, after the three sensitivity records are added.
    ColumnGroup column(r);
    RowGroup sensitivities(r);
    for (int32_t number : {15, 16, 17}) {
        ColumnGroup cell(r);
        addEnvelopeRecord(params, index, instanceText, r, number);
    }
}
