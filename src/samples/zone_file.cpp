/*
 * Reads a zone file into SampleZone records for the pool's loader thread. loadZoneFile resolves
 * the name inside the samples folder and reads the whole file into a zero-terminated buffer. It
 * then cuts the buffer at each region header and pulls opcode values from that region's text with
 * getZoneOpcode, turning them into numbers with parseNoteName, readDecimalInteger and
 * readDecimalNumber. Each region's sample path goes through resolveInsideFolder and then the
 * pool's findOrLoadSample, and loop points the file leaves unset are taken from the decoded
 * sample. The abort check is consulted before anything is read and before each sample is decoded,
 * and every exit after the progress is set to 0 leaves it at kNoLoadInProgress.
 */
#include "samples/zone_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "os/os.h"
#include "samples/sample_pool.h"

namespace {

constexpr const char* kRegionHeader = "<region>";
constexpr const char* kDefaultPathOpcode = "default_path=";
constexpr const char* kKeyOpcode = "key=";
// getZoneOpcode tries these in this order over the whole rest of the region, so a ".wav" anywhere
// later wins over an earlier ".ogg".
constexpr const char* kSampleExtensions[] = {".wav", ".WAV", ".ogg", ".OGG"};
// The index of a name is its semitone within the octave.
constexpr const char* kNoteNames[] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
constexpr int32_t kNotesPerOctave = 12;
constexpr float kCentsPerSemitone = 100.0f;
// For example, loop_start=1000 becomes 2000 level-0 frames.
constexpr double kLoopScale = 2.0;  // zone files count frames of the file; levels count the doubled rate

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The first occurrence of opcode in text; "key=" counts only where it is not the end of a longer name.
const char* findOpcode(const char* text, const char* opcode) {
    // Only key= needs the neighbour check: without it "lokey=" and "hikey=" would also match as
    // key=.
    const bool isKey = std::strcmp(opcode, kKeyOpcode) == 0;
    // Searching again from p + 1 also finds matches that overlap a rejected one.
    for (const char* p = std::strstr(text, opcode); p; p = std::strstr(p + 1, opcode)) {
        if (!isKey || p == text || !isIdentifierChar(p[-1]))
            return p;
    }
    return nullptr;
}

const char* skipBlanks(const char* text) {
    while (*text == ' ')
        ++text;
    return text;
}

int32_t clampToInt32(double value) {
    // The negated test also catches NaN, which compares false with everything: NaN gives -1 (no
    // loop) and values below the range give INT32_MIN.
    if (!(value >= static_cast<double>(INT32_MIN)))
        return value != value ? -1 : INT32_MIN;
    if (value > static_cast<double>(INT32_MAX))
        return INT32_MAX;
    // The cast truncates toward zero, so 2000.7 gives 2000.
    return static_cast<int32_t>(value);
}

// Reads a whole text file of at most kMaxZoneFileBytes, with a zero byte after it. False when the file
// cannot be opened, its size cannot be told or it is too large.
bool readTextFile(const std::string& path, std::vector<char>& text) {
    FILE* file = osOpenFile(path, "rb");
    if (!file)
        return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0 && static_cast<int64_t>(size) <= kMaxZoneFileBytes && std::fseek(file, 0, SEEK_SET) == 0) {
            // The buffer is one byte longer than the file for the terminating zero that the opcode
            // scans rely on.
            text.assign(static_cast<size_t>(size) + 1, '\0');
            const size_t got = size ? std::fread(text.data(), 1, static_cast<size_t>(size), file) : 0;
            // A short read shrinks the buffer so that the zero still directly follows the bytes
            // read.
            text.resize(got + 1);
            text[got] = '\0';
            ok = true;
        }
    }
    std::fclose(file);
    return ok;
}

}  // namespace

bool isValueEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isPathEnd(char c) { return c == '\t' || c == '\n' || c == '\r'; }

int32_t readDecimalInteger(const char* text) {
    const char* p = skipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Stopping at INT32_MAX + 1 keeps the sum from overflowing and lets "-2147483648" read as
        // INT32_MIN, while "99999999999" saturates and then reads as INT32_MAX.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;  // saturate, keep reading the digits
    }
    if (negative)
        value = -value;
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

double readDecimalNumber(const char* text) {
    const char* p = skipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Digits or a point followed by a digit must come first: no "inf", "nan" or hexadecimal forms.
    const bool startsNumber = std::isdigit(static_cast<unsigned char>(*p)) ||
                              (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])));
    if (!startsNumber)
        return 0.0;
    double value = 0.0;
    // from_chars reads only the characters that form a number, so "1.5e2x" gives 150; a value out
    // of range reports an error and reads as 0.
    const auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

void getZoneOpcode(std::string& target, const char* regionText, const char* opcode, bool isSample) {
    const char* found = findOpcode(regionText, opcode);
    if (!found)
        return;
    // Once the opcode is found the old value is dropped, even when the new value is empty.
    target.clear();
    const char* value = found + std::strlen(opcode);
    if (isSample) {
        for (const char* extension : kSampleExtensions) {
            // The search runs over the rest of the region text rather than just this value, so
            // blanks inside a file name are kept: "sample=my drum.wav lokey=1" gives "my
            // drum.wav".
            if (const char* at = std::strstr(value, extension)) {
                target.assign(value, at + std::strlen(extension));
                return;
            }
        }
    }
    // Other values end at the first blank or line end, or at the region's terminating zero.
    const char* end = value;
    while (*end && !isValueEnd(*end))
        ++end;
    target.assign(value, end);
}

int32_t parseNoteName(const std::string& text) {
    // A single character cannot be a note name with an octave, so it is read as a number.
    if (text.size() < 2)
        return readDecimalInteger(text.c_str());
    std::string name = text;
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    const char last = name.back();
    // Only one trailing digit is taken as the octave: "c5" gives 0 + 12 * 5 = 60 and "c#4" gives 1
    // + 48 = 49.
    const int32_t octave = std::isdigit(static_cast<unsigned char>(last)) ? last - '0' : 0;
    name.pop_back();
    // A plain number such as "60" leaves "6", which names no note, and falls through to decimal
    // reading.
    for (int32_t i = 0; i < kNotesPerOctave; ++i)
        if (name == kNoteNames[i])
            return i + kNotesPerOctave * octave;
    return readDecimalInteger(text.c_str());
}

bool resolveInsideFolder(const std::string& root, const std::string& relative, std::string& result) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the part after a final separator be handled; empty and "." parts are dropped, so
    // an empty path resolves to root itself.
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        // A ".." with no kept part left to remove would leave root, as in "a/../../x", so the path
        // is refused.
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // For example, "a/../b\\c.wav" gives root + "\\b\\c.wav".
    std::string joined = root;
    for (const std::string& part : parts)
        joined += '\\' + part;
    result = joined;
    return true;
}

void loadZoneFile(SamplePoolImpl& pool, std::vector<SampleZone>& zones, const std::string& name,
                  const LoadAbortCheck& check) {
    // A free posted before the load starts skips it, leaving zones and progress untouched.
    if (check.shouldAbort())
        return;
    setSampleLoadProgress(0.0f);
    // Swapping with an empty vector frees the old zones' storage as well as their elements.
    std::vector<SampleZone>().swap(zones);

    // The zone folder: the name's folder part (up to its last backslash), relative to the samples folder.
    const size_t slash = name.rfind('\\');
    // The folder keeps its trailing backslash: "kits\\drums.sfz" gives "kits\\", and a name
    // without a backslash gives an empty folder.
    const std::string zoneFolder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::string filePath;
    std::vector<char> buffer;
    if (!resolveInsideFolder(pool.samplesFolder, name, filePath) || !readTextFile(filePath, buffer)) {
        setSampleLoadProgress(kNoLoadInProgress);
        return;
    }
    char* text = buffer.data();
    // The buffer's last byte is the added zero, so this is the count of bytes read; it is divided
    // by only once a region exists, so an empty file never divides by 0.
    const double fileSize = static_cast<double>(buffer.size() - 1);

    // default_path= counts anywhere in the file; blanks belong to its value.
    std::string basePath = zoneFolder;
    // The value is appended to the zone folder rather than replacing it, and it ends only at TAB
    // or a line end.
    if (const char* defaultPath = std::strstr(text, kDefaultPathOpcode)) {
        for (const char* p = defaultPath + std::strlen(kDefaultPathOpcode); *p && !isPathEnd(*p); ++p)
            basePath += *p;
    }

    char* header = std::strstr(text, kRegionHeader);
    while (header) {
        // Starting one character past the header keeps the next search from finding this same
        // header.
        char* regionText = header + 1;
        char* next = std::strstr(regionText, kRegionHeader);
        if (next)
            *next = '\0';  // ends this region's text; the next one begins a character further on

        std::string sample, keyCentre, loKey = "0", hiKey = "127", loVel = "0", hiVel = "127";
        std::string tune = "0", loopStart = "-1", loopEnd = "-1";
        // key= is read first so that lokey=, hikey= and pitch_keycenter=, read after it, override
        // the range and centre it sets; without key= the centre is 60 and the range is 0..127.
        getZoneOpcode(keyCentre, regionText, kKeyOpcode, false);
        if (!keyCentre.empty())
            loKey = hiKey = keyCentre;
        else
            keyCentre = "60";
        getZoneOpcode(sample, regionText, "sample=", true);
        getZoneOpcode(loKey, regionText, "lokey=", false);
        getZoneOpcode(hiKey, regionText, "hikey=", false);
        getZoneOpcode(loVel, regionText, "lovel=", false);
        getZoneOpcode(hiVel, regionText, "hivel=", false);
        getZoneOpcode(keyCentre, regionText, "pitch_keycenter=", false);
        getZoneOpcode(tune, regionText, "tune=", false);
        getZoneOpcode(loopStart, regionText, "loop_start=", false);
        getZoneOpcode(loopEnd, regionText, "loop_end=", false);

        SampleZone zone;
        // tune is in cents and lowers the stored key: pitch_keycenter=60 with tune=50 gives 59.5.
        zone.pitch = static_cast<float>(parseNoteName(keyCentre)) -
                     static_cast<float>(readDecimalNumber(tune.c_str())) / kCentsPerSemitone;
        zone.loKey = parseNoteName(loKey);
        zone.hiKey = parseNoteName(hiKey);
        zone.loVel = readDecimalInteger(loVel.c_str());
        zone.hiVel = readDecimalInteger(hiVel.c_str());
        // The default "-1" becomes -2, which is still negative, so an unset loop stays unset.
        zone.loopStart = readDecimalNumber(loopStart.c_str()) * kLoopScale;
        zone.loopEnd = readDecimalNumber(loopEnd.c_str()) * kLoopScale;

        // The check comes before decoding, the slow step; breaking here drops this zone and keeps
        // the ones already pushed.
        if (check.shouldAbort())
            break;
        // The progress is this region's offset as a fraction of the file's byte count.
        setSampleLoadProgress(static_cast<float>((static_cast<double>(regionText - text) + 0.5) / fileSize));

        std::string samplePath;
        zone.sampleId = kNoSample;
        // A sample path that leads outside the samples folder keeps kNoSample, and the zone is
        // still kept.
        if (resolveInsideFolder(pool.samplesFolder, basePath + sample, samplePath))
            zone.sampleId =
                pool.findOrLoadSample(samplePath, clampToInt32(zone.loopStart), clampToInt32(zone.loopEnd));
        // sample gives null for kNoSample, so the loop points then stay as the file gave them.
        if (const SampleData* data = pool.sample(zone.sampleId)) {
            if (zone.loopStart < 0.0)
                zone.loopStart = data->loopStart;
            if (zone.loopEnd < 0.0)
                zone.loopEnd = data->loopEnd;
        }
        zones.push_back(zone);
        header = next;
    }
    // This is reached both at the normal end and after an abort breaks the loop.
    setSampleLoadProgress(kNoLoadInProgress);
}
