// Any bytes as effect text: the effect parser, the shader compiler with its includer
// and the translation of its output to GLSL (both in the compiler helper) and the check
// of its answer, never a crash, a hang or a sanitizer finding. The input is split at NUL
// bytes into the main text and the include files "a.cgh", "b.cgh" and "c.cgh", so that
// includes (nested, repeated, looping) are fuzzed too.
#include "platform/fx/cgfx_parser.h"
#include "platform/fx/shader_compiler.h"

#include <map>
#include <string>
#include <vector>

using namespace platform::fx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    std::map<std::string, std::string> files;
    const char* const names[] = {"a.cgh", "b.cgh", "c.cgh"};
    for (size_t i = 1; i < parts.size(); ++i)
        files[names[i - 1]] = parts[i];

    IncludeReader reader = [&files](const std::string& name, std::string& out,
                                    std::string& error) {
        auto it = files.find(name);
        if (it == files.end()) {
            error = "not found";
            return false;
        }
        out = it->second;
        return true;
    };
    Document doc;
    std::string listing;
    if (!ParseEffect(parts[0], reader, doc, listing))
        return 0;

    // What the effect layer hands the compiler: the blanked sources.
    std::map<std::string, std::string> blanked;
    for (size_t i = 1; i < doc.sources.size(); ++i)
        blanked[doc.sources[i].name] = doc.sources[i].blanked;
    IncludeLookup lookup = [&blanked](const std::string& name, std::string& out) {
        auto it = blanked.find(name);
        if (it == blanked.end())
            return false;
        out = it->second;
        return true;
    };
    std::string glsl;
    StageReflection reflection;
    std::string log;
    CompileToGlsl(STAGE_Fragment, doc.sources[0].blanked, "main", lookup, glsl, reflection, log);
    return 0;
}
