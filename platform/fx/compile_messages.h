#pragma once
// The messages between a program and its shader compiler helper (glimra_fxc): a
// compile's request (the stage, the entry point's name, the source) and its result
// (whether it compiled, the log, the GLSL text and what the GL side needs to know of it).
// The result comes from a process that hostile input may have broken: its decoding
// trusts no size it reads and takes only texts such as the helper writes.
#include "platform/fx/shader_compiler.h"

#include <cstdint>
#include <string>

namespace platform::fx {

// A compile's result.
struct CompiledProgram {
    bool compiled = false;
    std::string log;  // messages, glslang's "ERROR: <file>:<line>: ..." form
    std::string glsl; // GLSL 330 text (empty when it did not compile)
    StageReflection reflection;
};

// Far above any program's GLSL or log (an effect's text and its includes are at most
// 8 MiB each); a larger text is garbage from a broken helper.
constexpr size_t kMaxCompileText = size_t(32) << 20;
// Far above any identifier or semantic.
constexpr size_t kMaxCompileName = 1024;
// The names of one stage, far above what GL lets a program have: each uniform takes one
// of a stage's uniform components (1024 at the least, a few thousand in drivers), each
// sampler one of its texture units (16 at the least, at most a few dozen), each varying
// one of its 4-component slots (15 at the least, 32 in most drivers). A longer list is
// garbage, and the GL side's work grows with it.
constexpr size_t kMaxCompileUniforms = 4096;
constexpr size_t kMaxCompileSamplers = 256;
constexpr size_t kMaxCompileVaryings = 256;

std::string EncodeCompileRequest(EStage stage, const std::string& entry, const std::string& source);
// False when the request is malformed.
bool DecodeCompileRequest(const std::string& request, EStage& stage, std::string& entry,
                          std::string& source);

std::string EncodeCompileResult(const CompiledProgram& program);
// False, with `why` saying what is wrong, when the result is malformed: cut short, with
// bytes past its end, a size or count beyond what is there, a text or list over its
// bound, a log with a NUL byte, GLSL text that is not printable ASCII text with its
// #version line, or a name with a byte outside printable ASCII.
bool DecodeCompileResult(const std::string& result, CompiledProgram& program, std::string& why);

} // namespace platform::fx
