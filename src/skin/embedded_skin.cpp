// The skin document's bytes, taken into the object file by the assembler from the committed document
// (the build passes its path as TAVRO_SKIN_FILE). One way for the Linux and the Windows builds.
#include "skin/embedded_skin.h"

#ifndef TAVRO_SKIN_FILE
#error "TAVRO_SKIN_FILE must name the skin document"
#endif

#if defined(_WIN32)
#define TAVRO_SKIN_SECTION ".section .rdata,\"dr\"\n"
#else
#define TAVRO_SKIN_SECTION ".section .rodata\n"
#endif

__asm__(TAVRO_SKIN_SECTION
        ".balign 16\n"
        "tavro_skin_begin:\n"
        ".incbin \"" TAVRO_SKIN_FILE "\"\n"
        "tavro_skin_end:\n"
        ".byte 0\n"
        ".text\n");

extern "C" const uint8_t tavroSkinBegin[] __asm__("tavro_skin_begin");
extern "C" const uint8_t tavroSkinEnd[] __asm__("tavro_skin_end");

const uint8_t* embeddedSkinData() { return tavroSkinBegin; }

size_t embeddedSkinSize() {
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(tavroSkinEnd) - reinterpret_cast<uintptr_t>(tavroSkinBegin));
}
