// tavro-render: renders a standard MIDI file through the plug-in module into a stereo WAV file.
//
//   tavro-render [--module PATH] [--rate HZ] [--block FRAMES] [--tail SECONDS] INPUT.mid OUTPUT.wav

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/midi_render.h"
#include "host/plugin_host.h"

namespace {

void printUsage() {
    std::fprintf(stderr,
                 "usage: tavro-render [--module PATH] [--rate HZ] [--block FRAMES] [--tail SECONDS] "
                 "INPUT.mid OUTPUT.wav\n"
                 "  --module  the plug-in module (default: %s)\n"
                 "  --rate    sample rate in Hz (default 44100)\n"
                 "  --block   host block size in frames (default 512)\n"
                 "  --tail    seconds rendered after the last event (default 1)\n",
                 TAVRO_MODULE_PATH);
}

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modulePath = TAVRO_MODULE_PATH;
    RenderOptions options;
    std::string inputs[2];
    int inputCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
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
    const RenderResult result = renderMidiFileToWav(*host, inputs[0], inputs[1], options);
    if (!result.ok) {
        std::fprintf(stderr, "tavro-render: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("%s: %lld frames at %g Hz, %d MIDI events, peak %.4f\n", inputs[1].c_str(),
                static_cast<long long>(result.frames), static_cast<double>(options.sampleRate), result.events,
                static_cast<double>(result.peak));
    return 0;
}
