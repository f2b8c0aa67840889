#pragma once
// CPath and the path macros.
//
// Paths inside the program use '/' as separator whatever the user or a file
// supplied. Stored paths (settings, playlists, scenes) start with "[apppath]" or
// "[userpath]"; ExpandPath turns them into real folders when reading, CompactPath
// folds the folders back when writing. Both macros are case-sensitive.
#include <QString>

// A path string whose separators are '/': every construction and assignment turns
// '\' into '/'. A path with an extension names a file, one without a folder.
class CPath : public QString {
public:
    CPath() = default;
    CPath(const QString& path);
    CPath(const char* path); // UTF-8
    CPath& operator=(const QString& path);
    CPath& operator=(const char* path);

    // After the last '/' (the whole path without one).
    QString GetFileName() const;
    // The file name up to its last '.'; empty when the path holds no '.'.
    QString GetBaseName() const;
    // After the last '.' of the file name, without the '.'; empty when none.
    QString GetExtension() const;
    // With an extension: everything up to and including the last '/'. Without one
    // the path is a folder and comes back unchanged.
    QString GetDirectory() const;

    // a, then '/' unless a is empty or ends with '/', then b.
    static CPath Combine(const CPath& a, const CPath& b);
};

// "[apppath]" -> application folder + '/', "[userpath]" -> user folder + '/', '\' -> '/'.
QString ExpandPath(const QString& text);
// The reverse: application folder + '/' -> "[apppath]" (first), user folder + '/'
// -> "[userpath]", '\' -> '/'. Only exact-case text folds.
QString CompactPath(const QString& text);

// Copies of the folders of the application object (absolute, '/', no trailing '/').
// Empty before an application object exists.
QString GetUserPath();
QString GetAppPath();
