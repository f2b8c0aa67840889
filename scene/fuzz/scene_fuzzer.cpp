// libFuzzer entries for scene files and playlists: any bytes as a ".zqs" plain scene
// file, as a ".zqc" zip archive, or as a ".zqp" playlist must load (or be refused with
// a log line) without a crash, a hang, unbounded memory or a sanitizer finding.
//
// GLIMRA_FUZZ_KIND selects the entry: 1 plain scene, 2 archive, 3 playlist. A loaded
// scene is also written back (the embedded form, and for archives a save over a copy
// of the input) and run for two update steps through a renderer that keeps its
// buffers in memory, so arbitrary graphs and port values are evaluated too.
#include "nodes/nodefactory.h"
#include "scene/fuzz/memoryrender.h"
#include "scene/playlist.h"
#include "scene/scene.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

#if GLIMRA_FUZZ_KIND != 3
// A private folder for the input files, made once per process.
const QString& WorkFolder()
{
    static const QString folder = [] {
        QString path = QDir::tempPath() + "/glimra-fuzz-scene-XXXXXX";
        QByteArray bytes = path.toLocal8Bit();
        const char* made = mkdtemp(bytes.data());
        return made ? QString::fromLocal8Bit(made) : QDir::tempPath();
    }();
    return folder;
}

void WriteFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

void Exercise(CScene& scene)
{
    static CMemoryRender s_Render;
    // The warm-up bound is tested on its own; here it would only repeat the same passes.
    if (!(scene.m_WarmupTime <= 0.2f))
        scene.m_WarmupTime = 0.2f;
    QString text;
    QXmlStreamWriter writer(&text);
    scene.Serialize(&writer, false);
    scene.Update(1.0f / 30.0f, &s_Render);
    scene.Draw(&s_Render);
    scene.Update(0.5f, &s_Render);
    scene.InvalidateDevice(&s_Render);
}
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A reference for the whole run: the registry is built once.
    CNodeFactory::GetInstance()->Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#if GLIMRA_FUZZ_KIND == 1
    const QString path = WorkFolder() + "/input.zqs";
    WriteFile(path, data, size);
    CScene scene;
    scene.Load(path);
    Exercise(scene);
#elif GLIMRA_FUZZ_KIND == 2
    const QString path = WorkFolder() + "/input.zqc";
    WriteFile(path, data, size);
    CScene scene;
    scene.Load(path);
    Exercise(scene);
    // Saving over a copy keeps the copy's pictures: their entries are read back with
    // bounded sizes, and nothing named inside the archive is ever written.
    const QString copy = WorkFolder() + "/copy.zqc";
    WriteFile(copy, data, size);
    scene.m_PartialRead = false;
    scene.Save(copy, false);
#else
    QXmlStreamReader reader(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    CPlaylist playlist;
    playlist.Deserialize(&reader);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    playlist.Serialize(&writer);
#endif
    return 0;
}
