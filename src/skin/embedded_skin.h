#pragma once
// The skin document stored inside the module (made by tools/skin, kept in src/skin/skin_data/).
// Thread: any (constant bytes).

#include <cstddef>
#include <cstdint>

const uint8_t* embeddedSkinData();
size_t embeddedSkinSize();
