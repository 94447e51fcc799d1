// tavro-editor-shot: opens the plug-in's editor off screen, lets it draw once and writes the window as a
// PNG file, so people can look at it without a host or a display.
//
// Usage: tavro-editor-shot <output.png>

#include <cstdio>

#include "editor/gui_editor.h"
#include "gui/kit_frame.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "plugin/kutrem_tavro.h"

namespace {

VstIntPtr VSTCALLBACK shotHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavro-editor-shot <output.png>\n");
        return 2;
    }
    kitSetOffscreenOnly(true);
    auto* plugin = new kutrem_tavro(shotHost);
    auto* editor = static_cast<guiEditor*>(plugin->getEditor());
    int result = 1;
    if (editor && editor->open(reinterpret_cast<void*>(1))) {
        editor->idle();
        editor->idle();
        if (writePngArtifact(editor->getFrame()->getBackBuffer(), argv[1])) {
            result = 0;
        } else {
            std::fprintf(stderr, "tavro-editor-shot: could not write %s\n", argv[1]);
        }
        editor->close();
    } else {
        std::fprintf(stderr, "tavro-editor-shot: the editor did not open\n");
    }
    delete plugin;
    return result;
}
