#pragma once
// The OS dialogs the editor uses while it is open. On Linux they are drawn inside the editor window as
// modal overlays; on Windows they are the system's dialogs owned by the editor window.
//
// Each call first takes an answer injected by a test (kit_testing.h) when one is queued, and records what
// was asked. Without a window (off screen, or a null frame) nothing waits: the save dialog cancels, the
// question answers No, and the message goes to osMessageBox (standard error and the message hook).
//
// Thread: editor.

#include <string>

#include "gui/kit_native_window.h"

class CFrame;

// True with path set when the user chose a file; false when cancelled.
bool kitSaveFileDialog(CFrame* frame, const KitSaveDialogRequest& request, std::string& path);
// An information message with an OK button; returns when dismissed.
void kitMessageBox(CFrame* frame, const std::string& text, const std::string& caption);
// A Yes/No question with a warning look; true for Yes.
bool kitAskYesNo(CFrame* frame, const std::string& text, const std::string& caption);
