#pragma once
// Skin layer names: the group walk that turns nested layer groups into flat, unique names, and the
// lookup by exact name. Thread: editor.

#include <string>
#include <vector>

#include "skin/psd_reader.h"

// Rewrites every layer name into its flat name: " copy" and what follows is cut off, and the names of
// the enclosing quoted groups are put in front. Records not reached by the walk keep their names.
void nameSkinLayers(PsdDocument& document);

// Parses the skin embedded in the module into the document and names its layers. A malformed skin
// leaves whatever records were read; users notice missing layers by name.
void loadSkinLayers(PsdDocument& document);

// The first record in file order whose name equals name byte for byte, or null.
const PsdLayerRecord* findLayer(const std::vector<PsdLayerRecord>& layers, const std::string& name);
