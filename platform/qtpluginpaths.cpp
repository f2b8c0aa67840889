#include "platform/qtpluginpaths.h"

#include "platform/ownpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace platform {

namespace {

// The folder Qt was installed with, resolved; empty when it does not exist.
QString QtPluginFolder()
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    return folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
}

QStringList AbsolutePluginPathEntries()
{
    QStringList entries;
    const QString value = qEnvironmentVariable("QT_PLUGIN_PATH");
    for (const QString& entry : value.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            entries << entry;
    }
    return entries;
}

} // namespace

QString OwnFolder()
{
    return QFile::decodeName(OwnFolderPath().c_str());
}

QStringList OwnLibraryPaths()
{
    QStringList paths;
    const auto add = [&paths](const QString& folder) {
        const QString resolved = folder.isEmpty() ? QString() : QDir(folder).canonicalPath();
        if (!resolved.isEmpty() && !paths.contains(resolved))
            paths << resolved;
    };
    add(OwnFolder());
    for (const QString& entry : AbsolutePluginPathEntries())
        add(entry);
    add(QtPluginFolder());
    return paths;
}

void UseOwnLibraryPaths()
{
    QCoreApplication::setLibraryPaths(OwnLibraryPaths());
}

QByteArray QtArgumentZero()
{
    const std::string own = OwnFile();
    if (!own.empty())
        return QByteArray(own.c_str());
    // Qt takes the folder of this path as the application folder; an empty or relative
    // one would make it the working folder. An entry of Qt's own plug-in folder makes it
    // that folder, already on the list.
    const QString qt = QtPluginFolder();
    for (const QString& candidate : {qt + QStringLiteral("/platforms"), qt}) {
        if (!qt.isEmpty() && QFileInfo::exists(candidate))
            return QFile::encodeName(candidate);
    }
    return QByteArrayLiteral("/usr/bin");
}

QList<QByteArray> QtArguments(int argc, char** argv)
{
    QList<QByteArray> arguments{QtArgumentZero()};
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const bool pluginFolder =
            argument == "-platformpluginpath" || argument == "--platformpluginpath";
        if (pluginFolder && i + 1 < argc && !QDir::isAbsolutePath(QFile::decodeName(argv[i + 1]))) {
            ++i;
            continue;
        }
        arguments << argument;
    }
    return arguments;
}

void KeepAbsolutePluginFolders()
{
    if (qEnvironmentVariableIsSet("QT_PLUGIN_PATH")) {
        const QStringList entries = AbsolutePluginPathEntries();
        if (entries.isEmpty())
            qunsetenv("QT_PLUGIN_PATH");
        else
            qputenv("QT_PLUGIN_PATH", QFile::encodeName(entries.join(QDir::listSeparator())));
    }
    // Qt takes this one as a single folder, and loads every plug-in in it.
    const QByteArray platformFolder = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformFolder.isEmpty() && !QDir::isAbsolutePath(QFile::decodeName(platformFolder)))
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
}

} // namespace platform
