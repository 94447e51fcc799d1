// The shipped factory bank: every patch loads through the built module without a missing-dependency
// report and plays a short phrase audibly and finitely; together the patches use every oscillator type
// and form, filter type and mode, shaper curve, master effect, arpeggiator script and sample map. Played
// as a musician plays them (the phrase of the patch's category, at 48 kHz), the patches sit at one
// loudness, keep their true peaks below -1 dBTP, answer the pitch bend and the mod wheel, start without a
// click, carry no DC and move their envelopes all the way; each kind also answers velocity, keeps its
// lows centred, its top octaves free of aliasing, rings, sounds its vowel or keeps its brightness. On one
// phrase of soft and hard notes and chords, every patch sounds as loud at 44.1, 48 and 96 kHz and keeps
// its true peaks below -1 dBTP at each. Played one key at a time across its range, its loudness moves
// smoothly from key to key; six notes held at velocity 127, rolled and struck together, keep below
// -1 dBTP, and they and a fast repeated note sound as loud at each of the three rates.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/synth_engine.h"
#include "host/message_log.h"
#include "test_budget.h"
#include "host/patch_meter.h"
#include "host/plugin_host.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_file.h"
#include "presets/preset_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr char kFactoryBank[] = "Brovane Factory";

fs::path bankFolder() { return fs::path(TAVRO_SOURCE_DIR) / "data" / kPresetFolderName / kFactoryBank; }

// Every preset file of the bank, as "Category/Name.tvp", sorted.
std::vector<std::string> factoryPatches() {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(bankFolder(), error); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().extension() == kPresetExtension)
            files.push_back(fs::relative(it->path(), bankFolder()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readPatch(const std::string& relative) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(readPresetFile((bankFolder() / relative).string(), bytes, error)) << error;
    return bytes;
}

struct Phrase {
    double rms = 0.0;
    bool finite = true;
};

// A held chord with a melody note over it, then the release.
Phrase playPhrase(PluginHost& host) {
    std::vector<float> left(kBlock), right(kBlock);
    Phrase phrase;
    double sum = 0.0;
    int64_t frames = 0;
    const int32_t blocks = static_cast<int32_t>(1.2f * kRate / kBlock);
    for (int32_t b = 0; b < blocks; ++b) {
        if (b == 0)
            for (uint8_t key : {48, 55, 60, 64}) host.addMidiEvent(0, 0x90, key, 100);
        if (b == blocks / 2) host.addMidiEvent(0, 0x90, 72, 110);
        if (b == blocks - 10)
            for (uint8_t key : {48, 55, 60, 64, 72}) host.addMidiEvent(0, 0x80, key, 0);
        host.sendEvents();
        host.processReplacing(left.data(), right.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            phrase.finite = phrase.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
        }
        frames += kBlock;
    }
    phrase.rms = std::sqrt(sum / (2.0 * static_cast<double>(frames)));
    return phrase;
}

class FactoryPatch : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST(FactoryBank, HoldsPatchesInEveryCategory) {
    const std::vector<std::string> patches = factoryPatches();
    std::set<std::string> categories;
    for (const std::string& patch : patches) categories.insert(patch.substr(0, patch.find('/')));
    EXPECT_GE(patches.size(), 30u);
    EXPECT_EQ(categories, (std::set<std::string>{"Arp", "Bass", "FX", "Keys", "Lead", "Pad", "Pluck", "Rompler"}));
    PresetBank factory{kFactoryBank, {}};
    for (const char* other : {"Tavro", "My Patches", "Ambient"}) EXPECT_TRUE(presetBankLess(factory, PresetBank{other, {}}));
}

TEST_P(FactoryPatch, LoadsCleanlyAndPlays) {
    const std::vector<uint8_t> bytes = readPatch(GetParam());
    ASSERT_FALSE(bytes.empty());
    MessageLog messages;
    ASSERT_TRUE(messages.ok());
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error);
    ASSERT_TRUE(host) << error;
    host->start(kRate, kBlock);
    std::vector<uint8_t> chunk = bytes;
    ASSERT_EQ(host->dispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), chunk.data()), 1);
    EXPECT_EQ(messages.take(), "");  // every named wave form, map and script is installed

    // Sample maps load on the loader thread: the first phrases may be silent.
    const auto begin = std::chrono::steady_clock::now();
    Phrase phrase = playPhrase(*host);
    while (phrase.finite && phrase.rms < 1e-3 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        phrase = playPhrase(*host);
    }
    EXPECT_TRUE(phrase.finite);
    EXPECT_GT(phrase.rms, 1e-3);
    EXPECT_LT(phrase.rms, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Shipped, FactoryPatch, ::testing::ValuesIn(factoryPatches()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param.substr(0, info.param.size() - kPresetExtensionSize))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

TEST(FactoryBank, TogetherUsesEveryTypeCurveEffectScriptAndMap) {
    auto plugin = std::make_unique<kutrem_tavro>(nullptr);
    ParameterRegistry& registry = *plugin->engine->registry;
    auto item = [&](const std::string& id) {
        const ParameterRecord& record = registry[registry.indexOf(id)];
        return std::string(record.getItemName(static_cast<uint32_t>(std::lround(record.getPlain()))));
    };
    auto on = [&](const std::string& id) { return registry[registry.indexOf(id)].getPlain() >= 0.5f; };
    auto allItems = [&](const std::string& id) {
        const ParameterRecord& record = registry[registry.indexOf(id)];
        std::set<std::string> items;
        for (uint32_t i = 0; i < record.getItemCount(); ++i) items.insert(record.getItemName(i));
        return items;
    };
    const char* kFilterModes[][2] = {{"Std", "ST"}, {"EQ", "ET"}, {"Ladder", "LT"}, {"Osc", "OT"},
                                     {"Delay", "DT"}, {"Dynamics", "DnT"}};
    const char* kEffects[] = {"ChFOn", "PhsOn", "DstOn", "DlyOn", "RevOn", "LimOn"};

    std::set<std::string> types, forms, filters, modes, shapers, effects, scripts, maps;
    for (const std::string& patch : factoryPatches()) {
        std::vector<uint8_t> bytes = readPatch(patch);
        ASSERT_EQ(plugin->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()), false), 1) << patch;
        for (int slot = 0; slot < 4; ++slot) {
            const std::string o = "O" + std::to_string(slot);
            if (!on(o + "On")) continue;
            const std::string type = item(o + "Type");
            types.insert(type);
            if (type == "Wave") forms.insert(item(o + "Form"));
            if (type == "Analog") types.insert("Analog " + item(o + "A-T"));
            if (type == "Rompler") maps.insert(item(o + "R-S"));
        }
        for (int slot = 0; slot < 3; ++slot) {
            const std::string f = "F" + std::to_string(slot);
            if (on(f + "O")) {
                const std::string type = item(f + "T");
                filters.insert(type);
                for (const auto& mode : kFilterModes)
                    if (type == mode[0]) modes.insert(type + " " + item(f + mode[1]));
            }
            const std::string s = "S" + std::to_string(slot);
            if (on(s + "O")) shapers.insert(item(s + "S"));
        }
        for (const char* effect : kEffects)
            if (on(effect)) effects.insert(effect);
        if (on("EqLSOn") || on("EqPeqOn") || on("EqHSOn")) effects.insert("Eq");
        if (item("PC") == "ARP") scripts.insert(item("ARMIND"));
    }

    std::set<std::string> allTypes = allItems("O0Type");
    allTypes.insert({"Analog PWM", "Analog DBLSAW"});
    EXPECT_EQ(types, allTypes);
    EXPECT_EQ(forms, allItems("O0Form"));
    EXPECT_EQ(filters, allItems("F0T"));
    std::set<std::string> allModes;
    for (const auto& mode : kFilterModes)
        for (const std::string& m : allItems(std::string("F0") + mode[1])) allModes.insert(std::string(mode[0]) + " " + m);
    EXPECT_EQ(modes, allModes);
    EXPECT_EQ(shapers, allItems("S0S"));
    EXPECT_EQ(effects.size(), 7u);
    EXPECT_EQ(scripts, allItems("ARMIND"));
    std::set<std::string> allMaps = allItems("O0R-S");
    allMaps.erase("<empty>");
    EXPECT_EQ(maps, allMaps);
}

namespace {

// What a patch is checked for beyond what every patch meets.
enum Extra : unsigned {
    kVelocity = 1u << 0,     // keys, plucks, basses and leads answer velocity 40 to 127 with 8 LU or more
    kCentredLows = 1u << 1,  // a held C2's mono sum below 200 Hz keeps its level: no detuned voices cancel
    kCleanTop = 1u << 2,     // shapers: a held note 96 is no more inharmonic at 48 kHz than at 192 kHz
    kRings = 1u << 3,        // a held C4 takes a second or more to fall 20 dB
    kVowel = 1u << 4,        // the spectra of G3 and G4 both peak between 600 Hz and 1.3 kHz, on the formants
    kBright = 1u << 5,       // the phrase keeps energy above 2 kHz
    kNoiseBand = 1u << 6,    // a band of noise: the pitch bend moves the band's centre instead of partials
    kArpeggio = 1u << 7,     // held keys play an arpeggio: there is no held note to watch
};

struct BankRow {
    const char* patch;  // Category/Name
    unsigned extras;
};

void PrintTo(const BankRow& row, std::ostream* out) { *out << row.patch; }

const BankRow kBankRows[] = {
    {"Arp/Chord Stabs", kArpeggio},
    {"Arp/Down Bells", kArpeggio},
    {"Arp/Random Walk", kArpeggio},
    {"Arp/Up Down Sequence", kArpeggio},
    {"Arp/Up Pluck", kArpeggio},
    {"Bass/Acid Ladder", kVelocity | kCentredLows | kCleanTop},
    {"Bass/Pulse Thump", kVelocity | kCentredLows | kCleanTop},
    {"Bass/Round Triangle", kVelocity | kCentredLows},
    {"Bass/Sub Saw", kVelocity | kCentredLows},
    {"FX/Clipped Pump", kCleanTop},
    {"FX/Crushed Dynamics", kCleanTop},
    {"FX/Sine Fold", kCleanTop},
    {"FX/Wind Sweep", kNoiseBand},
    {"Keys/Drawbar Organ", kVelocity},
    {"Keys/Phase Mod Piano", kVelocity},
    {"Keys/Ring Bell Keys", kVelocity},
    {"Keys/Tremolo Keys", kVelocity},
    {"Lead/Bit Square", kVelocity},
    {"Lead/Double Saw Drive", kVelocity | kCleanTop},
    {"Lead/PWM Sweep", kVelocity},
    {"Lead/Supersaw", kVelocity},
    {"Lead/Vowel Lead", kVelocity | kVowel},
    {"Pad/Glass Additive", 0},
    {"Pad/Phased Pulse", 0},
    {"Pad/Square Choir", 0},
    {"Pad/Warm Strings", 0},
    {"Pluck/Feedback Comb", kVelocity},
    {"Pluck/Noise Comb", kVelocity},
    {"Pluck/Nylon String", kVelocity | kRings},
    {"Pluck/Wobble Delay", kVelocity},
    {"Rompler/Bell Tines", kBright},
    {"Rompler/Breathy Flute", 0},
    {"Rompler/Chorus Keys", kBright},
    {"Rompler/Layered Pad", 0},
};

constexpr float kMeterRate = 48000.0f;
constexpr double kPhraseTail = 2.0;  // rendered after the last release
// The bank's loudness on each patch's own phrase. The mixed phrase below, the same for every patch, sets
// the tighter bounds: a lead's or a bass's chord, a pad's single notes must stay within kMixedLufs too,
// which leaves each patch 2 LU on its own phrase.
constexpr double kBankLufs = -17.5;
constexpr double kBankSpread = 2.0;
// Each part of the mixed phrase (meter::mixedPhrase: the notes and the triad, then the four-note chord)
// at the host's rates: within kRateSpread LU of each other, and at 44.1 kHz within kMixedLufs. The
// sanitizer builds play it at the two rates furthest apart only.
constexpr double kRateSpread = 2.0;
constexpr double kMixedLufs[] = {-20.0, -14.0};
// One key at a time across the playing range (meter::playingRange, at 44.1 kHz): the loudest key within
// kRangeSpread LU of the quietest, and keys an octave apart within kOctaveSpread LU. The keys lie every
// kKeyStep semitones (an octave-wide hole cannot fall between them); the sanitizer builds play every
// sixth, which still pairs every key with its octave.
constexpr double kRangeSpread = 12.0;
constexpr double kOctaveSpread = 6.0;
constexpr int kKeyStep = kSanitizedTestBuild ? 6 : 3;

// The host rates a patch is played at: the sanitizer builds play the two furthest apart only.
std::vector<float> testRates() {
    std::vector<float> rates;
    for (float rate : meter::kHostRates)
        if (!kSanitizedTestBuild || rate != 48000.0f) rates.push_back(rate);
    return rates;
}

std::string rowFile(const BankRow& row) { return std::string(row.patch) + kPresetExtension; }

meter::PatchPlayer playerFor(const BankRow& row, float rate) {
    return meter::PatchPlayer(TAVRO_MODULE_PATH, readPatch(rowFile(row)), rate);
}

std::string categoryOf(const BankRow& row) {
    const std::string patch = row.patch;
    return patch.substr(0, patch.find('/'));
}

class FactoryPatchPlayed : public ::testing::TestWithParam<BankRow> {};

}  // namespace

TEST_P(FactoryPatchPlayed, SitsAtItsLevelAndAnswersThePlayer) {
    const BankRow& row = GetParam();
    auto extra = [&](Extra e) { return (row.extras & e) != 0; };
    meter::PatchPlayer player = playerFor(row, kMeterRate);
    std::string error;
    ASSERT_TRUE(player.prepare(error)) << error;
    const std::string category = categoryOf(row);
    const meter::Phrase phrase = meter::categoryPhrase(category, 100);
    const double end = phrase.lastRelease + kPhraseTail, held = phrase.lastRelease;

    const std::vector<float> medium = player.render(phrase, end);
    const std::vector<float> hard = player.render(meter::categoryPhrase(category, 127), end);
    const std::vector<float> wheel = player.render(meter::withLeadIn(phrase, {{0.0, 0xB0, 1, 127}}), end);
    const std::vector<float> bent = player.render(meter::withLeadIn(phrase, {{0.0, 0xE0, 127, 127}}), end);
    const double lufs = meter::loudnessLufs(medium, kMeterRate);
    double peak = -300.0;
    for (const std::vector<float>* out : {&medium, &hard, &wheel, &bent})
        peak = std::max(peak, meter::truePeakDb(*out));
    const double bend = extra(kNoiseBand) ? meter::centroidShiftCents(medium, bent, kMeterRate, 0.1, held)
                                          : meter::pitchShiftCents(medium, bent, kMeterRate, 0.1, held);
    const double wheelDifference = meter::differenceDb(medium, wheel);
    const double onset = meter::onsetRatio(hard, kMeterRate);
    const double dc = meter::dcDb(player.render(meter::heldNote(48, 100, 3.0), 3.0), kMeterRate, 0.5, 3.0);
    std::printf("[figure] %s: %.1f LUFS, %.1f dBTP, pitch bend %.1f cents, wheel %.1f dB, onset %.3f, DC %.0f dBFS\n",
                row.patch, lufs, peak, bend, wheelDifference, onset, dc);
    EXPECT_GE(lufs, -20.0);
    EXPECT_LE(lufs, -14.0);
    EXPECT_NEAR(lufs, kBankLufs, kBankSpread);
    EXPECT_LE(peak, -1.0);
    EXPECT_NEAR(bend, 200.0, extra(kNoiseBand) ? 30.0 : 5.0);
    EXPECT_GT(wheelDifference, -20.0);  // the wheel changes a tenth of the signal or more
    EXPECT_LT(onset, 0.1);             // the first sample of a hard note is a small part of its peak
    EXPECT_LT(dc, -60.0);

    // The mixed phrase at each host rate.
    const meter::Phrase mixed = meter::mixedPhrase();
    std::vector<meter::MixedLoudness> levels;
    for (float rate : testRates()) {
        const std::vector<float> out = player.render(mixed, mixed.lastRelease + kPhraseTail, rate);
        const meter::MixedLoudness level = meter::mixedLoudness(out, rate);
        const double truePeak = meter::truePeakDb(out);
        std::printf("[figure] %s: mixed phrase at %.1f kHz: notes %.1f LUFS, chord %.1f LUFS, %.1f dBTP\n",
                    row.patch, rate / 1000.0, level.notes, level.chord, truePeak);
        EXPECT_LE(truePeak, -1.0) << rate;
        levels.push_back(level);
    }
    for (double meter::MixedLoudness::*part : {&meter::MixedLoudness::notes, &meter::MixedLoudness::chord}) {
        const char* name = part == &meter::MixedLoudness::notes ? "notes" : "chord";
        EXPECT_GE(levels.front().*part, kMixedLufs[0]) << name << " at 44.1 kHz";
        EXPECT_LE(levels.front().*part, kMixedLufs[1]) << name << " at 44.1 kHz";
        const auto [quietest, loudest] = std::minmax_element(
            levels.begin(), levels.end(), [&](const auto& a, const auto& b) { return a.*part < b.*part; });
        EXPECT_LE((*loudest).*part - (*quietest).*part, kRateSpread) << name << " between the host rates";
    }

    // One key at a time across the playing range: no key stands out of its neighbours or falls into a
    // hole, and none goes over the ceiling.
    const meter::KeySweep sweep = meter::sweepKeys(player, meter::rangeKeys(category, kKeyStep), meter::kHostRates[0]);
    uint8_t octaveFrom = 0;
    const double octave = sweep.worstOctave(&octaveFrom);
    std::string keys;
    for (size_t i = 0; i < sweep.keys.size(); ++i) {
        char figure[24];
        std::snprintf(figure, sizeof figure, " %d:%.1f", sweep.keys[i], sweep.lufs[i]);
        keys += figure;
    }
    std::printf("[figure] %s: keys %d to %d: %.1f LU from the quietest to the loudest, %.1f LU an octave apart "
                "(from key %d), %.1f dBTP\n",
                row.patch, sweep.keys.front(), sweep.keys.back(), sweep.spread(), octave, octaveFrom, sweep.truePeak);
    EXPECT_LE(sweep.truePeak, -1.0) << "single keys";
    EXPECT_LE(sweep.spread(), kRangeSpread) << "over the range, LUFS by key:" << keys;
    EXPECT_LE(octave, kOctaveSpread) << "from key " << int(octaveFrom) << " to its octave, LUFS by key:" << keys;

    // Six notes held, rolled and struck at once, and a note repeated fast, at each host rate: under the
    // ceiling and, where they are heard at all, as loud at each rate.
    const struct {
        const char* name;
        meter::Phrase phrase;
    } busy[] = {{"rolled chord", meter::rolledChord(category)},
                {"struck chord", meter::blockChord(category)},
                {"repeated note", meter::repeatedNote(category)}};
    for (const auto& [name, phrase] : busy) {
        const meter::RateFigures figures = meter::measureAtRates(player, phrase, kPhraseTail, testRates());
        std::printf("[figure] %s: %s: %.1f dBTP, %.1f LU between the rates (%.1f LUFS at 44.1 kHz)\n", row.patch, name,
                    figures.truePeak, figures.spread(), figures.lufs.front());
        EXPECT_LE(figures.truePeak, -1.0) << name;
        if (figures.lufs.front() >= meter::kHeardLufs) {
            EXPECT_LE(figures.spread(), kRateSpread) << name << " between the host rates";
        }
    }

    if (!extra(kArpeggio)) {
        // A held C4 moves smoothly: no level that holds and then drops within 10 ms.
        const std::vector<float> c4 = player.render(meter::heldNote(60, 100, 3.0), 3.0);
        const double fall = meter::largestFallDb(c4, kMeterRate, 0.1, 3.0);
        EXPECT_LT(fall, 8.0) << "largest fall in 10 ms";
        if (extra(kRings)) {
            const double ring = meter::secondsToFall(c4, kMeterRate, 20.0);
            std::printf("[figure] %s: a held C4 falls 20 dB in %.2f s\n", row.patch, ring);
            EXPECT_GE(ring, 1.0);
        }
    }
    if (extra(kVelocity)) {
        const double range =
            meter::loudnessLufs(hard, kMeterRate) -
            meter::loudnessLufs(player.render(meter::categoryPhrase(category, 40), end), kMeterRate);
        std::printf("[figure] %s: velocity 40 to 127 spans %.1f LU\n", row.patch, range);
        EXPECT_GE(range, 8.0);
    }
    if (extra(kCentredLows)) {
        const double swing =
            meter::monoLowSwingDb(player.render(meter::heldNote(36, 100, 4.0), 4.0), kMeterRate, 0.5, 4.0);
        std::printf("[figure] %s: mono sum below 200 Hz of a held C2 swings %.1f dB\n", row.patch, swing);
        EXPECT_LT(swing, 3.5);
    }
    if (extra(kCleanTop)) {
        const double f0 = 8.175799 * std::pow(2.0, 96.0 / 12.0) / 2.0;  // sub-octave voices included
        const meter::Phrase top = meter::heldNote(96, 100, 2.0);
        const double at48 = meter::inharmonicDb(player.render(top, 2.0), kMeterRate, f0, 0.3, 2.0);
        meter::PatchPlayer fast = playerFor(row, 4 * kMeterRate);
        ASSERT_TRUE(fast.prepare(error)) << error;
        const double at192 = meter::inharmonicDb(fast.render(top, 2.0), 4 * kMeterRate, f0, 0.3, 2.0);
        std::printf("[figure] %s: note 96 inharmonic %.1f dB at 48 kHz, %.1f dB at 192 kHz\n", row.patch, at48, at192);
        EXPECT_LT(at48, std::max(at192 + 6.0, -45.0));  // what 48 kHz adds is aliasing
    }
    if (extra(kVowel)) {
        for (uint8_t key : {55, 67}) {
            const std::vector<float> out = player.render(meter::heldNote(key, 100, 1.5), 1.5);
            const double hz = meter::spectralPeakHz(out, kMeterRate, 0.3, 1.5);
            std::printf("[figure] %s: held key %d peaks at %.0f Hz\n", row.patch, key, hz);
            EXPECT_GT(hz, 600.0) << int(key);
            EXPECT_LT(hz, 1300.0) << int(key);
        }
    }
    if (extra(kBright)) {
        const double share = meter::shareAboveDb(medium, kMeterRate, 2000.0, 0.0, held);
        std::printf("[figure] %s: %.1f dB of the phrase above 2 kHz\n", row.patch, share);
        EXPECT_GT(share, -25.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Bank, FactoryPatchPlayed, ::testing::ValuesIn(kBankRows),
                         [](const ::testing::TestParamInfo<BankRow>& info) {
                             std::string name;
                             for (const char* c = info.param.patch; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// The table above names every patch of the bank.
TEST(FactoryBank, PlayedTableNamesEveryPatch) {
    std::vector<std::string> rows;
    for (const BankRow& row : kBankRows) rows.push_back(rowFile(row));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, factoryPatches());
}
