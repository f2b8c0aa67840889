/*
 * A rectangle port that keeps no figures of its own, only four CPortFloat members for x, y, width
 * and height. The rectangle-level text, XML and pull calls fan out to these members, and
 * GetSubPort and GetSubPortByIndex expose them so each can be addressed alone. The constructor
 * turns corner figures into position and size. SetOwner gives the sub-ports the same owner as the
 * rectangle.
 */
#include "ports/types/portrect.h"

#include "ports/portnumbers.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
QString Sub(const QString& text, const char* suffix)
{
    // For example, Sub("Area", ".x") gives "Area.x".
    return text + QLatin1String(suffix);
}
} // namespace

CPortRect::CPortRect(const QString& name, const QString& description, const float (&value)[4],
                     const float (&step)[4], const float (&minimum)[4], const float (&maximum)[4])
    : CPort(EPT_Rect, name, description),
      m_X(Sub(name, ".x"), Sub(description, "(x)"), value[0], step[0], minimum[0], maximum[0]),
      m_Y(Sub(name, ".y"), Sub(description, "(y)"), value[1], step[1], minimum[1], maximum[1]),
      m_W(Sub(name, ".w"), Sub(description, "(width)"), value[2] - value[0], step[2] - step[0],
          minimum[2] - minimum[0], maximum[2] - maximum[0]),
      m_H(Sub(name, ".h"), Sub(description, "(height)"), value[3] - value[1], step[3] - step[1],
          minimum[3] - minimum[1], maximum[3] - maximum[1])
{
    // Matches the four indices that GetSubPortByIndex answers.
    m_SubPortCount = 4;
}

CPort* CPortRect::GetSubPort(const QString& component)
{
    // Only one-character names are accepted; an empty name or "xx" gives null.
    if (component.size() != 1)
        return nullptr;
    switch (component.at(0).unicode()) {
    case 'x':
    case 'X':
        return &m_X;
    case 'y':
    case 'Y':
        return &m_Y;
    case 'w':
    case 'W':
        return &m_W;
    case 'h':
    case 'H':
        return &m_H;
    default:
        return nullptr;
    }
}

CPort* CPortRect::GetSubPortByIndex(int index)
{
    switch (index) {
    case 0:
        return &m_X;
    case 1:
        return &m_Y;
    case 2:
        return &m_W;
    case 3:
        return &m_H;
    default:
        return nullptr;
    }
}

QString CPortRect::GetValueString()
{
    return m_X.GetValueString() + QLatin1Char(' ') + m_Y.GetValueString() + QLatin1Char(' ') +
           m_W.GetValueString() + QLatin1Char(' ') + m_H.GetValueString();
}

void CPortRect::SetValueString(const QString& text)
{
    float values[4];
    if (ScanPortFloats(text, values, 4) != 4)
        return;
    // Width and height are clamped to their own limits, which were derived as differences, not to
    // the corner limits given to the constructor.
    m_X.m_Value = m_X.Clamp(values[0]);
    m_Y.m_Value = m_Y.Clamp(values[1]);
    m_W.m_Value = m_W.Clamp(values[2]);
    m_H.m_Value = m_H.Clamp(values[3]);
}

void CPortRect::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    writer->writeAttribute(QStringLiteral("Value"), GetValueString());
    if (!withDefinition)
        return;
    // These are the sub-ports' figures in x y w h order, the same order as Value, so Min and Max
    // hold sizes rather than the corners the constructor took.
    const float minimum[4] = {m_X.m_Min, m_Y.m_Min, m_W.m_Min, m_H.m_Min};
    const float maximum[4] = {m_X.m_Max, m_Y.m_Max, m_W.m_Max, m_H.m_Max};
    const float step[4] = {m_X.m_Step, m_Y.m_Step, m_W.m_Step, m_H.m_Step};
    writer->writeAttribute(QStringLiteral("Min"), FormatPortFloats(minimum, 4));
    writer->writeAttribute(QStringLiteral("Max"), FormatPortFloats(maximum, 4));
    writer->writeAttribute(QStringLiteral("Step"), FormatPortFloats(step, 4));
}

void CPortRect::Deserialize(QXmlStreamReader* reader)
{
    const QXmlStreamAttributes attributes = reader->attributes();
    if (attributes.hasAttribute(QStringLiteral("Value")))
        SetValueString(attributes.value(QStringLiteral("Value")).toString());
}

void CPortRect::Pull(float time)
{
    // Each sub-port pulls from its own source, so x can be connected while width is not.
    m_X.Pull(time);
    m_Y.Pull(time);
    m_W.Pull(time);
    m_H.Pull(time);
}

void CPortRect::SetOwner(CNode* owner)
{
    m_pOwner = owner;
    m_X.m_pOwner = owner;
    m_Y.m_pOwner = owner;
    m_W.m_pOwner = owner;
    m_H.m_pOwner = owner;
}
