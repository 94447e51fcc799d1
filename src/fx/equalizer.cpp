#include "fx/equalizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/synth_engine.h"
#include "fx/effect_common.h"
#include "params/parameter_registry.h"

namespace {

constexpr double kTwoPiDouble = 6.283185307179586;
constexpr float kMinFrequency = 1.0f;
constexpr float kMaxFrequency = 16000.0f;
constexpr float kMaxFrequencyRatio = 0.4f;
constexpr double kAmountPerDoubling = 3.0;    // A = 2^(amount / 3)
constexpr double kHalfLn2 = 0.34657359027997264;  // ln 2 / 2

// flushState for the double-precision states: tiny, non-finite and beyond-float values become 0.
inline double flushDouble(double v) {
    const double magnitude = std::fabs(v);
    return (magnitude > kEffectFlushLevel && magnitude <= FLT_MAX) ? v : 0.0;
}

void runSection(BiquadSection& s, float* buffer, int32_t frames) {
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    double l1 = flushDouble(s.left[0]), l2 = flushDouble(s.left[1]);
    double r1 = flushDouble(s.right[0]), r2 = flushDouble(s.right[1]);
    for (int32_t n = 0; n < frames; ++n) {
        float* frame = buffer + 2 * n;
        const double xl = frame[0];
        const double yl = b0 * xl + l1;
        l1 = b1 * xl + l2 - a1 * yl;
        l2 = b2 * xl - a2 * yl;
        frame[0] = static_cast<float>(yl);
        const double xr = frame[1];
        const double yr = b0 * xr + r1;
        r1 = b1 * xr + r2 - a1 * yr;
        r2 = b2 * xr - a2 * yr;
        frame[1] = static_cast<float>(yr);
    }
    s.left[0] = l1;
    s.left[1] = l2;
    s.right[0] = r1;
    s.right[1] = r2;
}

}  // namespace

double biquadRingingEnergy(double a1, double a2, double s1, double s2) {
    // Without input the section's output from here on is y0 = s1, y1 = s2 - a1 s1, then
    // y[k] = -a1 y[k-1] - a2 y[k-2]; the sum of its squares is a quadratic form in (y0, y1), the solution
    // of P = F^T P F + e1 e1^T for the companion matrix F of the recursion.
    const double d = (1.0 - a2) * ((1.0 + a2) * (1.0 + a2) - a1 * a1);
    if (!(std::fabs(a2) < 1.0 && d > 0.0)) return std::numeric_limits<double>::infinity();
    const double r = (1.0 + a2) / d;
    const double q = a1 * a2 * r / (1.0 + a2);
    const double p = 1.0 + a2 * a2 * r;
    const double y0 = s1;
    const double y1 = s2 - a1 * s1;
    return p * y0 * y0 + 2.0 * q * y0 * y1 + r * y1 * y1;
}

void keepBiquadEnergy(double oldA1, double oldA2, double newA1, double newA2, double* states) {
    const double before = biquadRingingEnergy(oldA1, oldA2, states[0], states[1]);
    const double after = biquadRingingEnergy(newA1, newA2, states[0], states[1]);
    if (!(after > before)) return;  // equal or less: the state goes on as it is
    // A section that could not ring out (it cannot come from the settings' ranges) starts from silence.
    const double scale = std::isfinite(after) && std::isfinite(before) ? std::sqrt(before / after) : 0.0;
    states[0] *= scale;
    states[1] *= scale;
}

void clearBiquadSection(BiquadSection* section) { *section = BiquadSection{}; }

void EqualizerEffect::init(SynthEngine* owner, EqualizerParams* block) {
    engine = owner;
    params = block;
    for (BiquadSection& s : sections) clearBiquadSection(&s);
}

void EqualizerEffect::restartFrom(const EqualizerEffect& from) {
    *this = from;
    for (BiquadSection& s : sections) {
        s.left[0] = s.left[1] = 0.0;
        s.right[0] = s.right[1] = 0.0;
    }
}

void computeEqualizerBand(BiquadSection* section, int32_t band, float frequency, float amount, float bandwidth,
                          float sampleRate) {
    const float f = (std::fabs(frequency - kMinFrequency) + (kMaxFrequency + kMinFrequency) -
                     std::fabs(frequency - kMaxFrequency)) *
                    0.5f;
    const float ratio = std::min(f / sampleRate, kMaxFrequencyRatio);
    const float w0 = static_cast<float>(kTwoPiDouble * ratio);
    // The coefficients in double precision (see BiquadSection).
    const double A = std::pow(2.0, static_cast<double>(amount) / kAmountPerDoubling);
    const double s = std::sin(static_cast<double>(w0));
    const double c = std::cos(static_cast<double>(w0));
    const double alpha = s * std::sinh(kHalfLn2 * static_cast<double>(bandwidth) * w0 / s);
    double a0, b0, b1, b2, a1, a2;
    if (band == EqualizerPeaking) {
        a0 = 1.0 + alpha / A;
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * c;
        a1 = -2.0 * c;
        b2 = 1.0 - alpha * A;
        a2 = 1.0 - alpha / A;
    } else {
        const double rootA2Alpha = 2.0 * std::sqrt(A) * alpha;
        const double ap = A + 1.0;
        const double am = A - 1.0;
        if (band == EqualizerLowShelf) {
            a0 = ap + am * c + rootA2Alpha;
            b0 = A * (ap - am * c + rootA2Alpha);
            b1 = 2.0 * A * (am - ap * c);
            b2 = A * (ap - am * c - rootA2Alpha);
            a1 = -2.0 * (am + ap * c);
            a2 = ap + am * c - rootA2Alpha;
        } else {
            a0 = ap - am * c + rootA2Alpha;
            b0 = A * (ap + am * c + rootA2Alpha);
            b1 = -2.0 * A * (am + ap * c);
            b2 = A * (ap + am * c - rootA2Alpha);
            a1 = 2.0 * (am - ap * c);
            a2 = ap - am * c - rootA2Alpha;
        }
    }
    section->b0 = b0 / a0;
    section->b1 = b1 / a0;
    section->b2 = b2 / a0;
    section->a1 = a1 / a0;
    section->a2 = a2 / a0;
}

void processEqualizer(EqualizerEffect* unit, float* buffer, int32_t frames) {
    const EqualizerParams* p = unit->params;
    // Every chunk asks: with all bands off the settings are not even gathered.
    if (p->lowShelfOn < kSwitchOn && p->peakOn < kSwitchOn && p->highShelfOn < kSwitchOn) return;
    const float fs = unit->engine->sampleRate;
    struct BandSettings {
        float on, frequency, amount, bandwidth;
    };
    const BandSettings bands[EqualizerBandCount] = {
        {p->lowShelfOn, p->lowShelfFreq, p->lowShelfAmp, p->lowShelfQ},
        {p->peakOn, p->peakFreq, p->peakAmp, p->peakQ},
        {p->highShelfOn, p->highShelfFreq, p->highShelfAmp, p->highShelfQ},
    };
    for (int32_t band = 0; band < EqualizerBandCount; ++band) {
        const BandSettings& b = bands[band];
        if (b.on < kSwitchOn) continue;
        BiquadSection& section = unit->sections[band];
        const double oldA1 = section.a1, oldA2 = section.a2;
        computeEqualizerBand(&section, band, b.frequency, b.amount, b.bandwidth, fs);
        // The states were left by the previous coefficients: moved to new ones as they are, they can hold
        // far more energy than before, and settings that change from chunk to chunk would pump it up
        // without bound. Held settings never come here, so their sound is the plain section's.
        if (section.a1 != oldA1 || section.a2 != oldA2) {
            keepBiquadEnergy(oldA1, oldA2, section.a1, section.a2, section.left);
            keepBiquadEnergy(oldA1, oldA2, section.a1, section.a2, section.right);
        }
        runSection(unit->sections[band], buffer, frames);
    }
}

void registerEqualizerParameters(EqualizerParams* p, ParameterRegistry* registry) {
    p->lowShelfOn = 0.0f;
    p->lowShelfFreq = 450.0f;
    p->lowShelfAmp = 0.5f;
    p->lowShelfQ = 0.5f;
    p->peakOn = 0.0f;
    p->peakFreq = 4500.0f;
    p->peakAmp = 0.5f;
    p->peakQ = 1.0f;
    p->highShelfOn = 0.0f;
    p->highShelfFreq = 8500.0f;
    p->highShelfAmp = 0.5f;
    p->highShelfQ = 0.5f;

    struct BandRecords {
        const char* on;
        const char* freq;
        const char* q;
        const char* amp;
        float* fields[4];  // on, freq, q, amp
    };
    const BandRecords bands[EqualizerBandCount] = {
        {"EqLSOn|Equalizer Low Shelf On", "EqLSF|Equalizer Low Shelf Freq", "EqLSQ|Equalizer Low Shelf Q",
         "EqLSA|Equalizer Low Shelf Amp", {&p->lowShelfOn, &p->lowShelfFreq, &p->lowShelfQ, &p->lowShelfAmp}},
        {"EqPeqOn|Equalizer Peaking On", "EqPeqF|Equalizer Peaking Freq", "EqPeqQ|Equalizer Peaking Q",
         "EqPeqA|Equalizer Peaking Amp", {&p->peakOn, &p->peakFreq, &p->peakQ, &p->peakAmp}},
        {"EqHSOn|Equalizer High Shelf On", "EqHSF|Equalizer High Shelf Freq", "EqHSQ|Equalizer High Shelf Q",
         "EqHSA|Equalizer High Shelf Amp", {&p->highShelfOn, &p->highShelfFreq, &p->highShelfQ, &p->highShelfAmp}},
    };

    ParameterRegistry& r = *registry;
    const auto spacer = [&r]() { r.addLayoutEntry(Element, "", 3, 3, nullptr, ""); };
    ColumnGroup column(r);
    spacer();
    RowGroup row(r);
    for (int32_t band = 0; band < EqualizerBandCount; ++band) {
        const BandRecords& b = bands[band];
        if (band > 0) spacer();
        {
            ColumnGroup cell(r);
            r.add(12, 12, b.on, "on", b.fields[0], Stepped, 0.5f, 0.5f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.add(17, 17, b.freq, "f", b.fields[1], Exponential, 500.0f, 5.0f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.add(17, 17, b.q, "q", b.fields[2], Exponential, 0.5f, 3.0f, nullptr);
        }
        {
            ColumnGroup cell(r);
            r.add(17, 17, b.amp, "a", b.fields[3], Linear, 0.0f, 36.0f, nullptr);
        }
    }
}
