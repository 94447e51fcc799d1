#include "vst/aeff_gui_editor.h"

#include "gui/kit_frame.h"
#include "vst/audio_effect.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* effectToEdit) : effect(effectToEdit) {
    if (effect)
        effect->setEditor(this);
}

// A frame the derived editor left behind goes with the editor.
AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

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

void AEffGUIEditor::idle() {
    if (frame)
        frame->idle();
}
