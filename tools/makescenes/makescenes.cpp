// glimra_make_scenes: writes the scenes and the default playlist that the player
// ships, built from the node types that exist, through the engine's own save path.
//
//   glimra_make_scenes <source folder>
//   glimra_make_scenes --ports      (lists every node type with its ports)
//
// writes <source folder>/scenes/... and <source folder>/playlists/default.zqp. The
// generator is seeded from each scene's file name, so the scene Ids stay the same from
// run to run and when other scenes change (the archives' dates change). Run it again
// when a scene here changes (scripts/make-scenes.sh).
//
// With an X display each scene is then run by the scene manager for a few seconds of
// a song of beats and saved once more with its pictures, so that the previews show what
// the scene draws; without one the archives keep the pictures they had.
#include "app/apptypewin.h"
#include "app/cfg.h"
#include "app/log.h"
#include "app/userapp3d.h"
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "nodes/nodeinfo.h"
#include "platform/window/window.h"
#include "ports/port.h"
#include "renderogl/renderogl.h"
#include "scene/glimra.h"
#include "scene/playlist.h"
#include "scene/scene.h"
#include "sound/soundanalyzer.h"
#include "util/random.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// One scene to write: its path below the source folder, the author, description and type stored in
// the scene, and a build function. Write gives that function a scene that already holds Screen1
// and, when clear is set, Clear1 at the start of the render chain.
struct SSceneDef {
    // Relative to the folder given on the command line; Write joins the two with a '/' and creates
    // the folders on the way.
    const char* file;   // below the application folder
    const char* author; // who made it
    const char* desc;
    // Copied unchanged into CScene::m_SceneType by Write; the playlist picks its transitions by
    // comparing it with CScene::kSceneTypeTransition.
    int sceneType; // 8 for transition scenes
    // Adds the nodes behind Clear1.Color and draws after it with Draw() (Screen1 <-
    // Clear1 already stand).
    std::function<void(CScene&)> build;
    // When false, Write adds no Clear1 and the chain starts empty, so the first Draw in build
    // starts it and nothing is linked in front of that node.
    bool clear = true; // foreground layers draw over the background: no Clear
};

// The end of the render chain being built: what the next drawing node draws after.
QString g_ChainEnd;

// Creates a node of the named type and names it. An unknown type only prints a message and yields
// nullptr, so the build goes on; later Set and Link calls on that name then report missing ports
// instead of stopping the scene.
CNode* Add(CScene& scene, const char* type, const char* name)
{
    CNode* node = scene.CreateNode(QString::fromLatin1(type));
    if (node)
        node->SetName(QString::fromLatin1(name));
    else
        std::fprintf(stderr, "no node type %s\n", type);
    return node;
}

// Looks the input up by a "Node.Port" path and sets its value from text such as "0 -0.4 0", "On"
// or a number; a missing port is reported and skipped, never fatal.
void Set(CScene& scene, const char* path, const char* value)
{
    CPort* port = scene.FindInPort(QString::fromLatin1(path));
    if (port)
        port->SetValueString(QString::fromLatin1(value));
    else
        std::fprintf(stderr, "no port %s\n", path);
}

// Joins an output to an input, both given as "Node.Port" paths; a failed connection is only
// printed, so Write still saves the scene.
void Link(CScene& scene, const char* from, const char* to)
{
    if (!scene.Connect(QString::fromLatin1(from), QString::fromLatin1(to)))
        std::fprintf(stderr, "cannot connect %s -> %s\n", from, to);
}

// An Expression node whose outputs feed the named inputs.
void Expression(CScene& scene, const char* name, const char* text)
{
    // The text goes into the node's Expression port; out1..out3 and in1..in3 in the text
    // correspond to the ports Out1..Out3 and In1..In3 that the callers link.
    Add(scene, "Expression", name);
    Set(scene, (QByteArray(name) + ".Expression").constData(), text);
}

// A colour from hue, saturation and value expressions into Clear1.
void HsvClear(CScene& scene, const char* text)
{
    // Always uses the names Expression1 and HSVAToColor1, so only one of HsvClear and RgbClear
    // fits in a scene; builds that want the music link it into Expression1.In1 afterwards and read
    // it as in1 in the text.
    Expression(scene, "Expression1", text);
    Add(scene, "HSVAToColor", "HSVAToColor1");
    Link(scene, "Expression1.Out1", "HSVAToColor1.Hue");
    Link(scene, "Expression1.Out2", "HSVAToColor1.Saturation");
    Link(scene, "Expression1.Out3", "HSVAToColor1.Value");
    Link(scene, "HSVAToColor1.Color", "Clear1.Color");
}

// A colour from red, green and blue expressions into Clear1.
void RgbClear(CScene& scene, const char* text)
{
    // The RGB twin of HsvClear: Out1..Out3 become red, green and blue, and the callers clamp their
    // own values into 0..1.
    Expression(scene, "Expression1", text);
    Add(scene, "RGBAToColor", "RGBAToColor1");
    Link(scene, "Expression1.Out1", "RGBAToColor1.Red");
    Link(scene, "Expression1.Out2", "RGBAToColor1.Green");
    Link(scene, "Expression1.Out3", "RGBAToColor1.Blue");
    Link(scene, "RGBAToColor1.Color", "Clear1.Color");
}

// Puts a render node (one with a Render input) at the end of the chain.
CNode* Draw(CScene& scene, const char* type, const char* name)
{
    // The previous chain end is linked into the new node's Render input and the new node becomes
    // the end, so drawing nodes follow one another in call order and Write links the last of them
    // to Screen1. With an empty chain end, a scene without Clear1 or the fluid's own picture,
    // nothing is linked in front.
    CNode* node = Add(scene, type, name);
    const QString input = QString::fromLatin1(name) + QStringLiteral(".Render");
    if (!g_ChainEnd.isEmpty() && !scene.Connect(g_ChainEnd, input))
        std::fprintf(stderr, "cannot connect %s -> %s\n", qPrintable(g_ChainEnd),
                     qPrintable(input));
    g_ChainEnd = QString::fromLatin1(name) + QStringLiteral(".Render");
    return node;
}

// Objects in the scene's 3D space, coloured by the object's and the shader's colour.
const char* const kFlatShader =
    "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; float2 tex : TEXCOORD0; };\n"
    "PSInput VS_Program(VSInput vi) { PSInput pi; pi.hpos = mul(gWVP, float4(vi.pos.xyz, 1.0));\n"
    "  pi.tex = vi.tex; pi.diffuse = vi.col*color*color1; return pi; }\n"
    "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n";

// A full-screen picture from textures; `body` returns the colour. A `scale` (a Cg
// expression) multiplies the quad's corners: the picture then covers that part of the
// screen.
QByteArray ScreenShader(const char* body, const char* scale = nullptr)
{
    // Without a scale the vertex shader passes the quad's corners straight to clip space, with no
    // matrix; with scale "2.0" the corner expression reads "vi.pos.xy*2.0".
    const QByteArray corner = scale ? QByteArray("vi.pos.xy*") + scale : QByteArray("vi.pos.xy");
    // The body is pasted into PS_Program as its statements, so it has to end in a return of a
    // float4; tex1..tex3, color1 and in1 are the names the bodies here read.
    return QByteArray("struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
                      "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                      "  pi.hpos = float4(") +
           corner +
           ", 0.0, 1.0); pi.tex = vi.tex; return pi; }\n"
           "float4 PS_Program(PSInput pi) : COLOR {\n  " +
           body + "\n}\n";
}

// The same for a CopyTexture node, whose quad spans -0.5..0.5: scaled by two it covers
// the whole target, so no texel keeps what the pooled target held before.
QByteArray TargetShader(const char* body)
{
    // For a quad spanning -0.5..0.5 the factor 2 gives -1..1, the whole clip-space square.
    return ScreenShader(body, "2.0");
}

// A Shader node: src/dst blend 1/0 opaque, 1/1 additive, 6/8 alpha.
void Shader(CScene& scene, const char* name, const QByteArray& text, int src = 1, int dst = 0)
{
    // Blend factors are written as their numbers; of the pairs named above, the scenes here use
    // 1/0 and 1/1.
    Add(scene, "Shader", name);
    const QByteArray n(name);
    Set(scene, (n + ".Shader").constData(), text.constData());
    Set(scene, (n + ".SrcBlend").constData(), QByteArray::number(src).constData());
    Set(scene, (n + ".DstBlend").constData(), QByteArray::number(dst).constData());
    // Example: DrawObject's default 1/1 turns DepthWrite off, so additive layers such as the scope
    // line write no depth; DrawMesh's default 1/0 leaves depth writing as the Shader node has it.
    if (dst != 0) // blended layers leave the depth to what lies below
        Set(scene, (n + ".DepthWrite").constData(), "Off");
}

// A flat-coloured effect into `effectPort` and a RenderObject drawing `object`.
void DrawObject(CScene& scene, const char* object, const char* effectPort, const char* pos,
                int src = 1, int dst = 1)
{
    // Node names derive from object: "Stars1" gives the Shader "Stars1Shader" and the RenderObject
    // "Stars1Render", the names builds later use to set Pos, Rot, Scale or Color1.
    const QByteArray o(object);
    const QByteArray shader = o + "Shader";
    Shader(scene, shader.constData(), kFlatShader, src, dst);
    // A null effectPort leaves the Shader unlinked, for callers that link its Effect themselves.
    if (effectPort)
        Link(scene, (shader + ".Effect").constData(), (o + "." + effectPort).constData());
    const QByteArray render = o + "Render";
    Draw(scene, "RenderObject", render.constData());
    // The object is linked only after Draw, because the RenderObject has to exist before its
    // Object input can be found.
    Link(scene, (o + ".Object").constData(), (render + ".Object").constData());
    Set(scene, (render + ".Pos").constData(), pos);
}

// The music as numbers: Beat1.BeatStrength, Spectrum1 and Waveform1 outputs, and
// Music1.Out1..3 = beat, bass, loudness in 0..1.
void Music(CScene& scene)
{
    Add(scene, "Beat", "Beat1");
    Set(scene, "Beat1.NoMusic", "0.3");
    Add(scene, "Spectrum", "Spectrum1");
    Set(scene, "Spectrum1.NoMusicMono", "0.2");
    Add(scene, "Waveform", "Waveform1");
    // Scales each input into 0..1: a mono spectrum of 0.3 gives out2 = 0.6, one of 0.7 is clamped
    // to 1; the waveform is taken by magnitude, so -0.4 gives out3 = 0.8.
    Expression(scene, "Music1",
               "out1=clamp(in1,0,1);out2=clamp(in2*2,0,1);out3=clamp(abs(in3)*2,0,1)");
    // MusicColour and every build that links Music1.Out1..Out3 need Music to have run first;
    // otherwise those links fail and are only printed.
    Link(scene, "Beat1.BeatStrength", "Music1.In1");
    Link(scene, "Spectrum1.Mono", "Music1.In2");
    Link(scene, "Waveform1.Mono", "Music1.In3");
}

// A transition that draws its from-scene (tex1) and to-scene (tex2) with `body`;
// in1.x is the transition's time, 0 to 1.
void TransitionRect(CScene& scene, const char* body)
{
    // Time1 clamps the scene time into 0..1 and Time1Vector packs it into x, because the Shader's
    // In1 takes a vector; the body reads it as in1.x.
    Add(scene, "Transition", "Transition1");
    Expression(scene, "Time1", "out1=clamp(time,0,1)");
    Add(scene, "Vector", "Time1Vector");
    Link(scene, "Time1.Out1", "Time1Vector.x");
    Shader(scene, "Mix1", ScreenShader(body));
    Link(scene, "Time1Vector.Vector", "Mix1.In1");
    // The from-scene arrives as Texture1, tex1 in the body, and the to-scene as Texture2, tex2.
    Link(scene, "Transition1.FromScene", "Mix1.Texture1");
    Link(scene, "Transition1.ToScene", "Mix1.Texture2");
    // The rectangle enters the chain after Clear1 through Draw and takes Mix1 as its effect.
    Draw(scene, "RenderRect", "Rect1");
    Link(scene, "Mix1.Effect", "Rect1.Effect");
}

// The waveform as a line across the screen, over what the scene drew before.
void ScopeLine(CScene& scene, const char* colour)
{
    // NumLines 256; the colour, a waveform and an additive flat shader (DrawObject's default 1/1)
    // are attached below, and the render is stretched by 1.6 in x and 0.6 in y.
    Add(scene, "Oscilloscope", "ScopeLine1");
    Set(scene, "ScopeLine1.NumLines", "256");
    // The scope samples its Wave input along the line: the waveform at each point.
    Add(scene, "Waveform", "ScopeWave1");
    Link(scene, "ScopeWave1.Mono", "ScopeLine1.Wave");
    Set(scene, "ScopeLine1.Color", colour);
    DrawObject(scene, "ScopeLine1", "Effect", "0 0 0");
    Set(scene, "ScopeLine1Render.Scale", "1.6 0.6 1");
}

// Meshes lit from the upper left front with a rim light, coloured by the vertex, the
// object and the shader's Color1.
const char* const kLitShader =
    "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; };\n"
    "PSInput VS_Program(VSInput vi) { PSInput pi; pi.hpos = mul(gWVP, float4(vi.pos.xyz, 1.0));\n"
    "  float3 n = normalize(mul(gW, float4(vi.normal.xyz, 0.0)).xyz);\n"
    "  float l = 0.3 + 0.7*saturate(dot(n, normalize(float3(-0.4, 0.7, -0.6))));\n"
    "  float rim = pow(1.0 - abs(n.z), 3.0)*0.6;\n"
    "  pi.diffuse = float4(vi.col.rgb*color.rgb*color1.rgb*l + color1.rgb*rim, 1.0);\n"
    "  return pi; }\n"
    "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n";

// A mesh output drawn as the MeshObject `name` through the RenderObject name+"Render"
// with the Shader name+"Shader" (opaque unless blend factors are given).
void DrawMesh(CScene& scene, const char* name, const char* meshOutput, const QByteArray& shader,
              const char* pos, int src = 1, int dst = 0)
{
    // Wires meshOutput to a MeshObject, a Shader into its Effect and a RenderObject drawing it:
    // for name "Core1" the nodes are Core1, Core1Shader and Core1Render, named as DrawObject names
    // them.
    Add(scene, "MeshObject", name);
    Link(scene, meshOutput, (QByteArray(name) + ".Mesh").constData());
    const QByteArray n(name);
    Shader(scene, (n + "Shader").constData(), shader, src, dst);
    Link(scene, (n + "Shader.Effect").constData(), (n + ".Effect").constData());
    Draw(scene, "RenderObject", (n + "Render").constData());
    Link(scene, (n + ".Object").constData(), (n + "Render.Object").constData());
    Set(scene, (n + "Render.Pos").constData(), pos);
}

// A Vector node `name` whose components are the three outputs of the Expression `name`+"E".
void ExpressionVector(CScene& scene, const char* name, const char* text)
{
    // ExpressionVector "Bend1" creates Bend1E and Bend1; callers feed the inputs through
    // "Bend1E.In1" and take the result from "Bend1.Vector".
    const QByteArray n(name);
    Expression(scene, (n + "E").constData(), text);
    Add(scene, "Vector", name);
    Link(scene, (n + "E.Out1").constData(), (n + ".x").constData());
    Link(scene, (n + "E.Out2").constData(), (n + ".y").constData());
    Link(scene, (n + "E.Out3").constData(), (n + ".z").constData());
}

// A colour `name` (an HSVAToColor) from hue and value expressions of the music.
void MusicColour(CScene& scene, const char* name, const char* text, const char* saturation)
{
    // Music1's three outputs go to in1..in3 (beat, bass, loudness), so Music has to stand first;
    // out1 becomes the hue in degrees and out2 the value, while the saturation stays the fixed
    // text given. Example: "out1=120;out2=0.5+in2*0.5" gives a green whose value runs 0.5..1 with
    // the bass.
    const QByteArray n(name);
    Expression(scene, (n + "E").constData(), text);
    Link(scene, "Music1.Out1", (n + "E.In1").constData());
    Link(scene, "Music1.Out2", (n + "E.In2").constData());
    Link(scene, "Music1.Out3", (n + "E.In3").constData());
    Add(scene, "HSVAToColor", name);
    Set(scene, (n + ".Saturation").constData(), saturation);
    Link(scene, (n + "E.Out1").constData(), (n + ".Hue").constData());
    Link(scene, (n + "E.Out2").constData(), (n + ".Value").constData());
}

const char* const kAuthor = "Glimra";

// Write walks this table in order. The scenes under scenes/Glimra/ become the playlist's
// standalone scenes and transitions are picked by their type; the three layers are named in main
// by path, and the special scenes are written but left out of the playlist.
const SSceneDef kScenes[] = {
    {"scenes/Glimra/BeatPulse.zqc", kAuthor,
     "The whole screen flashes with the beat while its hue wanders.", 0,
     [](CScene& s) {
         // Brightness: the beat, or the loudness of the (peak-normalised) waveform.
         HsvClear(s, "out1=mod(time*24,360);out2=0.8;"
                     "out3=0.25+0.75*clamp(max(beat(0.3)*2,(abs(waveform(0,0.2,0.2))+"
                     "abs(waveform(1,0.6,0.2)))*0.6),0,1)");
         // The scope is drawn after Clear1, over the flashing colour; drawn additively, its dark
         // grey only lightens it.
         ScopeLine(s, "0.2 0.2 0.2 1");
     }},
    {"scenes/Glimra/BassGlow.zqc", kAuthor,
     "Bass in red, mids in green, highs in blue: the colour of the music.", 0,
     [](CScene& s) {
         // Each channel takes its own band, 0, 1 or 2, boosted by 2, 2.5 or 3, plus w, a quarter
         // of the waveform's magnitude, before the clamp.
         RgbClear(s, "w=abs(waveform(0,0.5,0))*0.25;out1=clamp(band(-1,1,0,0.2)*2+w,0,1);"
                     "out2=clamp(band(-1,1,1,0.1)*2.5+w,0,1);out3=clamp(band(-1,1,2,0.3)*3+w,0,1)");
         ScopeLine(s, "0.3 0.3 0.3 1");
     }},
    {"scenes/Glimra/SpectrumDrift.zqc", kAuthor,
     "The low spectrum pushes the hue around the colour wheel.", 0,
     [](CScene& s) {
         // The hue turns 10 degrees a second and the low spectrum adds 540 degrees per unit, so a
         // spectrum value of 0.5 shifts it by 270; mod keeps the sum within 0..360.
         HsvClear(s, "out1=mod(time*10+spectrum(-1,0.02,0.1,0.1)*540,360);out2=0.65;"
                     "out3=0.25+0.75*clamp(spectrum(-1,0.0,0.2,0.3),0,1)");
         ScopeLine(s, "0.25 0.25 0.25 1");
     }},
    {"scenes/Glimra/WaveBreath.zqc", kAuthor,
     "A deep blue that breathes with the loudness of the waveform.", 0,
     [](CScene& s) {
         // For waveform values up to 1, red stays within 0.05..0.35 and green within 0.1..0.5,
         // while blue rests at 0.3 and reaches 1 once twice the waveform's magnitude does.
         RgbClear(s, "out1=0.05+0.3*abs(waveform(0,0.25,0));out2=0.1+0.4*abs(waveform(1,0.5,0));"
                     "out3=0.3+0.7*clamp(abs(waveform(0,0.75,0.2))*2,0,1)");
         ScopeLine(s, "0.6 0.7 1 1");
     }},
    {"scenes/Glimra/BeatNode.zqc", kAuthor,
     "The Beat node drives the brightness of a slowly turning colour.", 0,
     [](CScene& s) {
         // The value comes straight from Beat1.BeatStrength through in1; this scene adds its own
         // Beat1 with Min, Max and NoMusic set, rather than calling Music.
         HsvClear(s, "out1=mod(200+time*6,360);out2=0.9;out3=in1");
         Add(s, "Beat", "Beat1");
         Set(s, "Beat1.Min", "0.1");
         Set(s, "Beat1.Max", "1");
         Set(s, "Beat1.NoMusic", "0.35");
         Link(s, "Beat1.BeatStrength", "Expression1.In1");
         ScopeLine(s, "0.3 0.3 0.3 1");
     }},
    {"scenes/Glimra/Scope.zqc", kAuthor,
     "The waveform as a turning scope over spectrum bars that take the colour of the bass.", 0,
     [](CScene& s) {
         // Music comes first so that Music1 exists when its outputs are linked below.
         Music(s);
         RgbClear(s, "out1=0.02;out2=0.02;out3=0.05+in1*0.1");
         Link(s, "Music1.Out1", "Expression1.In1");
         Add(s, "Oscilloscope", "Scope1");
         Set(s, "Scope1.NumLines", "256");
         // The hue turns 20 degrees a second plus up to 200 with the bass, and the value runs
         // 0.4..1 with the beat; ScopeColor1 tints both the scope and the bars.
         Expression(s, "Hue1", "out1=mod(time*20+in1*200,360);out2=0.4+in2*0.6");
         Link(s, "Music1.Out2", "Hue1.In1");
         Link(s, "Music1.Out1", "Hue1.In2");
         Add(s, "HSVAToColor", "ScopeColor1");
         Set(s, "ScopeColor1.Saturation", "0.8");
         Link(s, "Hue1.Out1", "ScopeColor1.Hue");
         Link(s, "Hue1.Out2", "ScopeColor1.Value");
         Link(s, "ScopeColor1.Color", "Scope1.Color");
         Link(s, "Waveform1.Mono", "Scope1.Wave");
         // Each bar samples the spectrum at its place, lifted by the beat.
         Add(s, "Bars", "Bars1");
         // 64 bars; each height is 0.1, plus three times the spectrum capped at 1.5, plus 0.3 of
         // the beat, so heights run from 0.1 to 1.9.
         Set(s, "Bars1.NumBars", "64");
         Add(s, "Spectrum", "BarSpectrum1");
         Set(s, "BarSpectrum1.NoMusicMono", "0.1");
         Expression(s, "BarHeight1", "out1=0.1+clamp(in1*3,0,1.5)+in2*0.3");
         Link(s, "BarSpectrum1.Mono", "BarHeight1.In1");
         Link(s, "Music1.Out1", "BarHeight1.In2");
         Link(s, "BarHeight1.Out1", "Bars1.BarHeight");
         Link(s, "ScopeColor1.Color", "Bars1.Color");
         // The Rotator turns only about z; its angle reaches Transform1 through Turn1.z, and
         // Transform1 carries the scope, while the bars are not transformed.
         Add(s, "Rotator", "Rotator1");
         Set(s, "Rotator1.RotSpeedX", "0");
         Set(s, "Rotator1.RotSpeedY", "0");
         Set(s, "Rotator1.RotSpeedZ", "0.05");
         Add(s, "Vector", "Turn1");
         Link(s, "Rotator1.RotZ", "Turn1.z");
         Add(s, "Transform", "Transform1");
         Link(s, "Turn1.Vector", "Transform1.Rot");
         Link(s, "Scope1.Object", "Transform1.Object1");
         DrawObject(s, "Scope1", "Effect", "0 0 0");
         Link(s, "Transform1.Object", "Scope1Render.Object");
         // The bars' Shader goes into their OutlineEffect port; their render sits 0.4 below the
         // centre, squashed to 1.6 by 0.5.
         DrawObject(s, "Bars1", "OutlineEffect", "0 -0.4 0");
         Set(s, "Bars1Render.Scale", "1.6 0.5 1");
     }},
    {"scenes/Glimra/StarGalaxy.zqc", kAuthor,
     "Stars rush past faster on every beat around a galaxy whose colour follows the bass.", 0,
     [](CScene& s) {
         Music(s);
         // A blue background, hue 240, whose value runs 0.05..0.2 with the beat.
         HsvClear(s, "out1=240;out2=0.8;out3=0.05+in1*0.15");
         Link(s, "Music1.Out1", "Expression1.In1");
         Add(s, "Starfield", "Stars1");
         Set(s, "Stars1.NumStars", "1500");
         Set(s, "Stars1.StarSize", "0.02 0.02 0.02");
         // The stars' speed along z is 0.2 at rest and 2.2 on a full beat.
         Expression(s, "Speed1", "out1=0.2+in1*2");
         Link(s, "Music1.Out1", "Speed1.In1");
         Add(s, "Vector", "StarDir1");
         Link(s, "Speed1.Out1", "StarDir1.z");
         Link(s, "StarDir1.Vector", "Stars1.Dir");
         DrawObject(s, "Stars1", "Effect", "0 0 0");
         Add(s, "Galaxy", "Galaxy1");
         Set(s, "Galaxy1.NumStars", "3000");
         Set(s, "Galaxy1.Size", "0.03");
         Set(s, "Galaxy1.Speed", "0.01");
         // Sin1 sweeps the galaxy's hue between 0 and 360 at Frequency 0.05, and Light1 sets its
         // lightness from 0.4 to 0.9 with the bass.
         Add(s, "Sin", "Sin1");
         Set(s, "Sin1.Min", "0");
         Set(s, "Sin1.Max", "360");
         Set(s, "Sin1.Frequency", "0.05");
         Add(s, "HSLAToColor", "GalaxyColor1");
         Link(s, "Sin1.Value", "GalaxyColor1.Hue");
         Expression(s, "Light1", "out1=0.4+in1*0.5");
         Link(s, "Music1.Out2", "Light1.In1");
         Link(s, "Light1.Out1", "GalaxyColor1.Lightness");
         Link(s, "GalaxyColor1.Color", "Galaxy1.Color");
         DrawObject(s, "Galaxy1", "Effect", "0 0 0");
         Set(s, "Galaxy1Render.Rot", "1.1 0 0");
     }},
    {"scenes/Glimra/SparkStorm.zqc", kAuthor,
     "Sparks burst with the beat, lightning strikes on loud beats and ribbons swing with the bass.",
     0,
     [](CScene& s) {
         Music(s);
         HsvClear(s, "out1=270;out2=0.6;out3=0.04+in1*0.1");
         Link(s, "Music1.Out1", "Expression1.In1");
         Add(s, "Particles", "Sparks1");
         Set(s, "Sparks1.Color", "1 0.7 0.3 1");
         Set(s, "Sparks1.Size", "0.02");
         Set(s, "Sparks1.TimeToLive", "1.5");
         Set(s, "Sparks1.Gravity", "0 -0.5 0");
         Set(s, "Sparks1.EmitterWidth", "0.1");
         Set(s, "Sparks1.EmitterHeight", "0.1");
         Set(s, "Sparks1.EmitterDepth", "0.1");
         Set(s, "Sparks1.EmitterRadius", "0.1");
         // 20 sparks a second at rest, 420 on a full beat.
         Expression(s, "Rate1", "out1=20+in1*400");
         Link(s, "Music1.Out1", "Rate1.In1");
         Link(s, "Rate1.Out1", "Sparks1.ParticlesPerSec");
         Add(s, "SignalGenerator", "Wobble1");
         Set(s, "Wobble1.Frequency", "0.25");
         Set(s, "Wobble1.Offset", "0.5");
         Set(s, "Wobble1.Amplitude", "0.3");
         Link(s, "Wobble1.Value", "Sparks1.Speed");
         DrawObject(s, "Sparks1", "Effect", "0 0 0");
         Add(s, "Lightning", "Bolt1");
         Set(s, "Bolt1.Width", "0.015");
         // The bolt runs from (-0.8, 0.7) to (0.8, -0.6); its alpha is the beat, and
         // floor(time*10) steps boltrandseed every tenth of a second.
         Set(s, "Bolt1.Expression",
             "startpos.x = -0.8; startpos.y = 0.7; startpos.z = 0;"
             "endpos.x = 0.8; endpos.y = -0.6; endpos.z = 0;"
             "color.r = 0.7; color.g = 0.8; color.b = 1; color.a = in1;"
             "boltrandseed = floor(time*10);");
         Link(s, "Music1.Out1", "Bolt1.In1");
         DrawObject(s, "Bolt1", "Effect", "0 0 0");
         Add(s, "Ribbons", "Ribbons1");
         // Each ribbon point circles with an x radius of 0.3..0.7 by the bass (in1) and a y radius
         // of 0.3..0.6 by Swing1 (in2); ribbonnr shifts the phase of each ribbon.
         Set(s, "Ribbons1.Expression",
             "pos.x = sin(time+ribbonnr*2.1)*(0.3+in1*0.4);"
             "pos.y = cos(time*1.3+ribbonnr*1.12)*(0.3+in2*0.3); pos.z = 0;");
         Link(s, "Music1.Out2", "Ribbons1.In1");
         Add(s, "MinMax", "Swing1");
         Set(s, "Swing1.ITimeMin", "1");
         Set(s, "Swing1.ITimeMax", "4");
         Link(s, "Swing1.Value", "Ribbons1.In2");
         DrawObject(s, "Ribbons1", "Effect", "0 0 0");
         Set(s, "Ribbons1Shader.Color1", "0.3 1 0.6 1");
         Add(s, "Lines", "Rays1");
         Set(s, "Rays1.Thickness", "0.004");
         Set(s, "Rays1.LineLifeTime", "0.8");
         Set(s, "Rays1.RotationSpeed", "0.5");
         // 2 lines a second at rest, 32 on a full beat.
         Expression(s, "RayRate1", "out1=2+in1*30");
         Link(s, "Music1.Out1", "RayRate1.In1");
         Link(s, "RayRate1.Out1", "Rays1.LinesPerSec");
         DrawObject(s, "Rays1", "Effect", "0 0 0");
     }},
    {"scenes/Glimra/Echoes.zqc", kAuthor,
     "Bouncing lines leave echoes that grow with the beat around a fold of metaballs.", 0,
     [](CScene& s) {
         Music(s);
         HsvClear(s, "out1=200;out2=0.7;out3=0.03+in1*0.08");
         Link(s, "Music1.Out1", "Expression1.In1");
         Add(s, "LineBounce", "Lines1");
         Set(s, "Lines1.Width", "0.6");
         Set(s, "Lines1.Height", "0.6");
         // The bouncing points move at 0.3 at rest and 2.3 on a full beat.
         Expression(s, "LineSpeed1", "out1=0.3+in1*2");
         Link(s, "Music1.Out1", "LineSpeed1.In1");
         Link(s, "LineSpeed1.Out1", "Lines1.PointSpeed");
         // The object passes Lines1, Echo1 and Clone1, and Clone1's output is linked into
         // Lines1Render after DrawObject; Grid1 also takes Echo1's output, so both show the
         // echoes.
         Add(s, "DelayedTransform", "Echo1");
         Set(s, "Echo1.NumObjects", "4");
         Set(s, "Echo1.Delay", "0.2");
         Link(s, "Lines1.Object", "Echo1.Object");
         Add(s, "Clone", "Clone1");
         Set(s, "Clone1.NumClones", "3");
         Set(s, "Clone1.PosChange", "0 0 0");
         Set(s, "Clone1.RotChange", "0 0 2.09");
         Link(s, "Echo1.Object", "Clone1.Object");
         // One expression output feeds all three components, so the clones scale uniformly from
         // 0.8 to 1.2 with the beat.
         Expression(s, "Grow1", "out1=0.8+in1*0.4");
         Link(s, "Music1.Out1", "Grow1.In1");
         Add(s, "Vector", "Grow1Vector");
         Link(s, "Grow1.Out1", "Grow1Vector.x");
         Link(s, "Grow1.Out1", "Grow1Vector.y");
         Link(s, "Grow1.Out1", "Grow1Vector.z");
         Link(s, "Grow1Vector.Vector", "Clone1.Scale");
         DrawObject(s, "Lines1", "Effect", "0 0 0");
         Link(s, "Clone1.Object", "Lines1Render.Object");
         Add(s, "Metaballs", "Balls1");
         Set(s, "Balls1.NumBalls", "5");
         Set(s, "Balls1.GridSize", "20");
         Add(s, "Brightfold", "Fold1");
         Set(s, "Fold1.NumObjects", "3");
         Set(s, "Fold1.ObjectScale", "0.3 0.3 0.3");
         Set(s, "Fold1.ObjectCol", "0.3 0.5 1 1");
         Link(s, "Balls1.Object", "Fold1.Object");
         // Balls1's Shader goes into Fold1's Effect and Fold1's object is linked into
         // Balls1Render, tinted by FoldColor1, whose value follows the bass.
         DrawObject(s, "Balls1", "Effect", "0 0 0");
         Link(s, "Balls1Shader.Effect", "Fold1.Effect");
         Link(s, "Fold1.Object", "Balls1Render.Object");
         Add(s, "HSVAToColor", "FoldColor1");
         Set(s, "FoldColor1.Hue", "190");
         Set(s, "FoldColor1.Saturation", "0.6");
         Link(s, "Music1.Out2", "FoldColor1.Value");
         Link(s, "FoldColor1.Color", "Balls1Render.Col");
         Add(s, "CloneExpression", "Grid1");
         Set(s, "Grid1.NumObjectsX", "4");
         Set(s, "Grid1.NumObjectsY", "3");
         Set(s, "Grid1.NumObjectsZ", "1");
         // 4 by 3 by 1 copies; pos.y bobs with a sine whose height grows from 0.05 to 0.2 with the
         // beat, and the scale runs 0.15..0.25.
         Set(s, "Grid1.Expression",
             "pos.x = x*1.6; pos.y = y*1.2+sin(time+x*3)*0.05*(1+in1*3); pos.z = 0;"
             "scale.x = scale.y = scale.z = 0.15+in1*0.1;");
         Link(s, "Music1.Out1", "Grid1.In1");
         Link(s, "Echo1.Object", "Grid1.Object");
         DrawObject(s, "Grid1", "Effect", "0 0 0.5");
         Set(s, "Grid1Shader.Color1", "0.5 0.5 0.8 1");
     }},
    {"scenes/Glimra/Arcade.zqc", kAuthor,
     "Pong, asteroids, falling letters and breaking glass flash with the beat.", 0,
     [](CScene& s) {
         Music(s);
         // Saturation 0 makes the background grey, from black up to 0.06 with the beat.
         HsvClear(s, "out1=0;out2=0;out3=in1*0.06");
         Link(s, "Music1.Out1", "Expression1.In1");
         // Flash1 is shared: the ball, the asteroids, the cells and the glass all take its colour,
         // which turns 30 degrees a second and brightens from 0.5 to 1 with the beat.
         Add(s, "HSVAToColor", "Flash1");
         Set(s, "Flash1.Saturation", "0.5");
         Expression(s, "FlashHue1", "out1=mod(time*30,360);out2=0.5+in1*0.5");
         Link(s, "Music1.Out1", "FlashHue1.In1");
         Link(s, "FlashHue1.Out1", "Flash1.Hue");
         Link(s, "FlashHue1.Out2", "Flash1.Value");
         Add(s, "PingPong", "Pong1");
         Set(s, "Pong1.Width", "0.7");
         Set(s, "Pong1.Height", "0.6");
         Set(s, "Pong1.BallSize", "0.03 0.03 0.03");
         Set(s, "Pong1.Paddle1Size", "0.02 0.1 0.02");
         Set(s, "Pong1.Paddle2Size", "0.02 0.1 0.02");
         Link(s, "Flash1.Color", "Pong1.BallCol");
         // The four games sit in the four quarters, at x ±0.4 and y 0.3 or -0.35; the glass takes
         // z 0.5.
         DrawObject(s, "Pong1", "Effect", "-0.4 0.3 0");
         Add(s, "Asteroids", "Rocks1");
         Set(s, "Rocks1.Width", "0.7");
         Set(s, "Rocks1.Height", "0.6");
         Link(s, "Flash1.Color", "Rocks1.AsteroidCol");
         DrawObject(s, "Rocks1", "Effect", "0.4 0.3 0");
         Add(s, "MatrixTrails", "Rain1");
         Set(s, "Rain1.Width", "0.7");
         Set(s, "Rain1.Height", "0.6");
         Set(s, "Rain1.NumColumns", "20");
         Set(s, "Rain1.NumRows", "16");
         // The character delay falls from 0.08 at rest to 0.02 on a full beat.
         Expression(s, "RainSpeed1", "out1=0.08-in1*0.06");
         Link(s, "Music1.Out1", "RainSpeed1.In1");
         Link(s, "RainSpeed1.Out1", "Rain1.CharDelay");
         DrawObject(s, "Rain1", "Effect", "-0.4 -0.35 0");
         Add(s, "Voronoi", "Cells1");
         Set(s, "Cells1.NumPoints", "12");
         Set(s, "Cells1.LineWidth", "1");
         Link(s, "Flash1.Color", "Cells1.CellColor");
         // The cells take this Shader in CellEffect and, on the next line, in LineEffect as well;
         // the render is scaled to 0.003.
         DrawObject(s, "Cells1", "CellEffect", "0.4 -0.35 0");
         Link(s, "Cells1Shader.Effect", "Cells1.LineEffect");
         Set(s, "Cells1Render.Scale", "0.003 0.003 0.003");
         Add(s, "Shatter", "Glass1");
         Set(s, "Glass1.NumPoints", "200");
         Set(s, "Glass1.ShatterDelay", "1");
         Set(s, "Glass1.ShatterTime", "4");
         DrawObject(s, "Glass1", "Effect", "0 0 0.5");
         Link(s, "Flash1.Color", "Glass1Render.Col");
         Set(s, "Glass1Render.Scale", "0.3 0.3 0.3");
     }},
    {"scenes/Glimra/Labyrinth.zqc", kAuthor, "A maze whose walls light up with the beat.", 0,
     [](CScene& s) {
         Music(s);
         HsvClear(s, "out1=30;out2=0.5;out3=0.05+in1*0.1");
         Link(s, "Music1.Out1", "Expression1.In1");
         // Walls1 is not drawn by itself: Maze1 is the node in the chain and takes it as its
         // Effect, while the wall colour's value runs 0.35..1 with the beat.
         Shader(s, "Walls1", kFlatShader);
         Draw(s, "Maze", "Maze1");
         Set(s, "Maze1.NumCellsX", "12");
         Set(s, "Maze1.NumCellsY", "12");
         Link(s, "Walls1.Effect", "Maze1.Effect");
         Add(s, "HSVAToColor", "WallColor1");
         Set(s, "WallColor1.Hue", "35");
         Set(s, "WallColor1.Saturation", "0.7");
         Expression(s, "WallLight1", "out1=0.35+in1*0.65");
         Link(s, "Music1.Out1", "WallLight1.In1");
         Link(s, "WallLight1.Out1", "WallColor1.Value");
         Link(s, "WallColor1.Color", "Walls1.Color1");
     }},
    {"scenes/Glimra/Roller.zqc", kAuthor, "A roller ride through grass that glows with the bass.",
     0,
     [](CScene& s) {
         Music(s);
         // Here in1 is the bass (Music1.Out2), not the beat, so the sky's value rises from 0.3 to
         // 0.6 with it.
         HsvClear(s, "out1=210;out2=0.5;out3=0.3+in1*0.3");
         Link(s, "Music1.Out2", "Expression1.In1");
         // Roller1 is the node put in the chain by Draw; Wall1 and Grass1 reach it only as its two
         // effects.
         Shader(s, "Wall1", kFlatShader);
         Set(s, "Wall1.Color1", "0.45 0.4 0.55 1");
         Shader(s, "Grass1", kFlatShader);
         Draw(s, "Roller", "Roller1");
         Set(s, "Roller1.GrassSegments", "2");
         Link(s, "Wall1.Effect", "Roller1.WallEffect");
         Link(s, "Grass1.Effect", "Roller1.GrassEffect");
         Add(s, "HSVAToColor", "GrassColor1");
         Set(s, "GrassColor1.Hue", "110");
         Set(s, "GrassColor1.Saturation", "0.7");
         Expression(s, "GrassLight1", "out1=0.4+in1*0.6");
         Link(s, "Music1.Out2", "GrassLight1.In1");
         Link(s, "GrassLight1.Out1", "GrassColor1.Value");
         Link(s, "GrassColor1.Color", "Roller1.GrassColor");
         // The ride runs at TimeScale 0.5 at rest and 2 on a full beat.
         Expression(s, "RollSpeed1", "out1=0.5+in1*1.5");
         Link(s, "Music1.Out1", "RollSpeed1.In1");
         Link(s, "RollSpeed1.Out1", "Roller1.TimeScale");
         // The node draws its corridor only together with a ball: without one its
         // picture stays empty.
         Add(s, "Sphere", "BallMesh1");
         Set(s, "BallMesh1.NumRings", "12");
         Set(s, "BallMesh1.NumSegments", "16");
         Add(s, "MeshObject", "Ball1");
         Link(s, "BallMesh1.Mesh", "Ball1.Mesh");
         Shader(s, "Ball1Shader", kLitShader);
         Link(s, "Ball1Shader.Effect", "Ball1.Effect");
         // The ball reaches Roller1 as an object, not through the chain: Ball1 has no RenderObject
         // of its own.
         Link(s, "Ball1.Object", "Roller1.Ball");
         MusicColour(s, "BallColor1", "out1=mod(time*20,360);out2=0.6+in1*0.4", "0.7");
         Link(s, "BallColor1.Color", "Ball1Shader.Color1");
         ScopeLine(s, "0.5 0.6 0.3 1");
     }},
    {"scenes/Glimra/FluidMirror.zqc", kAuthor,
     "A fluid shaken by the beat, drawn into a texture and mirrored four ways.", 0,
     [](CScene& s) {
         Music(s);
         // The fluid goes into its own picture first...
         const QString screenChain = g_ChainEnd;
         g_ChainEnd.clear();
         // Add plus the chain end set by hand starts the picture's own chain at FluidClear1, as
         // Draw would with an empty chain.
         Add(s, "Clear", "FluidClear1");
         Set(s, "FluidClear1.Color", "0 0 0 1");
         g_ChainEnd = QStringLiteral("FluidClear1.Render");
         Add(s, "Fluid2d", "Fluid1");
         Set(s, "Fluid1.GridCellsX", "40");
         Set(s, "Fluid1.GridCellsY", "40");
         Set(s, "Fluid1.NumParticles", "3000");
         Set(s, "Fluid1.ParticleSize", "0.02");
         // Gravity sways sideways with a sine whose size grows to 0.3 with the beat, and pulls
         // down by 0.03 at rest and 0.23 on a full beat.
         Expression(s, "Shake1", "out1=sin(time*3)*in1*0.3;out2=-0.03-in1*0.2");
         Link(s, "Music1.Out1", "Shake1.In1");
         Add(s, "Vector", "Gravity1");
         Link(s, "Shake1.Out1", "Gravity1.x");
         Link(s, "Shake1.Out2", "Gravity1.y");
         Link(s, "Gravity1.Vector", "Fluid1.Gravity");
         DrawObject(s, "Fluid1", "Effect", "0 0 0");
         Add(s, "RenderToTexture", "Picture1");
         Set(s, "Picture1.CreateMipMaps", "Off");
         // At this point the chain end is Fluid1Render's, which is linked into Picture1 instead of
         // the screen.
         Link(s, g_ChainEnd.toLatin1().constData(), "Picture1.Render");
         // ...which the screen shows mirrored.
         g_ChainEnd = screenChain;
         // abs(tex*2-1) folds the texture coordinates on both axes, so each quarter of the screen
         // shows the whole picture, flipped: tex.x 0.25 and tex.x 0.75 both read 0.5.
         Shader(s, "Mirror1",
                ScreenShader("float2 t = abs(pi.tex*2.0-1.0);\n"
                             "  return tex2D(tex1, t)*color1 + float4(0.0, 0.0, 0.1, 1.0);"));
         Link(s, "Picture1.Color", "Mirror1.Texture1");
         Add(s, "HSVAToColor", "Tint1");
         Set(s, "Tint1.Saturation", "0.4");
         Expression(s, "TintHue1", "out1=mod(time*15,360);out2=0.6+in1*0.4");
         Link(s, "Music1.Out2", "TintHue1.In1");
         Link(s, "TintHue1.Out1", "Tint1.Hue");
         Link(s, "TintHue1.Out2", "Tint1.Value");
         Link(s, "Tint1.Color", "Mirror1.Color1");
         // Rect1 draws the Mirror1 effect as the screen chain's next step.
         Draw(s, "RenderRect", "Rect1");
         Link(s, "Mirror1.Effect", "Rect1.Effect");
     }},
    {"scenes/Glimra/CrystalCore.zqc", kAuthor,
     "A faceted crystal that the bass bends out of shape, inside gyroscope rings that spin "
     "faster on every beat, in a swarm of cubes.",
     0,
     [](CScene& s) {
         Music(s);
         HsvClear(s, "out1=mod(250+time*5,360);out2=0.7;out3=0.03+in1*0.07");
         Link(s, "Music1.Out1", "Expression1.In1");
         // The crystal: a welded sphere bent by noise that follows the bass, then cut
         // into facets. A small mesh, rebuilt on every step.
         Add(s, "Sphere", "Sphere1");
         Set(s, "Sphere1.Radius", "0.42");
         Set(s, "Sphere1.NumRings", "14");
         Set(s, "Sphere1.NumSegments", "20");
         Add(s, "Weld", "Weld1");
         Set(s, "Weld1.Epsilon", "0.001");
         Link(s, "Sphere1.Mesh", "Weld1.Mesh");
         Add(s, "NoiseMesh", "Noise1");
         Set(s, "Noise1.Freqency", "2.5 2.5 2.5");
         Set(s, "Noise1.Octaves", "2");
         // The noise amplitude is the same on all three axes, 0.06 at rest and 0.36 at full bass;
         // Drift1 moves the noise's offset with time, so the bending changes even in silence.
         ExpressionVector(s, "Bend1", "a=0.06+in1*0.3;out1=a;out2=a;out3=a");
         Link(s, "Music1.Out2", "Bend1E.In1");
         Link(s, "Bend1.Vector", "Noise1.Amplify");
         ExpressionVector(s, "Drift1", "out1=time*0.35;out2=time*0.2;out3=0");
         Link(s, "Drift1.Vector", "Noise1.Offset");
         Link(s, "Weld1.Mesh", "Noise1.Mesh");
         Add(s, "Facette", "Facette1");
         Set(s, "Facette1.Smootness", "0.15");
         Link(s, "Noise1.Mesh", "Facette1.Mesh");
         // Each mesh node takes the previous one's Mesh output, Sphere1, Weld1, Noise1, Facette1,
         // before DrawMesh adds Core1.
         DrawMesh(s, "Core1", "Facette1.Mesh", kLitShader, "0 0 0");
         MusicColour(s, "CoreColor1", "out1=mod(190+time*8+in2*80,360);out2=0.7+in1*0.3", "0.55");
         Link(s, "CoreColor1.Color", "Core1Shader.Color1");
         // Three fixed speeds about x, y and z reach Core1Render's Rot through CoreRot1.
         Add(s, "Rotator", "CoreTurn1");
         Set(s, "CoreTurn1.RotSpeedX", "1.2");
         Set(s, "CoreTurn1.RotSpeedY", "3.5");
         Set(s, "CoreTurn1.RotSpeedZ", "0.8");
         Add(s, "Vector", "CoreRot1");
         Link(s, "CoreTurn1.RotX", "CoreRot1.x");
         Link(s, "CoreTurn1.RotY", "CoreRot1.y");
         Link(s, "CoreTurn1.RotZ", "CoreRot1.z");
         Link(s, "CoreRot1.Vector", "Core1Render.Rot");
         // Three thin rings, cloned at 60 degrees from each other, spinning with the beat.
         Add(s, "Torus", "Torus1");
         Set(s, "Torus1.SubAxis", "72");
         Set(s, "Torus1.SubHeight", "8");
         Set(s, "Torus1.Radius", "0.72");
         Set(s, "Torus1.Thickness", "0.025");
         Add(s, "CloneMesh", "Rings1");
         Set(s, "Rings1.NumClones", "3");
         Set(s, "Rings1.PosChange", "0 0 0");
         // Three clones of the torus, each step turned by 60 more on x and scaled by 0.08 more.
         Set(s, "Rings1.RotChange", "60 0 0");
         Set(s, "Rings1.ScaleChange", "0.08 0.08 0.08");
         Link(s, "Torus1.Mesh", "Rings1.Mesh");
         DrawMesh(s, "Gyro1", "Rings1.Mesh", kLitShader, "0 0 0");
         MusicColour(s, "GyroColor1", "out1=mod(40+time*8,360);out2=0.65+in1*0.35", "0.55");
         Link(s, "GyroColor1.Color", "Gyro1Shader.Color1");
         Add(s, "Rotator", "GyroTurn1");
         Set(s, "GyroTurn1.RotSpeedX", "1.5");
         Set(s, "GyroTurn1.RotSpeedZ", "1");
         // The gyro's speed about y is 2 at rest and 16 on a full beat; x and z keep fixed speeds.
         Expression(s, "GyroSpeed1", "out1=2+in1*14");
         Link(s, "Music1.Out1", "GyroSpeed1.In1");
         Link(s, "GyroSpeed1.Out1", "GyroTurn1.RotSpeedY");
         Add(s, "Vector", "GyroRot1");
         Link(s, "GyroTurn1.RotX", "GyroRot1.x");
         Link(s, "GyroTurn1.RotY", "GyroRot1.y");
         Link(s, "GyroTurn1.RotZ", "GyroRot1.z");
         Link(s, "GyroRot1.Vector", "Gyro1Render.Rot");
         // The swarm: one cube drawn 240 times, each placed by its instance
         // number on a turning spiral shell that the beat pushes outwards.
         Add(s, "Cube", "Cube1");
         Set(s, "Cube1.Size", "0.05 0.05 0.05");
         Add(s, "MeshInstancer", "Swarm1");
         Set(s, "Swarm1.NumInstances", "240");
         Link(s, "Cube1.Mesh", "Swarm1.Mesh");
         // The vertex shader places each instance by its id: h spreads the ids over heights, a
         // turns them round y with time, and r sets a radius of 1.05..1.30 that the beat (in1.x)
         // pushes out by up to 0.35. Each cube also spins about y and grows from 0.7 to 1.5 times
         // with the beat.
         Shader(s, "Swarm1Shader",
                "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; };\n"
                "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                "  float id = float(vi.instanceid);\n"
                "  float h = frac(id*0.618034)*2.0 - 1.0;\n"
                "  float a = id*2.39996 + time*(0.2 + 0.3*frac(id*0.37));\n"
                "  float r = 1.05 + 0.25*frac(id*0.77) + in1.x*0.35*frac(id*0.13);\n"
                "  float ring = sqrt(1.0 - h*h);\n"
                "  float3 c = float3(cos(a)*ring, h*0.8, sin(a)*ring)*r;\n"
                "  float sa = sin(time + id), ca = cos(time + id);\n"
                "  float3 p = float3(vi.pos.x*ca - vi.pos.z*sa, vi.pos.y, vi.pos.x*sa + "
                "vi.pos.z*ca);\n"
                "  float3 n = float3(vi.normal.x*ca - vi.normal.z*sa, vi.normal.y,\n"
                "                    vi.normal.x*sa + vi.normal.z*ca);\n"
                "  pi.hpos = mul(gWVP, float4(p*(0.7 + in1.x*0.8) + c, 1.0));\n"
                "  float l = 0.35 + 0.65*saturate(dot(n, normalize(float3(-0.4, 0.7, -0.6))));\n"
                "  float3 tint = lerp(color1.rgb, color2.rgb, frac(id*0.29));\n"
                "  pi.diffuse = float4(tint*l, 1.0); return pi; }\n"
                "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n");
         Link(s, "Swarm1Shader.Effect", "Swarm1.Effect");
         // The swarm reuses the core's and the gyro's colours and blends between them per
         // instance, so both MusicColour nodes have to stand before these links.
         Link(s, "CoreColor1.Color", "Swarm1Shader.Color1");
         Link(s, "GyroColor1.Color", "Swarm1Shader.Color2");
         // The beat reaches the shader through a Vector because In1 takes one; the shader reads
         // its x.
         Add(s, "Vector", "SwarmBeat1");
         Link(s, "Music1.Out1", "SwarmBeat1.x");
         Link(s, "SwarmBeat1.Vector", "Swarm1Shader.In1");
         // The swarm is drawn with Draw and its own link, because MeshInstancer yields an object,
         // while DrawMesh starts from a mesh.
         Draw(s, "RenderObject", "Swarm1Render");
         Link(s, "Swarm1.Object", "Swarm1Render.Object");
         Set(s, "Swarm1Render.Rot", "18 0 0");
     }},
    {"scenes/Glimra/Meadow.zqc", kAuthor,
     "A night meadow whose grass the bass blows about, with flowers that glow on the beat.", 0,
     [](CScene& s) {
         Music(s);
         // Here in1 is the beat and in2 the bass: the sky's hue moves up to 30 degrees with the
         // bass and its value runs from 0.08 to 0.25.
         HsvClear(s, "out1=mod(230+in2*30,360);out2=0.6;out3=0.08+in2*0.12+in1*0.05");
         Link(s, "Music1.Out1", "Expression1.In1");
         Link(s, "Music1.Out2", "Expression1.In2");
         // Everything stands on a horizontal ground, tilted towards the camera.
         const char* const groundPos = "0 -0.5 1";
         // Ground, grass and flowers all take this Pos and Rot, so changing them moves the three
         // together; the moon and its halo have a position of their own.
         const char* const groundRot = "-7 0 0";
         // The ground: a plane laid flat, coloured from its own positions.
         Add(s, "Plane", "Ground1");
         Set(s, "Ground1.Width", "7");
         Set(s, "Ground1.Height", "6");
         Set(s, "Ground1.TesselateW", "10");
         Set(s, "Ground1.TesselateH", "8");
         Add(s, "TransformMesh", "Flat1");
         Set(s, "Flat1.Rot", "90 0 0");
         Link(s, "Ground1.Mesh", "Flat1.Mesh1");
         Add(s, "TransformEx", "Soil1");
         Set(s, "Soil1.InputComponent", "0");
         Set(s, "Soil1.OutputComponent", "5");
         Set(s, "Soil1.Pos", "0.14 0.24 0.1");
         Set(s, "Soil1.Scale", "0.02 0 0.015");
         Link(s, "Flat1.Mesh", "Soil1.Mesh");
         // (it fades into the sky with the distance)
         DrawMesh(s, "Earth1", "Soil1.Mesh",
                  "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; };\n"
                  "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                  "  pi.hpos = mul(gWVP, float4(vi.pos.xyz, 1.0));\n"
                  "  float far = mul(gW, float4(vi.pos.xyz, 1.0)).z;\n"
                  "  pi.diffuse = float4(lerp(vi.col.rgb*color1.rgb, float3(0.02, 0.03, 0.07), "
                  "saturate(far/3.5)), 1.0);\n"
                  "  return pi; }\n"
                  "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n",
                  groundPos);
         // In the Earth1 shader above, far is the vertex's world z: the ground's colour mixes
         // towards (0.02, 0.03, 0.07) and reaches it fully at z 3.5.
         Set(s, "Earth1Render.Rot", groundRot);
         MusicColour(s, "EarthLight1", "out1=60;out2=0.7+in2*0.5", "0.1");
         Link(s, "EarthLight1.Color", "Earth1Shader.Color1");
         // The grass: a straw on every vertex of a flat grid that is jittered a little.
         Add(s, "Plane", "Field1");
         Set(s, "Field1.Width", "4");
         Set(s, "Field1.Height", "2.6");
         Set(s, "Field1.TesselateW", "44");
         // A 44 by 26 tessellation, so the field's straws follow a grid of that many cells.
         Set(s, "Field1.TesselateH", "26");
         Add(s, "TransformMesh", "FieldFlat1");
         Set(s, "FieldFlat1.Rot", "90 0 0");
         Set(s, "FieldFlat1.Pos", "0 0 -0.7");
         Link(s, "Field1.Mesh", "FieldFlat1.Mesh1");
         // Amount 0.03 with the fixed RandomSeed 7 gives the same jitter on every save.
         Add(s, "Randomize", "Jitter1");
         Set(s, "Jitter1.Amount", "0.03");
         Set(s, "Jitter1.RandomSeed", "7");
         Link(s, "FieldFlat1.Mesh", "Jitter1.Mesh");
         Add(s, "Grass", "Grass1");
         Link(s, "Jitter1.Mesh", "Grass1.Mesh");
         Set(s, "Grass1.Width", "0.008");
         Set(s, "Grass1.WidthVar", "0.01");
         Set(s, "Grass1.Height", "0.05");
         Set(s, "Grass1.HeightVar", "0.08");
         Set(s, "Grass1.Color", "0.35 0.8 0.4 1");
         Set(s, "Grass1.Gravity", "0 -1.5 0");
         Set(s, "Grass1.Strength2", "1");
         // The wind blows along x with a slow sine of 0.8 plus up to 3 with the bass, and along z
         // with up to 1.5 on the beat.
         ExpressionVector(s, "Wind1", "out1=sin(time*0.7)*0.8+in1*3;out2=0;out3=in2*1.5");
         Link(s, "Music1.Out2", "Wind1E.In1");
         Link(s, "Music1.Out1", "Wind1E.In2");
         Link(s, "Wind1.Vector", "Grass1.WindDir");
         Shader(s, "Grass1Shader", kFlatShader);
         Link(s, "Grass1Shader.Effect", "Grass1.Effect");
         MusicColour(s, "GrassLight1", "out1=120;out2=0.5+in2*0.5", "0.2");
         Link(s, "GrassLight1.Color", "Grass1Shader.Color1");
         // The grass gets its RenderObject by hand, with the ground's Pos and Rot, because the
         // Grass node yields an object rather than the mesh DrawMesh expects.
         Draw(s, "RenderObject", "Grass1Render");
         Link(s, "Grass1.Object", "Grass1Render.Object");
         Set(s, "Grass1Render.Pos", groundPos);
         Set(s, "Grass1Render.Rot", groundRot);
         // The flowers: a stem and a ring of a head combined, scattered by an expression.
         Add(s, "Cylinder", "Stem1");
         Set(s, "Stem1.Radius", "0.006");
         Set(s, "Stem1.Height", "0.22");
         Set(s, "Stem1.NumSegments", "5");
         Set(s, "Stem1.Capped", "Off");
         Set(s, "Stem1.Center", "Off");
         Add(s, "Disc", "Bloom1");
         Set(s, "Bloom1.OuterRadius", "0.05");
         Set(s, "Bloom1.InnerRadius", "0.012");
         Set(s, "Bloom1.NumSegments", "10");
         Set(s, "Bloom1.DoubleSided", "On");
         Add(s, "TransformMesh", "Head1");
         Set(s, "Head1.Pos", "0 0.22 0");
         Set(s, "Head1.Rot", "-30 0 0");
         Link(s, "Bloom1.Mesh", "Head1.Mesh1");
         Add(s, "TransformMesh", "Flower1");
         Link(s, "Stem1.Mesh", "Flower1.Mesh1");
         Link(s, "Head1.Mesh", "Flower1.Mesh2");
         Add(s, "CloneMeshExpression", "Flowers1");
         // 7 by 1 by 4 gives 28 flowers, each offset, turned and sized by rand() from seed 11,
         // with a scale of 0.7..1.4.
         Set(s, "Flowers1.NumObjectsX", "7");
         Set(s, "Flowers1.NumObjectsY", "1");
         Set(s, "Flowers1.NumObjectsZ", "4");
         Set(s, "Flowers1.RandomSeed", "11");
         Set(s, "Flowers1.Expression",
             "pos.x = (x-4)*0.42 + (rand()-0.5)*0.3; pos.y = 0;"
             "pos.z = (z-2.5)*0.5 + (rand()-0.5)*0.3;"
             "rot.y = rand()*360; scale.x = scale.y = scale.z = 0.7+rand()*0.7;");
         Link(s, "Flower1.Mesh", "Flowers1.Mesh");
         // In this shader, vertices from a height of 0.2 up take color1 (the head is raised to
         // 0.22), brightened from 0.6 to 1.8 times by the beat; lower ones take a fixed green.
         DrawMesh(s, "Flowers1Object", "Flowers1.Mesh",
                  "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; };\n"
                  "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                  "  pi.hpos = mul(gWVP, float4(vi.pos.xyz, 1.0));\n"
                  "  float head = step(0.2, vi.pos.y);\n"
                  "  float3 c = lerp(float3(0.15, 0.45, 0.15), color1.rgb*(0.6+in1.x*1.2), head);\n"
                  "  pi.diffuse = float4(c, 1.0); return pi; }\n"
                  "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n",
                  groundPos);
         Set(s, "Flowers1ObjectRender.Rot", groundRot);
         Set(s, "Flowers1ObjectShader.CullMode", "0");
         MusicColour(s, "Petal1", "out1=mod(300+time*12+in2*60,360);out2=1", "0.7");
         Link(s, "Petal1.Color", "Flowers1ObjectShader.Color1");
         Add(s, "Vector", "PetalBeat1");
         Link(s, "Music1.Out1", "PetalBeat1.x");
         Link(s, "PetalBeat1.Vector", "Flowers1ObjectShader.In1");
         // A moon with a halo that swells with the bass.
         Add(s, "Disc", "Moon1");
         Set(s, "Moon1.OuterRadius", "0.12");
         Set(s, "Moon1.NumSegments", "40");
         // The moon is opaque at "0.75 0.5 1.5"; its halo below takes the same place.
         DrawMesh(s, "MoonObject1", "Moon1.Mesh", kFlatShader, "0.75 0.5 1.5");
         Set(s, "MoonObject1Shader.Color1", "1 0.95 0.8 1");
         Add(s, "Disc", "Halo1");
         Set(s, "Halo1.InnerRadius", "0.12");
         Set(s, "Halo1.OuterRadius", "0.3");
         Set(s, "Halo1.NumSegments", "40");
         // The halo is drawn additively (1, 1): its colour fades from full at the moon's edge,
         // radius 0.12, to zero at 0.3, since (0.3 - 0.12)/0.18 = 1, and the whole ring swells up
         // to 1.6 times with the bass.
         DrawMesh(s, "HaloObject1", "Halo1.Mesh",
                  "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; };\n"
                  "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                  "  pi.hpos = mul(gWVP, float4(vi.pos.xyz*(1.0 + in1.x*0.6), 1.0));\n"
                  "  float fade = 1.0 - saturate((length(vi.pos.xy) - 0.12)/0.18);\n"
                  "  pi.diffuse = color1*fade*fade*(0.25 + in1.x*0.6); return pi; }\n"
                  "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n",
                  "0.75 0.5 1.5", 1, 1);
         Set(s, "HaloObject1Shader.Color1", "0.9 0.85 0.6 1");
         Add(s, "Vector", "MoonBass1");
         Link(s, "Music1.Out2", "MoonBass1.x");
         Link(s, "MoonBass1.Vector", "HaloObject1Shader.In1");
     }},
    {"scenes/Glimra/Citadel.zqc", kAuthor,
     "A rounded block grown with towers that throb with the beat, spiked above and below, "
     "in a broken cage that takes the colour of the bass.",
     0,
     [](CScene& s) {
         Music(s);
         HsvClear(s, "out1=20;out2=0.5;out3=0.04+in1*0.06");
         Link(s, "Music1.Out1", "Expression1.In1");
         // The block: a tessellated cube rounded by subdivision, random faces pulled out
         // into towers and bevelled, centred again.
         Add(s, "Cube", "Block1");
         Set(s, "Block1.Size", "0.7 0.7 0.7");
         Set(s, "Block1.TesselateX", "3");
         Set(s, "Block1.TesselateY", "3");
         Set(s, "Block1.TesselateZ", "3");
         Add(s, "Subdivide", "Round1");
         Set(s, "Round1.Smootness", "0.5");
         Link(s, "Block1.Mesh", "Round1.Mesh");
         Add(s, "SelectMesh", "Pick1");
         Set(s, "Pick1.Logic", "2");
         Set(s, "Pick1.RandomFactor", "0.3");
         Set(s, "Pick1.RandomSeed", "5");
         Link(s, "Round1.Mesh", "Pick1.Mesh");
         Add(s, "Extrude", "Towers1");
         Set(s, "Towers1.Direction", "1");
         Set(s, "Towers1.Amount", "0.16");
         Set(s, "Towers1.LocalScale", "0.7");
         Link(s, "Pick1.Mesh", "Towers1.Mesh");
         Add(s, "Bevel", "Edges1");
         Set(s, "Edges1.Amount", "0.01");
         Link(s, "Towers1.Mesh", "Edges1.Mesh");
         Add(s, "CenterMesh", "Centre1");
         Link(s, "Edges1.Mesh", "Centre1.Mesh");
         // In this shader wave runs 0..1 in a moving pattern over x and y; vertices are pushed out
         // along their normal by up to 0.07 times the beat, and the same wave times the beat adds
         // color2 as a glow over the lit color1.
         DrawMesh(s, "Citadel1", "Centre1.Mesh",
                  "struct PSInput { float4 hpos : POSITION; float4 diffuse : COLOR0; };\n"
                  "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
                  "  float wave = 0.5 + 0.5*sin(vi.pos.y*14.0 + vi.pos.x*9.0 - time*5.0);\n"
                  "  float3 p = vi.pos.xyz + vi.normal.xyz*in1.x*0.07*wave;\n"
                  "  pi.hpos = mul(gWVP, float4(p, 1.0));\n"
                  "  float3 n = normalize(mul(gW, float4(vi.normal.xyz, 0.0)).xyz);\n"
                  "  float l = 0.25 + 0.75*saturate(dot(n, normalize(float3(-0.4, 0.7, -0.6))));\n"
                  "  float glow = wave*in1.x;\n"
                  "  pi.diffuse = float4(color1.rgb*l + color2.rgb*glow, 1.0); return pi; }\n"
                  "float4 PS_Program(PSInput pi) : COLOR { return pi.diffuse; }\n",
                  "0 0 0");
         // Stone1 feeds the block shader's Color1 and Ember1 its Color2; Ember1 colours the spikes
         // as well.
         MusicColour(s, "Stone1", "out1=mod(30+time*4,360);out2=0.85", "0.25");
         Link(s, "Stone1.Color", "Citadel1Shader.Color1");
         MusicColour(s, "Ember1", "out1=mod(10+in2*50,360);out2=0.4+in1*0.6", "0.9");
         Link(s, "Ember1.Color", "Citadel1Shader.Color2");
         Add(s, "Vector", "CitadelBeat1");
         Link(s, "Music1.Out1", "CitadelBeat1.x");
         Link(s, "CitadelBeat1.Vector", "Citadel1Shader.In1");
         // Spikes: a cone set above the block and its mirror image below.
         Add(s, "Cylinder", "Cone1");
         Set(s, "Cone1.Radius", "0.08");
         Set(s, "Cone1.RadiusScaleTop", "0");
         Set(s, "Cone1.Height", "0.45");
         Set(s, "Cone1.NumSegments", "10");
         Set(s, "Cone1.Center", "Off");
         Add(s, "TransformMesh", "Raise1");
         Set(s, "Raise1.Pos", "0 0.4 0");
         Link(s, "Cone1.Mesh", "Raise1.Mesh1");
         // The mirror copy is made from the raised cone, and Spikes1 combines the two meshes
         // through its Mesh1 and Mesh2 inputs.
         Add(s, "MirrorMesh", "Below1");
         Set(s, "Below1.MirrorY", "On");
         Set(s, "Below1.RecalcNormals", "On");
         Link(s, "Raise1.Mesh", "Below1.Mesh");
         Add(s, "TransformMesh", "Spikes1");
         Link(s, "Raise1.Mesh", "Spikes1.Mesh1");
         Link(s, "Below1.Mesh", "Spikes1.Mesh2");
         DrawMesh(s, "Spike1", "Spikes1.Mesh", kLitShader, "0 0 0");
         Link(s, "Ember1.Color", "Spike1Shader.Color1");
         // The block and its spikes turn together.
         // (from the time, not a Rotator, which would advance once for each of them)
         ExpressionVector(s, "Turn1", "out1=sin(time*0.3)*25;out2=time*20;out3=sin(time*0.23)*10");
         Link(s, "Turn1.Vector", "Citadel1Render.Rot");
         Link(s, "Turn1.Vector", "Spike1Render.Rot");
         // The cage: a sphere with random faces deleted, turned inside out so that its
         // far side shows through the holes, glowing with the bass.
         Add(s, "Sphere", "Cage1");
         Set(s, "Cage1.Radius", "1.25");
         Set(s, "Cage1.NumRings", "12");
         Set(s, "Cage1.NumSegments", "18");
         Add(s, "SelectMesh", "Holes1");
         // RandomFactor 0.45 with seed 3 picks the faces DeleteFaces removes, the same ones on
         // each save.
         Set(s, "Holes1.RandomFactor", "0.45");
         Set(s, "Holes1.RandomSeed", "3");
         Link(s, "Cage1.Mesh", "Holes1.Mesh");
         Add(s, "DeleteFaces", "Broken1");
         Link(s, "Holes1.Mesh", "Broken1.Mesh");
         Add(s, "InvertMesh", "Inside1");
         Link(s, "Broken1.Mesh", "Inside1.Mesh");
         DrawMesh(s, "CageObject1", "Inside1.Mesh", kLitShader, "0 0 0.3");
         // The cage's value runs from 0.25 to 0.85 with the bass, and its hue moves up to 120
         // degrees with it.
         MusicColour(s, "CageColor1", "out1=mod(200+in2*120,360);out2=0.25+in2*0.6", "0.7");
         Link(s, "CageColor1.Color", "CageObject1Shader.Color1");
         Add(s, "Rotator", "CageTurn1");
         Set(s, "CageTurn1.RotSpeedX", "0.4");
         Set(s, "CageTurn1.RotSpeedY", "-1.2");
         Set(s, "CageTurn1.RotSpeedZ", "0");
         Add(s, "Vector", "CageRot1");
         Link(s, "CageTurn1.RotX", "CageRot1.x");
         Link(s, "CageTurn1.RotY", "CageRot1.y");
         Link(s, "CageRot1.Vector", "CageObject1Render.Rot");
     }},
    // Layers: a background of textures, a foreground of words and a glow over both.
    {"scenes/Layers/TextureGarden.zqc", kAuthor,
     "Background layer: noise, gradients, patterns and the sound itself, mixed and blurred.", 1,
     [](CScene& s) {
         Music(s);
         Add(s, "NoiseTexture", "Noise1");
         Set(s, "Noise1.Width", "128");
         Set(s, "Noise1.Height", "128");
         Add(s, "Gradient", "Gradient1");
         Set(s, "Gradient1.Color1", "0.1 0 0.3 1");
         Set(s, "Gradient1.Color2", "0 0.5 0.6 1");
         Add(s, "SoundTexture", "Sound1");
         Set(s, "Sound1.History", "64");
         Add(s, "CopyTexture", "Mix1");
         // TargetShader makes the CopyTexture quad cover its whole target; the mix reads the
         // noise's red channel, the gradient and one row of the sound texture at y 0.5.
         Set(s, "Mix1.Shader",
             TargetShader("float4 n = tex2D(tex1, pi.tex); float4 g = tex2D(tex2, pi.tex);\n"
                          "  float s = tex2D(tex3, float2(pi.tex.x, 0.5)).r;\n"
                          "  return (g*(0.5+n.r) + float4(s, s*0.5, s, 1.0)*0.5)*0.6;")
                 .constData());
         Link(s, "Noise1.Texture", "Mix1.Texture");
         Link(s, "Gradient1.Texture", "Mix1.Texture2");
         Link(s, "Sound1.Texture", "Mix1.Texture3");
         Add(s, "Blur", "Blur1");
         Set(s, "Blur1.Width", "3");
         Link(s, "Mix1.Texture", "Blur1.Texture");
         Add(s, "TuringPattern", "Turing1");
         Set(s, "Turing1.Width", "128");
         Set(s, "Turing1.Height", "128");
         Add(s, "RandomTexture", "Random1");
         Set(s, "Random1.Width", "128");
         Set(s, "Random1.Height", "128");
         // Turing1 is the right-hand side and Random1 the initial guess of the solver; its result
         // becomes the garden's second texture.
         Add(s, "PoissonSolver", "Smooth1");
         Link(s, "Turing1.Texture", "Smooth1.RightHandSide");
         Link(s, "Random1.Texture", "Smooth1.InitalGuess");
         Add(s, "FileTexture", "Marble1");
         // Marble1 reaches the garden through Keep1 and is sampled at twice the texture
         // coordinates.
         Add(s, "PersistentTexture", "Keep1");
         Link(s, "Marble1.Texture", "Keep1.Texture");
         Shader(s, "Garden1",
                ScreenShader("float4 a = tex2D(tex1, pi.tex); float4 b = tex2D(tex2, pi.tex);\n"
                             "  float4 m = tex2D(tex3, pi.tex*2.0);\n"
                             "  return a*(0.6+in1.x) + b*0.2 + m*0.15;"));
         // Texture1..Texture3 are tex1..tex3 in the body: the blurred mix, brightened from 0.6 to
         // 1.6 times by the beat, the smoothed pattern at 0.2 and the marble at 0.15.
         Link(s, "Blur1.Texture", "Garden1.Texture1");
         Link(s, "Smooth1.Texture", "Garden1.Texture2");
         Link(s, "Keep1.Texture", "Garden1.Texture3");
         Add(s, "Vector", "Pump1");
         Link(s, "Music1.Out1", "Pump1.x");
         Link(s, "Pump1.Vector", "Garden1.In1");
         // The garden covers the whole layer and what is drawn over it is added: it needs
         // no depth (the foreground clears the depth it draws with).
         Set(s, "Garden1.DepthTest", "Off");
         Set(s, "Garden1.DepthWrite", "Off");
         // Rect1 follows Clear1 in the chain, since this scene keeps the default clear.
         Draw(s, "RenderRect", "Rect1");
         Link(s, "Garden1.Effect", "Rect1.Effect");
         // Rings that pulse with the beat, added in the middle only: their quad covers a
         // square of the (16:9) layer, and they fade out before its edges.
         Add(s, "ExpressionTexture", "Rings1");
         Set(s, "Rings1.Width", "64");
         Set(s, "Rings1.Height", "64");
         // d is the distance from the texture's centre; clamp(1-2*d) is zero from d = 0.5, the
         // middle of each edge, so the rings fade out inside the square.
         Set(s, "Rings1.Expression",
             "d = sqrt((x-0.5)*(x-0.5)+(y-0.5)*(y-0.5));"
             "col.r = col.g = col.b = (0.5+0.5*sin(d*40))*clamp(1-2*d, 0, 1); col.a = 1;");
         // The corners are scaled by 0.225 in x and 0.4 in y; 0.225/0.4 = 9/16, so on a 16:9 layer
         // the rings cover a square, added (1, 1) and scaled by the beat through in1.x.
         Shader(s, "RingShader1",
                ScreenShader("return tex2D(tex1, pi.tex)*float4(0.2, 0.1, 0.3, 1.0)*in1.x;",
                             "float2(0.225, 0.4)"),
                1, 1);
         Set(s, "RingShader1.DepthTest", "Off");
         Link(s, "Rings1.Texture", "RingShader1.Texture1");
         Link(s, "Pump1.Vector", "RingShader1.In1");
         Draw(s, "RenderRect", "Rect2");
         Link(s, "RingShader1.Effect", "Rect2.Effect");
     }},
    {"scenes/Layers/Words.zqc", kAuthor,
     "Foreground layer: a clock and words that brighten with the beat.", 2,
     [](CScene& s) {
         Music(s);
         Add(s, "HSVAToColor", "TextColor1");
         Set(s, "TextColor1.Saturation", "0.3");
         Expression(s, "TextLight1", "out1=mod(time*20,360);out2=0.5+in1*0.5");
         Link(s, "Music1.Out1", "TextLight1.In1");
         Link(s, "TextLight1.Out1", "TextColor1.Hue");
         Link(s, "TextLight1.Out2", "TextColor1.Value");
         Add(s, "TextWriter", "Text1");
         Set(s, "Text1.TextLines", "Glimra\nlistens");
         Set(s, "Text1.Pos", "0 0.3 0");
         Link(s, "TextColor1.Color", "Text1.Color1");
         // With clear false there is no Clear1, so this Draw starts the chain; Clock1Render
         // follows it and Write links the clock to Screen1.
         Draw(s, "RenderObject", "Text1Render");
         Link(s, "Text1.Object", "Text1Render.Object");
         Set(s, "Text1Render.Scale", "0.3 0.3 0.3");
         Add(s, "Clock", "Clock1");
         Link(s, "TextColor1.Color", "Clock1.Color1");
         Draw(s, "RenderObject", "Clock1Render");
         Link(s, "Clock1.Object", "Clock1Render.Object");
         Set(s, "Clock1Render.Pos", "0 -0.4 0");
         Set(s, "Clock1Render.Scale", "0.2 0.2 0.2");
     },
     false},
    {"scenes/Layers/Glow.zqc", kAuthor,
     "Post-processing layer: the layers below bloom and streak on every beat.", 4,
     [](CScene& s) {
         Music(s);
         // Below1 supplies the picture of the layers under this one; Bloom1, Streak1, Alone1 and
         // Combine1 all read its Color output.
         Add(s, "PreviousLayer", "Below1");
         Add(s, "Bloom", "Bloom1");
         Link(s, "Below1.Color", "Bloom1.Texture");
         Expression(s, "Glow1", "out1=0.3+in1*1.2");
         Link(s, "Music1.Out1", "Glow1.In1");
         // The bloom's weight runs from 0.3 at rest to 1.5 on a full beat.
         Link(s, "Glow1.Out1", "Bloom1.WeightScale");
         Add(s, "Streak", "Streak1");
         Set(s, "Streak1.Threshold", "0.5");
         Link(s, "Below1.Color", "Streak1.Texture");
         // Run on its own the layer below is empty (black): then rings of light that
         // pulse with the beat take its place, so the layer still shows something. How
         // dark the layer below is (16 samples) is one number for the whole picture: it
         // is worked out once, at the streaks' small size, and rides in the alpha of the
         // streak texture (the streaks' own alpha is always 0).
         Add(s, "CopyTexture", "Alone1");
         Set(s, "Alone1.TextureSize", "6");
         // The shader samples the layer below at the centres of a 4 by 4 grid (0.125, 0.375,
         // 0.625, 0.875) and sums red, green and blue into lit; the alpha 1 - saturate(lit*2) is 1
         // for black and 0 once lit reaches 0.5, while the streaks' colour passes through.
         Set(s, "Alone1.Shader",
             "struct PSInput { float4 hpos : POSITION; float2 tex : TEXCOORD0; };\n"
             "PSInput VS_Program(VSInput vi) { PSInput pi;\n"
             "  pi.hpos = float4(vi.pos.xy*2.0, 0.0, 1.0); pi.tex = vi.tex; return pi; }\n"
             "float4 PS_Program(PSInput pi) : COLOR {\n"
             "  float lit = 0.0;\n"
             "  for (int i = 0; i < 4; i++) for (int j = 0; j < 4; j++)\n"
             "    lit += dot(tex2D(tex2, float2(i*0.25+0.125, j*0.25+0.125)).rgb, "
             "float3(1.0, 1.0, 1.0));\n"
             "  return float4(tex2D(tex1, pi.tex).rgb, 1.0 - saturate(lit*2.0));\n"
             "}\n");
         Link(s, "Streak1.Texture", "Alone1.Texture");
         Link(s, "Below1.Color", "Alone1.Texture2");
         // The layer below is kept and the bloom added at 0.6; the streaks add 0.4 of their colour
         // times the beat, and the rings are weighted by streak.a, so they show fully only over a
         // black layer below. The added term's alpha is 0.
         Shader(s, "Combine1",
                ScreenShader("float4 below = tex2D(tex1, pi.tex);\n"
                             "  float4 streak = tex2D(tex3, pi.tex);\n"
                             "  float2 p = pi.tex - 0.5; p.x *= 1.78; float d = length(p);\n"
                             "  float3 rings = float3(0.45, 0.3, 0.9)*(0.5 + 0.5*sin(d*30.0 - "
                             "time*2.0))*exp(-d*2.0)*(0.6 + in1.x*1.2);\n"
                             "  return below + tex2D(tex2, pi.tex)*0.6 + "
                             "float4(streak.rgb*0.4*in1.x + rings*streak.a, 0.0);"));
         Link(s, "Below1.Color", "Combine1.Texture1");
         Link(s, "Bloom1.Texture", "Combine1.Texture2");
         Link(s, "Alone1.Texture", "Combine1.Texture3");
         Add(s, "Vector", "Beat1Vector");
         Link(s, "Music1.Out1", "Beat1Vector.x");
         Link(s, "Beat1Vector.Vector", "Combine1.In1");
         Draw(s, "RenderRect", "Rect1");
         Link(s, "Combine1.Effect", "Rect1.Effect");
         // The waveform line goes over it; a full-screen pass over a cleared depth buffer
         // needs no depth test either.
         Set(s, "Combine1.DepthWrite", "Off");
         Set(s, "Combine1.DepthTest", "Off");
         // The scope is drawn after Rect1, so its line lies over the combined picture.
         ScopeLine(s, "0.4 0.4 0.5 1");
     }},
    // Transition scenes: their time runs from 0 to 1 over the transition.
    {"scenes/Transitions/FadeThroughBlack.zqc", kAuthor,
     "The old scene fades to black, the new one comes up out of it.", CScene::kSceneTypeTransition,
     [](CScene& s) {
         // Below t = 0.5 the old scene darkens (t = 0.25 gives half), above it the new one comes
         // up (t = 0.75 gives half); at t = 0.5 the picture is black.
         TransitionRect(s, "float t = in1.x;\n"
                           "  return t < 0.5 ? tex2D(tex1, pi.tex)*(1.0-2.0*t) : "
                           "tex2D(tex2, pi.tex)*(2.0*t-1.0);");
     }},
    {"scenes/Transitions/WhiteFlash.zqc", kAuthor,
     "The scenes blend through a white flash at the middle of the change.",
     CScene::kSceneTypeTransition,
     [](CScene& s) {
         // f rises from 0 at t = 0 to 1 at t = 0.5 and falls back to 0 at t = 1; added to the mix
         // of both scenes it whitens the middle, and its alpha part is 0.
         TransitionRect(s, "float t = in1.x; float f = 1.0-abs(1.0-2.0*t);\n"
                           "  return lerp(tex2D(tex1, pi.tex), tex2D(tex2, pi.tex), t) + "
                           "float4(f, f, f, 0.0);");
     }},
    {"scenes/Transitions/Wipe.zqc", kAuthor,
     "The new scene wipes the old one away from the left, along a soft edge.",
     CScene::kSceneTypeTransition,
     [](CScene& s) {
         // in1.x*1.2 moves the two edges from -0.1 and -0.2 at the start to 1.1 and 1.0 at the
         // end, so the soft band begins and ends outside the 0..1 range of pi.tex.x.
         TransitionRect(s, "float e = smoothstep(in1.x*1.2-0.1, in1.x*1.2-0.2, pi.tex.x);\n"
                           "  return lerp(tex2D(tex1, pi.tex), tex2D(tex2, pi.tex), e);");
     }},
    // The examples that Transition and PreviousLayer nodes show when a scene of
    // theirs is opened on its own.
    {"scenes/Special/TransitionFromExample.zqc", kAuthor,
     "Example scene a transition moves away from (warm, pulsing with the beat).", 0x800,
     [](CScene& s) {
         // beat(0.5) clamped into 0..1 lifts red from 0.4 to 1 over a dark green and blue.
         RgbClear(s, "out1=0.4+0.6*clamp(beat(0.5),0,1);out2=0.2;out3=0.05");
         ScopeLine(s, "1 0.8 0.5 1");
     }},
    {"scenes/Special/TransitionToExample.zqc", kAuthor,
     "Example scene a transition moves to (cool, pulsing with the beat).", 0x800,
     [](CScene& s) {
         RgbClear(s, "out1=0.05;out2=0.25;out3=0.4+0.6*clamp(beat(0.5),0,1)");
         ScopeLine(s, "0.5 0.8 1 1");
     }},
    {"scenes/Special/PostprocessingBackground.zqc", kAuthor,
     "Example picture under a post-processing scene opened on its own.", 0x800,
     [](CScene& s) {
         // A hue turning 15 degrees a second at half saturation and value, under a white scope
         // line.
         HsvClear(s, "out1=mod(time*15,360);out2=0.5;out3=0.5");
         ScopeLine(s, "1 1 1 1");
     }},
};

// Builds one scene from its definition and saves it without pictures: Screen1 and, unless
// def.clear is false, Clear1 come first, build adds the rest, the chain end is linked to Screen1,
// then the Id is generated from the file name and the scene written below root. Returns false only
// when that last link or the save fails; missing node types and ports are printed and passed over.
bool Write(const QString& root, const SSceneDef& def)
{
    CScene scene;
    scene.m_SceneType = def.sceneType;
    scene.m_Author = QString::fromLatin1(def.author);
    scene.m_Desc = QString::fromLatin1(def.desc);
    Add(scene, "Screen", "Screen1");
    // g_ChainEnd is shared by every build; resetting it here keeps the previous scene's chain end
    // out of this one.
    g_ChainEnd.clear();
    if (def.clear) {
        Add(scene, "Clear", "Clear1");
        g_ChainEnd = QStringLiteral("Clear1.Render");
    }
    def.build(scene);
    // An empty chain end, with no Clear1 and nothing drawn, leaves Screen1 without an input and is
    // not treated as an error.
    if (!g_ChainEnd.isEmpty() && !scene.Connect(g_ChainEnd, QStringLiteral("Screen1.Render"))) {
        std::fprintf(stderr, "cannot connect %s to the screen\n", qPrintable(g_ChainEnd));
        return false;
    }
    // The Id follows from the file name alone, so that a change to one scene leaves
    // the Ids of the others as they were.
    uint32_t hash = 2166136261u;
    // Each byte of the file name is mixed in by an xor followed by a multiply in 32-bit
    // arithmetic, where overflow wraps; the same name always gives the same seed, and renaming a
    // scene changes it.
    for (const char* c = def.file; *c; ++c)
        hash = (hash ^ uint8_t(*c)) * 16777619u;
    // Seeding the process-wide generator right before GenerateId makes the Id depend only on this
    // hash, not on how many draws the earlier scenes made.
    SeedRandom(hash);
    scene.GenerateId();
    const QString path = root + QLatin1Char('/') + QString::fromLatin1(def.file);
    // mkpath creates scenes/Glimra and the other folders as needed and does nothing when they
    // exist.
    QDir().mkpath(QFileInfo(path).path());
    // false saves without the pictures; SavePreviews saves each scene again with true once it has
    // been drawn.
    if (!scene.Save(path, false)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A playlist entry holds only the file, prefixed with "[apppath]", and the show time; the default
// 0 is what transitions and layers get, and the standalone scenes get 30.
CScene* Entry(const char* file, float showTime = 0.0f)
{
    CScene* entry = new CScene();
    entry->m_File = QStringLiteral("[apppath]") + QString::fromLatin1(file);
    entry->m_ShowTime = showTime;
    return entry;
}

// What a scene author needs to wire a node: its ports, their types and defaults.
void PrintPorts(CNodeFactory& factory)
{
    // Lists each node type from the factory, then its inputs with type name and default value as
    // text, then its outputs with type name; %-24s pads port names to 24 columns so the types line
    // up.
    for (CNodeInfo* info : factory.GetNodeInfos()) {
        std::printf("%s\n", qPrintable(info->m_Type));
        for (CPort* port : info->m_InPorts)
            std::printf("  in  %-24s %-8s %s\n", qPrintable(port->m_Name),
                        CPort::GetTypeName(port->m_Type), qPrintable(port->GetValueString()));
        for (CPort* port : info->m_OutPorts)
            std::printf("  out %-24s %s\n", qPrintable(port->m_Name),
                        CPort::GetTypeName(port->m_Type));
    }
}

// The scene manager as the user application, the way the player drives it: the scene
// pictures are rendered through it.
class CPreviewApp : public CUserApp3d {
public:
    // Keeps the CGlimra without owning it; SavePreviews declares the CGlimra first, so it outlives
    // this object.
    explicit CPreviewApp(CGlimra* glimra) : m_pGlimra(glimra) {}
    // Init, Free, Configure and the two device calls do nothing and report success; SavePreviews
    // restores and releases the scenes' device objects itself.
    bool Init() override { return true; }
    void Free() override {}
    void Configure() override {}
    // Drawing, updating and the end of a frame go straight on to the scene manager.
    bool Render(CRender* render) override
    {
        m_pGlimra->Draw(render);
        return true;
    }
    bool Update(float seconds) override
    {
        m_pGlimra->Update(seconds);
        return true;
    }
    bool RestoreDeviceObjects() override { return true; }
    bool InvalidateDeviceObjects() override { return true; }
    QString GetAppName() override { return QStringLiteral("Glimra"); }
    bool FrameFinished() override
    {
        m_pGlimra->FrameFinished();
        return true;
    }

private:
    CGlimra* m_pGlimra;
};

// The preview window handles no message itself; every message goes to the platform's default
// handling.
LRESULT PreviewWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

// A song of beats for the previews, four beats a second, as 16-bit stereo PCM.
bool WriteBeatSong(const QString& path, int seconds)
{
    // 44100 frames a second of two 16-bit channels, four bytes a frame: 60 seconds give 2,646,000
    // frames and 10,584,000 data bytes.
    const int rate = 44100;
    const quint32 frames = quint32(rate * seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // WAV fields are little-endian; writeRawData writes the four-letter chunk tags as bare bytes,
    // without the length prefix that << adds to a char string.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts all that follows its own field: "WAVE", the 24-byte fmt chunk and the
    // 8-byte data header make 36, plus the samples.
    out << quint32(36 + frames * 4);
    out.writeRawData("WAVEfmt ", 8);
    // The fmt fields in order: chunk size 16, format 1 (PCM), 2 channels, the sample rate, rate*4
    // bytes per second, block align 4 and 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4)
        << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 4);
    for (quint32 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // beat is the phase within each quarter second, 0 to 1; its first 0.2, 50 ms, plays loud
        // at 0.9 and the rest at 0.25.
        const double beat = std::fmod(t * 4.0, 1.0);
        const double level = beat < 0.2 ? 0.9 : 0.25;
        // A kick, a rising sweep, a chord and a hiss on the off-beats.
        const double hiss = beat >= 0.5 && beat < 0.6 ? 0.5 * (2.0 * RandomFloat() - 1.0) : 0.0;
        // The hiss sounds from 0.5 to 0.6 of each beat and draws from the process-wide generator,
        // so its noise follows whatever seed was set last.
        const double tone =
            std::sin(2.0 * M_PI * 60.0 * t) +
            0.4 * std::sin(2.0 * M_PI * (300.0 + 2000.0 * beat) * t) +
            0.2 * (std::sin(2.0 * M_PI * 440.0 * t) + std::sin(2.0 * M_PI * 554.0 * t) +
                   std::sin(2.0 * M_PI * 659.0 * t)) +
            hiss;
        // The largest tone is 1 + 0.4 + 3 × 0.2 + 0.5 = 2.5, and 9000 × 0.9 × 2.5 = 20250, inside
        // the 16-bit range of ±32767.
        const qint16 sample = qint16(std::lround(9000.0 * level * tone));
        // The same sample goes to both channels.
        out << sample << sample;
    }
    // status reflects write errors on the stream; the file closes when it goes out of scope.
    return out.status() == QDataStream::Ok;
}

// Runs every scene written for a few seconds of the song and saves it again with its
// pictures. Returns false only when a save failed; without a display nothing is done.
bool SavePreviews(const QString& root, const QStringList& files)
{
    // Without a display, or further down without an OpenGL renderer, the archives keep their old
    // pictures and the run still counts as successful; only a missing song, a failed load or a
    // failed save make this return false.
    if (!platform::HasDisplay()) {
        std::fprintf(stderr, "no X display: the scenes keep the pictures they had\n");
        return true;
    }
    // The temporary folder and the song in it are removed when temp is destroyed at the end of the
    // function, after every scene has run.
    QTemporaryDir temp;
    const QString song = temp.path() + QStringLiteral("/beats.wav");
    if (!temp.isValid() || !WriteBeatSong(song, 60)) {
        std::fprintf(stderr, "cannot write the preview song\n");
        return false;
    }
    CGlimra glimra;
    CPreviewApp previewApp(&glimra);
    // Windowed, with AK_Editor so that transition and post-processing scenes opened on their own
    // show the special example scenes, which are looked up below m_AppPath.
    CAppTypeWin appType(0, &previewApp);
    appType.m_AppPath = root; // the special scenes the transitions show come from here
    appType.m_RunMode = RM_Windowed;
    // Saving scenes with their pictures is the editor's job; as in the editor, a
    // transition or post-processing scene opened on its own shows the example scenes.
    appType.m_AppKind = AK_Editor;
    appType.m_pCfg->SongFile = song; // the analyser plays it as in record mode
    platform::RegisterWindowClass("ZQClass", PreviewWindowProc);
    // render is declared after appType, so it is destroyed before it when the function returns;
    // the pointers appType holds to it are cleared first at the end.
    auto render = std::make_unique<CRenderOGL>(0, &previewApp);
    if (!render->Init() || !render->CreateScreen(RM_Windowed, 0, false) ||
        !render->Initialize3DEnvironment(RM_Windowed)) {
        std::fprintf(stderr, "no OpenGL renderer: the scenes keep the pictures they had\n");
        return true;
    }
    // The renderer and the user application are handed to appType only once the renderer is up, so
    // an early return leaves appType without them.
    appType.m_pRender = render.get();
    appType.m_pUserApp = &previewApp;
    render->SwitchToRenderWindow(0);

    bool ok = true;
    for (const QString& file : files) {
        // A scene that fails to load is counted as a failure and skipped; the others still get
        // their previews.
        if (!glimra.LoadScene(file)) {
            std::fprintf(stderr, "cannot load %s for its preview\n", qPrintable(file));
            ok = false;
            continue;
        }
        // The loaded scene is taken as the last entry of m_Scenes.
        CScene* scene = static_cast<CScene*>(glimra.m_Scenes.last());
        // Each scene hears the song from its start.
        delete appType.m_pSoundAnalyzer;
        appType.m_pSoundAnalyzer = new CSoundAnalyzer();
        appType.m_pSoundAnalyzer->SetEnabled(true); // as the player with sound capture on
        glimra.m_pActiveScene = scene;
        glimra.ResetSceneTimer();
        // A show time of 1e9 seconds keeps the manager on this scene through all 90 steps.
        glimra.m_ShowTime = 1.0e9f; // no scene change while it runs
        glimra.RestoreDevice(render.get());
        // Three seconds at the player's update rate, drawn as the player draws.
        for (int step = 0; step < 90; ++step) {
            glimra.Update(1.0f / 30.0f);
            glimra.Draw(render.get());
            glimra.FrameFinished();
        }
        // true saves with the pictures the 90 frames produced.
        if (!scene->Save(file, true)) {
            std::fprintf(stderr, "cannot write %s with its pictures\n", qPrintable(file));
            ok = false;
        }
        // The scene leaves the manager before it is freed: the active pointer is cleared, it is
        // removed from m_Scenes and its device objects are released, so nothing in the manager
        // points at it when delete runs.
        glimra.m_pActiveScene = nullptr;
        glimra.m_Scenes.removeAll(scene);
        scene->InvalidateDevice(render.get());
        delete scene;
    }
    // After the last scene the manager releases its own device objects, and appType lets go of the
    // renderer and the user application before the 3D environment is torn down.
    glimra.InvalidateDevice(render.get());
    appType.m_pUserApp = nullptr;
    appType.m_pRender = nullptr;
    render->Cleanup3DEnvironment();
    return ok;
}

} // namespace

// Usage needs exactly one argument, so "--ports" counts as that one; the node factory is started
// before either mode and released on both paths that follow.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: glimra_make_scenes <source folder>\n");
        return 2;
    }
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    if (QByteArray(argv[1]) == "--ports") {
        PrintPorts(*factory);
        factory->Release();
        return 0;
    }
    // A relative folder is made absolute, so the paths printed and handed to SavePreviews are full
    // paths.
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // A fixed seed before any scene is built; each Write then reseeds from its file name right
    // before the Id.
    SeedRandom(20261213); // the same Ids on every run
    bool ok = true;
    QStringList written;
    for (const SSceneDef& def : kScenes) {
        // A scene whose Write failed is left out of the previews while the others go on, and the
        // run ends with exit code 1.
        if (Write(root, def))
            written << root + QLatin1Char('/') + QString::fromLatin1(def.file);
        else
            ok = false;
    }
    // SavePreviews stands before && ok so it runs even after a failed Write; with ok first it
    // would be skipped.
    ok = SavePreviews(root, written) && ok;

    // The playlist: every standalone scene for 30 seconds and the three layers, which
    // the player combines, changing through every transition. The layers go into their
    // own lists rather than one layered entry, so that the configuration program can
    // offer and edit the playlist. A combination the player builds at random shows for
    // the run time of the settings: a show time on a layer's entry would have no effect.
    CPlaylist playlist;
    // Transitions are picked by type and the standalone scenes by the scenes/Glimra/ folder, each
    // shown for 30 seconds; the special scenes go into none of the lists.
    for (const SSceneDef& def : kScenes) {
        if (def.sceneType == CScene::kSceneTypeTransition)
            playlist.m_Transitions << Entry(def.file);
    }
    for (const SSceneDef& def : kScenes) {
        const QString file = QString::fromLatin1(def.file);
        if (file.startsWith(QLatin1String("scenes/Glimra/")))
            playlist.m_Scenes << Entry(def.file, 30.0f);
    }
    // One entry each in the background, foreground and post-processing lists.
    playlist.m_BackgroundScenes << Entry("scenes/Layers/TextureGarden.zqc");
    playlist.m_ForegroundScenes << Entry("scenes/Layers/Words.zqc");
    playlist.m_PostprocessingScenes << Entry("scenes/Layers/Glow.zqc");
    QDir().mkpath(root + QStringLiteral("/playlists"));
    // As with the previews, the save comes before && ok so the playlist is written even after an
    // earlier failure; the exit code is 0 only when everything succeeded, 1 otherwise, and 2 for
    // wrong usage.
    ok = playlist.Save(root + QStringLiteral("/playlists/default.zqp")) && ok;
    factory->Release();
    return ok ? 0 : 1;
}
