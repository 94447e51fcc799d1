#pragma once
// The skin layer names the editor looks up, shared by the editor, the skin tool and the tests.

#include <string>
#include <vector>

class ParameterRegistry;

// Fixed layers: "bg", the fonts and the knob film strips.
extern const char* const kSkinFontLayers[3];   // "smallFont", "mediumFont", "bigFont"
extern const char* const kSkinKnobLayers[4];   // "knob0" .. "knob3", widths 12, 19, 25, 31
extern const int kSkinKnobWidths[4];
constexpr int kSkinGlyphCount = 63;            // "!" to "_"
constexpr int kSkinKnobFrames = 63;

// The named layout elements at which the editor creates its own views (displays, preset menus and
// buttons, the big slider with its label and field, wave and envelope displays, learn buttons).
std::vector<std::string> skinElementNames();

// The page names: every named child of a page switch whose name occurs once in the layout.
std::vector<std::string> skinPageNames(const ParameterRegistry& registry);

// The tab images of the tab selectors: id followed by each step value.
std::vector<std::string> skinTabNames(const ParameterRegistry& registry);

// The control layers: the id of every record placed in the layout.
std::vector<std::string> skinControlNames(const ParameterRegistry& registry);

// Every layer a complete skin holds: the fixed layers, elements, pages, tabs and controls.
std::vector<std::string> skinLookupNames(const ParameterRegistry& registry);
