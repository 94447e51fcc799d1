/*
 * Forwards message boxes and thread pauses to the os layer.
 */
#include "util/message_box.h"

#include "os/os.h"

int showMessageBox(const std::string& text, const std::string& caption) { return osMessageBox(text, caption); }

void sleepMs(int milliseconds) { osSleepMs(milliseconds); }
