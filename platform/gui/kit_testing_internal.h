#pragma once
// The dialogs' side of the test injection (kit_testing.h). Internal to the kit. Thread: editor.

#include "gui/kit_testing.h"

// Records the dialog; true with answer set when an injected answer was queued (it is taken).
bool kitTakeInjectedAnswer(const KitDialogRecord& record, KitDialogAnswer& answer);
