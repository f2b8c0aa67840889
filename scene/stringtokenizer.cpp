/*
 * NextToken moves m_Position forward: it skips a run of delimiters, then takes the run up to the
 * next one. For "a..b" split at ".", it yields "a", then "b", then false.
 */
#include "scene/stringtokenizer.h"

CStringTokenizer::CStringTokenizer(const QString& text, const QString& delimiters)
{
    Set(text, delimiters);
}

void CStringTokenizer::Set(const QString& text, const QString& delimiters)
{
    m_Text = text;
    m_Delimiters = delimiters;
    m_Position = 0;
}

bool CStringTokenizer::NextToken(QString& out)
{
    out.clear();
    const int length = m_Text.size();
    while (m_Position < length && m_Delimiters.contains(m_Text.at(m_Position)))
        ++m_Position;
    if (m_Position >= length)
        return false;
    const int start = m_Position;
    while (m_Position < length && !m_Delimiters.contains(m_Text.at(m_Position)))
        ++m_Position;
    out = m_Text.mid(start, m_Position - start);
    return true;
}
