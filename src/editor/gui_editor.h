#pragma once
// The plug-in's editor object. It exists from the plug-in's construction on; its window, skin and
// controls are made only when the host opens the editor.
//
// Thread: editor (the host's GUI thread), and the host thread that calls setParameter for
// parameterChanged.

#include <cstdint>

#include "presets/preset_browser.h"
#include "vst/aeff_gui_editor.h"

class kutrem_tavro;

class guiEditor : public AEffGUIEditor {
public:
    static constexpr int16_t kWidth = 1021;
    static constexpr int16_t kHeight = 715;
    // Whether open() can make a window. The plug-in reports an editor to hosts only when it can.
    static constexpr bool kCanOpenWindow = false;
    static constexpr int kCaptionSize = 72;

    explicit guiEditor(kutrem_tavro* plugin);
    ~guiEditor() override;

    bool open(void* parentWindow) override;
    void close() override;

    // Refreshes the controls after a parameter change; index below 0 refreshes every control. Returns at
    // once while the editor is not open.
    void parameterChanged(int32_t index);
    // Sets the caption of the program menu (NUL-terminated text, cut to fit).
    void setProgramCaption(const char* text);
    const char* getProgramCaption() const { return programCaption; }

    // The preset browser (its tree lives as long as the editor; open attaches the three menus and the
    // frame, close detaches them). Thread: editor.
    void scanPresetFolders() { presetBrowser.scanPresetFolders(); }
    void refillCategoryMenu() { presetBrowser.refillCategoryMenu(); }
    void refillProgramMenu() { presetBrowser.refillProgramMenu(); }
    void selectProgramEntry(const char* name) { presetBrowser.selectProgramEntry(name); }
    void loadSelectedPreset() { presetBrowser.loadSelectedPreset(); }
    void savePreset() { presetBrowser.savePreset(); }
    PresetBrowser presetBrowser;

private:
    kutrem_tavro* plugin;
    char programCaption[kCaptionSize] = {};
};
