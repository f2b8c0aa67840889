#pragma once
// The compile itself, glslang's HLSL front end set up for Cg-style programs. It runs in
// the shader compiler helper (glimra_fxc), never in a Glimra program: glslang
// dereferences null on some malformed programs and can be made to run for hours.
#include "platform/fx/shader_compiler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fx {

// Compiles one program to SPIR-V, in this process. Includes come from `includes`.
bool CompileHlslHere(EStage stage, const std::string& source, const std::string& entry,
                     const IncludeLookup& includes, std::vector<uint32_t>& spirv, std::string& log);

// A helper's first work: glslang builds its built-in tables on the first parse, a cost
// no program's time limit should pay.
void WarmUpCompiler();

// One compile request (compile_messages.h) in, its result out: the program compiled and
// translated to GLSL (spirv_to_glsl.h), or the messages of the step that failed.
std::string ServeCompile(const std::string& request, const IncludeLookup& includes);

} // namespace platform::fx
