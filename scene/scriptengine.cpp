#include "scene/scriptengine.h"

#include "app/apptypewin.h"
#include "app/log.h"
#include "scene/frameprofiler.h"
#include "util/timer.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace {

double SteadyMs()
{
    static const CTimer clock;
    return clock.GetTimeMs();
}

// The name of a reply's element (the text up to the first blank, "/" or ">").
QString ReplyName(const QString& text)
{
    const int start = text.indexOf(QLatin1Char('<')) + 1;
    int end = start;
    while (end < text.size() && !text[end].isSpace() && text[end] != QLatin1Char('/') &&
           text[end] != QLatin1Char('>'))
        ++end;
    return text.mid(start, end - start);
}

} // namespace

CScriptEngine::CScriptEngine() : m_pClock(&SteadyMs) {}

void CScriptEngine::SetClock(ClockFunction clock)
{
    m_pClock = clock ? clock : &SteadyMs;
}

CScriptEngine::~CScriptEngine()
{
    for (CScriptCommand* command : m_Commands)
        delete command;
    m_Commands.clear();
}

void CScriptEngine::RegisterCommand(const QString& name, ScriptHandler handler, void* context)
{
    CScriptCommand* command = new CScriptCommand;
    command->m_Name = name;
    command->m_Handler = handler;
    command->m_pContext = context;
    m_Commands.push_back(command);
}

QStringList CScriptEngine::GetCommandNames() const
{
    QStringList names;
    for (const CScriptCommand* command : m_Commands)
        names << command->m_Name;
    return names;
}

void CScriptEngine::UnregisterCommands(void* context)
{
    for (auto it = m_Commands.begin(); it != m_Commands.end();) {
        if ((*it)->m_pContext == context) {
            delete *it;
            it = m_Commands.erase(it);
        } else {
            ++it;
        }
    }
}

void CScriptEngine::Submit(const QString& xml)
{
    // Names of the commands that did not fit; answered after the input lock is left
    // (the two locks are never held together). Past kMaxReplies answers would only
    // push each other out, so reading stops there.
    QStringList refused;
    {
        std::lock_guard<std::mutex> lock(m_InputLock);
        QXmlStreamReader reader(xml);
        // The root element is only a wrapper; its children are the commands.
        if (!reader.readNextStartElement())
            return;
        qint64 start = reader.characterOffset();
        while (refused.size() < kMaxReplies && reader.readNextStartElement()) {
            const QString name = reader.name().toString();
            reader.skipCurrentElement();
            if (reader.hasError())
                break;
            const qint64 end = reader.characterOffset();
            const qint64 bytes = (end - start) * qint64(sizeof(QChar));
            if (m_Input.size() >= kMaxQueuedCommands || m_InputBytes + bytes > kMaxQueuedBytes) {
                refused.append(name);
            } else {
                m_Input.append(xml.mid(int(start), int(end - start)));
                m_InputBytes += bytes;
            }
            start = end;
        }
    }
    for (const QString& name : refused) {
        CScriptXml reply(name);
        reply.WriteAttribute(QStringLiteral("Error"), QStringLiteral("Command queue full"));
        AddReply(reply);
    }
}

bool CScriptEngine::TakeNextCommand(QString* text)
{
    std::unique_lock<std::mutex> lock(m_InputLock, std::try_to_lock);
    if (!lock.owns_lock() || m_Input.isEmpty())
        return false;
    *text = m_Input.takeFirst();
    m_InputBytes = std::max<qint64>(m_InputBytes - qint64(text->size()) * qint64(sizeof(QChar)), 0);
    return true;
}

void CScriptEngine::Run()
{
    CCallStackScope scope("CScriptEngine::Run");
    // A handler may run an update step, and so Run, itself (ProjectLoad, SceneActivate,
    // and SceneSave through the pictures it renders). Commands never run inside a
    // command: one queued behind it could free or reallocate what the running handler
    // is walking. They wait for this loop, which goes on once the handler returns.
    if (m_Running)
        return;
    m_Running = true;
    QString text;
    int budget = kMaxCommandsPerStep;
    const double startMs = m_pClock();
    while (budget > 0 && TakeNextCommand(&text)) {
        --budget;
        Dispatch(text);
        if (m_pClock() - startMs >= kMaxCommandMsPerStep)
            break;
    }
    m_Running = false;
}

void CScriptEngine::Dispatch(const QString& text)
{
    CScriptXml request;
    request.SetText(text);
    const QString name = request.GetName();
    if (name.isEmpty())
        return; // nothing but broken XML was queued: there is no name to answer with

    QString error = QStringLiteral("Unknown command");
    for (const CScriptCommand* command : m_Commands) {
        if (command->m_Name != name)
            continue;
        error = command->m_Handler ? command->m_Handler(this, &request, command->m_pContext).m_Error
                                   : QString();
        break;
    }
    if (error.isEmpty())
        return;
    CScriptXml reply(name);
    reply.WriteAttribute(QStringLiteral("Error"), error);
    AddReply(reply);
}

void CScriptEngine::AddReply(CScriptXml& reply)
{
    AddReplyText(reply.GetText());
}

void CScriptEngine::AddReplyText(const QString& text)
{
    QString kept = text;
    if (qint64(text.size()) * qint64(sizeof(QChar)) > kMaxReplyBytes) {
        CScriptXml error(ReplyName(text));
        error.WriteAttribute(QStringLiteral("Error"), QStringLiteral("Reply too large"));
        kept = error.GetText();
    }
    std::lock_guard<std::mutex> lock(m_ReplyLock);
    m_Replies.append(kept);
    m_ReplyBytes += qint64(kept.size()) * qint64(sizeof(QChar));
    while (m_Replies.size() > kMaxReplies || m_ReplyBytes > kMaxReplyBytes)
        m_ReplyBytes -= qint64(m_Replies.takeFirst().size()) * qint64(sizeof(QChar));
}

QString CScriptEngine::TakeReplies()
{
    std::lock_guard<std::mutex> lock(m_ReplyLock);
    QString result = QStringLiteral("<zqs>");
    // Sized once: the replies may hold tens of megabytes, which growing copied over.
    result.reserve(result.size() + int(m_ReplyBytes / qint64(sizeof(QChar))) + 6);
    for (const QString& reply : m_Replies)
        result += reply;
    m_Replies.clear();
    m_ReplyBytes = 0;
    result += QLatin1String("</zqs>");
    return result;
}

void CScriptEngine::Profile(float frameWorkMs)
{
    float fps = 0.0f;
    float frameTime = 0.0f;
    if (!CFrameProfiler::Frame(frameWorkMs, &fps, &frameTime))
        return;
    CScriptXml reply("Profiler");
    reply.WriteAttributeFloat(QStringLiteral("fps"), fps);
    reply.WriteAttributeFloat(QStringLiteral("frametime"), frameTime);
    AddReply(reply);
}

void CScriptEngine::Profile()
{
    Profile(g_pAppType ? g_pAppType->m_FrameWorkMs : 0.0f);
}

int CScriptEngine::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(m_InputLock);
    return m_Input.size();
}

int CScriptEngine::GetReplyCount()
{
    std::lock_guard<std::mutex> lock(m_ReplyLock);
    return m_Replies.size();
}
