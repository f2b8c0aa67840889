/*
 * Show echoes to standard error, then the log sink, then the handler, each only when set, and
 * answers from the low four bits of type.
 */
#include "platform/messagebox.h"

#include <cstdio>

namespace platform {

namespace {

CMessageBox::LogSink s_LogSink = nullptr;
CMessageBox::Handler s_Handler;
bool s_EchoToStderr = true;

} // namespace

int CMessageBox::Show(HWND owner, const QString& text, const QString& caption, UINT type)
{
    if (s_EchoToStderr) {
        const QByteArray line = (caption + QStringLiteral(": ") + text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
    if (s_LogSink)
        s_LogSink(QStringLiteral("Message box \"%1\": %2").arg(caption, text));
    if (s_Handler)
        s_Handler(owner, text, caption, type);

    // MB_YESNOCANCEL | MB_ICONWARNING is 0x33, its low bits 3, so the answer is IDYES; MB_OKCANCEL
    // gives IDOK.
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

void CMessageBox::SetLogSink(LogSink sink)
{
    s_LogSink = sink;
}

void CMessageBox::SetHandler(Handler handler)
{
    s_Handler = std::move(handler);
}

void CMessageBox::SetEchoToStderr(bool echo)
{
    s_EchoToStderr = echo;
}

} // namespace platform
