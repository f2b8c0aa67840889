#pragma once
// The screensaver launcher: looks the install folder up in the registry store and
// starts the configuration program or the player from there, handing over its own
// arguments unchanged. The started program reads the switch itself.
#include <QString>
#include <QStringList>

namespace shims {

// Largest program path, terminating zero included, in bytes of its file name.
constexpr int kLauncherMaxPath = 512;

// 'c' (configure), 'p' (preview) or 's' (screensaver). The switches are found as
// two-character texts anywhere in the command line; s wins over p, p over c, and
// without any the mode is 'c'.
char SelectLauncherMode(const QString& commandLine);

// The program that the mode starts: "Glimra.Config" for 'c', else "Glimra".
QString LauncherProgramName(char mode);

// The whole launcher run. args: the arguments after the program name. The install
// folder is the App Paths value, or the launcher's own folder when there is none.
// Returns the exit code, 1 in every case: the program was started, or it could not be
// (unusable install folder, failed start) and a message box said so. In mode 's' it
// returns only after the started program has ended.
int RunLauncher(const QStringList& args);

} // namespace shims
