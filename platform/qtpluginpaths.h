#pragma once
// Qt's plug-in search list: the folder of the program's own file and Qt's own folders,
// never the working folder (see platform/ownpath.h).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// OwnFolderPath as a Qt string; empty when it is not known.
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
// Drops the entries of QT_PLUGIN_PATH that are not absolute paths (they would name
// folders of the working folder); absolute ones are the user's and stay.
void KeepAbsolutePluginPathEntries();

} // namespace platform
