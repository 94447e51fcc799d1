#pragma once
// Things the frame draws on top of its views and that take the mouse and keys while shown: the popup of
// an option menu and the modal dialogs. Internal to the kit. Thread: editor.

#include <cstdint>
#include <string>

#include "gui/kit_line_edit.h"
#include "gui/kit_native_window.h"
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

// A save dialog in the look of the systems' own: the folder the request proposes, shown above a name
// field that starts with the proposed file name selected (typing replaces it), the file type, Save and
// Cancel. The typed name resolves as kitResolveSaveName says; a name that names no file ("", ".", "..",
// a trailing separator, blanks only) or a folder that does not exist keeps the dialog open with a short
// message. Return saves, Escape cancels.
class KitSaveOverlay : public KitOverlay {
public:
    KitSaveOverlay(CFrame* owner, const KitSaveDialogRequest& request);
    void draw(CDrawContext* context) override;
    CRect getBounds() const override { return box; }
    void onMouseUp(CPoint where, int32_t buttons) override;
    bool onKeyDown(const KitKey& key) override;
    // The chosen file's path (with the default extension), once answered with kKitDialogOk.
    const std::string& getPath() const { return chosen; }
    // The name field as typed, and the message showing (empty when none).
    const std::string& getTypedName() const { return name.text; }
    const std::string& getMessage() const { return message; }
    // The folder as shown: its end, led by "..." when the whole does not fit.
    const std::string& getFolderShown() const { return folderShown; }
    // The name field's rectangle (frame coordinates): a click there takes the keyboard back.
    CRect getTextArea() const override { return field; }

private:
    // Answers Save when the typed name names a file in an existing folder; otherwise says why.
    void trySave();
    void say(const std::string& text);

    KitSaveDialogRequest request;
    std::string title;
    std::string folder;       // the proposed folder, as the request gives it
    std::string folderShown;  // its end, as much as fits (a long folder loses its start)
    std::string typeShown;    // the first file type's description
    KitEditLine name;
    std::string message;
    std::string chosen;
    CRect box;
    CRect folderRow;
    CRect field;
    CRect typeRow;
    CRect messageRow;
    CRect saveButton;
    CRect cancelButton;
};
