#pragma once
// Things the frame draws on top of its views and that take the mouse and keys while shown: the popup of
// an option menu and the modal dialogs. Internal to the kit. Thread: editor.

#include <cstdint>
#include <string>

#include "gui/kit_line_edit.h"
#include "gui/kit_types.h"

class CDrawContext;
class CFrame;

class KitOverlay {
public:
    explicit KitOverlay(CFrame* owner) : frame(owner) {}
    virtual ~KitOverlay() = default;
    KitOverlay(const KitOverlay&) = delete;
    KitOverlay& operator=(const KitOverlay&) = delete;

    // Paints in frame coordinates (the context's offset is 0).
    virtual void draw(CDrawContext* context) = 0;
    // The frame area the overlay covers (what is redrawn when it changes or goes away).
    virtual CRect getBounds() const = 0;
    virtual void onMouseDown(CPoint where, int32_t buttons) {}
    virtual void onMouseMoved(CPoint where, int32_t buttons) {}
    virtual void onMouseUp(CPoint where, int32_t buttons) {}
    virtual bool onKeyDown(const KitKey& key) { return false; }
    // Where the overlay takes typed text (frame coordinates); empty when it takes none.
    virtual CRect getTextArea() const { return CRect(); }

    bool isDone() const { return done; }
    int32_t getResult() const { return result; }
    // Answers the overlay (a test may call it as a click on a button would).
    void finish(int32_t value) {
        result = value;
        done = true;
    }

protected:
    CFrame* frame;
    int32_t result = 0;
    bool done = false;
};

// Results of the dialog overlays.
enum : int32_t {
    kKitDialogCancel = 0,  // also No
    kKitDialogOk = 1,      // also Yes, Save
};

// A message box (OK) or a warning question (Yes / No) centred in the frame.
class KitMessageOverlay : public KitOverlay {
public:
    KitMessageOverlay(CFrame* owner, const std::string& text, const std::string& caption, bool question);
    void draw(CDrawContext* context) override;
    CRect getBounds() const override { return box; }
    void onMouseUp(CPoint where, int32_t buttons) override;
    bool onKeyDown(const KitKey& key) override;

private:
    void layout();
    std::string text;
    std::string caption;
    bool question;
    CRect box;
    CRect okButton;   // OK or Yes
    CRect noButton;   // No (question only)
};

// A save dialog: a title, an editable path line, Save and Cancel.
class KitSaveOverlay : public KitOverlay {
public:
    KitSaveOverlay(CFrame* owner, const std::string& title, const std::string& proposedPath);
    void draw(CDrawContext* context) override;
    CRect getBounds() const override { return box; }
    void onMouseUp(CPoint where, int32_t buttons) override;
    bool onKeyDown(const KitKey& key) override;
    const std::string& getPath() const { return path.text; }
    CRect getTextArea() const override { return field; }

private:
    std::string title;
    KitEditLine path;
    CRect box;
    CRect field;
    CRect saveButton;
    CRect cancelButton;
};
