#pragma once
// Hooks for tests that drive the kit off screen: no native window, injected events and dialog answers.
//
// Events: CFrame::dispatchMouseDown / dispatchMouseMoved / dispatchMouseUp (frame coordinates, button bits
// kLButton, kRButton, kControl) and CFrame::dispatchKeyDown; kitClick and kitType below are shorthands.
// Popups: after a press opened one, CFrame::choosePopupEntry(menu, index) chooses (or click its entries).
// Pictures: CFrame::idle() then CFrame::getBackBuffer().
//
// Thread: editor (the test's thread).

#include <cstdint>
#include <string>
#include <vector>

#include "gui/kit_native_window.h"
#include "gui/kit_types.h"

class CFrame;

// While on, frames never open a native window, even with a parent window given (so an editor can be
// opened in a test with any non-null parent). Off by default.
void kitSetOffscreenOnly(bool on);
bool kitIsOffscreenOnly();

// A press and a release at where (frame coordinates) with buttons.
void kitClick(CFrame* frame, CPoint where, int32_t buttons = kLButton);
// Each character of text as a key, then Return when withReturn.
void kitType(CFrame* frame, const char* text, bool withReturn = false);

enum class KitDialogKind { saveFile, message, yesNo };

// The answer the next dialog takes: for a save dialog accept with path (or cancel), for a question
// accept = Yes; a message box just takes it.
struct KitDialogAnswer {
    bool accept = false;
    std::string path;
};

// What a dialog was asked (recorded whether answered by injection or by the user).
struct KitDialogRecord {
    KitDialogKind kind = KitDialogKind::message;
    std::string text;     // message and question
    std::string caption;  // message and question
    KitSaveDialogRequest request;  // save dialog
};

// Queues an answer; dialogs take queued answers in order.
void kitInjectDialogAnswer(const KitDialogAnswer& answer);
// Empties the answer queue and the record.
void kitResetDialogs();
// The dialogs shown since the last call (or reset), oldest first; clears the record.
std::vector<KitDialogRecord> kitTakeDialogRecord();
