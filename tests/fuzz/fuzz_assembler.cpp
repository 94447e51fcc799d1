// Feeds arbitrary text to the arpeggiator's assembler and runs whatever assembles for a few steps in a
// real engine with keys held: no crash, no read outside the code or the variables, every step returns.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "arp/arp_player.h"
#include "arp/assembler.h"
#include "engine/synth_engine.h"

namespace {

constexpr int kStepsPerInput = 8;

SynthEngine& engine() {
    static SynthEngine* instance = new SynthEngine;
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SynthEngine& e = engine();
    ArpPlayer& player = e.arpPlayer;
    const std::string text(reinterpret_cast<const char*>(data), size);

    FILE* log = std::tmpfile();
    ArpCode code;
    assembleScript(code, text.c_str(), player.ops, "fuzz.txt", log);
    if (log != nullptr) std::fclose(log);
    if (code.empty()) return 0;

    player.scripts.push_back(code);
    player.scriptNames.push_back("fuzz");
    const uint32_t index = static_cast<uint32_t>(player.scripts.size() - 1);
    e.heldKeyCount = 0;
    for (int8_t key : {48, 60, 64, 67, 72}) e.heldKeys[e.heldKeyCount++] = key;
    for (int step = 0; step < kStepsPerInput; ++step) player.run(index);
    e.allVoicesOff(false);
    float left[64], right[64];
    e.renderBlock(left, right, 64, false);  // serves the request: voices free again

    player.scripts.pop_back();
    player.scriptNames.pop_back();
    player.current = 0;
    player.reset();
    return 0;
}
