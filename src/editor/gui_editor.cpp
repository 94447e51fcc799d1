#include "editor/gui_editor.h"

#include <cstring>
#include <string>

#include "plugin/kutrem_tavro.h"

guiEditor::guiEditor(kutrem_tavro* owner) : AEffGUIEditor(owner), presetBrowser(owner), plugin(owner) {
    presetBrowser.setCaptionHandler([this](const std::string& text) { setProgramCaption(text.c_str()); });
    rect.top = 0;
    rect.left = 0;
    rect.bottom = kHeight;
    rect.right = kWidth;
}

guiEditor::~guiEditor() = default;

bool guiEditor::open(void* parentWindow) {
    // No window kit yet: nothing is opened and the editor stays closed.
    return false;
}

void guiEditor::close() { AEffGUIEditor::close(); }

void guiEditor::parameterChanged(int32_t index) {
    if (!isOpen())
        return;
}

void guiEditor::setProgramCaption(const char* text) {
    if (!text) {
        programCaption[0] = 0;
        return;
    }
    std::strncpy(programCaption, text, kCaptionSize - 1);
    programCaption[kCaptionSize - 1] = 0;
}
