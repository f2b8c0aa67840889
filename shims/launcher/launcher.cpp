#include "shims/launcher/launcher.h"

#include "platform/messagebox.h"
#include "platform/qtpluginpaths.h"
#include "platform/registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace shims {

namespace {

const char* const kAppPathsKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe";
const char* const kCaption = "Glimra";

bool ContainsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle), Qt::CaseSensitive))
            return true;
    }
    return false;
}

// The install folder from the App Paths value; without the value, the launcher's own
// folder, as for every program of the install. Only a text value naming an absolute
// folder is used; a list or other typed value, an embedded zero or a relative folder
// would make the started program depend on where the launcher happened to run.
bool ReadInstallFolder(QString* folder)
{
    QString value;
    if (!platform::CRegistry::ReadString(platform::ERegistryHive::LocalMachine, kAppPathsKey,
                                         QStringLiteral("Path"), nullptr)) {
        *folder = platform::OwnFolder();
        return !folder->isEmpty();
    }
    if (!platform::CRegistry::ReadTextValue(platform::ERegistryHive::LocalMachine, kAppPathsKey,
                                            QStringLiteral("Path"), &value))
        return false;
    if (value.isEmpty() || value.contains(QChar(0)) || !QDir::isAbsolutePath(value))
        return false;
    *folder = value;
    return true;
}

void ShowLaunchFailure(const QString& programPath)
{
    platform::CMessageBox::Show(
        0,
        QStringLiteral("Failed to launch \"%1\".\nPlease reinstall the application")
            .arg(programPath),
        QLatin1String(kCaption), platform::MB_OK);
}

} // namespace

char SelectLauncherMode(const QString& commandLine)
{
    char mode = 'c';
    if (ContainsAny(commandLine, {"-c", "-C", "/c", "/C"}))
        mode = 'c';
    if (ContainsAny(commandLine, {"-p", "-P", "/p", "/P"}))
        mode = 'p';
    if (ContainsAny(commandLine, {"-s", "-S", "/s", "/S"}))
        mode = 's';
    return mode;
}

QString LauncherProgramName(char mode)
{
    return mode == 'c' ? QStringLiteral("Glimra.Config") : QStringLiteral("Glimra");
}

int RunLauncher(const QStringList& args)
{
    QString folder;
    if (!ReadInstallFolder(&folder)) {
        platform::CMessageBox::Show(
            0,
            QStringLiteral(
                "Failed to get application path from registry\nPlease reinstall the application"),
            QLatin1String(kCaption), platform::MB_OK);
        return 1; // nothing was started: no success
    }

    const char mode = SelectLauncherMode(args.join(QLatin1Char(' ')));
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString programPath =
        (base == QLatin1String("/") ? base : base + QLatin1Char('/')) + LauncherProgramName(mode);

    // The path, with its terminating zero, must fit the launcher's path limit; a longer
    // one is refused instead of cut to some other file.
    const QByteArray program = QFile::encodeName(programPath);
    const QByteArray workDir = QFile::encodeName(folder);
    if (program.size() + 1 > kLauncherMaxPath) {
        ShowLaunchFailure(programPath);
        return 1;
    }

    std::vector<QByteArray> argBytes;
    argBytes.push_back(program);
    for (const QString& arg : args)
        argBytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& bytes : argBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.constData());
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ShowLaunchFailure(programPath);
        return 1;
    }

    if (mode == 's') {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return 1;
}

} // namespace shims
