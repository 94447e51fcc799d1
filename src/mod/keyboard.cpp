// Keyboard source with its three glide modes, and the per-voice constant sources.
#include "engine/list_value.h"
#include "mod/keyboard.h"

#include <cmath>

#include "engine/instance_text.h"
#include "engine/synth_engine.h"
#include "engine/voice.h"
#include "engine/voice_context.h"
#include "params/parameter_registry.h"

namespace {

constexpr float kDefaultReset = 1.0f;
constexpr float kDefaultGlideTime = 5e-5f;
constexpr float kControlRate = 0.03125f;
constexpr float kGlideVelocitySpan = 6.0f;
constexpr float kConstantSpeedDistance = 0.05511811f;  // seven semitones as note / 127
constexpr float kLinearGlideSteps = 4.0f;              // the linear glides take 4v steps


}  // namespace

void initKeyboardParams(KeyboardParams* params) {
    params->On = 0.0f;
    params->M = 0.0f;
    params->R = kDefaultReset;
    params->G = kDefaultGlideTime;
    params->VS = 0.0f;
}

void KeyboardVoice::noteOn(float newPitch, float velocity, KeyboardParams* p, Voice* owner, bool legato) {
    params = p;
    voice = owner;
    const SynthEngine* engine = owner->context->engine;
    if (!legato) current = engine->lastNote;
    target = newPitch;
    pitch = newPitch;
    const float m = std::exp2((0.5f - velocity) * kGlideVelocitySpan * p->VS);
    if (engine->latestKeyIndex == 0 && p->R > 0.5f) {
        current = target;
        rate = 1.0f;
        return;
    }
    float v = m * p->G * engine->sampleRate * kControlRate;
    if (!(v >= 1.0f)) v = 1.0f;  // at least one step (also for a NaN time)
    switch (roundList(p->M)) {
        case GlideExponential:
            rate = 1.0f - std::pow(0.5f, 1.0f / v);
            break;
        case GlideConstantTime:
            rate = (target - current) / (kLinearGlideSteps * v);
            break;
        case GlideConstantSpeed:
            rate = kConstantSpeedDistance / (kLinearGlideSteps * v);
            if (target < current) rate = -rate;
            break;
        default:
            break;
    }
}

void KeyboardVoice::renderGliding(ModBuffer* out, int32_t frames) {
    const int32_t n = controlSteps(frames);
    int32_t written = 0;
    const bool on = params != nullptr && params->On >= 0.5f;
    const int32_t mode = params != nullptr ? roundList(params->M) : GlideExponential;
    // The rate was worked out by the note's start for the mode of that moment; the mode may have changed
    // since. Whatever rate a mode is handed, the glide only ever moves toward its target and never past
    // it: the exponential glide takes at most the whole distance per step, the linear ones step toward
    // the target by the rate's size. A glide under the mode its rate was made for moves exactly so anyway.
    const float speed = std::fabs(rate);
    while (written < n) {
        if (!on || std::fabs(current - target) < kGlideArrived) {
            current = target;
            while (written < n) (*out)[written++] = target;
            return;
        }
        if (mode == GlideExponential) {
            const float pull = speed < 1.0f ? speed : 1.0f;
            while (written < n) {
                current = current + (target - current) * pull;
                (*out)[written++] = current;
            }
            return;
        }
        if (mode != GlideConstantTime && mode != GlideConstantSpeed) {
            current = target;
            continue;
        }
        // Whole steps left to the target; below one (or not a number) the glide snaps.
        const float distance = std::fabs(target - current) / speed;
        if (!(distance >= 1.0f)) {
            current = target;
            continue;
        }
        const float step = target > current ? speed : -speed;
        const int32_t remaining = n - written;
        const int32_t k = distance >= static_cast<float>(remaining) ? remaining : static_cast<int32_t>(distance);
        for (int32_t i = 0; i < k; ++i) {
            current = current + step;
            (*out)[written++] = current;
        }
    }
}

void renderConstantSource(float value, ModBuffer* out, int32_t frames) {
    const int32_t n = controlSteps(frames);
    for (int32_t j = 0; j < n; ++j) (*out)[j] = value;
}

namespace {
constexpr int32_t kSwitchSize = 12;
constexpr int32_t kFieldWidth = 32;
constexpr int32_t kFieldHeight = 8;
constexpr int32_t kSpacer = 3;
}  // namespace

void registerKeyboardParameters(KeyboardParams* params, int32_t index, const char* instanceText,
                                ParameterRegistry* registry) {
    ParameterRegistry& r = *registry;
    struct Row {
        const char* declaration;
        const char* unit;
        float* field;
        int32_t curve;
        float centre;
        float halfRange;
        int32_t width;
        int32_t height;
    };
    const Row rows[] = {
        {"Kbd%dOn|Keyboard %d On|Keyboard %s On", "on", &params->On, Stepped, 0.5f, 0.5f, kSwitchSize, kSwitchSize},
        {"Kbd%dM|Keyboard %d Mode|Keyboard %s Mode", "", &params->M, Stepped, 1.0f, 1.0f, kFieldWidth, kFieldHeight},
        {"Kbd%dG|Keyboard %d Glide|Keyboard %s Glide", "", &params->G, Exponential, 0.05f, 2.8f, kFieldWidth,
         kFieldHeight},
        {"Kbd%dR|Keyboard %d Reset|Keyboard %s Reset", "", &params->R, Stepped, 0.5f, 0.5f, kSwitchSize, kSwitchSize},
        {"Kbd%dVS|Keyboard %d Velocity Sensitivity|Keyboard %s Velocity Sensitivity", "", &params->VS, Linear, 0.5f,
         0.5f, kFieldWidth, kFieldHeight},
    };
    RowGroup row(r);
    bool firstColumn = true;
    for (const Row& row : rows) {
        if (!firstColumn) r.addLayoutEntry(Element, "", kSpacer, kSpacer, nullptr, "");
        firstColumn = false;
        ColumnGroup column(r);
        const std::string text = formatInstanceText(row.declaration, index, instanceText);
        ParameterRecord& record =
            r.add(row.width, row.height, text, row.unit, row.field, row.curve, row.centre, row.halfRange, nullptr);
        if (row.field == &params->M) {
            record.setItems("EXP|C.TIME|C.SPEED");
            record.choiceFlag = 1;
        }
    }
}
