#pragma once
// The player's command line as one 8-bit text, the way its switches are read.
//
// On Linux the program receives an argument vector; JoinCommandLine turns it into
// the single line the parser expects: the arguments separated by one blank, each
// argument that is empty or holds a blank or a '"' in double quotes, with every '"'
// inside written twice. The line keeps the arguments' bytes as they are; the tokens read
// from it are decoded with the locale's codec (QFile::decodeName), which the player sets
// to one that gives every byte back (platform/filenamecodec.h), so that a file name of
// any bytes reaches the file it names.
#include <QByteArray>
#include <QString>

QByteArray JoinCommandLine(int argc, const char* const* argv);

// The process's command line, as main() set it (empty until then).
const QByteArray& GetProcessCommandLine();
void SetProcessCommandLine(const QByteArray& commandLine);

// Reads the token that starts at position pos of text: a token that starts with '"'
// runs to the next '"' that is not doubled (or the end), a doubled '""' inside standing
// for one '"', and reading continues after the closing quote; any other token runs to
// the next blank (or the end). Returns the position after the token; the token is
// decoded with QFile::decodeName. A pos past the end reads an empty token there.
int ReadCommandLineTokenAt(const QByteArray& text, int pos, QString* token);
// The same after skipping at most one blank at pos: one argument of a switch.
int ReadCommandLineToken(const QByteArray& text, int pos, QString* token);

// Whether the player reads a start file in the run mode as a ';'-separated list of
// scenes shown as one layered scene (background;foreground;post-processing) rather than
// as one scene or playlist: in record mode whenever it holds a ';', in windowed and
// full-screen mode when it also names no playlist (".zqp").
bool IsLayeredStartFile(const QString& start, int runMode);
