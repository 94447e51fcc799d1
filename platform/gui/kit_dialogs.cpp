/*
 * Shows a save dialog, a message box or a Yes/No question for a frame. Each function first takes
 * an injected answer matching a record of the request, then turns to the frame's native window. A
 * window with system dialogs uses those; otherwise an overlay shown in the frame delivers its
 * result to the answer callback. Without a window, save and Yes/No answer a refusal, and the
 * message goes to osMessageBox. A null answer callback is allowed wherever one is taken.
 */
#include "gui/kit_dialogs.h"

#include <memory>
#include <utility>

#include "gui/kit_frame.h"
#include "gui/kit_overlay.h"
#include "gui/kit_testing_internal.h"
#include "os/os.h"

namespace {

// The default extension for a chosen name that has none.
std::string withDefaultExtension(std::string path, const std::string& extension) {
    // The extension is added only when the last dot is missing or lies before the last separator.
    // With "txt", "dir.v2/song" becomes "dir.v2/song.txt", "song.old" is unchanged, and an empty
    // extension is never added.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (!extension.empty() && (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
        path += "." + extension;
    return path;
}

// The folder of the request's proposed path: everything before its last separator (empty when none).
std::string proposedFolder(const KitSaveDialogRequest& request) {
    const size_t cut = request.proposedPath.find_last_of("/\\");
    // "a/b/c.txt" gives "a/b", and "c.txt" gives an empty folder.
    return cut == std::string::npos ? std::string() : request.proposedPath.substr(0, cut);
}

// The window the dialogs of this frame belong to, when it has one.
KitNativeWindow* windowOf(CFrame* frame) { return frame ? frame->getNativeWindow() : nullptr; }

}  // namespace

std::string kitResolveSaveName(const KitSaveDialogRequest& request, const std::string& name) {
    // An empty name stays empty: no folder or extension is added.
    if (name.empty())
        return name;
    return withDefaultExtension(osResolvePath(proposedFolder(request), name), request.defaultExtension);
}

void kitSaveFileDialog(CFrame* frame, const KitSaveDialogRequest& request, KitSaveAnswer answer) {
    KitDialogRecord record;
    record.kind = KitDialogKind::saveFile;
    record.request = request;
    KitDialogAnswer injected;
    if (kitTakeInjectedAnswer(record, injected)) {
        // An accepted injected path is resolved like a typed name; a refusal gives an empty path.
        if (answer) answer(injected.accept, injected.accept ? kitResolveSaveName(request, injected.path) : std::string());
        return;
    }
    KitNativeWindow* window = windowOf(frame);
    if (window && window->hasSystemDialogs()) {
        std::string path;
        const bool chosen = window->saveFileDialog(request, path);
        // The system's dialog answers full paths; a relative one would still lie in the proposed folder.
        if (answer) answer(chosen, chosen ? osResolvePath(proposedFolder(request), path) : std::string());
        return;
    }
    if (!window) {
        // Without a window there is no dialog to show, so the request is refused at once.
        if (answer) answer(false, std::string());
        return;
    }
    frame->showDialog(std::make_unique<KitSaveOverlay>(frame, request), [answer](KitOverlay& shown) {
        if (!answer) return;
        if (shown.getResult() != kKitDialogOk) {
            answer(false, std::string());
            return;
        }
        // shown is the KitSaveOverlay created just above, which this cast relies on.
        answer(true, static_cast<KitSaveOverlay&>(shown).getPath());
    });
}

void kitMessageBox(CFrame* frame, const std::string& text, const std::string& caption) {
    KitDialogRecord record;
    record.kind = KitDialogKind::message;
    record.text = text;
    record.caption = caption;
    KitDialogAnswer injected;
    // An injected message is consumed with nothing shown and no hook notified.
    if (kitTakeInjectedAnswer(record, injected))
        return;
    KitNativeWindow* window = windowOf(frame);
    if (!window) {
        // Without a window the message goes to the system box, and the hook call below is skipped.
        osMessageBox(text, caption);
        return;
    }
    // The message hook still hears of it (tests and logs), then the box shows.
    osNotifyMessageHook(caption, text);
    if (window->hasSystemDialogs()) {
        window->messageBox(text, caption);
        return;
    }
    // The message overlay has no callback, so nothing runs when it closes.
    frame->showDialog(std::make_unique<KitMessageOverlay>(frame, text, caption, false), nullptr);
}

void kitAskYesNo(CFrame* frame, const std::string& text, const std::string& caption, KitYesNoAnswer answer) {
    KitDialogRecord record;
    record.kind = KitDialogKind::yesNo;
    record.text = text;
    record.caption = caption;
    KitDialogAnswer injected;
    if (kitTakeInjectedAnswer(record, injected)) {
        if (answer) answer(injected.accept);
        return;
    }
    KitNativeWindow* window = windowOf(frame);
    if (window && window->hasSystemDialogs()) {
        const bool yes = window->askYesNo(text, caption);
        if (answer) answer(yes);
        return;
    }
    if (!window) {
        // Without a window the question is answered No.
        if (answer) answer(false);
        return;
    }
    frame->showDialog(std::make_unique<KitMessageOverlay>(frame, text, caption, true), [answer](KitOverlay& shown) {
        // Only the overlay's OK result counts as Yes; any other result is No.
        if (answer) answer(shown.getResult() == kKitDialogOk);
    });
}
