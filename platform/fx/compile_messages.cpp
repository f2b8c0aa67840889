#include "platform/fx/compile_messages.h"

#include <algorithm>
#include <cstring>

namespace platform::fx {

namespace {

template <typename T> void Append(std::string& out, const T& value)
{
    // Copies the object's bytes in host byte order: 8 bytes for a uint64_t, one for a uint8_t.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool Take(const std::string& in, size_t& at, T& value)
{
    // Written as a subtraction so it cannot overflow. This needs `at` to stay at or below
    // in.size(), which holds because every reader advances it only by amounts already checked.
    if (in.size() - at < sizeof value)
        return false;
    // Uses memcpy rather than a pointer cast, because the bytes at `at` need not be aligned.
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

bool TakeText(const std::string& in, size_t& at, std::string& text)
{
    uint64_t size = 0;
    // The length is checked against the bytes left before the cast to size_t. A length of 10 with
    // 4 bytes left fails here instead of being truncated or read past the end.
    if (!Take(in, at, size) || size > in.size() - at)
        return false;
    text.assign(in, at, size_t(size));
    at += size_t(size);
    return true;
}

void AppendText(std::string& out, const std::string& text)
{
    Append(out, uint64_t(text.size()));
    out += text;
}

void AppendNames(std::string& out, const std::vector<StageReflection::Name>& names)
{
    Append(out, uint64_t(names.size()));
    for (const StageReflection::Name& name : names) {
        AppendText(out, name.effectName);
        AppendText(out, name.glName);
    }
}

// What the GL side reads of a result: the texts it hands to GL and keys its tables by.
bool IsGlslText(const std::string& text)
{
    // Accepts tab, newline, carriage return and printable ASCII. Any byte from 0x80 up fails
    // whether char is signed or not.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7e);
    });
}

bool IsName(const std::string& name)
{
    // Rejects spaces and control bytes. An empty name passes.
    return name.size() <= kMaxCompileName &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c <= 0x7e; });
}

// The length of a list of `kind`: at most what the rest of `in` can hold, each entry
// taking at least `entryBytes`, and at most `bound`.
bool TakeCount(const std::string& in, size_t& at, size_t entryBytes, size_t bound, const char* kind,
               size_t& count, std::string& why)
{
    uint64_t value = 0;
    // Checked before any resize, so a forged count cannot force a large allocation. With 100 bytes
    // left and 16-byte entries, at most 6 entries fit.
    if (!Take(in, at, value) || value > (in.size() - at) / entryBytes) {
        why = "a list longer than the answer";
        return false;
    }
    if (value > bound) {
        why = std::to_string(value) + " " + kind + ", over the bound of " + std::to_string(bound);
        return false;
    }
    count = size_t(value);
    return true;
}

// A list of pairs of names, each pair's two sizes before its texts.
bool TakeNames(const std::string& in, size_t& at, size_t bound, const char* kind,
               std::vector<StageReflection::Name>& names, std::string& why)
{
    size_t count = 0;
    // Each pair takes at least two 8-byte lengths, which is the size of two empty names.
    if (!TakeCount(in, at, 2 * sizeof(uint64_t), bound, kind, count, why))
        return false;
    names.resize(count);
    for (StageReflection::Name& name : names) {
        if (!TakeText(in, at, name.effectName) || !TakeText(in, at, name.glName)) {
            why = "cut short";
            return false;
        }
        if (!IsName(name.effectName) || !IsName(name.glName)) {
            why = "a name that is not one";
            return false;
        }
    }
    return true;
}

} // namespace

std::string EncodeCompileRequest(EStage stage, const std::string& entry, const std::string& source)
{
    std::string request;
    Append(request, uint8_t(stage));
    AppendText(request, entry);
    AppendText(request, source);
    return request;
}

bool DecodeCompileRequest(const std::string& request, EStage& stage, std::string& entry,
                          std::string& source)
{
    size_t at = 0;
    uint8_t value = 0;
    // The stage byte is accepted only up to STAGE_Fragment. `entry` may already be overwritten
    // when reading `source` fails, but `stage` is written only on success.
    if (!Take(request, at, value) || value > STAGE_Fragment || !TakeText(request, at, entry) ||
        !TakeText(request, at, source))
        return false;
    stage = static_cast<EStage>(value);
    return true;
}

std::string EncodeCompileResult(const CompiledProgram& program)
{
    std::string result;
    Append(result, uint8_t(program.compiled));
    AppendText(result, program.log);
    AppendText(result, program.glsl);
    AppendNames(result, program.reflection.uniforms);
    AppendNames(result, program.reflection.samplers);
    Append(result, uint64_t(program.reflection.varyings.size()));
    for (const std::string& varying : program.reflection.varyings)
        AppendText(result, varying);
    return result;
}

bool DecodeCompileResult(const std::string& result, CompiledProgram& program, std::string& why)
{
    // Reset first so that no text or list from an earlier result survives into this one.
    program = CompiledProgram();
    size_t at = 0;
    uint8_t compiled = 0;
    if (!Take(result, at, compiled) || !TakeText(result, at, program.log) ||
        !TakeText(result, at, program.glsl)) {
        why = "cut short";
        return false;
    }
    if (compiled > 1) {
        why = "neither compiled nor failed";
        return false;
    }
    program.compiled = compiled != 0;
    if (program.log.size() > kMaxCompileText || program.glsl.size() > kMaxCompileText) {
        // The shift turns the byte bound into MiB for the message, giving 32.
        why = "a text over " + std::to_string(kMaxCompileText >> 20) + " MiB";
        return false;
    }
    if (program.log.find('\0') != std::string::npos) {
        why = "a log with a NUL byte";
        return false;
    }
    if (!IsGlslText(program.glsl) ||
        (program.compiled && program.glsl.compare(0, 9, "#version ") != 0)) {
        why = "GLSL that is not GLSL text";
        return false;
    }
    size_t varyings = 0;
    if (!TakeNames(result, at, kMaxCompileUniforms, "uniforms", program.reflection.uniforms, why) ||
        !TakeNames(result, at, kMaxCompileSamplers, "samplers", program.reflection.samplers, why) ||
        !TakeCount(result, at, sizeof(uint64_t), kMaxCompileVaryings, "varyings", varyings, why))
        return false;
    program.reflection.varyings.resize(varyings);
    for (std::string& varying : program.reflection.varyings) {
        if (!TakeText(result, at, varying)) {
            why = "cut short";
            return false;
        }
        if (!IsName(varying)) {
            why = "a name that is not one";
            return false;
        }
    }
    // Every byte must be consumed. Any trailing bytes make the whole result malformed.
    if (at != result.size()) {
        why = std::to_string(result.size() - at) + " bytes past its end";
        return false;
    }
    return true;
}

} // namespace platform::fx
