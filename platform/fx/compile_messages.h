#pragma once
// The messages between a program and its shader compiler helper (glimra_fxc): a
// compile's request (the stage, the entry point's name, the source) and its result
// (whether it compiled, the log, the SPIR-V words).
#include "platform/fx/shader_compiler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fx {

std::string EncodeCompileRequest(EStage stage, const std::string& entry, const std::string& source);
// False when the request is malformed.
bool DecodeCompileRequest(const std::string& request, EStage& stage, std::string& entry,
                          std::string& source);

std::string EncodeCompileResult(bool compiled, const std::string& log,
                                const std::vector<uint32_t>& spirv);
// Whether the program compiled; the helper's log is appended to `log`. False too when
// the result is malformed.
bool DecodeCompileResult(const std::string& result, std::vector<uint32_t>& spirv,
                         std::string& log);

} // namespace platform::fx
