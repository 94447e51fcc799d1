#pragma once
// The editor base of a plug-in: registers itself as the plug-in's editor and answers the host's editor
// opcodes (rectangle, open, close, idle). A plug-in's own editor derives from it and builds its window
// in `open`. Thread: editor (the host's GUI thread) for every operation.

#include "vst/vst_abi.h"

class AudioEffect;
class CFrame;

class AEffGUIEditor {
public:
    // Registers this editor with the plug-in, which deletes it in its own destructor.
    explicit AEffGUIEditor(AudioEffect* effect);
    virtual ~AEffGUIEditor();

    AEffGUIEditor(const AEffGUIEditor&) = delete;
    AEffGUIEditor& operator=(const AEffGUIEditor&) = delete;

    // Writes the address of the editor's rectangle (owned by the editor) into *rect; true when there is
    // one. Answered whether the window is open or not.
    virtual bool getRect(ERect** rect);
    // Opens the editor inside the host's parent window (an HWND on Windows, an X11 window id on Linux).
    // True when a window was opened.
    virtual bool open(void* parentWindow);
    virtual void close();
    // Called periodically by the host while the editor is open: the frame's idle (redraws what is dirty,
    // pumps the window's events). Derived editors call the base first.
    virtual void idle();
    // Keys the host offers (effEditKeyDown / effEditKeyUp); true when used. While something of the
    // frame takes keys (a text field being edited, a popup, a dialog) a key goes to it, as a key from the
    // window system would; otherwise, and for keys it does not use (function keys, Alt shortcuts), the
    // host keeps it. A release is used when its press was.
    virtual bool onKeyDown(VstKeyCode& keyCode);
    virtual bool onKeyUp(VstKeyCode& keyCode);
    bool isOpen() const { return systemWindow != nullptr; }

    AudioEffect* getEffect() const { return effect; }
    // The kit frame of the open window (made by the derived editor's open), null while closed.
    CFrame* getFrame() const { return frame; }
    void* getSystemWindow() const { return systemWindow; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;  // the host's parent window while open
    CFrame* frame = nullptr;       // owned; the derived editor makes it in open and deletes it in close
    ERect rect{};

private:
    // The keys whose presses the frame used and whose releases have not come yet.
    static constexpr int kHeldKeys = 8;
    VstKeyCode heldKeys[kHeldKeys] = {};
    int heldKeyCount = 0;
};
