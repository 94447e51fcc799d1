// Placeholder bodies until the arpeggiator lands: two named scripts that wait one tick per step.
#include "arp/arp_player.h"

void ArpPlayer::init() {
    scriptNames.clear();
    scriptNames.push_back("up");
    scriptNames.push_back("down");
}

float ArpPlayer::run(int32_t scriptIndex) { return 1.0f; }

void ArpPlayer::reset() {}

void ArpPlayer::clear() { scriptNames.clear(); }
