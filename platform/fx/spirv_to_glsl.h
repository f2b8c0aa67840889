#pragma once
// SPIRV-Cross's GLSL back end for one compiled program. It runs in the shader compiler
// helper (glimra_fxc), never in a Glimra program: SPIRV-Cross dereferences null on some
// malformed modules.
#include "platform/fx/shader_compiler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fx {

// GLSL 330 text for `spirv` (hlsl_compile.h's output) and what the GL side needs to know
// of it; false, with an ERROR line in `log`, when it cannot be translated.
bool TranslateSpirvToGlsl(EStage stage, std::vector<uint32_t> spirv, std::string& glsl,
                          StageReflection& reflection, std::string& log);

// The generic vertex-attribute index of a vertex-input semantic (ATTRn, POSITION,
// NORMAL, COLOR0, TEXCOORDn, TANGENT, BINORMAL, ...); -1 when unknown.
int AttributeIndexForSemantic(const std::string& semantic);

} // namespace platform::fx
