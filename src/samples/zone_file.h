#pragma once
// Zone files: the SFZ subset that describes a sample map.
//
// The reader is a text scanner: it splits the file at "<region>" headers and looks for each known opcode
// by plain text search inside a region's text ("sample=", "lokey=", "hikey=", "lovel=", "hivel=",
// "pitch_keycenter=", "tune=", "loop_start=", "loop_end=", "key=", and the file-wide "default_path=").
// Every other header and opcode is ignored. Sample paths are confined to the samples folder: a path
// that would lead outside it names no sample.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SamplePoolImpl;
struct LoadAbortCheck;

// One region of a zone file.
struct SampleZone {
    int32_t sampleId = 0;  // 0: no sample
    float pitch = 60.0f;  // the key at which the sample plays at its own pitch
    int32_t loKey = 0, hiKey = 127;  // both included
    int32_t loVel = 0, hiVel = 127;  // both included
    double loopStart = -1.0;  // level-0 frames (the doubled rate); negative for none
    double loopEnd = -1.0;
};

// Largest zone file that is read; larger files give no zones.
constexpr int64_t kMaxZoneFileBytes = 4 << 20;

// Fills zones from the zone file name (relative to the pool's samples folder, folders joined by
// backslashes), decoding each region's sample through the pool. Writes the load progress. Returns early,
// keeping the zones read so far, when the check says the load is no longer wanted. Thread: loader.
void loadZoneFile(SamplePoolImpl& pool, std::vector<SampleZone>& zones, const std::string& name,
                  const LoadAbortCheck& check);

// Replaces target with the value of opcode (text including its "=") when it occurs in the region text;
// leaves target unchanged otherwise. With isSample, the value runs up to and including the first audio
// extension found (".wav", ".WAV", ".ogg", ".OGG" in that order of preference).
void getZoneOpcode(std::string& target, const char* regionText, const char* opcode, bool isSample);

// A key number from a decimal number or a note name with an octave digit ("c5" is 60, "c#4" is 49).
int32_t parseNoteName(const std::string& text);

bool isValueEnd(char c);  // blank, TAB, LF, CR
bool isPathEnd(char c);   // TAB, LF, CR

// Number reading of zone files: leading blanks, an optional sign, digits (and for a decimal number a
// fraction and an exponent); no digits read as 0. Out-of-range values saturate (integers) or read as 0.
int32_t readDecimalInteger(const char* text);
double readDecimalNumber(const char* text);

// Joins a path relative to the folder root (separators '\\' or '/', "." and ".." resolved) into
// root + '\\' + the resolved parts. False, leaving result alone, when the path leads outside root.
bool resolveInsideFolder(const std::string& root, const std::string& relative, std::string& result);
