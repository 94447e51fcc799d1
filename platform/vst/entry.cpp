// The module's one export, `main`: the VST 2.x entry that hosts look up by name.
//
// The function gets its symbol name from the assembler label so that the compiler does not take it for a
// program's main. On 32-bit Windows the export is declared through the linker directive section, because
// the export name must be the undecorated "main" while the cdecl symbol carries the leading underscore.

#include "vst/audio_effect.h"

#define TAVRO_STRINGIFY_INNER(x) #x
#define TAVRO_STRINGIFY(x) TAVRO_STRINGIFY_INNER(x)
#ifdef __USER_LABEL_PREFIX__
#define TAVRO_ENTRY_SYMBOL TAVRO_STRINGIFY(__USER_LABEL_PREFIX__) "main"
#else
#define TAVRO_ENTRY_SYMBOL "main"
#endif

#if defined(_WIN32)
extern "C" AEffect* VSTCALLBACK tavroMain(audioMasterCallback audioMaster) __asm__(TAVRO_ENTRY_SYMBOL);
__asm__(".section .drectve\n\t.ascii \" -export:main\"\n\t.text");
#else
extern "C" __attribute__((visibility("default"))) AEffect* tavroMain(audioMasterCallback audioMaster)
    __asm__(TAVRO_ENTRY_SYMBOL);
#endif

// Thread: host (the loading thread). Returns null when there is no host callback, when the host answers
// version 0 or when the plug-in cannot be made (no exception leaves the module).
extern "C" AEffect* VSTCALLBACK tavroMain(audioMasterCallback audioMaster) {
    if (!audioMaster)
        return nullptr;
    try {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}
