// tavro-e2e: end-to-end checks of the built module through the test host, without GoogleTest, so that
// the same program runs on Linux and on Windows (under wine in CI).
//
//   tavro-e2e --module PATH --work DIR --midi FILE --patch FILE [--reference DIR | --write-reference DIR]
//             [--max-residual-db DB] [--heavy-patch FILE]
//
// The runner copies the module and the data folder beside it into a fresh folder with a non-ASCII name
// under DIR, adds a cycle file "Wärme.wav" there, and loads the copy. With --write-reference it writes
// its renders of the phrase (the default program, the patch, and the heavy patch when given: the
// engine's grouped and vectorised paths) as float WAV files; with --reference
// it compares its renders with such files, made by the module of another system. Prints one line per
// check and closes with "N passed, N failed"; exits 1 when a check failed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "os/os_win32.h"
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include "host/phrase_render.h"
#include "host/plugin_host.h"
#include "os/os.h"
#include "params/parameter_record.h"
#include "util/module_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kBlockSize = 512;
constexpr char kPresetStamp[] = "KelvanOstrum####";
// Sample maps load on the plug-in's loader thread; a host lets the user wait this long.
constexpr int kSampleLoadWaitMs = 2000;
constexpr char kCycleName[] = "W\xC3\xA4rme";                     // "Wärme" in UTF-8
constexpr char kModuleFolderName[] = "Mod\xC3\xBCl";              // "Modül"
constexpr char kFormParameter[] = "O0Form";
constexpr double kSameRenderDb = -120.0;  // two renders of one module in one process
constexpr int kReloads = 3;

struct Options {
    std::string module;
    std::string work;
    std::string midi;
    std::string patch;
    std::string heavyPatch;
    std::string reference;
    std::string writeReference;
    double maxResidualDb = -90.0;
};

struct Context {
    Options options;
    std::string module;      // the copy that is loaded
    std::string messageLog;  // where the module's message boxes go
    MidiPhrase phrase;
    RenderOptions render;
    std::vector<float> defaultRender;  // the phrase by the default program, once rendered
};

fs::path pathOf(const std::string& utf8) { return fs::u8path(utf8); }
std::string utf8Of(const fs::path& path) { return path.u8string(); }

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string readText(const std::string& path) {
    std::string text;
    if (FILE* file = osOpenFile(path, "rb")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// A one-cycle mono 16-bit WAV file (a soft-cornered square), written through the OS layer so that the
// non-ASCII name goes through the wide interface on Windows.
bool writeCycleFile(const std::string& path) {
    constexpr int kFrames = 256;
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put(36 + kFrames * 2, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(kFrames * 2, 4);
    for (int i = 0; i < kFrames; ++i) {
        const double value = std::tanh(4.0 * std::sin(2.0 * 3.14159265358979 * i / kFrames)) * 20000.0;
        put(static_cast<uint32_t>(static_cast<int16_t>(std::lround(value))) & 0xFFFF, 2);
    }
    FILE* file = osOpenFile(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Threads of this process now.
int threadCount() {
#ifdef _WIN32
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    const DWORD process = GetCurrentProcessId();
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process) ++count;
    }
    CloseHandle(snapshot);
    return count;
#else
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
#endif
}

#ifdef _WIN32
// True while the module file is mapped into this process.
bool moduleLoaded(const std::string& path) { return GetModuleHandleW(pathOf(path).wstring().c_str()) != nullptr; }
#endif

// A started instance of the module; null with error set when it cannot be made.
std::unique_ptr<PluginHost> loadPlugin(const Context& context, std::string& error) {
    std::unique_ptr<PluginHost> host = PluginHost::load(context.module, error);
    if (host) host->start(context.render.sampleRate, context.render.blockSize);
    return host;
}

std::vector<uint8_t> getChunk(PluginHost& host, bool program) {
    void* data = nullptr;
    const VstIntPtr size = host.dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool setChunk(PluginHost& host, std::vector<uint8_t> chunk, bool program) {
    return host.dispatch(effSetChunk, program ? 1 : 0, static_cast<VstIntPtr>(chunk.size()), chunk.data()) == 1;
}

bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end(), [](uint8_t byte, char c) {
               return byte == static_cast<uint8_t>(c);
           }) != bytes.end();
}

// Loads a preset file as the preset browser does (its chunk starts at the stamp), then lets the sample
// maps load.
bool loadPatch(PluginHost& host, const std::string& path, std::string& error) {
    const std::string text = readText(path);
    const size_t start = text.find(kPresetStamp);
    if (text.empty() || start == std::string::npos) {
        error = "cannot read the patch " + path;
        return false;
    }
    std::vector<uint8_t> chunk(text.begin() + static_cast<std::ptrdiff_t>(start), text.end());
    if (!setChunk(host, chunk, true)) {
        error = "the plug-in refused the patch " + path;
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSampleLoadWaitMs));
    return true;
}

int32_t parameterIndex(PluginHost& host, const std::string& id) {
    for (int32_t i = 0; i < host.effect()->numParams; ++i) {
        if (host.getString(effGetParamName, i) == id) return i;
    }
    return -1;
}

// The normalized value of the list parameter at which the chunk names item, or -1.
float valueNaming(PluginHost& host, int32_t parameter, const std::string& item) {
    constexpr int kSteps = 256;
    const std::string stored = item + '\0';
    for (int step = 0; step <= kSteps; ++step) {
        const float value = static_cast<float>(step) / kSteps;
        host.setParameter(parameter, value);
        if (contains(getChunk(host, true), stored)) return value;
    }
    return -1.0f;
}

std::string formatDb(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", db);
    return text;
}

bool peakAbove(const std::vector<float>& samples, float level) {
    for (float s : samples) {
        if (std::fabs(s) > level) return true;
    }
    return false;
}

// Compares a render with the other system's file of that name, or writes it there.
bool compareOrWrite(const Context& context, const std::vector<float>& render, const std::string& name,
                    std::string& detail) {
    if (!context.options.writeReference.empty()) {
        const std::string path = utf8Of(pathOf(context.options.writeReference) / pathOf(name));
        if (!writeStereoWav(path, render, static_cast<int32_t>(context.render.sampleRate))) {
            detail = "cannot write " + path;
            return false;
        }
        detail = "wrote " + path;
        return true;
    }
    if (context.options.reference.empty()) {
        detail = "no reference to compare with";
        return true;
    }
    const std::string path = utf8Of(pathOf(context.options.reference) / pathOf(name));
    std::vector<float> reference;
    int32_t rate = 0;
    if (!readStereoWav(path, reference, rate)) {
        detail = "cannot read the reference " + path;
        return false;
    }
    const double residual = residualDb(render, reference);
    detail = "residual against " + name + ": " + formatDb(residual) + " (" + std::to_string(render.size() / 2) +
             " frames, reference " + std::to_string(reference.size() / 2) + ")";
    return rate == static_cast<int32_t>(context.render.sampleRate) && residual <= context.options.maxResidualDb;
}

// ---- the checks: each returns true when it passed and says what it saw in detail ----

bool checkLoad(Context& context, std::string& detail) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(context.module, error);
    if (!host) {
        detail = error;
        return false;
    }
    const AEffect* effect = host->effect();
    detail = host->getString(effGetProductString) + ", " + std::to_string(effect->numParams) + " parameters";
    return effect->numOutputs == 2 && (effect->flags & effFlagsIsSynth) != 0 && effect->numParams > 0 &&
           host->getString(effGetProductString) == "Kutrem Tavro";
}

bool checkDataFolder(Context& context, std::string& detail) {
    std::unique_ptr<PluginHost> host = loadPlugin(context, detail);
    if (!host) return false;
    const int32_t form = parameterIndex(*host, kFormParameter);
    if (form < 0) {
        detail = "no parameter " + std::string(kFormParameter);
        return false;
    }
    // A shipped cycle from the data folder is one of the oscillator's forms.
    const bool shipped = valueNaming(*host, form, "Pulse 25") >= 0.0f;
    detail = shipped ? "the shipped cycle \"Pulse 25\" is a form" : "no shipped cycle among the forms";
    return shipped;
}

bool checkNonAsciiName(Context& context, std::string& detail) {
    std::unique_ptr<PluginHost> host = loadPlugin(context, detail);
    if (!host) return false;
    const int32_t form = parameterIndex(*host, kFormParameter);
    const float value = form >= 0 ? valueNaming(*host, form, kCycleName) : -1.0f;
    if (value < 0.0f) {
        detail = "the cycle file Wärme.wav is not among the forms";
        return false;
    }
    const std::vector<uint8_t> chunk = getChunk(*host, true);
    // Stored under the hash of its UTF-8 name, as on every system: a fresh instance reads it back.
    host->setParameter(form, 0.0f);
    if (!setChunk(*host, chunk, true) || !contains(getChunk(*host, true), std::string(kCycleName) + '\0')) {
        detail = "the stored UTF-8 name does not resolve";
        return false;
    }
    detail = "listed and stored as UTF-8";
    const std::string ansi = osAnsiName(kCycleName);
    if (ansi.empty()) {
        detail += "; no ANSI form of the name on this system";
        return true;
    }
    // A program stored by a version that listed files through the ANSI interface holds the hash of
    // the ANSI name: it still selects the cycle.
    const uint32_t utf8Hash = hashName(kCycleName);
    const uint32_t ansiHash = hashName(ansi);
    std::vector<uint8_t> old = chunk;
    int replaced = 0;
    for (size_t i = 0; i + 4 <= old.size(); ++i) {
        const uint32_t word = static_cast<uint32_t>(old[i]) << 24 | static_cast<uint32_t>(old[i + 1]) << 16 |
                              static_cast<uint32_t>(old[i + 2]) << 8 | old[i + 3];
        if (word != utf8Hash) continue;
        for (int b = 0; b < 4; ++b) old[i + static_cast<size_t>(b)] = static_cast<uint8_t>(ansiHash >> (24 - 8 * b));
        ++replaced;
    }
    host->setParameter(form, 0.0f);
    const std::string before = readText(context.messageLog);
    const bool applied = setChunk(*host, old, true);
    const bool selected = contains(getChunk(*host, true), std::string(kCycleName) + '\0');
    const bool quiet = readText(context.messageLog) == before;
    detail += "; ANSI-stored name (" + std::to_string(replaced) + " word) " +
              (selected ? "resolves" : "does not resolve") + (quiet ? "" : ", and a message was shown");
    return replaced == 1 && applied && selected && quiet;
}

bool checkRenderDefault(Context& context, std::string& detail) {
    std::unique_ptr<PluginHost> host = loadPlugin(context, detail);
    if (!host) return false;
    context.defaultRender = renderPhrase(*host, context.phrase, context.render);
    if (!peakAbove(context.defaultRender, 0.01f)) {
        detail = "the phrase is silent";
        return false;
    }
    return compareOrWrite(context, context.defaultRender, "demo-default.wav", detail);
}

bool renderPatchFile(Context& context, const std::string& patch, const std::string& name, std::string& detail) {
    std::string error;
    std::unique_ptr<PluginHost> host = loadPlugin(context, error);
    if (!host || !loadPatch(*host, patch, error)) {
        detail = error;
        return false;
    }
    const std::string before = readText(context.messageLog);
    const std::vector<float> render = renderPhrase(*host, context.phrase, context.render);
    if (readText(context.messageLog) != before) {
        detail = "a message was shown: " + readText(context.messageLog).substr(before.size());
        return false;
    }
    if (!peakAbove(render, 0.01f)) {
        detail = "the phrase is silent";
        return false;
    }
    return compareOrWrite(context, render, name, detail);
}

bool checkRenderPatch(Context& context, std::string& detail) {
    return renderPatchFile(context, context.options.patch, "demo-patch.wav", detail);
}

bool checkRenderHeavyPatch(Context& context, std::string& detail) {
    if (context.options.heavyPatch.empty()) {
        detail = "no --heavy-patch given";
        return true;
    }
    return renderPatchFile(context, context.options.heavyPatch, "demo-heavy.wav", detail);
}

bool checkChunkRoundTrip(Context& context, std::string& detail) {
    std::string error;
    std::unique_ptr<PluginHost> first = loadPlugin(context, error);
    std::unique_ptr<PluginHost> second = first ? loadPlugin(context, error) : nullptr;
    if (!second || !loadPatch(*first, context.options.patch, error)) {
        detail = error;
        return false;
    }
    for (bool program : {true, false}) {
        const std::vector<uint8_t> chunk = getChunk(*first, program);
        const bool taken = !chunk.empty() && setChunk(*second, chunk, program);
        const std::vector<uint8_t> back = getChunk(*second, program);
        // Every chunk written counts up the save counter: one value word may differ, nothing else.
        size_t firstChange = 0;
        size_t lastChange = 0;
        bool changed = false;
        for (size_t i = 0; i < chunk.size() && i < back.size(); ++i) {
            if (chunk[i] == back[i]) continue;
            if (!changed) firstChange = i;
            lastChange = i;
            changed = true;
        }
        const bool oneWord = !changed || firstChange / 4 == lastChange / 4;
        if (!taken || back.size() != chunk.size() || !oneWord) {
            detail = std::string(program ? "program" : "bank") + " chunk of " + std::to_string(chunk.size()) +
                     " bytes comes back as " + std::to_string(back.size()) + " bytes, changed from byte " +
                     std::to_string(firstChange) + " to " + std::to_string(lastChange);
            return false;
        }
    }
    detail = "program and bank chunks come back unchanged but for the save counter";
    return true;
}

// Indexes past the parameters the host was told of (the hidden save counter first) are no parameter:
// writing them changes nothing, and the calls that read them answer as for no parameter.
bool checkIndexesPastTheParameters(Context& context, std::string& detail) {
    std::string error;
    std::unique_ptr<PluginHost> host = loadPlugin(context, error);
    if (!host) {
        detail = error;
        return false;
    }
    const VstInt32 shown = host->effect()->numParams;
    const std::vector<uint8_t> before = getChunk(*host, true);
    for (VstInt32 index : {shown, shown + 1, VstInt32{-1}}) {
        host->setParameter(index, 1.0f);
        const bool answered = host->getParameter(index) != 0.0f || !host->getString(effGetParamName, index).empty() ||
                              !host->getString(effGetParamDisplay, index).empty() ||
                              host->dispatch(effCanBeAutomated, index) != 0;
        if (answered) {
            detail = "index " + std::to_string(index) + " of " + std::to_string(shown) + " answers as a parameter";
            return false;
        }
    }
    // Only the save counter, raised by each chunk taken, differs: in one value word.
    const std::vector<uint8_t> after = getChunk(*host, true);
    size_t firstChange = after.size();
    size_t lastChange = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] == after[i]) continue;
        firstChange = std::min(firstChange, i);
        lastChange = i;
    }
    if (after.size() != before.size() || firstChange == after.size() || firstChange / 4 != lastChange / 4) {
        detail = "the chunk changed from byte " + std::to_string(firstChange) + " to " + std::to_string(lastChange);
        return false;
    }
    detail = std::to_string(shown) + " parameters; the indexes past them change nothing";
    return true;
}

bool checkTwoInstances(Context& context, std::string& detail) {
    std::string error;
    std::unique_ptr<PluginHost> a = loadPlugin(context, error);
    std::unique_ptr<PluginHost> b = a ? loadPlugin(context, error) : nullptr;
    if (!b) {
        detail = error;
        return false;
    }
    // Block by block in turns, as a host with two tracks does.
    PhrasePlayer playerA(context.phrase, context.render), playerB(context.phrase, context.render);
    std::vector<float> outA, outB;
    while (!playerA.done()) {
        playerA.renderNext(*a, outA);
        playerB.renderNext(*b, outB);
    }
    const double residualA = residualDb(outA, context.defaultRender);
    const double residualB = residualDb(outB, context.defaultRender);
    detail = "against one instance alone: " + formatDb(residualA) + ", " + formatDb(residualB);
    return residualA <= kSameRenderDb && residualB <= kSameRenderDb;
}

bool checkCloseWhileOtherPlays(Context& context, std::string& detail) {
    std::string error;
    std::unique_ptr<PluginHost> playing = loadPlugin(context, error);
    if (!playing) {
        detail = error;
        return false;
    }
    std::atomic<bool> started{false};
    std::vector<float> out;
    std::thread audio([&] {
        PhrasePlayer player(context.phrase, context.render);
        while (!player.done()) {
            player.renderNext(*playing, out);
            started = true;
        }
    });
    while (!started) std::this_thread::yield();
    // A second instance comes, plays a Rompler patch (its sample maps in the shared pool) and goes.
    int closed = 0;
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<PluginHost> other = loadPlugin(context, error);
        if (!other) break;
        if (round == 0) loadPatch(*other, context.options.patch, error);
        PhrasePlayer player(context.phrase, context.render);
        std::vector<float> ignored;
        for (int block = 0; block < 40 && !player.done(); ++block) player.renderNext(*other, ignored);
        other.reset();
        ++closed;
    }
    audio.join();
    const double residual = residualDb(out, context.defaultRender);
    detail = std::to_string(closed) + " instances closed meanwhile; against the phrase alone: " + formatDb(residual);
    return closed == 2 && residual <= kSameRenderDb;
}

bool checkReload(Context& context, std::string& detail) {
    const int threadsBefore = threadCount();
    std::string notes;
    bool ok = true;
    for (int round = 0; round < kReloads; ++round) {
        std::string error;
        std::unique_ptr<PluginHost> host = loadPlugin(context, error);
        if (!host || !loadPatch(*host, context.options.patch, error)) {
            detail = "round " + std::to_string(round + 1) + ": " + error;
            return false;
        }
        // The Rompler patch starts the loader thread; the default program plays the phrase.
        std::unique_ptr<PluginHost> player = loadPlugin(context, error);
        const std::vector<float> render = player ? renderPhrase(*player, context.phrase, context.render)
                                                 : std::vector<float>();
        player.reset();
        host.reset();
        // The loader thread is gone with the last instance; thread ends may take a moment to show.
        int threads = threadCount();
        for (int wait = 0; wait < 50 && threads > threadsBefore; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            threads = threadCount();
        }
        const double residual = residualDb(render, context.defaultRender);
        notes += (round ? "; " : "") + formatDb(residual) + ", " + std::to_string(threads) + " threads";
#ifdef _WIN32
        // Windows unloads a library at its last FreeLibrary (Linux may keep one that has unique symbols).
        if (moduleLoaded(context.module)) {
            notes += ", still loaded";
            ok = false;
        }
#endif
        ok = ok && residual <= kSameRenderDb && threads <= threadsBefore;
    }
    detail = std::to_string(kReloads) + " loads (" + std::to_string(threadsBefore) + " threads before): " + notes;
    return ok;
}

// ---- setup ----

bool prepare(Context& context, std::string& error) {
    const Options& options = context.options;
    std::error_code failure;
    const fs::path work = pathOf(options.work);
    const fs::path folder = work / pathOf(kModuleFolderName);
    fs::remove_all(work, failure);
    fs::create_directories(folder, failure);
    if (failure) {
        error = "cannot make " + utf8Of(folder) + ": " + failure.message();
        return false;
    }
    const fs::path module = pathOf(options.module);
    const fs::path data = module.parent_path() / kDataFolderName;
    fs::copy_file(module, folder / module.filename(), failure);
    if (!failure) fs::copy(data, folder / kDataFolderName, fs::copy_options::recursive, failure);
    if (failure) {
        error = "cannot copy the module and " + utf8Of(data) + ": " + failure.message();
        return false;
    }
    context.module = utf8Of(folder / module.filename());
    const std::string cycle = utf8Of(folder / kDataFolderName / "cycles" / pathOf(std::string(kCycleName) + ".wav"));
    if (!writeCycleFile(cycle)) {
        error = "cannot write " + cycle;
        return false;
    }
    if (!options.writeReference.empty()) fs::create_directories(pathOf(options.writeReference), failure);
    context.messageLog = utf8Of(work / "messages.log");
    setEnvironment("TAVRO_MESSAGE_LOG", context.messageLog);
    context.render.sampleRate = kSampleRate;
    context.render.blockSize = kBlockSize;
    context.render.tailSeconds = 1.0;
    return readMidiFile(options.midi, context.phrase, error);
}

bool parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--module") options.module = value;
        else if (name == "--work") options.work = value;
        else if (name == "--midi") options.midi = value;
        else if (name == "--patch") options.patch = value;
        else if (name == "--heavy-patch") options.heavyPatch = value;
        else if (name == "--reference") options.reference = value;
        else if (name == "--write-reference") options.writeReference = value;
        else if (name == "--max-residual-db") options.maxResidualDb = std::atof(value.c_str());
        else return false;
    }
    return argc % 2 == 1 && !options.module.empty() && !options.work.empty() && !options.midi.empty() &&
           !options.patch.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Context context;
    if (!parseArguments(argc, argv, context.options)) {
        std::fprintf(stderr,
                     "usage: tavro-e2e --module PATH --work DIR --midi FILE --patch FILE "
                     "[--reference DIR | --write-reference DIR] [--max-residual-db DB] [--heavy-patch FILE]\n");
        return 2;
    }
    std::string error;
    if (!prepare(context, error)) {
        std::fprintf(stderr, "tavro-e2e: %s\n", error.c_str());
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    std::printf("module %s\n", context.module.c_str());

    struct Check {
        const char* name;
        bool (*run)(Context&, std::string&);
    };
    // The default render comes before the checks that compare with it.
    const Check checks[] = {
        {"load through main", checkLoad},
        {"data folder found", checkDataFolder},
        {"render the phrase, default program", checkRenderDefault},
        {"render the phrase, Rompler patch", checkRenderPatch},
        {"render the phrase, heavy patch", checkRenderHeavyPatch},
        {"chunk round trip", checkChunkRoundTrip},
        {"indexes past the parameters", checkIndexesPastTheParameters},
        {"non-ASCII cycle name", checkNonAsciiName},
        {"two instances", checkTwoInstances},
        {"close one while the other plays", checkCloseWhileOtherPlays},
        {"unload and reload", checkReload},
    };
    int passed = 0;
    int failed = 0;
    for (const Check& check : checks) {
        std::string detail;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = check.run(context, detail);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-6s %s (%.1fs): %s\n", ok ? "ok" : "FAILED", check.name, seconds, detail.c_str());
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
