/*
 * Implements the rompler oscillator: a per-slot sample-map choice held through a pool handle, and
 * per-note region voices that play the zones of that map. RomplerSampleSelection turns the stepped
 * parameter value into a list index. It releases the old handle and requests the new map by name
 * under SamplePoolLock, either waiting for the lock or giving up when the pool is busy.
 * RomplerVoice::noteOn copies the zones matching key and velocity into regions. Each render then
 * mixes every region into the stereo output in control blocks, picking a level of the sample by
 * playback step, interpolating two points per output frame and decimating them to one.
 */
#include "samples/rompler.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "osc/oscillator_slot.h"
#include "params/parameter_registry.h"
#include "samples/sample_pool.h"
#include "samples/zone_file.h"
#include "os/os.h"
#include "util/module_folder.h"

namespace {

// Level i serves steps up to kLevelThresholds[i] level-0 frames per output frame.
constexpr float kLevelThresholds[kRomplerLevelCount] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
// A region takes this last level when its step exceeds every lower threshold.
constexpr int32_t kSilentLevel = kRomplerLevelCount - 1;
constexpr float kLevelUpMargin = 0.92f;
constexpr float kLevelDownMargin = 1.1f;
// Caps the offset of the second interpolation point, in level frames.
constexpr double kMaxSubStep = 4.0;
constexpr int32_t kBlockFrames = kControlStepFrames;
constexpr float kUnstablePerUnit = 12.0f / 64.0f;
constexpr float kPercent = 0.01f;
constexpr float kVelocityScale = 127.0f;
constexpr float kSemitonesPerOctave = 12.0f;
constexpr int32_t kInterpolatorReach = 4;  // frames read after the position's frame
constexpr int32_t kMaxChoice = 1 << 20;
constexpr int32_t kLoadPollMs = 2;  // how often an offline wait looks at the map

float limitUnit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

int32_t roundHalfUp(float x) { return static_cast<int32_t>(std::floor(x + 0.5f)); }

// The list index of a choice value: rounded, halves up; anything odd counts as "<empty>".
int32_t choiceIndex(float value) {
    // NaN and negative values fail this test and read as index 0.
    if (!(value >= 0.0f))
        return 0;
    if (value > static_cast<float>(kMaxChoice))
        return kMaxChoice;
    // Halves round up: 2.5 gives 3, while 2.49 gives 2.
    return roundHalfUp(value);
}

// Four-point interpolation at z in -0.5..0.5 between y0 and y1 (the optimal 2x-oversampled cubic form).
float interpolate(float ym1, float y0, float y1, float y2, float z) {
    const float e1 = y1 + y0, o1 = y1 - y0;
    const float e2 = y2 + ym1, o2 = y2 - ym1;
    const float c0 = 0.45868972f * e1 + 0.04131402f * e2;
    const float c1 = 0.48068026f * o1 + 0.17577925f * o2;
    const float c2 = -0.246185f * e1 + 0.24614027f * e2;
    const float c3 = -0.36030924f * o1 + 0.10174986f * o2;
    // The result is limited to -1..1.
    return limitUnit(((c3 * z + c2) * z + c1) * z + c0);
}

}  // namespace

// ---- the sample choice ----

RomplerSampleSelection::RomplerSampleSelection() {
    handle.store(0, std::memory_order_relaxed);
    // A loadedIndex of -1 means no choice has been applied, so any first choice differs from it.
    loadedIndex.store(-1, std::memory_order_relaxed);
}

void RomplerSampleSelection::release() {
    // The lock waits (true), so the release always happens.
    SamplePoolLock lock(true);
    const int32_t held = handle.exchange(0, std::memory_order_relaxed);
    if (held != 0)
        lock.release(held);
    loadedIndex.store(-1, std::memory_order_relaxed);
}

bool RomplerSampleSelection::tryRelease() {
    // When nothing is held, no lock is needed.
    if (handle.load(std::memory_order_relaxed) == 0) {
        loadedIndex.store(-1, std::memory_order_relaxed);
        return true;
    }
    // The lock does not wait: a busy pool returns false and leaves the handle as it was.
    SamplePoolLock lock(false);
    if (!lock.held())
        return false;
    const int32_t held = handle.exchange(0, std::memory_order_relaxed);
    if (held != 0)
        lock.release(held);
    loadedIndex.store(-1, std::memory_order_relaxed);
    return true;
}

bool RomplerSampleSelection::reloadIfChanged(bool wait) {
    const int32_t choice = choiceIndex(value);
    // This fast path needs no lock.
    if (choice == loadedIndex.load(std::memory_order_relaxed))
        return true;
    if (choice == 0 && handle.load(std::memory_order_relaxed) == 0) {
        loadedIndex.store(-1, std::memory_order_relaxed);
        return true;
    }
    SamplePoolLock lock(wait);
    if (!lock.held())
        return false;
    // The choice is checked again under the lock.
    if (choice == loadedIndex.load(std::memory_order_relaxed))
        return true;  // another thread made the same change meanwhile
    // The old map is released before the new one is requested, and loadedIndex is cleared in
    // between.
    const int32_t held = handle.exchange(0, std::memory_order_relaxed);
    if (held != 0)
        lock.release(held);
    loadedIndex.store(-1, std::memory_order_relaxed);
    if (choice == 0)
        return true;
    const char* name = nullptr;
    // With an out-of-range record or an unknown item, the handle stays 0 but the choice is still
    // recorded, so it is not requested again.
    if (registry && recordIndex >= 0 && recordIndex < registry->size())
        name = (*registry)[recordIndex].getItemName(static_cast<uint32_t>(choice));
    handle.store(name ? lock.request(name) : 0, std::memory_order_relaxed);
    loadedIndex.store(choice, std::memory_order_relaxed);
    return true;
}

bool RomplerSampleSelection::isPending() const {
    const int32_t choice = choiceIndex(value);
    if (choice == 0)
        return false;  // nothing to load; a held map is only released
    if (choice != loadedIndex.load(std::memory_order_relaxed))
        return true;
    const int32_t held = handle.load(std::memory_order_relaxed);
    // The choice is still pending while the held map's zones are not yet available.
    return held != 0 && getSampleMapZones(held) == nullptr;
}

void RomplerSampleSelection::waitUntilLoaded(int32_t milliseconds) {
    reloadIfChanged(true);
    const int32_t held = handle.load(std::memory_order_relaxed);
    // The handle is read once after the reload, then polled every kLoadPollMs. Example: 100 ms
    // allows about 50 polls.
    for (int32_t waited = 0; held != 0 && getSampleMapZones(held) == nullptr && waited < milliseconds;
         waited += kLoadPollMs) {
        osSleepMs(kLoadPollMs);
    }
}

void RomplerSampleSelection::registerParameter(int32_t slotIndex, const char* instanceText,
                                               ParameterRegistry* registry) {
    this->registry = registry;
    // reloadIfChanged reads the item names back through this index.
    recordIndex = registry->size();
    std::vector<std::string> zoneFiles;
    findFilesRecursive(zoneFiles, std::string(kDataFolderName) + "\\samples", "sfz");
    // Index 0 is "<empty>", so choice i names zoneFiles[i - 1].
    std::string items = "<empty>";
    for (const std::string& name : zoneFiles) items += "|" + name;
    const float half = static_cast<float>(zoneFiles.size()) * 0.5f;  // (item count - 1) / 2

    char row[32];
    std::snprintf(row, sizeof row, "O%drompler", slotIndex);
    char declaration[255];
    std::snprintf(declaration, sizeof declaration, "O%dR-S|Oscillator %d Rompler Sample|Oscillator %s Rompler Sample",
                  slotIndex, slotIndex, instanceText);
    RowGroup page(*registry);
    registry->nameLastEntry(row);
    RowGroup inner(*registry);
    ColumnGroup column(*registry);
    registry->add(48, 11, declaration, "", &value, Stepped, half, half, &changed).setItems(items);
}

// ---- the region voices ----

void RomplerVoice::noteOn(OscillatorSlot* slot, uint8_t retrigger, int32_t note, float velocity,
                          uint8_t isRompler) {
    // count is reset first, so a note on a disabled slot renders nothing.
    count = 0;
    if (!slot)
        return;
    RomplerSampleSelection& selection = slot->romplerSample;
    if (!isRompler) {
        selection.tryRelease();  // a busy pool keeps the handle for the next note-on
        return;
    }
    if (slot->On < 0.5f)
        return;
    selection.reloadIfChanged(false);  // a busy pool leaves the choice to the next note-on

    // The key is in semitones. Example: Ocs 1, Semi -2 and note 60 give key 70.
    const float key = slot->Ocs * kSemitonesPerOctave + slot->Semi + static_cast<float>(note);
    // Velocity 0..1 is scaled to 0..127 with halves rounded up, so 0.5 gives 64.
    const int32_t v = roundHalfUp(kVelocityScale * velocity);
    SampleMapReader reader(selection.handle.load(std::memory_order_relaxed));
    const std::vector<SampleZone>* zones = reader.zones();
    if (!zones)
        return;  // no map, or not loaded yet: silent until the next note-on
    // Only the first kMaxRegionVoices matching zones are kept; later matches are ignored.
    for (size_t i = 0; i < zones->size() && count < kMaxRegionVoices; ++i) {
        const SampleZone& zone = (*zones)[i];
        if (static_cast<float>(zone.loKey) <= key && key <= static_cast<float>(zone.hiKey) && zone.loVel <= v &&
            v <= zone.hiVel) {
            RegionVoice& region = regions[count++];
            region.zoneIndex = static_cast<int32_t>(i);
            region.position = 0.0;
            // firstBlock makes renderRegion pick the level, start position and gains on its first
            // block.
            region.firstBlock = 1;
            region.level = -1;
            region.walk = 0.0f;
            region.gainL = region.gainR = 0.0f;
        }
    }
}

void RomplerVoice::render(SynthEngine* engine, OscillatorSlot* slot, const ModBuffer* mod, float* out,
                          int32_t frames, float ampGain) {
    if (engine)
        renderWith(engine->sampleRate, engine->rng, slot, mod, out, frames, ampGain);
}

void RomplerVoice::renderWith(float sampleRate, EngineRandom& rng, OscillatorSlot* slot, const ModBuffer* mod,
                              float* out, int32_t frames, float ampGain) {
    if (!slot || count <= 0 || frames <= 0)
        return;
    if (frames > kMaxChunkFrames)
        frames = kMaxChunkFrames;
    // The map is read once per call. Regions whose zone index is negative or beyond the current
    // map are skipped.
    SampleMapReader reader(slot->romplerSample.handle.load(std::memory_order_relaxed));
    const std::vector<SampleZone>* zones = reader.zones();
    if (!zones)
        return;
    for (int32_t i = 0; i < count && i < kMaxRegionVoices; ++i) {
        RegionVoice& region = regions[i];
        if (region.zoneIndex >= 0 && static_cast<size_t>(region.zoneIndex) < zones->size())
            renderRegion(region, sampleRate, rng, *slot, mod, out, frames, ampGain, (*zones)[region.zoneIndex]);
    }
}

void RomplerVoice::renderRegion(RegionVoice& region, float sampleRate, EngineRandom& rng, const OscillatorSlot& slot,
                                const ModBuffer* mod, float* out, int32_t frames, float ampGain,
                                const SampleZone& zone) {
    const SampleData* sample = getSample(zone.sampleId);
    if (!sample || sample->levels[0].empty())
        return;
    const int32_t channels = sample->isStereo ? 2 : 1;
    const size_t padding = static_cast<size_t>(kLevelPaddingFrames) * channels;
    // levels[0] holds kLevelPaddingFrames extra frames per channel beyond the sample's data.
    if (sample->levels[0].size() <= padding)
        return;
    const double dataFrames = static_cast<double>((sample->levels[0].size() - padding) / channels);
    double end = dataFrames;
    if (zone.loopEnd > 0.0 && zone.loopEnd < dataFrames)
        end = zone.loopEnd;
    // A loop needs loopStart above 0 and before end; otherwise wrapping returns to frame 0. A
    // negative loopEnd makes the region one-shot, ending at end instead of wrapping.
    const bool loopOn = zone.loopStart > 0.0 && zone.loopStart < end;
    const double wrapTo = loopOn ? zone.loopStart : 0.0;
    const double loopLength = end - wrapTo;
    const bool oneShot = zone.loopEnd < 0.0;
    // Det counts hundredths of a semitone.
    const float transpose = slot.Ocs * kSemitonesPerOctave + slot.Semi + slot.Det * kPercent - zone.pitch;
    // The factor 2 runs the interpolator at twice the output rate. Example: a 44100 Hz sample at
    // 48000 Hz output gives 1.8375 level-0 frames per output frame.
    const double rateRatio = 2.0 * static_cast<double>(sample->sampleRate) / static_cast<double>(sampleRate);

    for (int32_t done = 0, step = 0; done < frames; done += kBlockFrames, ++step) {
        const int32_t blockFrames = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        float* o = out + 2 * done;

        // Unstable walk, step and gains of this block.
        const float amount = mod[OscModUnstable][step] * kUnstablePerUnit + slot.US;
        const float r = static_cast<float>(rng.next());
        // A one-pole step with coefficient USS moves the walk toward a uniform random value in
        // -amount..amount.
        region.walk += ((r * amount * 2.0f / kEngineRandomMax - amount) - region.walk) * slot.USS;
        const float semitones = transpose + mod[OscModPitch][step] + region.walk;
        const double ratio = std::exp2(static_cast<double>(semitones) / kSemitonesPerOctave) * rateRatio;
        if (!std::isfinite(ratio) || !(ratio >= 0.0)) {
            region.zoneIndex = kSilencedRegion;  // never index with a non-finite step
            return;
        }
        const float a = (mod[OscModAmp][step] * kPercent + slot.Amp) * ampGain;
        float w = mod[OscModPan][step] * kPercent + slot.Pan;
        // This clamps w to 0..1. Examples: w = -0.3 gives 0, w = 1.4 gives 1, and w = 0.3 stays
        // 0.3.
        w = (std::fabs(w) + 1.0f - std::fabs(w - 1.0f)) * 0.5f;
        // At w = 0.5 each side gets 0.75a; at w = 0 the left side gets a and the right side 0.
        const float targetL = (1.0f - w) * (2.0f - std::fabs(1.0f - w)) * a;
        const float targetR = w * (2.0f - std::fabs(w)) * a;
        float stepL = 0.0f, stepR = 0.0f;
        if (region.firstBlock) {
            region.firstBlock = 0;
            region.level = kSilentLevel;
            // Example: ratio 5 is above 4 and not above 8, so the region takes level 1.
            for (int32_t i = 0; i < kSilentLevel; ++i) {
                if (ratio <= kLevelThresholds[i]) {
                    region.level = i;
                    break;
                }
            }
            // Free scales a random 0..1 that is added to Phase; the result, folded into 0..1 and
            // multiplied by end, gives the start frame.
            double f = slot.Free * static_cast<float>(rng.next()) / kEngineRandomMax + slot.Phase;
            if (f > 1.0)
                f -= 1.0;
            if (!(f >= 0.0 && f <= 1.0))
                f -= std::floor(f);  // a phase outside 0..2 still starts inside the sample
            region.position = f * end;
            if (!std::isfinite(region.position)) {
                region.zoneIndex = kSilencedRegion;
                return;
            }
            // On the first block the gains jump to their targets; later blocks ramp linearly over
            // kBlockFrames frames.
            region.gainL = targetL;
            region.gainR = targetR;
        } else {
            if (region.level < kSilentLevel && ratio * kLevelUpMargin > kLevelThresholds[region.level])
                ++region.level;
            if (region.level > 0 && ratio * kLevelDownMargin < kLevelThresholds[region.level - 1])
                --region.level;
            stepL = (targetL - region.gainL) / kBlockFrames;
            stepR = (targetR - region.gainR) / kBlockFrames;
        }

        // Level i holds 4 / threshold frames per level-0 frame, so each level halves the frame
        // rate of the one before. position is kept in level-0 frames and scaled into the level.
        const float levelScale = 4.0f / kLevelThresholds[region.level];
        const double scale = levelScale;
        // The second point lies half a step ahead in level frames. Example: ratio 5 at level 1
        // gives 5 * 0.5 * 0.5 = 1.25.
        const double sub = std::fmin(ratio * 0.5 * scale, kMaxSubStep);
        const std::vector<float>& levelData = sample->levels[region.level];
        const float* d = levelData.data() + static_cast<size_t>(kLevelGuardFrames) * channels;
        // The last frame index the interpolator may start from: its reads stay inside the level.
        const int64_t levelFrames = static_cast<int64_t>(levelData.size() / channels);
        const int64_t maxIndex = levelFrames - kLevelGuardFrames - kInterpolatorReach - 1;
        if (maxIndex < 0)
            continue;

        for (int32_t j = 0; j < blockFrames; ++j) {
            if (region.position >= end) {
                if (oneShot)
                    break;  // the region has ended; it stays silent
                // However far the step overshoots, the position lands inside the loop.
                region.position = wrapTo + std::fmod(region.position - wrapTo, loopLength);
            }
            const double p = region.position * scale;
            int64_t i1 = static_cast<int64_t>(p);
            // z is centred so that 0 falls midway between the two middle points of the
            // interpolator.
            const float z1 = static_cast<float>(p - static_cast<double>(i1)) - 0.5f;
            const double p2 = p + sub;
            int64_t i2 = static_cast<int64_t>(p2);
            const float z2 = static_cast<float>(p2 - static_cast<double>(i2)) - 0.5f;
            i1 = i1 < 0 ? 0 : (i1 > maxIndex ? maxIndex : i1);
            i2 = i2 < 0 ? 0 : (i2 > maxIndex ? maxIndex : i2);
            float y[2] = {0.0f, 0.0f};
            for (int32_t c = 0; c < channels; ++c) {
                // Frames i1+1 to i1+4 after the guard are read; maxIndex keeps them inside the
                // level.
                const float* q1 = d + (i1 + 1) * channels + c;
                const float* q2 = d + (i2 + 1) * channels + c;
                const float x1 = interpolate(q1[0], q1[channels], q1[2 * channels], q1[3 * channels], z1);
                const float x2 = interpolate(q2[0], q2[channels], q2[2 * channels], q2[3 * channels], z2);
                HalfBandState& decimator = region.decimator[c];
                // The decimator takes both points, and only the output after the second one is
                // kept.
                decimator.step(x1);
                y[c] = decimator.step(x2);
            }
            // A mono sample feeds both sides through their own gains.
            if (channels == 1) {
                o[2 * j] += region.gainL * y[0];
                o[2 * j + 1] += region.gainR * y[0];
            } else {
                o[2 * j] += region.gainL * y[0];
                o[2 * j + 1] += region.gainR * y[1];
            }
            region.gainL += stepL;
            region.gainR += stepR;
            // The position advances in level-0 frames, whatever level is playing.
            region.position += ratio;
        }
    }
}
