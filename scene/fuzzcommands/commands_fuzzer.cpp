// libFuzzer entry: any text handed to the command interface (Submit, then the update
// step's Run, then TakeReplies) must give replies, never a crash, a hang or a
// sanitizer finding. The input runs as it is (its root element is the wrapper) and
// inside a "zqs" wrapper. The scene manager persists between inputs, so sequences of
// commands build on the scenes and nodes that earlier inputs made; it is renewed every
// few hundred inputs so that nothing grows without bound.
//
// SceneSave is answered by a stub registered first (the first registration answers):
// the fuzzer must not write scene archives wherever an input names a file.
#include "nodes/nodefactory.h"
#include "nodes/nodegroups.h"
#include "scene/glimra.h"
#include "scene/scriptengine.h"
#include "scene/scriptxml.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

CScriptResult NoSave(CScriptEngine* engine, CScriptXml* xml, void*)
{
    CScriptXml reply("SceneSaved");
    reply.WriteAttribute(QStringLiteral("File"), xml->GetAttribute(QStringLiteral("File")));
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

struct SHarness {
    SHarness()
    {
        m_pEngine = CScriptEngine::GetInstance();
        static int token = 0;
        m_pEngine->RegisterCommand(QStringLiteral("SceneSave"), NoSave, &token);
        QDir::setCurrent(m_Dir.path()); // relative names stay in a folder of our own
    }
    CGlimra* Manager()
    {
        if (!m_pGlimra || ++m_Runs > 300) {
            delete m_pGlimra;
            m_pGlimra = new CGlimra();
            m_Runs = 0;
        }
        return m_pGlimra;
    }
    QTemporaryDir m_Dir;
    CScriptEngine* m_pEngine = nullptr;
    CGlimra* m_pGlimra = nullptr;
    int m_Runs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_commands";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static SHarness harness;
    if (size > 16384)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    CGlimra* glimra = harness.Manager();
    glimra->ExecuteCommands(text);
    glimra->ExecuteCommands(QStringLiteral("<zqs>") + text + QStringLiteral("</zqs>"));
    glimra->Update(0.0f);
    glimra->Update(1.0f / 30.0f);
    harness.m_pEngine->TakeReplies();
    return 0;
}
