#pragma once

#include "Device.h"

#include <vector>

namespace hexar {

// Pieces of a program's vertex and fragment sources (concatenated after the version line).
struct ShaderSources {
    std::vector<const char*> vertex;
    std::vector<const char*> fragment;
};

ShaderSources shaderSources(ProgramKind kind);

} // namespace hexar
