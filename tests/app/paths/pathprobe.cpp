// A program built only for tests: it sets its paths as the named program does (the
// player's or the configuration program's start-up, or a plug-in library's), then
// decodes images as a FileTexture does, named for the kinds of the test's marking image
// plug-ins, which makes Qt load those it finds in its plug-in folders. It writes what it
// found, one item a line. With GLIMRA_PROBE_NO_PROC set, /proc/self/exe reads as
// unreadable.
//   pathprobe player|config|module|relmodule [arguments for Qt]
//   pathprobe configmain: runs the configuration program itself
// relmodule loads the plug-in library by a name relative to the probe's folder, from
// there, and goes back to the folder it was started in before the library looks for its
// own folder.
#include "app/apptypewin.h"
#include "app/processsettings.h"
#include "config/configapp.h"
#include "nodes/texture/imagedecode.h"
#include "platform/ownpath.h"
#include "platform/qtpluginpaths.h"
#include "tests/support/nameduserapp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

void Say(const char* key, const QString& value)
{
    std::printf("%s %s\n", key, value.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("GLIMRA_PROBE_NO_PROC"))
        platform::SetOwnPathUnreadableForTesting(true);
    const std::string mode = argc > 1 ? argv[1] : "player";

    if (mode == "configmain")
        return ConfigMain(argc, argv);
    std::unique_ptr<QGuiApplication> app;
    if (mode == "config")
        app.reset(CreateConfigApplication(argc, argv));
    if (mode == "player")
        ApplyPlayerProcessSettings();

    CNamedUserApp userApp;
    std::unique_ptr<CAppTypeWin> shell;
    if (mode == "module" || mode == "relmodule") {
        // The library lies in a folder below the probe's (found here by the test's own
        // means, whatever the probe pretends about /proc).
        const QString probeFolder =
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
        const QString name = QStringLiteral("module/libglimra_tests_ownpathmodule.so");
        const QString started = QDir::currentPath();
        QString library = probeFolder + '/' + name;
        if (mode == "relmodule") {
            library = "./" + name;
            QDir::setCurrent(probeFolder);
        }
        void* module = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
        QDir::setCurrent(started);
        using FUse = void (*)(char*, int);
        auto use = module ? reinterpret_cast<FUse>(dlsym(module, "GlimraTestUseOwnLibraryPaths"))
                          : nullptr;
        if (!use) {
            std::printf("error %s\n", dlerror());
            return 2;
        }
        char folder[4096] = {};
        use(folder, int(sizeof folder));
        Say("own", QString::fromLocal8Bit(folder));
    } else {
        shell = std::make_unique<CAppTypeWin>(0, &userApp);
        Say("app", shell->m_AppPath);
        Say("ok", shell->CheckAppFolder() ? "1" : "0");
    }
    Say("cwd", QDir::currentPath());
    Say("paths", QCoreApplication::libraryPaths().join('|'));

    // By the kind its name gives, Qt loads the plug-in of that kind on its list (the test's
    // plug-ins are each of a kind of their own); a name without a kind makes it ask the
    // plug-ins on the list whether they read the content.
    SDecodedImage image;
    for (const char* name : {"probe.glmarkown", "probe.glmarkmodule", "probe.glmarkdecoy",
                             "probe.glmarkextra", "probe"})
        CImageDecode::DecodeWithQt(QByteArray("not an image"), QString::fromLatin1(name), image,
                                   1 << 20);
    Say("decoded", "1");
    return 0;
}
