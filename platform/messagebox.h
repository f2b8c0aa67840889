#pragma once
// CMessageBox: the message box of every program, without a window toolkit.
//
// Show writes the caption and text to standard error and hands them to the log
// sink, then returns at once with the answer of the box's first button (IDOK for an
// OK box); it never waits for a user. Tests install a handler to see the boxes.
// Main thread only.
#include "platform/types.h"

#include <QString>

#include <functional>

namespace platform {

// Button sets and answers, with the system's numbers.
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

class CMessageBox {
public:
    // owner: the window the box would belong to (0: none). type: MB_* flags.
    // Returns the answer of the first button of the set (IDOK or IDYES).
    static int Show(HWND owner, const QString& text, const QString& caption, UINT type = MB_OK);

    // Receives one line per box for the program's log (a free function, so that this
    // layer does not depend on the log). Null: no log line.
    using LogSink = void (*)(const QString& line);
    static void SetLogSink(LogSink sink);

    // Sees every box after it was written out; an empty handler removes it.
    using Handler =
        std::function<void(HWND owner, const QString& text, const QString& caption, UINT type)>;
    static void SetHandler(Handler handler);
    // Standard error output can be switched off (tests that expect boxes).
    static void SetEchoToStderr(bool echo);
};

} // namespace platform
