#pragma once
// CScriptResult: the outcome of one XML command handler.
#include <QString>

struct CScriptResult {
    QString m_Error;   // empty on success; otherwise the text of the "Error" reply
    int m_Success = 1; // 1 on success, 0 on failure; the dispatcher reads only m_Error

    static CScriptResult Ok() { return CScriptResult(); }
    static CScriptResult Fail(const QString& error)
    {
        CScriptResult result;
        result.m_Error = error;
        result.m_Success = 0;
        return result;
    }
};
