#pragma once
// Turns arpeggiator script text into code words, one instruction or label per line.

#include <cstdio>
#include <string>
#include <vector>

#include "arp/arp_ops.h"

// Replaces lines with the lines of text: runs of bytes other than CR and LF (no empty lines).
void splitLines(std::vector<std::string>& lines, const std::string& text);
// Replaces words with the words of line: runs of bytes other than blank and tab.
void splitWords(std::vector<std::string>& words, const std::string& line);

// Assembles text (up to its first NUL) into code, which must be empty. On an error the code is left empty
// and, when a log is given, one line naming source is written to it. Thread: the thread that builds the
// plug-in.
void assembleScript(ArpCode& code, const char* text, const OpRegistry& ops, const char* source, FILE* log);
