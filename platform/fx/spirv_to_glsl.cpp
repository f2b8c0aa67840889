// SPIRV-Cross's GLSL back end, set up so that separately compiled Cg programs
// link in GL: attribute locations from the semantics, varyings named after their
// semantics, fragment outputs located by COLORn, and one plain uniform struct per
// stage with its own name. The only file that includes SPIRV-Cross headers.
#include "platform/fx/spirv_to_glsl.h"

#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <exception>

namespace platform::fx {

namespace {

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127 out of the negative
// range that std::toupper does not accept.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "COLOR" and "COLOR0" (likewise TEXCOORD) are the same varying in Cg.
std::string NormaliseSemantic(const std::string& semantic)
{
    // Case is folded first, so "color" becomes "COLOR0" and "texcoord" becomes "TEXCOORD0", while
    // "COLOR1" and an empty string only change case.
    std::string s = Upper(semantic);
    if (s == "COLOR" || s == "TEXCOORD")
        s += "0";
    return s;
}

// True when s starts with prefix followed by nothing or by one or two digits, with n set to that
// number (0 when nothing follows): "TEXCOORD12" gives 12, while "TEXCOORD123" and "TEXCOORDX" give
// false. The comparison is case-sensitive, so callers pass upper-cased text.
bool SuffixNumber(const std::string& s, const char* prefix, int& n)
{
    const size_t len = std::char_traits<char>::length(prefix);
    if (s.compare(0, len, prefix) != 0)
        return false;
    const std::string rest = s.substr(len);
    if (rest.empty()) {
        n = 0;
        return true;
    }
    if (rest.size() > 2 || !std::all_of(rest.begin(), rest.end(), ::isdigit))
        return false;
    n = std::stoi(rest);
    return true;
}

} // namespace

// Upper-cases first, so any spelling matches. ATTRn maps to n for 0 to 15 and TEXCOORDn to 8 + n
// for 0 to 7, so "TEXCOORD3" gives 11 and "TEXCOORD8" gives -1 at once; only other names reach the
// exact-match table, and names absent from it, such as POSITION1, give -1.
int AttributeIndexForSemantic(const std::string& semantic)
{
    const std::string s = Upper(semantic);
    int n = 0;
    if (SuffixNumber(s, "ATTR", n))
        return n < 16 ? n : -1;
    if (SuffixNumber(s, "TEXCOORD", n))
        return n < 8 ? 8 + n : -1;
    struct Entry {
        const char* name;
        int index;
    };
    // The usual generic-attribute aliasing of classic semantics.
    static const Entry kTable[] = {{"POSITION", 0},     {"POSITION0", 0},     {"SV_POSITION", 0},
                                   {"BLENDWEIGHT", 1},  {"BLENDWEIGHT0", 1},  {"NORMAL", 2},
                                   {"NORMAL0", 2},      {"COLOR", 3},         {"COLOR0", 3},
                                   {"DIFFUSE", 3},      {"COLOR1", 4},        {"SPECULAR", 4},
                                   {"FOGCOORD", 5},     {"FOG", 5},           {"PSIZE", 6},
                                   {"BLENDINDICES", 7}, {"BLENDINDICES0", 7}, {"TANGENT", 14},
                                   {"TANGENT0", 14},    {"BINORMAL", 15},     {"BINORMAL0", 15}};
    for (const Entry& e : kTable) {
        if (s == e.name)
            return e.index;
    }
    return -1;
}

bool TranslateSpirvToGlsl(EStage stage, std::vector<uint32_t> spirv, std::string& glsl,
                          StageReflection& reflection, std::string& log)
{
    const char* stageName = stage == STAGE_Vertex ? "vertex" : "fragment";
    try {
        spirv_cross::CompilerGLSL compiler(std::move(spirv));
        spirv_cross::CompilerGLSL::Options options = compiler.get_common_options();
        // Desktop GLSL 330 without Vulkan semantics, uniform blocks written as plain uniform
        // structs, and base-instance support off so no extra base-instance uniform appears in the
        // text.
        options.version = 330;
        options.es = false;
        options.vulkan_semantics = false;
        options.emit_uniform_buffer_as_plain_uniforms = true;
        options.enable_420pack_extension = false;
        options.enable_row_major_load_workaround = false;
        options.vertex.support_nonzero_base_instance = false;
        compiler.set_common_options(options);

        const spirv_cross::ShaderResources res = compiler.get_shader_resources();
        // Cg semantics reach the module as HLSL semantic decoration strings; a resource without
        // one reads as an empty string, which the loops below treat as unknown or skip.
        const spv::Decoration semanticDecoration = spv::DecorationHlslSemanticGOOGLE;
        const std::string prefix = stage == STAGE_Vertex ? "_vs" : "_fs";

        if (stage == STAGE_Vertex) {
            for (const spirv_cross::Resource& in : res.stage_inputs) {
                const std::string sem = compiler.get_decoration_string(in.id, semanticDecoration);
                const int index = AttributeIndexForSemantic(sem);
                // A vertex input without an attribute index fails the whole translation at once;
                // an undecorated input fails the same way.
                if (index < 0) {
                    log += "ERROR: (vertex program) vertex input '" + in.name +
                           "' has no known attribute semantic ('" + sem + "')\n";
                    return false;
                }
                compiler.set_decoration(in.id, spv::DecorationLocation, index);
            }
            for (const spirv_cross::Resource& out : res.stage_outputs) {
                // Vertex outputs and fragment inputs get the same normalisation and naming, so a
                // vertex COLOR output and a fragment COLOR0 input both become cg_COLOR0; their
                // location decoration is removed so that only the name pairs them.
                const std::string sem =
                    NormaliseSemantic(compiler.get_decoration_string(out.id, semanticDecoration));
                // A varying without a semantic keeps its name and location and is not reported.
                if (sem.empty())
                    continue;
                compiler.set_name(out.id, "cg_" + sem);
                compiler.unset_decoration(out.id, spv::DecorationLocation);
                reflection.varyings.push_back(sem);
            }
        } else {
            for (const spirv_cross::Resource& in : res.stage_inputs) {
                const std::string sem =
                    NormaliseSemantic(compiler.get_decoration_string(in.id, semanticDecoration));
                if (sem.empty())
                    continue;
                compiler.set_name(in.id, "cg_" + sem);
                compiler.unset_decoration(in.id, spv::DecorationLocation);
                reflection.varyings.push_back(sem);
            }
            for (const spirv_cross::Resource& out : res.stage_outputs) {
                const std::string sem =
                    Upper(compiler.get_decoration_string(out.id, semanticDecoration));
                int n = 0;
                // COLORn and SV_TARGETn set the output's location to n (bare COLOR gives 0); other
                // outputs keep whatever location the module gave them.
                if (SuffixNumber(sem, "COLOR", n) || SuffixNumber(sem, "SV_TARGET", n))
                    compiler.set_decoration(out.id, spv::DecorationLocation, n);
            }
        }

        // Names as written, then compile, then the names GL sees (the back end
        // renames words that GLSL reserves).
        struct Pending {
            uint32_t typeId;
            uint32_t index;
            uint32_t id;
            std::string name;
        };
        std::vector<Pending> members;
        std::vector<Pending> samplers;
        // Each uniform buffer becomes the struct instance named by the stage prefix, of type
        // prefix_Global; only members the code uses, its active ranges, are recorded.
        for (const spirv_cross::Resource& ub : res.uniform_buffers) {
            compiler.set_name(ub.id, prefix);
            compiler.set_name(ub.base_type_id, prefix + "_Global");
            for (const spirv_cross::BufferRange& range : compiler.get_active_buffer_ranges(ub.id)) {
                members.push_back({ub.base_type_id, range.index, 0,
                                   compiler.get_member_name(ub.base_type_id, range.index)});
            }
        }
        // Sampler entries carry only their id; the type and member fields stay 0.
        for (const spirv_cross::Resource& s : res.sampled_images)
            samplers.push_back({0, 0, s.id, s.name});
        glsl = compiler.compile();
        // Each entry pairs the name as written with the GL path, so vertex member time gives
        // ("time", "_vs.time"). The reflection lists are appended to, never cleared, and on a
        // false return may already hold varyings.
        for (const Pending& m : members) {
            reflection.uniforms.push_back(
                {m.name, prefix + "." + compiler.get_member_name(m.typeId, m.index)});
        }
        for (const Pending& m : samplers)
            reflection.samplers.push_back({m.name, compiler.get_name(m.id)});
    } catch (const std::exception& e) {
        log += std::string("ERROR: (") + stageName +
               " program) translation to GLSL failed: " + e.what() + "\n";
        return false;
    }
    return true;
}

} // namespace platform::fx
