#pragma once
// CScriptEngine: the XML command interpreter through which an outside host drives
// the engine (a reference-counted process singleton).
//
// A host hands texts of command elements to Submit() and collects the replies with
// TakeReplies(); both may be called from any thread. The commands themselves run
// on the main thread in Run(), once per update step. The input queue and the reply
// list have a lock each and the two are never held together; Run() only tries the
// input lock, so an update step never waits for a host that is submitting.
#include "nodes/singleton.h"
#include "scene/scriptcommand.h"
#include "scene/scriptresult.h"
#include "scene/scriptxml.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

class CGlimra;

class CScriptEngine : public CSingleton<CScriptEngine> {
public:
    // Most replies kept for a host; beyond it the oldest ones are dropped, so a
    // player without a host (which still gets a "Profiler" reply every second)
    // does not grow without end.
    static constexpr int kMaxReplies = 1000;
    // What a host may have waiting at once: past either bound a command is not
    // queued and gets the error reply "Command queue full".
    static constexpr int kMaxQueuedCommands = 10000;
    static constexpr qint64 kMaxQueuedBytes = 16 << 20;
    // The reply texts kept for a host, in bytes (UTF-16): past it the oldest replies
    // are dropped, and a single reply larger than it is answered with the error
    // "Reply too large" in its place.
    static constexpr qint64 kMaxReplyBytes = 64 << 20;
    // Commands one update step runs at most, and the milliseconds after which it
    // starts no further command (at least one runs); the rest wait for the next step,
    // so a flood of commands, or of heavy ones, cannot stall the player.
    static constexpr int kMaxCommandsPerStep = 200;
    static constexpr double kMaxCommandMsPerStep = 100.0;

    // The millisecond clock that measures a step's command time; null restores the
    // steady clock. Main thread only (tests hand in a clock of their own).
    using ClockFunction = double (*)();
    void SetClock(ClockFunction clock);

    // Appends a command to the table (main thread). Duplicate names are accepted;
    // the first one registered answers.
    void RegisterCommand(const QString& name, ScriptHandler handler, void* context);
    // Registers the scene manager's 26 commands with the manager as their context
    // (scene/glimracommands.cpp).
    void RegisterCommands(CGlimra* glimra);
    // Removes every command registered with that context (an owner going away).
    void UnregisterCommands(void* context);
    // The registered names in registration order (the order in which a name is looked up).
    QStringList GetCommandNames() const;

    // Queues the command elements of a text: the children of its root element, in
    // order. At the first XML error the rest is dropped; what came before stays.
    // Commands past the queue's bounds are answered with an error instead.
    void Submit(const QString& xml);

    // Runs the queued commands (main thread), at most kMaxCommandsPerStep of them and
    // none started after kMaxCommandMsPerStep.
    // Returns at once when a host holds the input lock (the commands then run in a
    // later step) and when called from inside a running command (they run after it).
    void Run();

    // Appends the reply's text to the reply list.
    void AddReply(CScriptXml& reply);
    void AddReplyText(const QString& text);

    // Every reply, oldest first, inside one "zqs" element; the list is empty after.
    QString TakeReplies();

    // Once per frame on the main thread: counts the frame and posts a "Profiler"
    // reply (attributes fps and frametime) about once a second.
    void Profile();
    void Profile(float frameWorkMs);

    // Number of texts waiting in the input queue / the reply list.
    int GetQueuedCount();
    int GetReplyCount();

protected:
    friend class CSingleton<CScriptEngine>;
    CScriptEngine();
    ~CScriptEngine() override;

private:
    bool TakeNextCommand(QString* text);
    void Dispatch(const QString& text);

    std::vector<CScriptCommand*> m_Commands; // owned, in registration order
    QStringList m_Input;                     // guarded by m_InputLock
    qint64 m_InputBytes = 0;                 // size of m_Input's texts; guarded by m_InputLock
    bool m_Running = false;                  // a command is running; main thread only
    ClockFunction m_pClock = nullptr;        // milliseconds; main thread only
    qint64 m_ReplyBytes = 0;                 // size of m_Replies' texts; guarded by m_ReplyLock
    QStringList m_Replies;                   // guarded by m_ReplyLock
    std::mutex m_ReplyLock;
    std::mutex m_InputLock;
};
