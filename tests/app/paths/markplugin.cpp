// A Qt image-format plug-in built only for tests: loading it leaves a mark file beside it
// ("<library>.loaded"), so that a test sees whether a program took native code from a
// folder. It reads no image.
#include <QImageIOPlugin>

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace {

__attribute__((constructor)) void LeaveMark()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LeaveMark), &info) == 0 || info.dli_fname == nullptr)
        return;
    if (std::FILE* mark = std::fopen((std::string(info.dli_fname) + ".loaded").c_str(), "w"))
        std::fclose(mark);
}

} // namespace

class CMarkPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE
                          "markplugin.json")
public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray&) const override { return nullptr; }
};

#include "markplugin.moc"
