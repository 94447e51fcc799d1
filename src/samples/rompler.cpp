// Placeholder bodies until the sample library lands: no sample is ever loaded.
#include "samples/rompler.h"

#include <cstdio>
#include <string>
#include <vector>

#include "params/parameter_registry.h"
#include "samples/sample_pool.h"
#include "util/module_folder.h"

RomplerSampleSelection::RomplerSampleSelection() {
    handle = 0;
    loadedIndex = -1;
}

void RomplerSampleSelection::release() {
    handle = 0;
    loadedIndex = -1;
}

void RomplerSampleSelection::reloadIfChanged() {}

void RomplerSampleSelection::registerParameter(int32_t slotIndex, const char* instanceText,
                                               ParameterRegistry* registry) {
    this->registry = registry;
    recordIndex = registry->size();
    std::vector<std::string> zoneFiles;
    findFilesRecursive(zoneFiles, std::string(kDataFolderName) + "\\samples", "sfz");
    std::string items = "<empty>";
    for (const std::string& name : zoneFiles) items += "|" + name;
    const float half = static_cast<float>(zoneFiles.size()) * 0.5f;  // (item count - 1) / 2

    char row[32];
    std::snprintf(row, sizeof row, "O%drompler", slotIndex);
    char declaration[255];
    std::snprintf(declaration, sizeof declaration, "O%dR-S|Oscillator %d Rompler Sample|Oscillator %s Rompler Sample",
                  slotIndex, slotIndex, instanceText);
    RowGroup page(*registry);
    registry->nameLastEntry(row);
    RowGroup inner(*registry);
    ColumnGroup column(*registry);
    registry->add(48, 11, declaration, "", &value, Stepped, half, half, &changed).setItems(items);
}

void RomplerVoice::noteOn(OscillatorSlot* slot, uint8_t retrigger, int32_t note, float velocity,
                          uint8_t isRompler) {
    activeCount = 0;
}

void RomplerVoice::render(SynthEngine* engine, OscillatorSlot* slot, const ModBuffer* mod, float* out,
                          int32_t frames, float ampGain) {}

