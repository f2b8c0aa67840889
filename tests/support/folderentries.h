#pragma once
// What a folder holds, for tests that check nothing was written where it should not be.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace testsupport {

// Everything in folder, hidden entries too, by name, with what each is: "name" for a
// file, "name/" for a folder, "name -> target" for a link.
inline QStringList FolderEntries(const QString& folder)
{
    QStringList entries;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot,
                                    QDir::Name))
        entries << (info.isSymLink()  ? info.fileName() + " -> " + info.symLinkTarget()
                    : info.isDir()    ? info.fileName() + "/"
                                      : info.fileName());
    return entries;
}

} // namespace testsupport
