#pragma once
// Qt's plug-in search list: the folder of the program's own file and Qt's own folders,
// never the working folder (see platform/ownpath.h).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// OwnFolderPath as a Qt string (decoded as file names are: see platform/filenamecodec.h);
// empty when it is not known.
QString OwnFolder();

// Qt's plug-in search list for this process: OwnFolder when it is known, then Qt's own
// plug-in folders (the absolute entries of QT_PLUGIN_PATH and the folder Qt was
// installed with). Never the working folder.
QStringList OwnLibraryPaths();
// Makes OwnLibraryPaths the whole of Qt's plug-in search list, dropping what Qt added
// itself (the application folder it takes from a relative argv[0] where /proc cannot be
// read is the working folder).
void UseOwnLibraryPaths();

// For a program that makes a Qt application object, which scans plug-in folders (and
// reads a qt.conf) in the folder of its argv[0] while it is being made: the argv[0] to
// hand it. The program's own file when known; else an entry of Qt's own plug-in
// folder, so that no relative name lets Qt take the working folder.
QByteArray QtArgumentZero();
// The argument list to make that object with, from the program's: argv[0] becomes
// QtArgumentZero, and a "-platformpluginpath" (or "--platformpluginpath") whose folder
// is not an absolute path is dropped with its folder, as that variable's is by
// KeepAbsolutePluginFolders. The other arguments stay as they are.
QList<QByteArray> QtArguments(int argc, char** argv);
// Drops the plug-in folders of the environment that are not absolute paths (they would
// name folders of the working folder): the relative entries of QT_PLUGIN_PATH, and
// QT_QPA_PLATFORM_PLUGIN_PATH, one folder, when it is relative. Absolute ones are the
// user's and stay. Call before the Qt application object is made, which loads the
// display's plug-in from there.
void KeepAbsolutePluginFolders();

} // namespace platform
