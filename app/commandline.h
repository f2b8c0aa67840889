#pragma once
// The player's command line as one 8-bit text, the way its switches are read.
//
// On Linux the program receives an argument vector; JoinCommandLine turns it into
// the single line the parser expects: the arguments separated by one blank, each
// argument that contains a blank (or is empty) in double quotes. The text is UTF-8.
#include <QByteArray>
#include <QString>

QByteArray JoinCommandLine(int argc, const char* const* argv);

// The process's command line, as main() set it (empty until then).
const QByteArray& GetProcessCommandLine();
void SetProcessCommandLine(const QByteArray& commandLine);

// Reads one argument of a switch starting at position pos of text: at most one blank
// is skipped; a token that starts with '"' runs to the next '"' (or the end) and
// reading continues after that quote; any other token runs to the next blank (or the
// end). Returns the position after the token; the token is decoded from UTF-8.
int ReadCommandLineToken(const QByteArray& text, int pos, QString* token);
