#include "vst/aeff_gui_editor.h"

#include "vst/audio_effect.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* effectToEdit) : effect(effectToEdit) {
    if (effect)
        effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() = default;

bool AEffGUIEditor::getRect(ERect** result) {
    if (!result)
        return false;
    *result = &rect;
    return true;
}

// Remembers the parent; a derived editor builds its window inside it after calling this.
bool AEffGUIEditor::open(void* parentWindow) {
    systemWindow = parentWindow;
    return parentWindow != nullptr;
}

void AEffGUIEditor::close() { systemWindow = nullptr; }
