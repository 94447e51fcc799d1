#include "vst/aeff_gui_editor.h"

#include "gui/kit_frame.h"
#include "vst/audio_effect.h"

namespace {

// The kit's key for a key the host offers; false for keys the kit has no use for.
bool kitKeyOf(const VstKeyCode& code, KitKey& key) {
    constexpr int32_t kFirstPrintable = 32;
    constexpr int32_t kLastPrintable = 126;
    constexpr int32_t kLastControlLetter = 26;  // Control and a letter may come as 1 (A) .. 26 (Z)
    if (code.modifier & kVstModifierAlternate)
        return false;  // the host's menus
    key = KitKey();
    if (code.modifier & (kVstModifierControl | kVstModifierCommand))
        key.modifiers = kControl;
    switch (code.virt) {
        case 0:
            break;
        case kVstKeyBack: key.virt = kKitKeyBack; return true;
        case kVstKeyTab: key.virt = kKitKeyTab; return true;
        case kVstKeyReturn:
        case kVstKeyEnter: key.virt = kKitKeyReturn; return true;
        case kVstKeyEscape: key.virt = kKitKeyEscape; return true;
        case kVstKeyEnd: key.virt = kKitKeyEnd; return true;
        case kVstKeyHome: key.virt = kKitKeyHome; return true;
        case kVstKeyLeft: key.virt = kKitKeyLeft; return true;
        case kVstKeyUp: key.virt = kKitKeyUp; return true;
        case kVstKeyRight: key.virt = kKitKeyRight; return true;
        case kVstKeyDown: key.virt = kKitKeyDown; return true;
        case kVstKeyDelete: key.virt = kKitKeyDelete; return true;
        case kVstKeySpace: key.character = ' '; return true;
        case kVstKeyMultiply: key.character = '*'; return true;
        case kVstKeyAdd: key.character = '+'; return true;
        case kVstKeySubtract: key.character = '-'; return true;
        case kVstKeyDecimal: key.character = '.'; return true;
        case kVstKeyDivide: key.character = '/'; return true;
        case kVstKeyEquals: key.character = '='; return true;
        default:
            if (code.virt >= kVstKeyNumpad0 && code.virt < kVstKeyNumpad0 + 10) {
                key.character = '0' + (code.virt - kVstKeyNumpad0);
                return true;
            }
            return false;  // function keys, modifiers alone and the like stay the host's
    }
    int32_t c = code.character;
    if (key.modifiers && c >= 1 && c <= kLastControlLetter)
        c += 'a' - 1;
    if (key.modifiers && c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    if (c < kFirstPrintable || c > kLastPrintable)
        return false;
    key.character = c;
    return true;
}

// The same key pressed and released (a letter's case may change in between, with Shift).
bool sameKey(const VstKeyCode& a, const VstKeyCode& b) {
    auto lower = [](int32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.virt == b.virt && (a.virt != 0 || lower(a.character) == lower(b.character));
}

}  // namespace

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

bool AEffGUIEditor::onKeyDown(VstKeyCode& keyCode) {
    KitKey key;
    if (!frame || !frame->holdsKeyboard() || !kitKeyOf(keyCode, key))
        return false;
    if (!frame->dispatchKeyDown(key))
        return false;
    // Its release is ours too (the press may have closed what took it). Forgets the oldest when full.
    if (heldKeyCount == kHeldKeys) {
        for (int i = 1; i < kHeldKeys; ++i) heldKeys[i - 1] = heldKeys[i];
        --heldKeyCount;
    }
    heldKeys[heldKeyCount++] = keyCode;
    return true;
}

bool AEffGUIEditor::onKeyUp(VstKeyCode& keyCode) {
    for (int i = 0; i < heldKeyCount; ++i) {
        if (!sameKey(heldKeys[i], keyCode))
            continue;
        for (int k = i + 1; k < heldKeyCount; ++k) heldKeys[k - 1] = heldKeys[k];
        --heldKeyCount;
        return true;
    }
    return false;
}
