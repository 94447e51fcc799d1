/*
 * Assembles script text line by line: each non-empty line is a comment, a label or an instruction.
 * For an instruction, the first registered one whose parse accepts the words appends its code. A
 * label used before its definition collects the positions of its placeholder words, and these are
 * patched once all lines are read. Any error empties the code through fail, so an empty result is
 * how callers detect failure.
 */
#include "arp/assembler.h"

#include <cstring>

namespace {

// Collects each maximal run of non-separator bytes, so separators at either end or in a row give
// no empty piece: "a  b\r\n" split on " \r\n" gives "a" and "b".
void splitOn(std::vector<std::string>& pieces, const std::string& text, const char* separators) {
    pieces.clear();
    size_t position = 0;
    for (;;) {
        position = text.find_first_not_of(separators, position);
        if (position == std::string::npos) return;
        size_t end = text.find_first_of(separators, position);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(position, end - position));
        position = end;
    }
}

// Writes one log line (when there is a log) and leaves the code empty.
void fail(ArpCode& code, FILE* log, const char* source, const char* what, const std::string& name, int line) {
    // Swapping with a temporary also frees the capacity.
    ArpCode().swap(code);
    if (log == nullptr) return;
    const char* sourceText = source != nullptr ? source : "(null)";
    if (line >= 0)
        std::fprintf(log, "%s line %d: %s %s\n", sourceText, line, what, name.c_str());
    else
        std::fprintf(log, "%s line ?: %s %s\n", sourceText, what, name.c_str());
}

}  // namespace

void splitLines(std::vector<std::string>& lines, const std::string& text) { splitOn(lines, text, "\r\n"); }

void splitWords(std::vector<std::string>& words, const std::string& line) { splitOn(words, line, " \t"); }

void assembleScript(ArpCode& code, const char* text, const OpRegistry& ops, const char* source, FILE* log) {
    std::vector<std::string> lines;
    splitLines(lines, std::string(text != nullptr ? text : ""));
    VariableMap variables;
    LabelMap labels;
    std::vector<std::string> words;

    for (size_t i = 0; i < lines.size(); ++i) {
        // Since splitLines drops empty lines, this counts non-empty lines from 0, as the log shows
        // it.
        const int lineNumber = static_cast<int>(i);
        splitWords(words, lines[i]);
        if (words.empty()) continue;
        if (words[0][0] == '/') continue;  // comment line
        if (words.size() == 1 && words[0][0] == '@') {
            // A label met first as a jump target already exists with address -1, so defining it
            // later is allowed; only a second definition fails.
            ArpLabel& label = labels[words[0].substr(1)];
            if (label.address != -1) {
                fail(code, log, source, "double label", words[0].substr(1), lineNumber);
                return;
            }
            label.address = static_cast<int32_t>(code.size());
            continue;
        }
        bool accepted = false;
        for (size_t opcode = 0; opcode < ops.size() && !accepted; ++opcode)
            accepted = ops[opcode]->parse(code, variables, labels, static_cast<int32_t>(opcode), words);
        if (!accepted) {
            fail(code, log, source, "unrecognized op", words[0], lineNumber);
            return;
        }
        // The player has a fixed number of variables: a script naming more cannot run.
        if (static_cast<int32_t>(variables.size()) > kArpVariableCount) {
            fail(code, log, source, "too many variables", words[0], lineNumber);
            return;
        }
    }

    // Labels are visited in name order, so when several are undefined, the first name is the one
    // reported.
    for (const auto& [name, label] : labels) {
        if (label.address == -1) {
            fail(code, log, source, "unspec:ed label", name, -1);
            return;
        }
        for (int32_t reference : label.references) code[static_cast<size_t>(reference)] = label.address;
    }
}
