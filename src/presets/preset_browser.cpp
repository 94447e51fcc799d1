#include "presets/preset_browser.h"

#include <algorithm>
#include <utility>

#include "gui/kit_controls.h"
#include "gui/kit_dialogs.h"
#include "os/os.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_file.h"
#include "util/message_box.h"
#include "util/utf8_cut.h"

namespace {

// The menu's current index, a negative one (no selection) counted as 0.
size_t selectedIndex(const COptionMenu* menu) {
    const int32_t index = menu->getCurrent();
    return index < 0 ? 0 : static_cast<size_t>(index);
}

// Marks the menu for drawing at once.
void redraw(COptionMenu* menu) {
    menu->setDirty(true);
    menu->invalid();
}


}  // namespace

PresetBrowser::PresetBrowser(kutrem_tavro* owner) : plugin(owner) {}

void PresetBrowser::attachMenus(CFrame* owner, COptionMenu* bank, COptionMenu* category, COptionMenu* program) {
    if (programMenu && programMenu != program) programMenu->setTickRule(nullptr);
    frame = owner;
    bankMenu = bank;
    categoryMenu = category;
    programMenu = program;
    // The program menu ticks only the preset that is the program, looked up at every look: Return in its
    // popup cannot load the selected entry over a sound no entry names before an arrow chose one.
    if (programMenu) programMenu->setTickRule([this](int32_t index) { return isLoadedEntry(index); });
}

bool PresetBrowser::isLoadedEntry(int32_t index) const {
    if (!programMenu || !plugin || presetBanks.empty() || index != programMenu->getCurrent()) return false;
    const char* text = programMenu->getEntry(index);
    if (text == nullptr) return false;
    // A preset's name is the program's as far as the program name holds it.
    char name[kutrem_tavro::kProgramNameSize + 1];
    plugin->getProgramName64(name);
    return std::string(text, utf8CutLength(text, kutrem_tavro::kProgramNameSize - 1)) == name;
}

void PresetBrowser::setCaption(const std::string& text) {
    if (caption) caption(text);
}

void PresetBrowser::showMessage(const std::string& text) { kitMessageBox(frame, text, kMessageBoxCaption); }

std::string PresetBrowser::categoryFolder(const PresetBank& bank, const PresetCategory& category) const {
    const std::string root = rootFolder.empty() ? presetRootFolder() : rootFolder;
    return joinPresetPath(joinPresetPath(root, bank.name), category.name);
}

void PresetBrowser::scanPresetFolders() {
    if (!hasMenus()) return;
    scanPresetTree(rootFolder.empty() ? presetRootFolder() : rootFolder, presetBanks);
    bankMenu->removeAllEntry();
    for (const PresetBank& bank : presetBanks) bankMenu->addEntry(bank.name.c_str());
    bankMenu->setCurrent(0);  // the menu shows the first bank, as the other two show their first entry
    redraw(bankMenu);
    refillCategoryMenu();
}

void PresetBrowser::refillCategoryMenu() {
    if (!hasMenus()) return;
    categoryMenu->removeAllEntry();
    const size_t bank = selectedIndex(bankMenu);
    if (presetBanks.empty()) {
        categoryMenu->addEntry(kNoBanksEntry);
    } else if (bank < presetBanks.size()) {
        for (const PresetCategory& category : presetBanks[bank].categories) categoryMenu->addEntry(category.name.c_str());
    }
    categoryMenu->setCurrent(0);
    redraw(categoryMenu);
    refillProgramMenu();
}

void PresetBrowser::refillProgramMenu() {
    if (!hasMenus()) return;
    programMenu->removeAllEntry();
    if (presetBanks.empty()) {
        programMenu->addEntry(kNoProgramEntry);
    } else {
        const size_t bank = selectedIndex(bankMenu);
        if (bank >= presetBanks.size() || presetBanks[bank].categories.empty()) return;
        const std::vector<PresetCategory>& categories = presetBanks[bank].categories;
        const size_t category = std::min(selectedIndex(categoryMenu), categories.size() - 1);
        for (const PresetEntry& entry : categories[category].entries) programMenu->addEntry(entry.displayName.c_str());
    }
    programMenu->setCurrent(0);
    redraw(programMenu);
}

void PresetBrowser::selectProgramEntry(const char* name) {
    if (!hasMenus() || name == nullptr) return;
    for (size_t i = 0; i < presetBanks.size(); ++i) {
        const std::vector<PresetCategory>& categories = presetBanks[i].categories;
        for (size_t j = 0; j < categories.size(); ++j) {
            const std::vector<PresetEntry>& entries = categories[j].entries;
            for (size_t k = 0; k < entries.size(); ++k) {
                if (entries[k].displayName != name) continue;
                bankMenu->setCurrent(static_cast<int32_t>(i));
                refillCategoryMenu();
                categoryMenu->setCurrent(static_cast<int32_t>(j));
                refillProgramMenu();
                programMenu->setCurrent(static_cast<int32_t>(k));
                return;
            }
        }
    }
}

bool PresetBrowser::selectedCategory(size_t& bank, size_t& category) const {
    if (!hasMenus() || plugin == nullptr) return false;
    bank = selectedIndex(bankMenu);
    if (bank >= presetBanks.size()) return false;
    category = selectedIndex(categoryMenu);
    return category < presetBanks[bank].categories.size();
}

void PresetBrowser::loadSelectedPreset() {
    size_t bank = 0;
    size_t category = 0;
    if (!selectedCategory(bank, category)) return;
    const PresetCategory& folder = presetBanks[bank].categories[category];
    const size_t entry = selectedIndex(programMenu);
    redraw(programMenu);
    if (entry >= folder.entries.size()) return;

    const PresetEntry& preset = folder.entries[entry];
    const std::string path = joinPresetPath(categoryFolder(presetBanks[bank], folder), preset.fileName());
    std::string error;
    if (!loadPresetFile(*plugin, path, preset.displayName, error)) {
        showMessage(error);  // the caption keeps showing the program that is still loaded
        return;
    }
    setCaption("");
}

void PresetBrowser::savePreset() {
    size_t bank = 0;
    size_t category = 0;
    if (!selectedCategory(bank, category)) return;  // saving needs a category

    char programName[kutrem_tavro::kProgramNameSize + 1];
    plugin->getProgramName64(programName);
    const std::string folder = categoryFolder(presetBanks[bank], presetBanks[bank].categories[category]);
    KitSaveDialogRequest request;
    request.filters = {{kPresetFilterName, kPresetFilterPattern}, {kAllFilesFilterName, kAllFilesFilterPattern}};
    request.defaultExtension = kPresetDefaultExtension;
    request.proposedPath = joinPresetPath(folder, proposedPresetFileName(programName));
    // The dialogs' answers come later on Linux (they never wait inside the host's idle) and at once on
    // Windows; either way the save goes on from the answer. A window closed meanwhile takes its dialog
    // along, unanswered.
    kitSaveFileDialog(frame, request, [this, folder](bool chosen, const std::string& path) {
        if (chosen) saveAs(osResolvePath(folder, path));
    });
}

void PresetBrowser::saveAs(const std::string& chosen) {
    // A typed name is made as safe as a proposed one; the folder is the dialog's (a name without one lies
    // in the proposed folder, never in the host's working folder).
    const std::string path = joinPresetPath(pathBeforeLastPart(chosen), safePresetFileName(lastPathPart(chosen)));
    if (osPathKind(path) == OsPathKind::Missing) {
        writeSavedFile(path);
        return;
    }
    kitAskYesNo(frame, path + kOverwriteQuestion, kMessageBoxCaption, [this, path](bool yes) {
        if (yes) writeSavedFile(path);
    });
}

void PresetBrowser::writeSavedFile(const std::string& path) {
    std::string error;
    if (!savePresetFile(*plugin, path, error)) {
        showMessage(error);
        return;
    }
    scanPresetFolders();
    reselectSavedFile(path);
}

void PresetBrowser::reselectSavedFile(const std::string& path) {
    setCaption(programNameFromPresetPath(path));
    const std::string categoryPath = pathBeforeLastPart(path);
    const std::string bankPath = pathBeforeLastPart(categoryPath);
    if (categoryPath.empty() || bankPath.empty()) return;  // no folders to look up

    const int32_t bank = bankMenu->getIndex(lastPathPart(bankPath).c_str());
    if (bank < 0) return;
    bankMenu->setCurrent(bank);
    refillCategoryMenu();
    const int32_t category = categoryMenu->getIndex(lastPathPart(categoryPath).c_str());
    if (category < 0) return;
    categoryMenu->setCurrent(category);
    refillProgramMenu();
    const int32_t entry = programMenu->getIndex(programNameFromPresetPath(path).c_str());
    if (entry < 0) return;
    programMenu->setCurrent(entry);
    setCaption("");
}
