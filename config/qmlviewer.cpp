/*
 * Hosts the configuration program's QML. The constructor builds an engine that searches the
 * program folder's qt subfolder before the system modules and registers the zqscene image
 * provider. setMainQmlFile finds the main file relative to the program folder and creates its root
 * object, keeping it only if it is a window. showExpanded then maximizes that window. SPrivate
 * owns the engine and the window, and the destructor deletes the window first.
 */
#include "config/qmlviewer.h"

#include "config/sceneimageprovider.h"
#include "platform/qtpluginpaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

struct QtQuick2ApplicationViewer::SPrivate {
    QString mainQmlFile;
    QQmlEngine* engine = nullptr;
    QQuickWindow* window = nullptr;
};

QString ResolveQmlPath(const QString& path)
{
    // Screens are code: only from the program's own folder.
    const QString folder = platform::OwnFolder();
    // With no known program folder the path is used as given.
    if (folder.isEmpty())
        return path;
    for (const QString& candidate :
         {folder + QStringLiteral("/../") + path, folder + QStringLiteral("/") + path}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return path;
}

QtQuick2ApplicationViewer::QtQuick2ApplicationViewer() : m_pPrivate(new SPrivate)
{
    // The engine has no Qt parent; the destructor deletes it.
    m_pPrivate->engine = new QQmlEngine(nullptr);
    // Modules of the program's own folder come first; the system's QML modules (Qt
    // Quick, its controls and layouts) stay reachable behind them.
    QStringList paths = m_pPrivate->engine->importPathList();
    const QString own = platform::OwnFolder();
    if (!own.isEmpty())
        paths.prepend(own + QStringLiteral("/qt"));
    m_pPrivate->engine->setImportPathList(paths);
    m_pPrivate->engine->addImageProvider(QStringLiteral("zqscene"), new CSceneImageProvider);
}

QtQuick2ApplicationViewer::~QtQuick2ApplicationViewer()
{
    // The window is deleted before the engine that created it.
    delete m_pPrivate->window;
    delete m_pPrivate->engine;
    delete m_pPrivate;
}

bool QtQuick2ApplicationViewer::setMainQmlFile(const QString& file)
{
    m_pPrivate->mainQmlFile = ResolveQmlPath(file);
    QQmlComponent component(m_pPrivate->engine);
    // Qt.quit() in QML ends the application's event loop. The connection is made again on each
    // call.
    QObject::connect(m_pPrivate->engine, &QQmlEngine::quit, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    // "qrc:" URLs are loaded as they are; anything else is treated as a local file.
    if (m_pPrivate->mainQmlFile.startsWith(QLatin1String("qrc:")))
        component.loadUrl(QUrl(m_pPrivate->mainQmlFile));
    else
        component.loadUrl(QUrl::fromLocalFile(m_pPrivate->mainQmlFile));
    // Load errors are only logged. create then yields no window, and the check below fails.
    if (!component.isReady())
        qWarning("%s", component.errorString().toLocal8Bit().constData());
    QObject* root = component.create();
    m_pPrivate->window = qobject_cast<QQuickWindow*>(root);
    if (!m_pPrivate->window) {
        // A root object that is not a window is deleted; deleting a null root does nothing.
        delete root;
        qCritical("Error: Root item has to be a Window.");
        return false;
    }
    // Components the engine creates asynchronously are created during the window's own frame loop.
    m_pPrivate->engine->setIncubationController(m_pPrivate->window->incubationController());
    m_pPrivate->window->setTitle(QStringLiteral("Glimra v2.0"));
    return true;
}

void QtQuick2ApplicationViewer::addImportPath(const QString& path)
{
    // Import paths are searched for with the same folder rule as the main file.
    m_pPrivate->engine->addImportPath(ResolveQmlPath(path));
}

void QtQuick2ApplicationViewer::showExpanded()
{
    // Before a successful setMainQmlFile there is no window, and nothing is shown.
    if (m_pPrivate->window)
        m_pPrivate->window->showMaximized();
}

QQmlEngine* QtQuick2ApplicationViewer::engine() const
{
    return m_pPrivate->engine;
}

QQuickWindow* QtQuick2ApplicationViewer::window() const
{
    return m_pPrivate->window;
}
