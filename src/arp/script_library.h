#pragma once
// The arpeggiator's scripts: the two built-in ones and every script file of the data folder's "arps".

#include <cstdio>
#include <string>
#include <vector>

#include "arp/arp_ops.h"

extern const char* const kArpScriptUp;
extern const char* const kArpScriptDown;

// The data-folder-relative folder of the script files (backslash-joined, as the file finder takes it).
extern const char* const kArpFolder;

// Appends every script file below the arps folder that assembles to a non-empty code, with its relative
// name, and rewrites "assembler.log" there. Thread: the thread that builds the plug-in.
void loadArpFolder(std::vector<ArpCode>& scripts, std::vector<std::string>& names, const OpRegistry& ops);
// Appends the script of one file (path in native form) under name when it assembles to a non-empty code.
void loadArpFile(std::vector<ArpCode>& scripts, std::vector<std::string>& names, const std::string& path,
                 const std::string& name, const OpRegistry& ops, FILE* log);
