#pragma once
// The objects behind the cg* handles. Internal to platform/fx.
#include "platform/fx/cg.h"
#include "platform/fx/cgfx_parser.h"

#include <GL/glew.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::fx {

enum EHandleKind { HK_Context = 0x43747843, HK_Effect, HK_Technique, HK_Pass, HK_Parameter };

struct GlUniform {
    GLint location = -1;
    GLenum type = 0;
    GLint size = 0; // array elements
};

// A linked GL program, shared between effects through the context's cache.
struct GlProgram {
    GLuint program = 0;
    bool linked = false;
    std::string log;
    std::string warnings; // for the listing of every effect that uses the program
    // Effect-level name -> the GL uniforms (one per stage that reads it).
    std::map<std::string, std::vector<GlUniform>> uniforms;
    // Effect-level sampler name -> texture unit (set in the program at link).
    std::map<std::string, int> samplerUnits;
    // Every active uniform by its GL name ("_vs.<name>", "_fs.<name>", samplers).
    std::map<std::string, GlUniform> byGlName;
    ~GlProgram();
};

// A pass state with what cgSetPassState applies and how cgResetPassState undoes it.
struct PassState {
    std::function<void(std::vector<std::function<void()>>& undo)> apply;
};

void RegisterHandle(void* p);
void UnregisterHandle(void* p);
bool IsLiveHandle(const void* p, EHandleKind kind);
void RaiseError(CGcontext context, CGerror error);

} // namespace platform::fx

struct _CGcontext {
    platform::fx::EHandleKind kind = platform::fx::HK_Context;
    int behavior = 0;
    bool manageTextures = false;
    bool statesRegistered = false;
    std::string listing;
    // Include name -> file path (cgSetCompilerIncludeFile) or text.
    std::map<std::string, std::string> includeFiles;
    std::map<std::string, std::string> includeStrings;
    std::vector<_CGeffect*> effects;
    std::map<std::string, std::shared_ptr<platform::fx::GlProgram>> programCache;
};

struct _CGparameter {
    platform::fx::EHandleKind kind = platform::fx::HK_Parameter;
    _CGeffect* effect = nullptr;
    size_t index = 0; // in effect->parameters
    platform::fx::Parameter decl;
    CGtype namedType = CG_UNKNOWN_TYPE;
    bool isMatrix = false;
    std::vector<float> values; // row order, flattened over the array
    GLuint texture = 0;
    _CGparameter* textureParam = nullptr; // the `Texture = <t>` of a sampler_state
    GLuint samplerObject = 0;
    GLenum textureTarget = 0;
};

struct _CGpass {
    platform::fx::EHandleKind kind = platform::fx::HK_Pass;
    _CGtechnique* technique = nullptr;
    size_t index = 0;
    std::string name;
    bool valid = false; // programs compiled and linked
    std::shared_ptr<platform::fx::GlProgram> program;
    // Per effect parameter (by index): its GL uniforms in this pass's program.
    std::vector<std::vector<platform::fx::GlUniform>> paramUniforms;
    std::vector<std::pair<size_t, int>> samplerUnits; // parameter index, unit
    // Entry-point uniform parameters bound by `compile ... f(args)`.
    std::vector<std::pair<platform::fx::GlUniform, std::vector<float>>> compileArguments;
    std::vector<platform::fx::PassState> states;
    std::vector<std::function<void()>> undo; // filled while the state is set
    GLint previousProgram = 0;
    bool stateSet = false;
};

struct _CGtechnique {
    platform::fx::EHandleKind kind = platform::fx::HK_Technique;
    _CGeffect* effect = nullptr;
    size_t index = 0;
    std::string name;
    bool validated = false;
    std::vector<std::unique_ptr<_CGpass>> passes;
};

struct _CGeffect {
    platform::fx::EHandleKind kind = platform::fx::HK_Effect;
    _CGcontext* context = nullptr;
    std::vector<std::unique_ptr<_CGparameter>> parameters; // used ones, declaration order
    std::vector<std::unique_ptr<_CGtechnique>> techniques;
    _CGpass* activePass = nullptr; // between cgSetPassState and cgResetPassState
};

namespace platform::fx {

// Reads an effect or include file (at most 8 MiB).
bool ReadEffectFile(const std::filesystem::path& path, std::string& text, std::string& error);
// Creates an effect from text; includes without a registration are looked up in
// `fileFolder` (the effect file's folder) unless include files are registered.
// `mainName` names the text in the listing (an effect file's path); empty keeps the
// name "effect". Null with the listing and CG_COMPILER_ERROR on failure; null without an
// error when a program's compile was stopped by an end request (SayStoppedCompiles).
CGeffect BuildEffect(_CGcontext* context, const std::string& text,
                     const std::filesystem::path& fileFolder, const std::string& mainName);

// Resets an active pass, releases the effect's GL objects and frees it.
void DestroyEffect(_CGeffect* effect);

// Builds the state list of a pass; false with a listing line for an unknown state
// or a bad value.
bool BuildPassStates(const std::vector<StateAssignment>& in, std::vector<PassState>& out,
                     std::string& listing);
// Sampler-object parameters from a sampler_state block; false with a listing line.
bool ApplySamplerStates(const Parameter& p, GLuint sampler, std::string& listing);
// Uploads a parameter's values to one GL uniform of the bound program.
void UploadUniform(const GlUniform& u, const std::vector<float>& values);

} // namespace platform::fx
