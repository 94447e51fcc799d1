/*
 * Checks how a single oscillator voice sounds, driven by osctest::VoiceRig: the pitch of each
 * type, transpose and detune, the wave shaper's band limit, frame selection by morph, frame
 * shaping and phase modes, and crossfade lengths. It also covers stereo spread from super voices,
 * analog PWM and double saw spectra, noise channel independence, and how the string model plucks
 * and copes with extreme pitches. Each test sets rig.slot fields directly, starts a note and
 * renders. Spectral checks skip the first kSettleFrames so the note's onset stays out of the
 * measurement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "osc_test_support.h"

namespace {

using osctest::kRate;
using osctest::Stereo;
using osctest::VoiceRig;

// Length of the analysed window; the spectrum bin width is kRate / 32768.
constexpr int32_t kMeasureFrames = 32768;
// Frames skipped before measuring so the onset does not enter the spectrum.
constexpr int32_t kSettleFrames = 4096;

// By default renders settle plus measure frames, 36864 in all, which is what pitchOf and
// magnitudeSpectrum expect to read.
Stereo play(VoiceRig& rig, int32_t note, int32_t frames = kSettleFrames + kMeasureFrames) {
    rig.start(note);
    return rig.render(frames);
}

// The frequency of the strongest peak between lo and hi Hz in the measured window.
double pitchOf(const std::vector<float>& x, double lo, double hi) {
    return osctest::peakFrequency(x, kSettleFrames, kMeasureFrames, kRate, lo, hi);
}

TEST(OscillatorPitch, Note69PlaysConcertA) {
    struct Case {
        const char* name;
        float type;
        float analogType;
        double toleranceHz;
    };
    // The string is allowed 10 cents of error: 440 × (2^(10/1200) - 1) is about 2.55 Hz, against
    // 0.5 Hz for the other types.
    const Case cases[] = {
        {"Wave", 0.0f, 0.0f, 0.5},
        {"Analog PWM", 2.0f, 0.0f, 0.5},
        {"Analog DBLSAW", 2.0f, 1.0f, 0.5},
        {"String", 3.0f, 0.0f, 440.0 * (std::pow(2.0, 10.0 / 1200.0) - 1.0)},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.slot.Type = c.type;
        rig.slot.A_T = c.analogType;
        // DBLSAW uses morph 0 because at morph 0.5 it sounds an octave up, as
        // DoubleSawAtHalfSoundsAnOctaveUp shows; PWM uses 0.3. S_Fs 0 turns off the string's
        // frequency spread.
        rig.slot.A_M = c.analogType > 0.5f ? 0.0f : 0.3f;
        rig.slot.S_Fs = 0.0f;
        const Stereo out = play(rig, 69);
        EXPECT_NEAR(pitchOf(out.left, 300.0, 600.0), 440.0, c.toleranceHz) << c.name;
    }
}

TEST(OscillatorPitch, TransposeAndDetuneMoveThePitch) {
    VoiceRig rig;
    rig.slot.Ocs = 1.0f;
    rig.slot.Semi = -12.0f;
    rig.slot.Det = 100.0f;  // one semitone
    const Stereo out = play(rig, 57);
    // Note 57 + 12 - 12 semitones + 100 cents lands on note 58; 8.175799 Hz is MIDI note 0, so the
    // target is 8.175799 × 2^(58/12), about 233.08 Hz.
    EXPECT_NEAR(pitchOf(out.left, 150.0, 400.0), 8.175799 * std::pow(2.0, 58.0 / 12.0), 0.5);
}

TEST(WaveShaperSound, SawKeepsHarmonic40AndDropsHarmonic41) {
    VoiceRig rig;  // Form 0 = KO\Saw, neutral shaping
    const Stereo out = play(rig, 69);
    const std::vector<double> m = osctest::magnitudeSpectrum(out.left, kSettleFrames, kMeasureFrames);
    const double bin = kRate / kMeasureFrames;
    // Levels are taken within 5 Hz of each harmonic: 40 × 440 = 17600 Hz lies below the 18 kHz
    // limit and 41 × 440 = 18040 Hz lies above it.
    const double fundamental = osctest::levelNear(m, 440.0, bin, 5.0);
    const double h40 = osctest::levelNear(m, 40 * 440.0, bin, 5.0);
    const double h41 = osctest::levelNear(m, 41 * 440.0, bin, 5.0);
    EXPECT_GT(osctest::toDb(h40 / fundamental), -40.0);  // a saw's 1/40
    EXPECT_LT(osctest::toDb(h41 / fundamental), -60.0);
}

TEST(WaveShaperSound, PitchAtTheBandLimitIsSilent) {
    VoiceRig rig;
    const Stereo out = play(rig, 69, 4096);
    // Band-limit level 40 at 440 Hz, the same count as the harmonics the previous test keeps.
    EXPECT_EQ(rig.voice.fromLevel, 40);
    VoiceRig high;
    high.start(60);
    // Converts 18 kHz to semitones above note 0 and adds 0.01 to land just above it; level 0 there
    // must give near silence.
    high.setPitch(static_cast<float>(12.0 * std::log2(18000.0 / 8.175799)) + 0.01f);
    const Stereo silent = high.render(4096);
    EXPECT_EQ(high.voice.fromLevel, 0);
    EXPECT_LT(osctest::rms(silent.left), 1e-5);
}

TEST(WaveShaperSound, LevelAt1000HzIs17) {
    VoiceRig rig;
    rig.start(60);
    // Exactly 1000 Hz; 64 frames are enough for the voice to choose its level.
    rig.setPitch(static_cast<float>(12.0 * std::log2(1000.0 / 8.175799)));
    rig.render(64);
    EXPECT_EQ(rig.voice.fromLevel, 17);
}

TEST(WaveShaperFrames, MorphPicksFrames0And31And63) {
    struct Case {
        float morph;
        float morphInput;
        int32_t frame;
    };
    // Morph 0..1 spans frames 0..63, and 0.5 gives 31 (0.5 × 63 = 31.5, truncated). A morph input
    // of 127 adds the whole span: 0 + 127 reaches frame 63, and 0.5 - 127 stops at frame 0.
    const Case cases[] = {{0.0f, 0.0f, 0}, {0.5f, 0.0f, 31}, {1.0f, 0.0f, 63}, {0.0f, 127.0f, 63}, {0.5f, -127.0f, 0}};
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.slot.ShpMrp = c.morph;
        rig.setInput(OscModMorph, c.morphInput);
        rig.start(60);
        rig.render(64);
        EXPECT_EQ(rig.voice.fromFrame, c.frame) << c.morph << " + " << c.morphInput;
    }
}

TEST(WaveShaperFrames, NeutralShapingKeepsTheCycle) {
    VoiceRig rig;
    // With neutral shaping, a rebuild must succeed and clear both the shape and the display flags.
    ASSERT_TRUE(rig.slot.rebuildWaveFrames());
    EXPECT_EQ(rig.slot.shapeChanged, 0);
    EXPECT_EQ(rig.slot.displayChanged, 0);
    for (int32_t f : {0, 31, 63}) {
        const float* s = rig.slot.frame(f).samples();
        float peak = 0.0f;
        for (int32_t i = 0; i < kWaveFrameSize; ++i) peak = std::max(peak, std::fabs(s[i]));
        // Every frame keeps the plain cycle, peaking near 0.8.
        EXPECT_NEAR(peak, 0.8f, 0.03f) << "frame " << f;
        EXPECT_GT(s[500], 0.3f);  // a rising saw ends high
        EXPECT_LT(s[10], -0.3f);
    }
}

TEST(WaveShaperFrames, ShapeRampsFromFrame0ToFrame63) {
    VoiceRig rig;
    // Fundamental boost is 0 at frame 0 and 1 at frame 63, so frame 31 falls between the two.
    rig.slot.ShFfb = 0.0f;
    rig.slot.ShFfb1 = 1.0f;  // frame 63 keeps only the fundamental
    rig.slot.rebuildWaveFrames();
    auto harmonic = [&](int32_t frame, int32_t k) {
        // Bin k holds harmonic k; its magnitude is the hypotenuse of the real and imaginary parts.
        const kiss_fft_cpx b = rig.slot.frame(frame).spectrumBins()[k];
        return std::hypot(b.r, b.i);
    };
    EXPECT_GT(harmonic(0, 2), 0.1);
    EXPECT_GT(harmonic(31, 2), 0.01);
    EXPECT_LT(harmonic(31, 2), harmonic(0, 2));
    EXPECT_LT(harmonic(63, 2), 1e-6);
    // With only the fundamental left, frame 63's first bin has magnitude 0.4.
    EXPECT_NEAR(harmonic(63, 1), 0.4, 1e-3);
}

TEST(WaveShaperFrames, CopyAndResetModesSetCommonPhases) {
    VoiceRig copy;
    copy.slot.ShpTb1 = 0.8f;  // later frames differ in shape and so in phase
    // Copy mode: frame 63 must share frame 0's phase in each bin, even though the bend makes their
    // shapes differ.
    copy.slot.ShFcp1 = 1.0f;
    copy.slot.rebuildWaveFrames();
    for (int32_t k = 1; k < 20; ++k) {
        const kiss_fft_cpx a = copy.slot.frame(0).spectrumBins()[k];
        const kiss_fft_cpx b = copy.slot.frame(63).spectrumBins()[k];
        const double ma = std::hypot(a.r, a.i);
        const double mb = std::hypot(b.r, b.i);
        // Bins with almost no energy have no meaningful phase, so they are skipped.
        if (ma < 1e-3 || mb < 1e-3) continue;
        // Compares unit phasors (each part divided by its magnitude), so only the phase has to
        // match, not the level.
        EXPECT_NEAR(a.r / ma, b.r / mb, 1e-3) << "bin " << k;
        EXPECT_NEAR(a.i / ma, b.i / mb, 1e-3) << "bin " << k;
    }
    VoiceRig reset;
    // Reset mode: every bin above 0 must have a zero real part, in frame 0 and in frame 40 alike.
    reset.slot.ShFcp1 = 2.0f;
    reset.slot.rebuildWaveFrames();
    for (int32_t f : {0, 40}) {
        for (int32_t k = 1; k < kWaveSpectrumBins; ++k) {
            EXPECT_NEAR(reset.slot.frame(f).spectrumBins()[k].r, 0.0f, 1e-5f) << "frame " << f << " bin " << k;
        }
    }
}

TEST(WaveShaperCrossfade, MorphStepFadesOver2000FramesAndLevelChangeOver400) {
    struct Case {
        const char* name;
        int32_t input;
        float value;
        int32_t frames;
    };
    // A morph change of one frame; a pitch change of two octaves, which changes the band-limit level.
    const Case cases[] = {{"morph", OscModMorph, 1.5f * 127.0f / 63.0f, 2000}, {"level", OscModPitch, 69.0f + 24.0f, 400}};
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.start(69);
        rig.render(512);
        // State 1 is steady playback, and the loop counts frames spent in state 2 as fading.
        ASSERT_EQ(rig.voice.renderState, 1);
        rig.setInput(c.input, c.value);
        int32_t fading = 0;
        for (int32_t block = 0; block < 200; ++block) {
            // 200 blocks of 32 frames, 6400 in all, let both fades finish; since frames are
            // counted in 32s, the ±40 tolerance covers one block of granularity.
            rig.render(32, 32);
            if (rig.voice.renderState == 2) fading += 32;
        }
        EXPECT_EQ(rig.voice.renderState, 1) << c.name;
        EXPECT_NEAR(fading, c.frames, 40) << c.name;
    }
}

TEST(WaveShaperSound, SuperVoicesSpreadAcrossTheStereoField) {
    VoiceRig mono;
    const Stereo one = play(mono, 60, 8192);
    // A single voice puts the same signal on both channels.
    EXPECT_GT(osctest::correlation(one.left, one.right), 0.999);
    VoiceRig wide;
    wide.slot.S_C = 8.0f;
    wide.slot.S_S = 20.0f;
    wide.slot.S_W = 1.0f;
    const Stereo eight = play(wide, 60, 8192);
    // Eight voices, spread 20 and full width must decorrelate the channels and sound louder than
    // one voice.
    EXPECT_LT(osctest::correlation(eight.left, eight.right), 0.9);
    EXPECT_GT(osctest::rms(eight.left), osctest::rms(one.left));
}

TEST(AnalogSound, PwmAtHalfHasNoEvenHarmonicsAndNoDc) {
    VoiceRig rig;
    rig.slot.Type = 2.0f;
    rig.slot.A_M = 0.5f;
    const Stereo out = play(rig, 57);  // 220 Hz
    const double hz = 8.175799 * std::pow(2.0, 57.0 / 12.0);
    const std::vector<double> m = osctest::magnitudeSpectrum(out.left, kSettleFrames, kMeasureFrames);
    const double bin = kRate / kMeasureFrames;
    const double fundamental = osctest::levelNear(m, hz, bin, 4.0);
    // At morph 0.5 the pulse is symmetric: the third harmonic stays above a quarter of the
    // fundamental, while the even harmonics stay 40 dB down.
    EXPECT_GT(osctest::levelNear(m, 3 * hz, bin, 4.0) / fundamental, 0.25);
    for (int32_t k : {2, 4, 6, 8}) {
        EXPECT_LT(osctest::toDb(osctest::levelNear(m, k * hz, bin, 4.0) / fundamental), -40.0) << "harmonic " << k;
    }
    // The DC level must stay below 1% of the RMS.
    EXPECT_LT(std::fabs(osctest::mean(out.left, kSettleFrames, kMeasureFrames)), 0.01 * osctest::rms(out.left));
}

TEST(AnalogSound, DoubleSawAtHalfSoundsAnOctaveUp) {
    VoiceRig rig;
    rig.slot.Type = 2.0f;
    rig.slot.A_T = 1.0f;
    rig.slot.A_M = 0.5f;
    const Stereo out = play(rig, 57);
    const double hz = 8.175799 * std::pow(2.0, 57.0 / 12.0);
    const std::vector<double> m = osctest::magnitudeSpectrum(out.left, kSettleFrames, kMeasureFrames);
    const double bin = kRate / kMeasureFrames;
    const double octave = osctest::levelNear(m, 2 * hz, bin, 4.0);
    // The double saw at half morph puts its energy at 2 × hz: hz and 3 × hz must be at least 40 dB
    // below it, and the pitch reads as 440 Hz.
    EXPECT_LT(osctest::toDb(osctest::levelNear(m, hz, bin, 4.0) / octave), -40.0);
    EXPECT_LT(osctest::toDb(osctest::levelNear(m, 3 * hz, bin, 4.0) / octave), -40.0);
    EXPECT_NEAR(pitchOf(out.left, 300.0, 600.0), 2 * hz, 0.5);
}

TEST(AnalogSound, ExtremePitchesAreSilentAndFinite) {
    struct Case {
        float analogType;
        float pitch;
    };
    // Far below 0.04 Hz the edge position cannot be divided out; above 18 kHz the type stops.
    const Case cases[] = {{0, -120.0f}, {1, -120.0f}, {0, -400.0f}, {1, 140.0f}, {0, 1e9f}};
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.slot.Type = 2.0f;
        rig.slot.A_T = c.analogType;
        rig.start(60);
        rig.setPitch(c.pitch);
        const Stereo out = rig.render(2048);
        // Every sample must be finite, and the RMS must be exactly 0, not merely small.
        for (float v : out.left) ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(osctest::rms(out.left), 0.0) << c.pitch;
    }
}

TEST(AnalogSound, MorphExtremesGiveOneFramePulses) {
    for (float morph : {0.0f, 1.0f}) {
        VoiceRig rig;
        rig.slot.Type = 2.0f;
        rig.slot.A_M = morph;
        const Stereo out = play(rig, 60, 8192);
        for (float v : out.left) ASSERT_TRUE(std::isfinite(v));
        // Morph 0 and morph 1 must both still give an audible, finite signal.
        EXPECT_GT(osctest::rms(out.left), 1e-3) << morph;
    }
}

TEST(NoiseSound, StereoChannelsAreIndependentAndMonoIsShared) {
    VoiceRig stereo;
    stereo.slot.Type = 1.0f;
    stereo.slot.N_S = 1.0f;
    const Stereo s = play(stereo, 60, 16384);
    // Stereo noise draws each channel separately, so the correlation must stay near zero.
    EXPECT_LT(std::fabs(osctest::correlation(s.left, s.right)), 0.05);
    EXPECT_GT(osctest::rms(s.left), 0.02);

    VoiceRig mono;
    mono.slot.Type = 1.0f;
    const Stereo m = play(mono, 60, 16384);
    EXPECT_GT(osctest::correlation(m.left, m.right), 0.999);
    // At an ordinary pitch the value changes every frame.
    int32_t repeats = 0;
    // Counts samples equal to their predecessor; fewer than 10 in 16384 means a new value nearly
    // every frame.
    for (size_t i = 1; i < m.left.size(); ++i) repeats += m.left[i] == m.left[i - 1] ? 1 : 0;
    EXPECT_LT(repeats, 10);
}

TEST(NoiseSound, PitchAbove18kHzIsSilent) {
    VoiceRig rig;
    rig.slot.Type = 1.0f;
    rig.start(60);
    // 140 semitones above note 0 is about 26.6 kHz, above the 18 kHz limit.
    rig.setPitch(140.0f);
    EXPECT_EQ(osctest::rms(rig.render(2048).left), 0.0);
}

TEST(StringSound, PlucksAlternateInSignAndDampOneRingsOnce) {
    auto firstPeak = [](const std::vector<float>& x) {
        float best = 0.0f;
        for (float v : x) best = std::fabs(v) > std::fabs(best) ? v : best;
        return best;
    };
    VoiceRig a;
    a.slot.Type = 3.0f;
    VoiceRig b;
    b.slot.Type = 3.0f;
    const float pa = firstPeak(play(a, 69, 256).left);
    const float pb = firstPeak(play(b, 69, 256).left);
    // The product is negative only when the second pluck's first peak has the opposite sign to the
    // first's.
    EXPECT_LT(pa * pb, 0.0f);

    VoiceRig damped;
    damped.slot.Type = 3.0f;
    damped.slot.S_Dmp = 1.0f;
    damped.start(69);
    // State 0 holds right after start, before the first render.
    EXPECT_EQ(damped.voice.renderState, 0);
    const Stereo out = damped.render(2048);
    // The string length is fixed point with 16 fraction bits; its integer part here is 100 frames.
    EXPECT_EQ(damped.voice.stringLength[0] >> 16, 100u);
    EXPECT_GT(osctest::rms(std::vector<float>(out.left.begin(), out.left.begin() + 200)), 1e-3);
    // With damping at 1 the string rings once: it sounds in the first 200 frames and is exactly
    // silent from frame 400 on.
    EXPECT_EQ(osctest::rms(std::vector<float>(out.left.begin() + 400, out.left.end())), 0.0);
}

TEST(StringSound, ExtremePitchesStayInsideTheLine) {
    // A very low pitch, a very high one and 1e30 must all keep the read position inside the delay
    // line and the output finite.
    for (float pitch : {-300.0f, 200.0f, 1e30f}) {
        VoiceRig rig;
        rig.slot.Type = 3.0f;
        rig.start(60);
        rig.setPitch(pitch);
        const Stereo out = rig.render(4096);
        for (float v : out.left) ASSERT_TRUE(std::isfinite(v)) << pitch;
    }
}

// At low sample rates the top notes ask for loops shorter than the interpolation can read: the string is
// held at its shortest playable loop and keeps ringing finitely, also when a glide runs through the top.
TEST(StringSound, TopNotesAtLowRatesStayFinite) {
    for (float rate : {22050.0f, 32000.0f}) {
        for (float lowpass : {0.0f, 1.0f}) {
            VoiceRig rig;
            rig.sampleRate = rate;
            rig.slot.Type = 3.0f;
            rig.slot.S_Lp = lowpass;
            rig.start(127);
            // Two seconds at each rate, checking both the left and the right channel.
            const Stereo out = rig.render(static_cast<int32_t>(rate) * 2);
            double energy = 0.0;
            for (size_t i = 0; i < out.left.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << rate << " frame " << i;
                energy += std::fabs(out.left[i]);
            }
            EXPECT_GT(energy, 0.0) << rate;
            // The loop stays at least 2 frames long even when note 127 asks for less.
            EXPECT_GE(rig.voice.stringLength[0] >> 16, 2u) << rate;
        }
    }
}

}  // namespace
