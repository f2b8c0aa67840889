// Pass state assignments and sampler_state blocks, in both the GL names
// (DepthTestEnable, BlendFunc, MinFilter, WrapS) and the Direct3D names (ZEnable,
// SrcBlend, AddressU) that effect files use. Names and values are case-insensitive.
#include "platform/fx/fx_internal.h"

#include <cctype>

namespace platform::fx {

namespace {

// Returns a lowercased copy; each char goes through unsigned char because std::tolower is
// undefined for negative values other than EOF.
std::string Lower(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// One spelling in a lookup table and the GL enum it stands for; names are stored already
// lowercased, and several spellings may share a value so GL and Direct3D names both resolve.
struct Named {
    const char* name;
    GLenum value;
};

// Linear search of the table for the lowercased identifier of the atom; on a match it writes the
// enum to out and returns true, otherwise it leaves out untouched and returns false.
bool Lookup(const Named* table, size_t count, const StateAtom& a, GLenum& out)
{
    const std::string v = Lower(a.ident);
    for (size_t i = 0; i < count; ++i) {
        if (v == table[i].name) {
            out = table[i].value;
            return true;
        }
    }
    return false;
}

// Factors accepted by BlendFunc, SrcBlend and DestBlend; the GL "oneminus" and Direct3D "inv"
// spellings map to the same factor.
const Named kBlendFactors[] = {
    {"zero", GL_ZERO},
    {"one", GL_ONE},
    {"srccolor", GL_SRC_COLOR},
    {"oneminussrccolor", GL_ONE_MINUS_SRC_COLOR},
    {"invsrccolor", GL_ONE_MINUS_SRC_COLOR},
    {"dstcolor", GL_DST_COLOR},
    {"destcolor", GL_DST_COLOR},
    {"oneminusdstcolor", GL_ONE_MINUS_DST_COLOR},
    {"invdestcolor", GL_ONE_MINUS_DST_COLOR},
    {"srcalpha", GL_SRC_ALPHA},
    {"oneminussrcalpha", GL_ONE_MINUS_SRC_ALPHA},
    {"invsrcalpha", GL_ONE_MINUS_SRC_ALPHA},
    {"dstalpha", GL_DST_ALPHA},
    {"destalpha", GL_DST_ALPHA},
    {"oneminusdstalpha", GL_ONE_MINUS_DST_ALPHA},
    {"invdestalpha", GL_ONE_MINUS_DST_ALPHA},
    {"srcalphasaturate", GL_SRC_ALPHA_SATURATE},
    {"constantcolor", GL_CONSTANT_COLOR},
    {"oneminusconstantcolor", GL_ONE_MINUS_CONSTANT_COLOR},
};

// Comparison functions shared by the depth and alpha tests; "lequal" and "lessequal" are both
// accepted, and likewise the gequal pair.
const Named kCompareFuncs[] = {{"never", GL_NEVER},         {"less", GL_LESS},
                               {"lequal", GL_LEQUAL},       {"lessequal", GL_LEQUAL},
                               {"equal", GL_EQUAL},         {"greater", GL_GREATER},
                               {"notequal", GL_NOTEQUAL},   {"gequal", GL_GEQUAL},
                               {"greaterequal", GL_GEQUAL}, {"always", GL_ALWAYS}};

// Several spellings per equation, e.g. RevSubtract and FuncReverseSubtract both give
// GL_FUNC_REVERSE_SUBTRACT.
const Named kBlendEquations[] = {{"add", GL_FUNC_ADD},
                                 {"funcadd", GL_FUNC_ADD},
                                 {"subtract", GL_FUNC_SUBTRACT},
                                 {"funcsubtract", GL_FUNC_SUBTRACT},
                                 {"revsubtract", GL_FUNC_REVERSE_SUBTRACT},
                                 {"reversesubtract", GL_FUNC_REVERSE_SUBTRACT},
                                 {"funcreversesubtract", GL_FUNC_REVERSE_SUBTRACT},
                                 {"min", GL_MIN},
                                 {"max", GL_MAX}};

const Named kFaces[] = {
    {"front", GL_FRONT}, {"back", GL_BACK}, {"frontandback", GL_FRONT_AND_BACK}};

// Polygon modes, with the Direct3D FillMode names wireframe and solid mapped to GL_LINE and
// GL_FILL.
const Named kPolygonModes[] = {{"point", GL_POINT},
                               {"line", GL_LINE},
                               {"wireframe", GL_LINE},
                               {"fill", GL_FILL},
                               {"solid", GL_FILL}};

// Filter names for MinFilter, MagFilter and MipFilter; point is the Direct3D name for nearest, and
// anisotropic is taken as plain linear filtering.
const Named kFilters[] = {
    {"point", GL_NEAREST},
    {"nearest", GL_NEAREST},
    {"linear", GL_LINEAR},
    {"anisotropic", GL_LINEAR},
    {"nearestmipmapnearest", GL_NEAREST_MIPMAP_NEAREST},
    {"linearmipmapnearest", GL_LINEAR_MIPMAP_NEAREST},
    {"nearestmipmaplinear", GL_NEAREST_MIPMAP_LINEAR},
    {"linearmipmaplinear", GL_LINEAR_MIPMAP_LINEAR},
};

// Wrap modes for the address and wrap states; plain "clamp" maps to clamp-to-edge, and Direct3D
// MirrorOnce maps to mirror-clamp-to-edge.
const Named kWraps[] = {
    {"repeat", GL_REPEAT},
    {"wrap", GL_REPEAT},
    {"clamp", GL_CLAMP_TO_EDGE},
    {"clamptoedge", GL_CLAMP_TO_EDGE},
    {"clamptoborder", GL_CLAMP_TO_BORDER},
    {"border", GL_CLAMP_TO_BORDER},
    {"mirroredrepeat", GL_MIRRORED_REPEAT},
    {"mirror", GL_MIRRORED_REPEAT},
    {"mirrorclamptoedge", GL_MIRROR_CLAMP_TO_EDGE},
    {"mirroronce", GL_MIRROR_CLAMP_TO_EDGE},
};

// Element count of a real array; given a pointer it would yield a wrong number, so it is used only
// on the tables above.
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Booleans must be numeric atoms: zero is false and any other number is true, e.g. 2 gives true. A
// non-numeric atom returns false and leaves out unchanged, and the caller then reports a bad
// value.
bool AtomBool(const StateAtom& a, bool& out)
{
    if (a.isNumber) {
        out = a.number != 0.0f;
        return true;
    }
    return false;
}

// A capability switched by the pass and put back on reset.
PassState Capability(GLenum cap, bool on)
{
    // When the state runs, it first reads the current enable bit, queues a closure restoring it,
    // then applies the new setting, so the undo reflects whatever was set before this pass rather
    // than the GL default.
    return {[cap, on](std::vector<std::function<void()>>& undo) {
        const bool was = glIsEnabled(cap) == GL_TRUE;
        undo.push_back([cap, was] { was ? glEnable(cap) : glDisable(cap); });
        on ? glEnable(cap) : glDisable(cap);
    }};
}

// Builds the message prefix "ERROR: file:line: ", using "effect" when the assignment has no file
// name, e.g. "ERROR: effect:12: ".
std::string Where(const StateAssignment& s)
{
    return "ERROR: " + (s.file.empty() ? std::string("effect") : s.file) + ":" +
           std::to_string(s.line) + ": ";
}

} // namespace

// Translates each pass state assignment into a PassState closure appended to out. Every closure,
// when run, saves the current GL value as an undo entry before setting the new one. Processing
// stops at the first unknown or malformed state: a message is appended to listing and false is
// returned, with the closures of earlier assignments already in out. Returns true when all
// assignments were translated.
bool BuildPassStates(const std::vector<StateAssignment>& in, std::vector<PassState>& out,
                     std::string& listing)
{
    for (const StateAssignment& s : in) {
        // Compile assignments yield no PassState and are skipped.
        if (s.isCompile)
            continue;
        const std::string name = Lower(s.name);
        const std::vector<StateAtom>& v = s.atoms;
        // Shared failure path: it appends a bad-value line naming the state as written and returns
        // false, so "return bad();" ends the whole build.
        auto bad = [&]() {
            listing += Where(s) + "bad value for state '" + s.name + "'\n";
            return false;
        };
        // Scratch values filled by AtomBool and Lookup; each branch uses only those it needs, and
        // the lambdas capture them by value.
        bool b = false;
        GLenum e1 = 0;
        GLenum e2 = 0;
        // Each branch accepts the GL name and its Direct3D equivalent; because the name was
        // lowercased, ZEnable and zenable both match.
        if (name == "depthtestenable" || name == "zenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_DEPTH_TEST, b));
        } else if (name == "depthmask" || name == "zwriteenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            // The current depth write mask is read at run time so the undo restores it exactly.
            out.push_back({[b](std::vector<std::function<void()>>& undo) {
                GLboolean was = GL_TRUE;
                glGetBooleanv(GL_DEPTH_WRITEMASK, &was);
                undo.push_back([was] { glDepthMask(was); });
                glDepthMask(b ? GL_TRUE : GL_FALSE);
            }});
        } else if (name == "depthfunc" || name == "zfunc") {
            if (v.size() != 1 || !Lookup(kCompareFuncs, COUNT(kCompareFuncs), v[0], e1))
                return bad();
            out.push_back({[e1](std::vector<std::function<void()>>& undo) {
                GLint was = GL_LESS;
                glGetIntegerv(GL_DEPTH_FUNC, &was);
                undo.push_back([was] { glDepthFunc(static_cast<GLenum>(was)); });
                glDepthFunc(e1);
            }});
        } else if (name == "blendenable" || name == "alphablendenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_BLEND, b));
        } else if (name == "blendfunc" || name == "srcblend" || name == "destblend" ||
                   name == "dstblend") {
            // 0 is BlendFunc with two factors, 1 is SrcBlend, and 2 is DestBlend or DstBlend;
            // SrcBlend and DestBlend each carry one factor.
            const int which = name == "blendfunc" ? 0 : (name == "srcblend" ? 1 : 2);
            if (which == 0 &&
                (v.size() != 2 || !Lookup(kBlendFactors, COUNT(kBlendFactors), v[0], e1) ||
                 !Lookup(kBlendFactors, COUNT(kBlendFactors), v[1], e2)))
                return bad();
            if (which != 0 &&
                (v.size() != 1 || !Lookup(kBlendFactors, COUNT(kBlendFactors), v[0], e1)))
                return bad();
            // The current RGB source and destination factors are read at run time; SrcBlend keeps
            // the current destination and DestBlend keeps the current source. So SrcBlend=SrcAlpha
            // followed by DestBlend=InvSrcAlpha yields two closures whose combined effect is
            // glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), because the second reads what the
            // first set.
            out.push_back({[which, e1, e2](std::vector<std::function<void()>>& undo) {
                GLint src = GL_ONE;
                GLint dst = GL_ZERO;
                glGetIntegerv(GL_BLEND_SRC_RGB, &src);
                glGetIntegerv(GL_BLEND_DST_RGB, &dst);
                undo.push_back([src, dst] { glBlendFunc(src, dst); });
                if (which == 0)
                    glBlendFunc(e1, e2);
                else if (which == 1)
                    glBlendFunc(e1, dst);
                else
                    glBlendFunc(src, e1);
            }});
        } else if (name == "blendequation" || name == "blendop") {
            if (v.size() != 1 || !Lookup(kBlendEquations, COUNT(kBlendEquations), v[0], e1))
                return bad();
            out.push_back({[e1](std::vector<std::function<void()>>& undo) {
                GLint was = GL_FUNC_ADD;
                glGetIntegerv(GL_BLEND_EQUATION_RGB, &was);
                undo.push_back([was] { glBlendEquation(static_cast<GLenum>(was)); });
                glBlendEquation(e1);
            }});
        } else if (name == "cullfaceenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_CULL_FACE, b));
        } else if (name == "cullface") {
            if (v.size() != 1 || !Lookup(kFaces, COUNT(kFaces), v[0], e1))
                return bad();
            out.push_back({[e1](std::vector<std::function<void()>>& undo) {
                GLint was = GL_BACK;
                glGetIntegerv(GL_CULL_FACE_MODE, &was);
                undo.push_back([was] { glCullFace(static_cast<GLenum>(was)); });
                glCullFace(e1);
            }});
        } else if (name == "frontface") {
            // FrontFace accepts only the identifiers cw and ccw; any other count or value reports
            // a bad value.
            const std::string f = v.size() == 1 ? Lower(v[0].ident) : "";
            if (f != "cw" && f != "ccw")
                return bad();
            const GLenum mode = f == "cw" ? GL_CW : GL_CCW;
            out.push_back({[mode](std::vector<std::function<void()>>& undo) {
                GLint was = GL_CCW;
                glGetIntegerv(GL_FRONT_FACE, &was);
                undo.push_back([was] { glFrontFace(static_cast<GLenum>(was)); });
                glFrontFace(mode);
            }});
        } else if (name == "cullmode") {
            // Direct3D form: None, CW (cull clockwise faces) or CCW.
            const std::string f = v.size() == 1 ? Lower(v[0].ident) : "";
            // CullMode None only disables culling; CW or CCW enables it and adds a second closure.
            if (f != "none" && f != "cw" && f != "ccw")
                return bad();
            out.push_back(Capability(GL_CULL_FACE, f != "none"));
            if (f != "none") {
                // Direct3D culls the named winding, while GL culls back faces, so the opposite
                // winding becomes the front: CW gives front GL_CCW with GL_BACK culled.
                const GLenum front = f == "cw" ? GL_CCW : GL_CW;
                // Front face and cull mode are saved and restored together because this closure
                // changes both.
                out.push_back({[front](std::vector<std::function<void()>>& undo) {
                    GLint face = GL_CCW;
                    GLint mode = GL_BACK;
                    glGetIntegerv(GL_FRONT_FACE, &face);
                    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
                    undo.push_back([face, mode] {
                        glFrontFace(static_cast<GLenum>(face));
                        glCullFace(static_cast<GLenum>(mode));
                    });
                    glFrontFace(front);
                    glCullFace(GL_BACK);
                }});
            }
        } else if (name == "alphatestenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_ALPHA_TEST, b));
        } else if (name == "alphafunc" || name == "alpharef") {
            // AlphaFunc takes a comparison and an optional reference; AlphaRef takes only the
            // reference.
            const bool isRef = name == "alpharef";
            float ref = 0.0f;
            if (isRef) {
                // Values above 1 are divided by 255, e.g. 128 gives about 0.502, while values up
                // to 1, including 1 itself, pass through unchanged.
                if (v.size() != 1 || !v[0].isNumber)
                    return bad();
                // Direct3D gives the reference as 0..255.
                ref = v[0].number > 1.0f ? v[0].number / 255.0f : v[0].number;
            } else {
                if (v.empty() || v.size() > 2 ||
                    !Lookup(kCompareFuncs, COUNT(kCompareFuncs), v[0], e1))
                    return bad();
                if (v.size() == 2) {
                    if (!v[1].isNumber)
                        return bad();
                    ref = v[1].number;
                }
            }
            // glAlphaFunc sets function and reference together, so whichever half this assignment
            // leaves out is re-sent from the value read at run time.
            const bool hasFunc = !isRef;
            const bool hasRef = isRef || v.size() == 2;
            out.push_back({[hasFunc, hasRef, e1, ref](std::vector<std::function<void()>>& undo) {
                GLint func = GL_ALWAYS;
                GLfloat oldRef = 0.0f;
                glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
                glGetFloatv(GL_ALPHA_TEST_REF, &oldRef);
                undo.push_back([func, oldRef] { glAlphaFunc(static_cast<GLenum>(func), oldRef); });
                glAlphaFunc(hasFunc ? e1 : static_cast<GLenum>(func), hasRef ? ref : oldRef);
            }});
        } else if (name == "pointsize") {
            // The negated greater-than test also rejects NaN, as well as zero or a negative size.
            if (v.size() != 1 || !v[0].isNumber || !(v[0].number > 0.0f))
                return bad();
            const float size = v[0].number;
            out.push_back({[size](std::vector<std::function<void()>>& undo) {
                GLfloat was = 1.0f;
                glGetFloatv(GL_POINT_SIZE, &was);
                undo.push_back([was] { glPointSize(was); });
                glPointSize(size);
            }});
        } else if (name == "linewidth") {
            if (v.size() != 1 || !v[0].isNumber || !(v[0].number > 0.0f))
                return bad();
            const float width = v[0].number;
            out.push_back({[width](std::vector<std::function<void()>>& undo) {
                GLfloat was = 1.0f;
                glGetFloatv(GL_LINE_WIDTH, &was);
                undo.push_back([was] { glLineWidth(was); });
                glLineWidth(width);
            }});
        } else if (name == "pointspriteenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_POINT_SPRITE, b));
        } else if (name == "vertexprogrampointsizeenable" || name == "programpointsize") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_PROGRAM_POINT_SIZE, b));
        } else if (name == "scissortestenable") {
            if (v.size() != 1 || !AtomBool(v[0], b))
                return bad();
            out.push_back(Capability(GL_SCISSOR_TEST, b));
        } else if (name == "colormask" || name == "colorwriteenable") {
            // Needs exactly four numeric atoms, one each for the red, green, blue and alpha
            // channels; a nonzero value means the channel is written.
            bool m[4] = {true, true, true, true};
            if (v.size() != 4 || !AtomBool(v[0], m[0]) || !AtomBool(v[1], m[1]) ||
                !AtomBool(v[2], m[2]) || !AtomBool(v[3], m[3]))
                return bad();
            out.push_back({[m](std::vector<std::function<void()>>& undo) {
                GLboolean was[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
                glGetBooleanv(GL_COLOR_WRITEMASK, was);
                undo.push_back([w0 = was[0], w1 = was[1], w2 = was[2], w3 = was[3]] {
                    glColorMask(w0, w1, w2, w3);
                });
                glColorMask(m[0], m[1], m[2], m[3]);
            }});
        } else if (name == "polygonmode" || name == "fillmode") {
            GLenum mode = 0;
            // Only the last atom is read, so both "Fill" and a face-then-mode form like
            // "FrontAndBack, Line" are accepted; the mode is always applied to both faces.
            if (v.empty() || !Lookup(kPolygonModes, COUNT(kPolygonModes), v.back(), mode))
                return bad();
            out.push_back({[mode](std::vector<std::function<void()>>& undo) {
                GLint was[2] = {GL_FILL, GL_FILL};
                // GL_POLYGON_MODE returns two values; the undo re-applies the first of them to
                // both faces.
                glGetIntegerv(GL_POLYGON_MODE, was);
                undo.push_back([was0 = was[0]] {
                    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(was0));
                });
                glPolygonMode(GL_FRONT_AND_BACK, mode);
            }});
        } else {
            // Any name not matched above fails the build with an unknown-state line.
            listing += Where(s) + "unknown state '" + s.name + "'\n";
            return false;
        }
    }
    return true;
}

// Configures sampler from the sampler_state entries of the parameter, returning false with a
// message in listing on the first unknown or malformed entry. The mag filter, wrap, border, bias
// and LOD states are applied as they are met. The min filter is held back until all entries are
// read, because a MipFilter entry, which may come before or after MinFilter, is folded into it.
bool ApplySamplerStates(const Parameter& p, GLuint sampler, std::string& listing)
{
    // Defaults of a sampler without states: linear filtering, repeat.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Pending min filter; it starts linear to match the default set above.
    GLenum minFilter = GL_LINEAR;
    GLenum mipFilter = 0; // Direct3D MipFilter, folded into the min filter
    for (const StateAssignment& s : p.samplerStates) {
        const std::string name = Lower(s.name);
        const std::vector<StateAtom>& v = s.atoms;
        auto bad = [&]() {
            listing +=
                Where(s) + "bad value for sampler state '" + s.name + "' of '" + p.name + "'\n";
            return false;
        };
        GLenum e = 0;
        if (name == "minfilter" || name == "magfilter" || name == "mipfilter") {
            if (v.size() != 1)
                return bad();
            // MipFilter None clears any earlier MipFilter, so the min filter is later sent without
            // a mipmap part.
            if (name == "mipfilter" && Lower(v[0].ident) == "none") {
                mipFilter = 0;
                continue;
            }
            if (!Lookup(kFilters, COUNT(kFilters), v[0], e))
                return bad();
            // MagFilter is applied immediately, reduced to nearest or linear because a
            // magnification filter has no mipmap variants; e.g. NearestMipmapLinear gives
            // GL_NEAREST.
            if (name == "minfilter")
                minFilter = e;
            else if (name == "mipfilter")
                mipFilter = e;
            else
                glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                    e == GL_NEAREST || e == GL_NEAREST_MIPMAP_NEAREST ||
                                            e == GL_NEAREST_MIPMAP_LINEAR
                                        ? GL_NEAREST
                                        : GL_LINEAR);
        } else if (name == "addressu" || name == "wraps" || name == "addressv" || name == "wrapt" ||
                   name == "addressw" || name == "wrapr") {
            if (v.size() != 1 || !Lookup(kWraps, COUNT(kWraps), v[0], e))
                return bad();
            // AddressU and WrapS set S, AddressV and WrapT set T, and the remaining pair, AddressW
            // and WrapR, set R.
            const GLenum which = (name == "addressu" || name == "wraps")   ? GL_TEXTURE_WRAP_S
                                 : (name == "addressv" || name == "wrapt") ? GL_TEXTURE_WRAP_T
                                                                           : GL_TEXTURE_WRAP_R;
            glSamplerParameteri(sampler, which, e);
        } else if (name == "bordercolor") {
            // Border colour needs four numbers, in red, green, blue, alpha order.
            if (v.size() != 4 || !v[0].isNumber || !v[1].isNumber || !v[2].isNumber ||
                !v[3].isNumber)
                return bad();
            const GLfloat c[4] = {v[0].number, v[1].number, v[2].number, v[3].number};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, c);
        } else if (name == "maxanisotropy") {
            // The value is still validated, so a malformed one is reported like any other.
            if (v.size() != 1 || !v[0].isNumber)
                return bad();
            // Anisotropy is a quality hint; llvmpipe lacks it, so it is accepted and
            // left out.
        } else if (name == "lodbias" || name == "mipmaplodbias") {
            if (v.size() != 1 || !v[0].isNumber)
                return bad();
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, v[0].number);
        } else if (name == "minmiplevel" || name == "maxmiplevel") {
            if (v.size() != 1 || !v[0].isNumber)
                return bad();
            // MinMipLevel and MaxMipLevel set the LOD clamps as floats.
            glSamplerParameterf(sampler,
                                name == "minmiplevel" ? GL_TEXTURE_MIN_LOD : GL_TEXTURE_MAX_LOD,
                                v[0].number);
        } else if (name == "texture" || name == "generatemipmap" || name == "srgbtexture") {
            // The texture comes from cgGLSetupSampler; mipmaps from the texture.
        } else {
            // On this failure, as on bad(), parameters already set stay on the sampler and the
            // final min filter is not sent.
            listing += Where(s) + "unknown sampler state '" + s.name + "' of '" + p.name + "'\n";
            return false;
        }
    }
    // Combines the min and mip filters: the min filter chooses filtering within a level and
    // MipFilter chooses it between levels. E.g. MinFilter=Point with MipFilter=Linear gives
    // linearMin false and linearMip true, hence GL_NEAREST_MIPMAP_LINEAR. Without a MipFilter the
    // min filter is sent as given.
    if (mipFilter != 0) {
        const bool linearMin = minFilter == GL_LINEAR || minFilter == GL_LINEAR_MIPMAP_LINEAR ||
                               minFilter == GL_LINEAR_MIPMAP_NEAREST;
        const bool linearMip = mipFilter == GL_LINEAR;
        minFilter = linearMin ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                              : (linearMip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    }
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    return true;
}

// Uploads values to one uniform, treating values as tightly packed elements of comps floats each.
// Float vector and matrix types are sent directly; int, unsigned and bool types are converted
// first; types without a case, such as samplers, are ignored.
void UploadUniform(const GlUniform& u, const std::vector<float>& values)
{
    // Floats per array element for the uniform type; scalars and unlisted types count as 1.
    int comps = 1;
    switch (u.type) {
    case GL_FLOAT_VEC2:
    case GL_INT_VEC2:
    case GL_UNSIGNED_INT_VEC2:
    case GL_BOOL_VEC2:
        comps = 2;
        break;
    case GL_FLOAT_VEC3:
    case GL_INT_VEC3:
    case GL_UNSIGNED_INT_VEC3:
    case GL_BOOL_VEC3:
        comps = 3;
        break;
    case GL_FLOAT_VEC4:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT_VEC4:
    case GL_BOOL_VEC4:
    case GL_FLOAT_MAT2:
        comps = 4;
        break;
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2:
        comps = 6;
        break;
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2:
        comps = 8;
        break;
    case GL_FLOAT_MAT3:
        comps = 9;
        break;
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3:
        comps = 12;
        break;
    case GL_FLOAT_MAT4:
        comps = 16;
        break;
    default:
        comps = 1;
        break;
    }
    // Uploads as many whole elements as values holds, capped at the array size of the uniform: a
    // vec3[4] given 10 floats gets 10/3 = 3 elements, and the last float is dropped.
    const GLsizei count =
        std::min<GLsizei>(u.size, static_cast<GLsizei>(values.size() / static_cast<size_t>(comps)));
    // Nothing is sent for a uniform with a negative location, or when fewer floats than one
    // element are supplied.
    if (count <= 0 || u.location < 0)
        return;
    const float* v = values.data();
    const GLint loc = u.location;
    switch (u.type) {
    case GL_FLOAT:
        glUniform1fv(loc, count, v);
        return;
    case GL_FLOAT_VEC2:
        glUniform2fv(loc, count, v);
        return;
    case GL_FLOAT_VEC3:
        glUniform3fv(loc, count, v);
        return;
    case GL_FLOAT_VEC4:
        glUniform4fv(loc, count, v);
        return;
    // The stored values are the rows of the Cg matrix; an HLSL RxC matrix is a GLSL
    // matRxC, whose columns are exactly those rows.
    case GL_FLOAT_MAT2:
        glUniformMatrix2fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT3:
        glUniformMatrix3fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT4:
        glUniformMatrix4fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT2x3:
        glUniformMatrix2x3fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT3x2:
        glUniformMatrix3x2fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT2x4:
        glUniformMatrix2x4fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT4x2:
        glUniformMatrix4x2fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT3x4:
        glUniformMatrix3x4fv(loc, count, GL_FALSE, v);
        return;
    case GL_FLOAT_MAT4x3:
        glUniformMatrix4x3fv(loc, count, GL_FALSE, v);
        return;
    default:
        break;
    }
    // Total scalars to convert, count elements times comps, which never exceeds values.size().
    const size_t n = static_cast<size_t>(count) * static_cast<size_t>(comps);
    switch (u.type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4: {
        // Floats are converted to int by truncation toward zero, e.g. 2.7 gives 2 and -2.7 gives
        // -2.
        std::vector<GLint> iv(n);
        for (size_t i = 0; i < n; ++i)
            iv[i] = static_cast<GLint>(v[i]);
        if (comps == 1)
            glUniform1iv(loc, count, iv.data());
        else if (comps == 2)
            glUniform2iv(loc, count, iv.data());
        else if (comps == 3)
            glUniform3iv(loc, count, iv.data());
        else
            glUniform4iv(loc, count, iv.data());
        return;
    }
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
    case GL_BOOL:
    case GL_BOOL_VEC2:
    case GL_BOOL_VEC3:
    case GL_BOOL_VEC4: {
        // Cg bools arrive as uint uniforms; a bool set as a float is true when non-zero.
        std::vector<GLuint> uv(n);
        const bool isBool = u.type == GL_BOOL || u.type == GL_BOOL_VEC2 || u.type == GL_BOOL_VEC3 ||
                            u.type == GL_BOOL_VEC4;
        // Unsigned values clamp negatives to zero and truncate the rest, so -3 gives 0 and 4.9
        // gives 4; bools become exactly 0 or 1.
        for (size_t i = 0; i < n; ++i)
            uv[i] =
                isBool ? (v[i] != 0.0f ? 1u : 0u) : (v[i] > 0.0f ? static_cast<GLuint>(v[i]) : 0u);
        if (isBool) {
            // Bool uniforms are loaded with the integer glUniform*iv calls, which GL accepts for
            // bool types, so the 0 and 1 values are copied into GLint.
            std::vector<GLint> iv(uv.begin(), uv.end());
            if (comps == 1)
                glUniform1iv(loc, count, iv.data());
            else if (comps == 2)
                glUniform2iv(loc, count, iv.data());
            else if (comps == 3)
                glUniform3iv(loc, count, iv.data());
            else
                glUniform4iv(loc, count, iv.data());
            return;
        }
        if (comps == 1)
            glUniform1uiv(loc, count, uv.data());
        else if (comps == 2)
            glUniform2uiv(loc, count, uv.data());
        else if (comps == 3)
            glUniform3uiv(loc, count, uv.data());
        else
            glUniform4uiv(loc, count, uv.data());
        return;
    }
    // Types with no case above, such as samplers, upload nothing.
    default:
        return;
    }
}

} // namespace platform::fx
