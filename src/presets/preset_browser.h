#pragma once
// The preset browser of the editor: the preset tree, its three menus (bank, category, program), loading
// the selected preset and saving the current program as a preset file.
//
// The menus belong to the editor's view tree; the browser only fills and reads them. Their current
// indices are the whole notion of the selection (a negative index counts as 0). The program menu's
// caption is set through a callback, so the browser needs no widget of its own. Dialogs and messages are
// the kit's, owned by the editor's frame (tests inject their answers).
//
// Thread: editor (the host's GUI thread) for everything.

#include <functional>
#include <string>

#include "presets/preset_tree.h"

class CFrame;
class COptionMenu;
class kutrem_tavro;

// The menu placeholders shown while the tree has no bank.
constexpr char kNoBanksEntry[] = "no banks";
constexpr char kNoProgramEntry[] = "no prog";
// Appended to a path in the overwrite question.
constexpr char kOverwriteQuestion[] = "\nFile Exists, Do you want to overwrite?";
// The save dialog's file types; the first is selected.
constexpr char kPresetFilterName[] = "Tavro Presets (*.tvp)";
constexpr char kPresetFilterPattern[] = "*.tvp";
constexpr char kAllFilesFilterName[] = "All Files (*.*)";
constexpr char kAllFilesFilterPattern[] = "*.*";
constexpr char kPresetDefaultExtension[] = "tvp";

class PresetBrowser {
public:
    explicit PresetBrowser(kutrem_tavro* plugin);

    // The frame that owns the dialogs and the menus, made by the editor's open and forgotten by its close
    // (null while closed).
    void attachMenus(CFrame* owner, COptionMenu* bank, COptionMenu* category, COptionMenu* program);
    void detachMenus() { attachMenus(nullptr, nullptr, nullptr, nullptr); }
    bool hasMenus() const { return bankMenu && categoryMenu && programMenu; }

    // Whether entry index of the program menu is the program: the selected entry, named as the program
    // is. The program menu ticks it (and so its popup's keys start there); a program no entry names ticks
    // nothing.
    bool isLoadedEntry(int32_t index) const;

    // Sets the program menu's caption; an empty text shows the selected entry.
    void setCaptionHandler(std::function<void(const std::string&)> handler) { caption = std::move(handler); }
    // The folder holding the banks; presetRootFolder() unless set.
    void setRootFolder(const std::string& folder) { rootFolder = folder; }
    const std::string& getRootFolder() const { return rootFolder; }

    // Rebuilds the tree from the folders and refills the three menus (bank 0, its first category and
    // entry selected). Does nothing while the menus are missing.
    void scanPresetFolders();
    // Refills the category menu for the selected bank (index 0 selected), then the program menu.
    void refillCategoryMenu();
    // Refills the program menu for the selected bank and category (index 0 selected).
    void refillProgramMenu();
    // Selects, in all three menus, the first entry whose displayName equals name; nothing when none does.
    void selectProgramEntry(const char* name);
    // Loads the selected entry into the plug-in. On success the program takes the entry's name and the
    // caption is cleared; on failure nothing changes and a message says why.
    void loadSelectedPreset();
    // Asks for a file in the selected category's folder and saves the current program there (asking
    // before it replaces a file), then rescans and selects the saved file. Nothing without a category.
    // The dialogs do not wait (kit_dialogs.h): on Linux the save goes on from their answers at a later
    // idle, on Windows before this returns.
    void savePreset();

    // The folder of a bank and category, and the file of an entry (native separators).
    std::string categoryFolder(const PresetBank& bank, const PresetCategory& category) const;

    PresetTree presetBanks;
    COptionMenu* bankMenu = nullptr;
    COptionMenu* categoryMenu = nullptr;
    COptionMenu* programMenu = nullptr;

private:
    // The selected bank and category; false when the menus, the plug-in or such a category are missing.
    bool selectedCategory(size_t& bank, size_t& category) const;
    void setCaption(const std::string& text);
    void showMessage(const std::string& text);
    // The steps of a save after the dialog, for the chosen path with its folder: the overwrite question,
    // then writeSavedFile.
    void saveAs(const std::string& chosen);
    // Writes the program as path, rescans the tree and selects the file (a message when it fails).
    void writeSavedFile(const std::string& path);
    // Selects the saved file's bank, category and entry, as far as the menus hold them.
    void reselectSavedFile(const std::string& path);

    kutrem_tavro* plugin;
    CFrame* frame = nullptr;
    std::string rootFolder;
    std::function<void(const std::string&)> caption;
};
