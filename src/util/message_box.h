#pragma once
// Talking to the user, and pausing a thread.

#include <string>

// The caption of every box the plug-in shows.
constexpr const char* kMessageBoxCaption = "Kutrem Tavro";

// Shows text under caption with an OK button: a modal box on Windows; on Linux the text goes to
// standard error and the message hook and the call returns at once. Returns 1 (OK).
// Thread: editor/host (never audio).
int showMessageBox(const std::string& text, const std::string& caption);

// Pauses the calling thread for milliseconds ms. Thread: any (not audio).
void sleepMs(int milliseconds);
