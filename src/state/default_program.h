#pragma once
// The built-in default program: a program chunk of the current version that every new plug-in instance
// loads through setChunk. tools/make_default_program writes default_program_data.cpp from the registry
// (default values plus a few chosen ones); a test keeps every identifier in it resolvable.

#include <cstddef>
#include <cstdint>

extern const uint8_t kDefaultProgramChunk[];
extern const size_t kDefaultProgramChunkSize;
