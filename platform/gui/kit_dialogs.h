#pragma once
// The OS dialogs the editor uses while it is open. On Linux they are drawn inside the editor window as
// overlays that never wait: the call returns at once, the dialog shows on top of the window from the next
// idle on, and its answer runs from a later idle, inside the event that answered it (never, when the
// window closes first). On Windows they are the system's modal dialogs owned by the editor window: the
// answer runs before the call returns.
//
// Each call first takes an answer injected by a test (kit_testing.h) when one is queued, and records what
// was asked; the answer then runs before the call returns. Without a window (off screen, or a null frame)
// nothing waits either: the save dialog cancels, the question answers No, and the message goes to
// osMessageBox (standard error and the message hook).
//
// Thread: editor.

#include <functional>
#include <string>

#include "gui/kit_native_window.h"

class CFrame;

// A save dialog's answer: chosen with the path, or not chosen (cancelled) with an empty path.
using KitSaveAnswer = std::function<void(bool chosen, const std::string& path)>;
// A question's answer: true for Yes.
using KitYesNoAnswer = std::function<void(bool yes)>;

// Asks for a file to save to. As the systems' own dialogs do, the answer is a path: a name typed without a
// folder lies in the folder of the proposed path, one with a folder is taken from there, an absolute one
// as it stands (kitResolveSaveName); the overlay and an injected answer also get the request's default
// extension when the file name has none (the system's dialog applies its own rules).
void kitSaveFileDialog(CFrame* frame, const KitSaveDialogRequest& request, KitSaveAnswer answer);
// The path a save dialog answers for name as typed: osResolvePath against the folder of the proposed
// path (everything before its last separator), then the default extension when the file name has none.
// An empty name stays empty.
std::string kitResolveSaveName(const KitSaveDialogRequest& request, const std::string& name);
// An information message with an OK button.
void kitMessageBox(CFrame* frame, const std::string& text, const std::string& caption);
// A Yes/No question with a warning look.
void kitAskYesNo(CFrame* frame, const std::string& text, const std::string& caption, KitYesNoAnswer answer);
