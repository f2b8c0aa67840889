#pragma once
// CScriptCommand: one registered XML command (name, handler, context).
#include "scene/scriptresult.h"

#include <QString>

class CScriptEngine;
class CScriptXml;

// A command handler: reads its request from the CScriptXml (standing on the command
// element), posts its replies through CScriptEngine::AddReply, and returns an error
// text on failure. Runs on the main thread inside CScriptEngine::Run.
using ScriptHandler = CScriptResult (*)(CScriptEngine* engine, CScriptXml* xml, void* context);

struct CScriptCommand {
    QString m_Name; // compared case-sensitively with the element name
    ScriptHandler m_Handler = nullptr;
    void* m_pContext = nullptr; // handed back to the handler, not owned
};
