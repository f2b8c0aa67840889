#include "platform/fx/compile_messages.h"

#include <cstring>

namespace platform::fx {

namespace {

template <typename T> void Append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool Take(const std::string& in, size_t& at, T& value)
{
    if (in.size() - at < sizeof value)
        return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

bool TakeText(const std::string& in, size_t& at, std::string& text)
{
    uint64_t size = 0;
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
    if (!Take(request, at, value) || value > STAGE_Fragment || !TakeText(request, at, entry) ||
        !TakeText(request, at, source))
        return false;
    stage = static_cast<EStage>(value);
    return true;
}

std::string EncodeCompileResult(bool compiled, const std::string& log,
                                const std::vector<uint32_t>& spirv)
{
    std::string result;
    Append(result, uint8_t(compiled));
    AppendText(result, log);
    result.append(reinterpret_cast<const char*>(spirv.data()), spirv.size() * sizeof(uint32_t));
    return result;
}

bool DecodeCompileResult(const std::string& result, std::vector<uint32_t>& spirv,
                         std::string& log)
{
    size_t at = 0;
    uint8_t ok = 0;
    std::string childLog;
    if (!Take(result, at, ok) || !TakeText(result, at, childLog) ||
        (result.size() - at) % sizeof(uint32_t) != 0)
        return false;
    log += childLog;
    spirv.resize((result.size() - at) / sizeof(uint32_t));
    if (!spirv.empty())
        std::memcpy(spirv.data(), result.data() + at, spirv.size() * sizeof(uint32_t));
    return ok != 0;
}

} // namespace platform::fx
