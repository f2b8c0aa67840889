/*
 * CPath turns every '\' into '/' through Slashed on each construction and assignment, and its
 * queries split a path at its last '/' and last '.'. The free functions swap the application
 * object's folders and the macros, and fall back to the text alone, or empty, while g_pAppType is
 * null.
 */
#include "app/path.h"

#include "app/apptypewin.h"

namespace {

QString Slashed(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

CPath::CPath(const QString& path) : QString(Slashed(path)) {}

CPath::CPath(const char* path) : QString(Slashed(QString::fromUtf8(path))) {}

CPath& CPath::operator=(const QString& path)
{
    QString::operator=(Slashed(path));
    return *this;
}

CPath& CPath::operator=(const char* path)
{
    QString::operator=(Slashed(QString::fromUtf8(path)));
    return *this;
}

// Without a '/', lastIndexOf gives -1 and mid(0) returns the whole path: "a/b.txt" gives "b.txt",
// "b.txt" gives "b.txt".
QString CPath::GetFileName() const
{
    const int lastSlash = lastIndexOf(QLatin1Char('/'));
    return mid(lastSlash + 1);
}

// A dot in a folder name falls before the last '/': "v1.2/readme" gives "readme", while "a/b.txt"
// gives mid(2, 1), "b".
QString CPath::GetBaseName() const
{
    const int lastSlash = lastIndexOf(QLatin1Char('/'));
    const int lastDot = lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0)
        return QString();
    if (lastDot < lastSlash)
        return mid(lastSlash + 1);
    return mid(lastSlash + 1, lastDot - lastSlash - 1);
}

QString CPath::GetExtension() const
{
    const int lastSlash = lastIndexOf(QLatin1Char('/'));
    const int lastDot = lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0 || lastDot < lastSlash)
        return QString();
    return mid(lastDot + 1);
}

// "dir/file.png" gives "dir/"; "file.png" gives left(0), an empty string.
QString CPath::GetDirectory() const
{
    if (GetExtension().isEmpty())
        return *this;
    const int lastSlash = lastIndexOf(QLatin1Char('/'));
    return left(lastSlash + 1); // empty without a '/'
}

// b's leading '/' is kept: "a" and "/b" give "a//b".
CPath CPath::Combine(const CPath& a, const CPath& b)
{
    QString result = a;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    result += b;
    return CPath(result);
}

QString ExpandPath(const QString& text)
{
    QString result = text;
    if (g_pAppType) {
        result.replace(QLatin1String("[apppath]"), g_pAppType->m_AppPath + QLatin1Char('/'));
        result.replace(QLatin1String("[userpath]"), g_pAppType->m_UserPath + QLatin1Char('/'));
    }
    return Slashed(result);
}

// The application folder folds first, so with app "/opt/g" and user "/opt/g/u", "/opt/g/u/s"
// becomes "[apppath]u/s" and never "[userpath]s".
QString CompactPath(const QString& text)
{
    QString result = text;
    // An unset folder would fold every '/' of the text.
    if (g_pAppType && !g_pAppType->m_AppPath.isEmpty())
        result.replace(g_pAppType->m_AppPath + QLatin1Char('/'), QLatin1String("[apppath]"));
    if (g_pAppType && !g_pAppType->m_UserPath.isEmpty())
        result.replace(g_pAppType->m_UserPath + QLatin1Char('/'), QLatin1String("[userpath]"));
    return Slashed(result);
}

QString GetUserPath()
{
    return g_pAppType ? g_pAppType->m_UserPath : QString();
}

QString GetAppPath()
{
    return g_pAppType ? g_pAppType->m_AppPath : QString();
}
