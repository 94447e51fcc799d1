// The shipped factory bank: every patch loads through the built module without a missing-dependency
// report and plays a short phrase audibly and finitely; together the patches use every oscillator type
// and form, filter type and mode, shaper curve, master effect, arpeggiator script and sample map.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/synth_engine.h"
#include "host/message_log.h"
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
