/*
 * Every note or line query first calls FollowPass. On a new pass, FollowPass clears the logged
 * lines only when the last noted pass had a grant and no refusal, and then starts the new pass's
 * outcomes afresh.
 */
#include "render/refusalstretch.h"

#include "util/workclock.h"

void CRefusalStretch::FollowPass()
{
    const unsigned pass = WorkClock::PassCount();
    if (pass == m_Pass)
        return;
    if (m_Granted && !m_Refused) {
        for (bool& logged : m_Logged)
            logged = false;
    }
    m_Pass = pass;
    m_Granted = false;
    m_Refused = false;
}

void CRefusalStretch::NoteGranted()
{
    FollowPass();
    m_Granted = true;
}

void CRefusalStretch::NoteRefused()
{
    FollowPass();
    m_Refused = true;
}

bool CRefusalStretch::TakeLine(ELine line)
{
    FollowPass();
    const bool due = !m_Logged[line];
    m_Logged[line] = true;
    return due;
}
