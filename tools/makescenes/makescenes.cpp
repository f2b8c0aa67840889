// glimra_make_scenes: writes the scenes and the default playlist that the player
// ships, built from the node types that exist, through the engine's own save path.
//
//   glimra_make_scenes <source folder>
//
// writes <source folder>/scenes/... and <source folder>/playlists/default.zqp. The
// generator is seeded, so the scene Ids stay the same from run to run (the archives'
// dates change). Run it again when a scene here changes (scripts/make-scenes.sh).
#include "app/log.h"
#include "nodes/node.h"
#include "nodes/nodefactory.h"
#include "ports/port.h"
#include "scene/playlist.h"
#include "scene/scene.h"
#include "util/random.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

struct SSceneDef {
    const char* file;   // below the application folder
    const char* author; // who made it
    const char* desc;
    int sceneType; // 8 for transition scenes
    // Adds the nodes behind Clear1.Color (Screen1 <- Clear1 already stand).
    std::function<void(CScene&)> build;
};

CNode* Add(CScene& scene, const char* type, const char* name)
{
    CNode* node = scene.CreateNode(QString::fromLatin1(type));
    if (node)
        node->SetName(QString::fromLatin1(name));
    else
        std::fprintf(stderr, "no node type %s\n", type);
    return node;
}

void Set(CScene& scene, const char* path, const char* value)
{
    CPort* port = scene.FindInPort(QString::fromLatin1(path));
    if (port)
        port->SetValueString(QString::fromLatin1(value));
    else
        std::fprintf(stderr, "no port %s\n", path);
}

void Link(CScene& scene, const char* from, const char* to)
{
    if (!scene.Connect(QString::fromLatin1(from), QString::fromLatin1(to)))
        std::fprintf(stderr, "cannot connect %s -> %s\n", from, to);
}

// An Expression node whose outputs feed the named inputs.
void Expression(CScene& scene, const char* name, const char* text)
{
    Add(scene, "Expression", name);
    Set(scene, (QByteArray(name) + ".Expression").constData(), text);
}

// A colour from hue, saturation and value expressions into Clear1.
void HsvClear(CScene& scene, const char* text)
{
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
    Expression(scene, "Expression1", text);
    Add(scene, "RGBAToColor", "RGBAToColor1");
    Link(scene, "Expression1.Out1", "RGBAToColor1.Red");
    Link(scene, "Expression1.Out2", "RGBAToColor1.Green");
    Link(scene, "Expression1.Out3", "RGBAToColor1.Blue");
    Link(scene, "RGBAToColor1.Color", "Clear1.Color");
}

const char* const kAuthor = "Glimra";

const SSceneDef kScenes[] = {
    {"scenes/Glimra/BeatPulse.zqc", kAuthor,
     "The whole screen flashes with the beat while its hue wanders.", 0,
     [](CScene& s) {
         // Brightness: the beat, or the loudness of the (peak-normalised) waveform.
         HsvClear(s, "out1=mod(time*24,360);out2=0.8;"
                     "out3=0.25+0.75*clamp(max(beat(0.3)*2,(abs(waveform(0,0.2,0.2))+"
                     "abs(waveform(1,0.6,0.2)))*0.6),0,1)");
     }},
    {"scenes/Glimra/BassGlow.zqc", kAuthor,
     "Bass in red, mids in green, highs in blue: the colour of the music.", 0,
     [](CScene& s) {
         RgbClear(s, "w=abs(waveform(0,0.5,0))*0.25;out1=clamp(band(-1,1,0,0.2)*2+w,0,1);"
                     "out2=clamp(band(-1,1,1,0.1)*2.5+w,0,1);out3=clamp(band(-1,1,2,0.3)*3+w,0,1)");
     }},
    {"scenes/Glimra/SpectrumDrift.zqc", kAuthor,
     "The low spectrum pushes the hue around the colour wheel.", 0,
     [](CScene& s) {
         HsvClear(s, "out1=mod(time*10+spectrum(-1,0.02,0.1,0.1)*540,360);out2=0.65;"
                     "out3=0.25+0.75*clamp(spectrum(-1,0.0,0.2,0.3),0,1)");
     }},
    {"scenes/Glimra/WaveBreath.zqc", kAuthor,
     "A deep blue that breathes with the loudness of the waveform.", 0,
     [](CScene& s) {
         RgbClear(s, "out1=0.05+0.3*abs(waveform(0,0.25,0));out2=0.1+0.4*abs(waveform(1,0.5,0));"
                     "out3=0.3+0.7*clamp(abs(waveform(0,0.75,0.2))*2,0,1)");
     }},
    {"scenes/Glimra/BeatNode.zqc", kAuthor,
     "The Beat node drives the brightness of a slowly turning colour.", 0,
     [](CScene& s) {
         HsvClear(s, "out1=mod(200+time*6,360);out2=0.9;out3=in1");
         Add(s, "Beat", "Beat1");
         Set(s, "Beat1.Min", "0.1");
         Set(s, "Beat1.Max", "1");
         Set(s, "Beat1.NoMusic", "0.35");
         Link(s, "Beat1.BeatStrength", "Expression1.In1");
     }},
    // Transition scenes: their time runs from 0 to 1 over the transition.
    {"scenes/Transitions/FadeThroughBlack.zqc", kAuthor,
     "Fades to black and up again while the scenes change.", CScene::kSceneTypeTransition,
     [](CScene& s) {
         Add(s, "Transition", "Transition1");
         HsvClear(s, "out1=0;out2=0;out3=abs(1-2*time)*0.6");
     }},
    {"scenes/Transitions/WhiteFlash.zqc", kAuthor, "A white flash at the middle of the change.",
     CScene::kSceneTypeTransition,
     [](CScene& s) {
         Add(s, "Transition", "Transition1");
         RgbClear(s, "out1=1-abs(1-2*time);out2=1-abs(1-2*time);out3=1-abs(1-2*time)");
     }},
    // The examples that Transition and PreviousLayer nodes show when a scene of
    // theirs is opened on its own.
    {"scenes/Special/TransitionFromExample.zqc", kAuthor,
     "Example scene a transition moves away from (warm, pulsing with the beat).", 0,
     [](CScene& s) { RgbClear(s, "out1=0.4+0.6*clamp(beat(0.5),0,1);out2=0.2;out3=0.05"); }},
    {"scenes/Special/TransitionToExample.zqc", kAuthor,
     "Example scene a transition moves to (cool, pulsing with the beat).", 0,
     [](CScene& s) { RgbClear(s, "out1=0.05;out2=0.25;out3=0.4+0.6*clamp(beat(0.5),0,1)"); }},
    {"scenes/Special/PostprocessingBackground.zqc", kAuthor,
     "Example picture under a post-processing scene opened on its own.", 0,
     [](CScene& s) { HsvClear(s, "out1=mod(time*15,360);out2=0.5;out3=0.5"); }},
};

bool Write(const QString& root, const SSceneDef& def)
{
    CScene scene;
    scene.m_SceneType = def.sceneType;
    scene.m_Author = QString::fromLatin1(def.author);
    scene.m_Desc = QString::fromLatin1(def.desc);
    Add(scene, "Screen", "Screen1");
    Add(scene, "Clear", "Clear1");
    Link(scene, "Clear1.Render", "Screen1.Render");
    def.build(scene);
    scene.GenerateId();
    const QString path = root + QLatin1Char('/') + QString::fromLatin1(def.file);
    QDir().mkpath(QFileInfo(path).path());
    if (!scene.Save(path, false)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

CScene* Entry(const char* file, float showTime = 0.0f)
{
    CScene* entry = new CScene();
    entry->m_File = QStringLiteral("[apppath]") + QString::fromLatin1(file);
    entry->m_ShowTime = showTime;
    return entry;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: glimra_make_scenes <source folder>\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    SeedRandom(20261213); // the same Ids on every run
    CNodeFactory* factory = CNodeFactory::GetInstance();
    factory->Init();
    bool ok = true;
    for (const SSceneDef& def : kScenes)
        ok = Write(root, def) && ok;

    CPlaylist playlist;
    playlist.m_Transitions << Entry("scenes/Transitions/FadeThroughBlack.zqc")
                           << Entry("scenes/Transitions/WhiteFlash.zqc");
    for (const SSceneDef& def : kScenes) {
        const QString file = QString::fromLatin1(def.file);
        if (file.startsWith(QLatin1String("scenes/Glimra/")))
            playlist.m_Scenes << Entry(def.file);
    }
    QDir().mkpath(root + QStringLiteral("/playlists"));
    ok = playlist.Save(root + QStringLiteral("/playlists/default.zqp")) && ok;
    factory->Release();
    return ok ? 0 : 1;
}
