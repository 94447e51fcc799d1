// tavro-render: renders a standard MIDI file through the plug-in module into a stereo WAV file.
//
//   tavro-render [--module PATH] [--rate HZ] [--block FRAMES] [--tail SECONDS] [--program FILE]
//                INPUT.mid OUTPUT.wav

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/midi_render.h"
#include "host/plugin_host.h"

namespace {

void printUsage() {
    std::fprintf(stderr,
                 "usage: tavro-render [--module PATH] [--rate HZ] [--block FRAMES] [--tail SECONDS] "
                 "[--program FILE] INPUT.mid OUTPUT.wav\n"
                 "  --module  the plug-in module (default: %s)\n"
                 "  --rate    sample rate in Hz (default 44100)\n"
                 "  --block   host block size in frames (default 512)\n"
                 "  --tail    seconds rendered after the last event (default 1)\n"
                 "  --program a preset file (.tvp, .fxp) loaded before rendering\n",
                 TAVRO_MODULE_PATH);
}

constexpr long kMaxProgramFileBytes = 1 << 20;
constexpr char kPresetStamp[] = "KelvanOstrum####";

// Loads a preset file as the preset browser does: its chunk starts at the first stamp.
bool loadProgramFile(PluginHost& host, const std::string& path) {
    // A preset file larger than kMaxProgramFileBytes, empty, or not seekable leaves bytes empty,
    // so the stamp search below fails and the file is reported as not a loadable program.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "tavro-render: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0 && size <= kMaxProgramFileBytes && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            // The buffer shrinks to the count fread actually returned, so a short read never
            // passes zero bytes past the real end of the file to the plug-in.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    std::fclose(file);
    // Built from iterators, the string keeps any embedded zero bytes, so the stamp can be found
    // anywhere in binary data; the stamp itself is matched up to its terminator.
    const std::string text(bytes.begin(), bytes.end());
    const size_t start = text.find(kPresetStamp);
    // The chunk runs from the first stamp to the end of the file. For example, a 1000-byte file
    // with the stamp at offset 40 sends 960 bytes. Index 1 asks the VST 2 chunk call for a single
    // program rather than a bank, and any reply other than 1 counts as rejection.
    if (start == std::string::npos ||
        host.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(bytes.size() - start), bytes.data() + start) != 1) {
        std::fprintf(stderr, "tavro-render: %s is not a program the plug-in loads\n", path.c_str());
        return false;
    }
    return true;
}

// Succeeds only when strtod consumes the whole text, so "44100" parses but "44.1k" and an empty
// string fail.
bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = TAVRO_MODULE_PATH;
    std::string programPath;
    RenderOptions options;
    std::string inputs[2];
    int inputCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Each option that takes a value consumes the next argument even when its number fails to
        // parse or is out of range. The check then falls through to the bad-argument branch, which
        // names the option.
        const bool hasValue = i + 1 < argc;
        double number = 0.0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printUsage();
            return 0;
        } else if (std::strcmp(arg, "--module") == 0 && hasValue) {
            modulePath = argv[++i];
        } else if (std::strcmp(arg, "--rate") == 0 && hasValue && parseNumber(argv[++i], number) && number > 0) {
            options.sampleRate = static_cast<float>(number);
        } else if (std::strcmp(arg, "--block") == 0 && hasValue && parseNumber(argv[++i], number) && number >= 1 &&
                   number <= PluginHost::kMaxEvents * 64) {
            options.blockSize = static_cast<int32_t>(number);
        } else if (std::strcmp(arg, "--program") == 0 && hasValue) {
            programPath = argv[++i];
        } else if (std::strcmp(arg, "--tail") == 0 && hasValue && parseNumber(argv[++i], number) && number >= 0) {
            options.tailSeconds = number;
        } else if (arg[0] != '-' && inputCount < 2) {
            inputs[inputCount++] = arg;
        } else {
            std::fprintf(stderr, "tavro-render: bad argument '%s'\n", arg);
            printUsage();
            return 2;
        }
    }
    // Both paths are required. Usage errors exit with 2, load and render failures with 1, and help
    // and success with 0.
    if (inputCount != 2) {
        printUsage();
        return 2;
    }

    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(modulePath, error);
    if (!host) {
        std::fprintf(stderr, "tavro-render: %s\n", error.c_str());
        return 1;
    }
    // A render to a file: the plug-in may take its time, so its blocks wait for the program's samples.
    host->setProcessLevel(kVstProcessLevelOffline);
    if (!programPath.empty()) {
        // The plug-in is started with the render's rate and block size before its chunk is sent,
        // and only when a program file was given.
        host->start(options.sampleRate, options.blockSize);
        if (!loadProgramFile(*host, programPath))
            return 1;
    }
    const RenderResult result = renderMidiFileToWav(*host, inputs[0], inputs[1], options);
    if (!result.ok) {
        std::fprintf(stderr, "tavro-render: %s\n", result.error.c_str());
        return 1;
    }
    // The summary goes to stdout, while every error message above goes to stderr.
    std::printf("%s: %lld frames at %g Hz, %d MIDI events, peak %.4f\n", inputs[1].c_str(),
                static_cast<long long>(result.frames), static_cast<double>(options.sampleRate), result.events,
                static_cast<double>(result.peak));
    return 0;
}
