// A display plug-in built only for tests, of the kind "minimal": loading it leaves a
// mark file beside it ("<library>.loaded"), so that a test sees whether a program took
// native code from a folder that names display plug-ins. It is no display plug-in of
// any use (Qt cannot take it for one), so Qt goes on to its own "minimal".
#include <QObject>

#include "leavemark.h"

class CPlatformMarkPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "platformmark.json")
};

#include "platformmark.moc"
