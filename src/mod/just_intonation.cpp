// Placeholder bodies until the just-intonation pull lands.
#include "mod/just_intonation.h"

void buildJustRatioTable(std::vector<double>& table) { table.clear(); }

void applyJustIntonationPull(SynthEngine* engine, float velocity) {}
