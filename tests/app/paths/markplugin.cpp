// A Qt image-format plug-in built only for tests: loading it leaves a mark file beside it
// ("<library>.loaded"), so that a test sees whether a program took native code from a
// folder. It reads no image.
#include <QImageIOPlugin>

#include "leavemark.h"

class CMarkPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE
                          "markplugin.json")
public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray&) const override { return nullptr; }
};

#include "markplugin.moc"
