// Effect creation: parse the text, compile every pass's programs (glslang and
// SPIRV-Cross, then GL), link them through the context's program cache, and find
// which parameters the programs use.
#include "platform/fx/fx_internal.h"
#include "platform/fx/shader_compiler.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>

namespace platform::fx {

namespace {

// Files over 8 MiB are refused from their size alone, before any byte is read.
constexpr size_t kMaxFileSize = 8u << 20;
// Trimming starts only above 64 entries. Entries still held by a pass stay, so the cache can
// remain above this number.
constexpr size_t kProgramCacheLimit = 64;

} // namespace

// Asks for the size first, so a missing or oversized file fails without being opened. Otherwise
// the whole file is read in binary mode into `text`.
bool ReadEffectFile(const std::filesystem::path& path, std::string& text, std::string& error)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileSize) {
        error = ec ? "cannot read" : "file is too large";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

namespace {

// An include name that stays inside `root`: no absolute name, no "..", no link
// leading out of the folder.
bool ResolveConfined(const std::filesystem::path& root, const std::string& name,
                     std::filesystem::path& out)
{
    // Backslashes become slashes, so "a\\b" and "a/b" name the same include on every platform.
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    const std::filesystem::path rel(n);
    // Rejects an empty name, an absolute path and a name with a root such as a drive letter.
    if (n.empty() || rel.is_absolute() || rel.has_root_name())
        return false;
    // Rejects any ".." component before the filesystem is touched.
    for (const auto& part : rel) {
        if (part == "..")
            return false;
    }
    std::error_code ec;
    // canonical resolves links and fails when the root does not exist.
    const auto canonRoot = std::filesystem::canonical(root, ec);
    if (ec)
        return false;
    // Fails when the include does not exist, which the caller reports as not found.
    const auto canon = std::filesystem::canonical(canonRoot / rel, ec);
    if (ec)
        return false;
    // The trailing slash stops a root of "/inc" from accepting "/inc2/x". Because canon has its
    // links resolved, a link pointing out of the folder fails this prefix test. A name that
    // resolves to the root itself also fails, since it lacks the slash.
    const std::string r = canonRoot.string() + "/";
    return canon.string().compare(0, r.size(), r) == 0 && (out = canon, true);
}

// Exact, case-sensitive match against the profiles accepted for OpenGL. A profile that is neither
// here nor a Direct3D one fails the whole effect in BuildEffectText.
bool IsGlProfile(const std::string& p)
{
    static const char* const kProfiles[] = {"glslv", "glslf", "arbvp1", "arbfp1", "vp20",  "fp20",
                                            "vp30",  "fp30",  "vp40",   "fp40",   "gp4vp", "gp4fp",
                                            "gp5vp", "gp5fp", "latest", "glsl",   "glslc"};
    for (const char* k : kProfiles) {
        if (p == k)
            return true;
    }
    return false;
}

// Direct3D profiles are recognized by their prefix or by name, so the caller can mark the pass
// unusable with a note instead of failing the effect.
bool IsDirect3DProfile(const std::string& p)
{
    return p.rfind("vs_", 0) == 0 || p.rfind("ps_", 0) == 0 || p.rfind("gs_", 0) == 0 ||
           p == "hlslv" || p == "hlslf";
}

// Looks for a digit, an 'x' and a digit anywhere in the name: "float4x4" matches at i = 6, and
// "float4" never does. The loop bounds make sure both neighbours of i exist.
bool IsMatrixType(const std::string& typeName)
{
    for (size_t i = 1; i + 1 < typeName.size(); ++i) {
        if (typeName[i] == 'x' && std::isdigit(static_cast<unsigned char>(typeName[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(typeName[i + 1])))
            return true;
    }
    return false;
}

// Derives the type as an offset from the base CG value. A vector adds cols - 1, so float3 is
// CG_FLOAT + 2. A float, half or fixed matrix adds 4 + (rows - 1) * 4 + (cols - 1), so float4x4 is
// CG_FLOAT + 19. Int and bool matrices take the vector formula.
CGtype NamedType(const Parameter& p, bool isMatrix)
{
    int base = 0;
    switch (p.base) {
    case BT_Float:
        base = CG_FLOAT;
        break;
    case BT_Half:
        base = CG_HALF;
        break;
    case BT_Fixed:
        base = CG_FIXED;
        break;
    case BT_Int:
        base = CG_INT;
        break;
    case BT_Bool:
        base = CG_BOOL;
        break;
    case BT_Struct:
        return CG_STRUCT;
    case BT_String:
        return CG_STRING;
    case BT_Texture:
        return CG_TEXTURE;
    case BT_Sampler:
        switch (p.samplerDim) {
        case SD_1D:
            return CG_SAMPLER1D;
        case SD_3D:
            return CG_SAMPLER3D;
        case SD_Cube:
            return CG_SAMPLERCUBE;
        case SD_Rect:
            return CG_SAMPLERRECT;
        default:
            // A plain "sampler" keeps the generic type. Any other sampler without a 1D, 3D, cube
            // or rect dimension becomes a 2D sampler.
            return p.typeName == "sampler" ? CG_SAMPLER : CG_SAMPLER2D;
        }
    default:
        return CG_UNKNOWN_TYPE;
    }
    if (isMatrix && (base == CG_FLOAT || base == CG_HALF || base == CG_FIXED))
        return static_cast<CGtype>(base + 4 + (p.rows - 1) * 4 + (p.cols - 1));
    return static_cast<CGtype>(base + (p.cols - 1));
}

GLenum TextureTarget(ESamplerDim d)
{
    switch (d) {
    case SD_1D:
        return GL_TEXTURE_1D;
    case SD_3D:
        return GL_TEXTURE_3D;
    case SD_Cube:
        return GL_TEXTURE_CUBE_MAP;
    case SD_Rect:
        return GL_TEXTURE_RECTANGLE;
    default:
        return GL_TEXTURE_2D;
    }
}

// glCreateShader stays null until GLEW has loaded the entry points, so it serves as the loaded
// flag. The load is retried on each call until it succeeds, and it fails when no GL context is
// current.
bool EnsureGl()
{
    if (glCreateShader != nullptr)
        return true;
    glewExperimental = GL_TRUE;
    return glewInit() == GLEW_OK && glCreateShader != nullptr;
}

// Returns the shader name, or 0 after appending the driver's log to `log`. The caller owns the
// shader and must delete it.
GLuint CompileGl(GLenum type, const std::string& src, std::string& log)
{
    const GLuint sh = glCreateShader(type);
    const char* text = src.c_str();
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    GLint ok = GL_FALSE;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint len = 0;
        glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
        // At least one byte, so the buffer is valid even when the driver reports no log. c_str()
        // then stops at the first NUL, which keeps the terminator out of the listing.
        std::string info(static_cast<size_t>(std::max(len, 1)), '\0');
        glGetShaderInfoLog(sh, len, nullptr, info.data());
        log += "ERROR: GL compile of the generated " +
               std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
               " shader failed: " + info.c_str() + "\n";
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// One stage's output from CompileToGlsl. `ok` is false when that compile failed.
struct CompiledStage {
    bool ok = false;
    std::string glsl;
    StageReflection reflection;
};

// Links a program from the two generated stages and reads its uniforms.
std::shared_ptr<GlProgram> LinkProgram(const CompiledStage* vs, const CompiledStage* fs)
{
    // Always returns a program object, even on failure. In that case `linked` stays false and
    // `log` holds the reason, so the caller can report it.
    auto prog = std::make_shared<GlProgram>();
    prog->program = glCreateProgram();
    GLuint shaders[2] = {0, 0};
    if (vs != nullptr)
        shaders[0] = CompileGl(GL_VERTEX_SHADER, vs->glsl, prog->log);
    if (fs != nullptr)
        shaders[1] = CompileGl(GL_FRAGMENT_SHADER, fs->glsl, prog->log);
    // If a requested stage failed to compile, the other stage's shader is deleted and nothing is
    // linked.
    if ((vs != nullptr && shaders[0] == 0) || (fs != nullptr && shaders[1] == 0)) {
        for (GLuint s : shaders)
            if (s != 0)
                glDeleteShader(s);
        return prog;
    }
    for (GLuint s : shaders)
        if (s != 0)
            glAttachShader(prog->program, s);
    glLinkProgram(prog->program);
    // The linked program keeps its code, so the shaders can be detached and freed as soon as the
    // link is done.
    for (GLuint s : shaders) {
        if (s != 0) {
            glDetachShader(prog->program, s);
            glDeleteShader(s);
        }
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(prog->program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint len = 0;
        glGetProgramiv(prog->program, GL_INFO_LOG_LENGTH, &len);
        std::string info(static_cast<size_t>(std::max(len, 1)), '\0');
        glGetProgramInfoLog(prog->program, len, nullptr, info.data());
        prog->log += std::string("ERROR: link failed: ") + info.c_str() + "\n";
        return prog;
    }
    prog->linked = true;
    // GL names -> location, type, size.
    std::map<std::string, GlUniform> active;
    GLint count = 0;
    glGetProgramiv(prog->program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[512];
        GLsizei len = 0;
        GlUniform u;
        glGetActiveUniform(prog->program, static_cast<GLuint>(i), sizeof(name), &len, &u.size,
                           &u.type, name);
        std::string n(name, static_cast<size_t>(len));
        u.location = glGetUniformLocation(prog->program, n.c_str());
        // Arrays are reported as "name[0]" and stored under "name", so the reflected name finds
        // them. The location was already taken with the full name, so it is that of element 0.
        if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0)
            n.resize(n.size() - 3);
        active[n] = u;
    }
    prog->byGlName = active;
    GLint previous = 0;
    // glUniform1i writes to the bound program. The caller's binding is saved here and restored
    // afterwards.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(prog->program);
    for (const CompiledStage* st : {vs, fs}) {
        if (st == nullptr)
            continue;
        for (const auto& u : st->reflection.uniforms) {
            auto it = active.find(u.glName);
            if (it != active.end())
                prog->uniforms[u.effectName].push_back(it->second);
        }
        // Units are numbered 0, 1, 2 in the order samplers are first seen, with the vertex stage
        // first. If the vertex stage uses "tex" and the fragment stage uses "tex" and "env", then
        // tex gets 0 and env gets 1. A sampler GL reports as inactive gets no unit.
        for (const auto& s : st->reflection.samplers) {
            if (prog->samplerUnits.count(s.effectName) != 0)
                continue;
            auto it = active.find(s.glName);
            if (it == active.end())
                continue;
            const int unit = static_cast<int>(prog->samplerUnits.size());
            prog->samplerUnits[s.effectName] = unit;
            glUniform1i(it->second.location, unit);
        }
    }
    glUseProgram(static_cast<GLuint>(previous));
    return prog;
}

// Does nothing up to the limit. Above it, drops every program whose only owner is the cache, and
// keeps those still held by passes.
void TrimCache(_CGcontext* ctx)
{
    if (ctx->programCache.size() <= kProgramCacheLimit)
        return;
    for (auto it = ctx->programCache.begin(); it != ctx->programCache.end();) {
        if (it->second.use_count() == 1)
            it = ctx->programCache.erase(it);
        else
            ++it;
    }
}

// Null with the listing on failure; the caller raises the error once the listing is
// in its final form. `stopped`: a program's compile failed only because the program was
// asked to end.
CGeffect BuildEffectText(_CGcontext* ctx, const std::string& text,
                         const std::filesystem::path& fileFolder, bool& stopped)
{
    stopped = false;
    // Cleared so that the listing holds only this build's messages.
    ctx->listing.clear();
    if (!EnsureGl()) {
        ctx->listing = "ERROR: effect:0: no current OpenGL context\n";
        return nullptr;
    }
    // Includes: registered names first, then files of the include folder (the
    // folder of the registered include files, else the effect file's folder).
    std::filesystem::path includeRoot = fileFolder;
    if (!ctx->includeFiles.empty())
        includeRoot = std::filesystem::path(ctx->includeFiles.begin()->second).parent_path();
    // Lookup order: registered strings, then registered files, then a file confined to
    // includeRoot.
    IncludeReader reader = [ctx, includeRoot](const std::string& name, std::string& out,
                                              std::string& error) {
        auto s = ctx->includeStrings.find(name);
        if (s != ctx->includeStrings.end()) {
            out = s->second;
            return true;
        }
        auto f = ctx->includeFiles.find(name);
        if (f != ctx->includeFiles.end())
            return ReadEffectFile(f->second, out, error);
        std::filesystem::path path;
        if (includeRoot.empty() || !ResolveConfined(includeRoot, name, path)) {
            error = "not found in the include folder";
            return false;
        }
        return ReadEffectFile(path, out, error);
    };

    Document doc;
    if (!ParseEffect(text, reader, doc, ctx->listing))
        return nullptr;
    std::map<std::string, std::string> blankedIncludes;
    // The cache key covers the main blanked text and every include's blanked text, so a change in
    // any include yields a different key.
    std::string keyBase = doc.sources[0].blanked;
    for (size_t i = 1; i < doc.sources.size(); ++i) {
        blankedIncludes[doc.sources[i].name] = doc.sources[i].blanked;
        keyBase += "\n#file " + doc.sources[i].name + "\n" + doc.sources[i].blanked;
    }
    // Serves the include texts the parser already read, so the compiler sees exactly what the
    // cache key covers. Other names fall back to the reader, and its error text is discarded.
    IncludeLookup lookup = [&blankedIncludes, &reader](const std::string& name, std::string& out) {
        auto it = blankedIncludes.find(name);
        if (it != blankedIncludes.end()) {
            out = it->second;
            return true;
        }
        std::string error;
        return reader(name, out, error);
    };

    auto effect = std::make_unique<_CGeffect>();
    effect->context = ctx;
    bool failed = false;
    // Key "stage:entry", such as "1:main". Each entry is compiled at most once per build even when
    // many passes use it.
    std::map<std::string, CompiledStage> stages; // by stage + entry
    // Effect names of the parameters and textures that some usable pass reads. Only these become
    // parameters.
    std::set<std::string> used;

    for (const Technique& t : doc.techniques) {
        auto tech = std::make_unique<_CGtechnique>();
        tech->effect = effect.get();
        tech->index = effect->techniques.size();
        tech->name = t.name;
        for (const Pass& p : t.passes) {
            auto pass = std::make_unique<_CGpass>();
            pass->technique = tech.get();
            pass->index = tech->passes.size();
            pass->name = p.name;
            // A bad state assignment fails the whole effect, not just this pass.
            if (!BuildPassStates(p.states, pass->states, ctx->listing)) {
                failed = true;
                break;
            }
            const StateAssignment* prog[2] = {nullptr, nullptr};
            bool usable = true;
            for (const StateAssignment& s : p.states) {
                if (!s.isCompile)
                    continue;
                std::string n = s.name;
                std::transform(n.begin(), n.end(), n.begin(), ::tolower);
                int stage = -1;
                // State names are compared in lowercase. Any stage other than vertex or fragment
                // only makes the pass unusable, and the loop goes on, so a later unknown profile
                // still fails the effect.
                if (n == "vertexprogram" || n == "vertexshader")
                    stage = STAGE_Vertex;
                else if (n == "fragmentprogram" || n == "pixelshader" || n == "fragmentshader")
                    stage = STAGE_Fragment;
                if (stage < 0) {
                    ctx->listing +=
                        "NOTE: pass '" + p.name + "': " + s.name + " programs are not supported\n";
                    usable = false;
                    continue;
                }
                if (IsDirect3DProfile(s.profile)) {
                    ctx->listing += "NOTE: pass '" + p.name + "': profile '" + s.profile +
                                    "' is not available with OpenGL\n";
                    usable = false;
                    continue;
                }
                if (!IsGlProfile(s.profile)) {
                    ctx->listing += "ERROR: effect:" + std::to_string(s.line) +
                                    ": unknown profile '" + s.profile + "'\n";
                    failed = true;
                    break;
                }
                auto uniforms = doc.entryUniforms.find(s.entry);
                const size_t expected =
                    uniforms == doc.entryUniforms.end() ? 0 : uniforms->second.size();
                // An assignment without arguments is always accepted. For an entry with 2 uniform
                // parameters, "main(1)" fails with "has 2 uniform parameters, 1 compile arguments
                // given".
                if (!s.args.empty() && s.args.size() != expected) {
                    ctx->listing += "ERROR: effect:" + std::to_string(s.line) + ": '" + s.entry +
                                    "' has " + std::to_string(expected) + " uniform parameters, " +
                                    std::to_string(s.args.size()) + " compile arguments given\n";
                    failed = true;
                    break;
                }
                // A later assignment for the same stage replaces an earlier one.
                prog[stage] = &s;
            }
            if (failed)
                break;
            // Programs are cached by their source: the same text links once per context.
            std::string progKey;
            // Built only for a usable pass, such as "0:mainV;1:mainF;". An empty key leaves the
            // pass without a program, and it stays valid if nothing made it unusable.
            for (int st = 0; st < 2 && usable; ++st) {
                if (prog[st] != nullptr)
                    progKey += std::to_string(st) + ":" + prog[st]->entry + ";";
            }
            if (usable && !progKey.empty()) {
                // Equal entries and equal texts give the same key, so effects built from the same
                // text share one GL program in the context.
                const std::string cacheKey = progKey + "\n" + keyBase;
                auto cached = ctx->programCache.find(cacheKey);
                if (cached != ctx->programCache.end()) {
                    pass->program = cached->second;
                } else {
                    const CompiledStage* compiled[2] = {nullptr, nullptr};
                    for (int st = 0; st < 2; ++st) {
                        if (prog[st] == nullptr)
                            continue;
                        const std::string key = std::to_string(st) + ":" + prog[st]->entry;
                        auto it = stages.find(key);
                        if (it == stages.end()) {
                            CompiledStage cs;
                            cs.ok = CompileToGlsl(static_cast<EStage>(st), doc.sources[0].blanked,
                                                  prog[st]->entry, lookup, cs.glsl, cs.reflection,
                                                  ctx->listing, &stopped);
                            it = stages.emplace(key, std::move(cs)).first;
                        }
                        // A stage that failed to compile fails the whole effect. It does not just
                        // invalidate the pass.
                        if (!it->second.ok) {
                            failed = true;
                            break;
                        }
                        compiled[st] = &it->second;
                    }
                    if (failed)
                        break;
                    {
                        // The GL driver's compile and link of a long text takes as long as
                        // the helper's compile: the frame waits for both.
                        const OwnProgramWork work;
                        pass->program = LinkProgram(compiled[0], compiled[1]);
                    }
                    // Checked only when both stages exist. The warnings are stored with the
                    // program, so every pass that reuses it from the cache reports them again at
                    // 703.
                    if (compiled[0] != nullptr && compiled[1] != nullptr) {
                        // GL links a fragment input that nothing writes; it reads zero.
                        const std::unordered_set<std::string> written(
                            compiled[0]->reflection.varyings.begin(),
                            compiled[0]->reflection.varyings.end());
                        for (const std::string& v : compiled[1]->reflection.varyings) {
                            if (written.count(v) == 0)
                                pass->program->warnings += "WARNING: fragment input " + v +
                                                           " is written by no vertex output\n";
                        }
                    }
                    // Only linked programs are cached, so a failed link is attempted again by the
                    // next build.
                    if (pass->program->linked) {
                        TrimCache(ctx);
                        ctx->programCache[cacheKey] = pass->program;
                    }
                }
                ctx->listing += pass->program->warnings;
                // A failed link invalidates only this pass. The effect is still created.
                if (!pass->program->linked) {
                    ctx->listing += pass->program->log;
                    usable = false;
                }
                for (int st = 0; st < 2 && usable; ++st) {
                    if (prog[st] == nullptr || prog[st]->args.empty())
                        continue;
                    // Each argument is paired by position with the entry's uniform parameter,
                    // whose GL name is "_vs." or "_fs." plus that name. A parameter that GL
                    // reports as inactive gets no pairing.
                    const auto& names = doc.entryUniforms[prog[st]->entry];
                    for (size_t a = 0; a < names.size(); ++a) {
                        auto u = pass->program->byGlName.find(
                            (st == STAGE_Vertex ? "_vs." : "_fs.") + names[a]);
                        if (u != pass->program->byGlName.end())
                            pass->compileArguments.emplace_back(u->second, prog[st]->args[a]);
                    }
                }
                // Parameters read only by unusable passes are not marked, so they are never
                // created.
                if (usable) {
                    for (const auto& u : pass->program->uniforms)
                        used.insert(u.first);
                    for (const auto& s : pass->program->samplerUnits)
                        used.insert(s.first);
                }
            }
            pass->valid = usable;
            tech->passes.push_back(std::move(pass));
        }
        if (failed)
            break;
        effect->techniques.push_back(std::move(tech));
    }
    if (failed)
        return nullptr;

    // Texture objects that the used samplers name in their states count as used.
    for (const Parameter& d : doc.parameters) {
        // A used sampler's single-atom "texture" state, in any case, marks the texture it names as
        // used.
        if (d.base != BT_Sampler || used.count(d.name) == 0)
            continue;
        for (const StateAssignment& s : d.samplerStates) {
            std::string n = s.name;
            std::transform(n.begin(), n.end(), n.begin(), ::tolower);
            if (n == "texture" && s.atoms.size() == 1)
                used.insert(s.atoms[0].ident);
        }
    }
    // Parameters that some program reads, in declaration order.
    for (const Parameter& d : doc.parameters) {
        if (used.count(d.name) == 0)
            continue;
        auto p = std::make_unique<_CGparameter>();
        p->effect = effect.get();
        p->index = effect->parameters.size();
        p->decl = d;
        p->isMatrix = IsMatrixType(d.typeName) && d.base != BT_Sampler;
        p->namedType = NamedType(d, p->isMatrix);
        // rows * cols values per element, times the array size or 1. For example, float4x4 m[3]
        // holds 48 floats. Samplers, structs and textures hold none.
        const size_t n =
            static_cast<size_t>(d.rows * d.cols) * static_cast<size_t>(std::max(1, d.arraySize));
        const bool noValues = d.base == BT_Sampler || d.base == BT_Struct || d.base == BT_Texture;
        p->values.assign(noValues ? 0 : n, 0.0f);
        // Defaults fill values up to the shorter of the two lists.
        for (size_t i = 0; i < p->values.size() && i < d.defaults.size(); ++i)
            p->values[i] = d.defaults[i];
        if (d.hasDefault && d.defaults.size() == 1) // float4 v = 1; broadcasts
            std::fill(p->values.begin(), p->values.end(), d.defaults[0]);
        if (d.base == BT_Sampler) {
            p->textureTarget = TextureTarget(d.samplerDim);
            glGenSamplers(1, &p->samplerObject);
            // On failure, this sampler object and every earlier one are deleted. The unique_ptr
            // frees the rest of the effect.
            if (!ApplySamplerStates(d, p->samplerObject, ctx->listing)) {
                glDeleteSamplers(1, &p->samplerObject);
                for (auto& q : effect->parameters)
                    if (q->samplerObject != 0)
                        glDeleteSamplers(1, &q->samplerObject);
                return nullptr;
            }
        }
        effect->parameters.push_back(std::move(p));
    }
    // Links each sampler to the texture parameter named by its "texture" state. If several match,
    // the last match wins.
    for (auto& p : effect->parameters) {
        for (const StateAssignment& s : p->decl.samplerStates) {
            std::string n = s.name;
            std::transform(n.begin(), n.end(), n.begin(), ::tolower);
            if (n != "texture" || s.atoms.size() != 1)
                continue;
            for (auto& t : effect->parameters) {
                if (t->decl.base == BT_Texture && t->decl.name == s.atoms[0].ident)
                    p->textureParam = t.get();
            }
        }
    }
    // Per pass: where each parameter lives in its program.
    for (auto& t : effect->techniques) {
        for (auto& pass : t->passes) {
            // Sized for every pass, even one without a linked program, so indexing by parameter
            // index is always in range.
            pass->paramUniforms.resize(effect->parameters.size());
            if (!pass->program || !pass->program->linked)
                continue;
            for (auto& p : effect->parameters) {
                auto u = pass->program->uniforms.find(p->decl.name);
                if (u != pass->program->uniforms.end())
                    pass->paramUniforms[p->index] = u->second;
                auto s = pass->program->samplerUnits.find(p->decl.name);
                if (s != pass->program->samplerUnits.end())
                    pass->samplerUnits.emplace_back(p->index, s->second);
            }
        }
    }

    // Ownership moves from the unique_ptr to the context's effect list. Every handle is registered
    // before the effect is returned.
    _CGeffect* raw = effect.release();
    RegisterHandle(raw);
    for (auto& p : raw->parameters)
        RegisterHandle(p.get());
    for (auto& t : raw->techniques) {
        RegisterHandle(t.get());
        for (auto& p : t->passes)
            RegisterHandle(p.get());
    }
    ctx->effects.push_back(raw);
    return raw;
}

// The listing's lines about the main text name it "effect" (the parser's, the state
// checks' and the shader compiler's alike: "ERROR: effect:12: ...", "effect(12): ...").
// For an effect read from a file that name tells the reader of the log nothing: the
// file's own path takes its place, so a broken file in an install can be found from its
// error line. Lines about includes keep the include's name.
void NameMainText(std::string& listing, const std::string& name)
{
    // The empty kind covers lines that start with "effect(12)". With the name "fx/a.cgfx", "ERROR:
    // effect:12: x" becomes "ERROR: fx/a.cgfx:12: x".
    static const std::string_view kKinds[] = {"ERROR: ", "WARNING: ", ""};
    static const std::string_view kPlaceholder = "effect";
    std::string named;
    named.reserve(listing.size());
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        // A last line without a newline is still processed.
        end = end == std::string::npos ? listing.size() : end + 1;
        const std::string_view line(listing.data() + pos, end - pos);
        pos = end;
        size_t at = std::string_view::npos;
        for (const std::string_view kind : kKinds) {
            const size_t after = kind.size() + kPlaceholder.size();
            // "effect:" or "effect(" and the line number.
            if (line.size() > after + 1 && line.substr(0, kind.size()) == kind &&
                line.substr(kind.size(), kPlaceholder.size()) == kPlaceholder &&
                (line[after] == ':' || line[after] == '(') &&
                std::isdigit(static_cast<unsigned char>(line[after + 1]))) {
                at = kind.size();
                break;
            }
        }
        if (at == std::string_view::npos) {
            named.append(line);
            continue;
        }
        named.append(line.substr(0, at));
        named.append(name);
        named.append(line.substr(at + kPlaceholder.size()));
    }
    listing.swap(named);
}

} // namespace

CGeffect BuildEffect(_CGcontext* ctx, const std::string& text,
                     const std::filesystem::path& fileFolder, const std::string& mainName)
{
    bool stopped = false;
    CGeffect effect = BuildEffectText(ctx, text, fileFolder, stopped);
    // Renames on success too, so notes and warnings also carry the file's path.
    if (!mainName.empty())
        NameMainText(ctx->listing, mainName);
    // A program stopped by an end request is no error of the text: an error here would log
    // a block for each effect the ending program still asks for (hundreds at a scene's
    // load), where SayStoppedCompiles tells them all in one line.
    if (effect == nullptr && !stopped)
        RaiseError(ctx, CG_COMPILER_ERROR);
    return effect;
}

} // namespace platform::fx
