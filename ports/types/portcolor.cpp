/*
 * Holds an RGBA colour as four floats, each with its own lower and upper bound. The colour is
 * converted to and from text through the shared float helpers, written as XML attributes, and
 * copied from a connected colour port. Deserialize goes through SetValueString, so loaded values
 * are clamped the same way as typed ones.
 */
#include "ports/types/portcolor.h"

#include "ports/portnumbers.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CPortColor::CPortColor(const QString& name, const QString& description, const float (&value)[4],
                       const float (&minimum)[4], const float (&maximum)[4])
    : CPort(EPT_Color, name, description)
{
    for (int i = 0; i < 4; ++i) {
        m_Value[i] = value[i];
        m_Min[i] = minimum[i];
        m_Max[i] = maximum[i];
    }
}

QString CPortColor::GetValueString()
{
    return FormatPortFloats(m_Value, 4);
}

void CPortColor::SetValueString(const QString& text)
{
    float values[4];
    // A partial string such as "1 0 0" leaves all four components as they were, rather than
    // updating the three that parsed.
    if (ScanPortFloats(text, values, 4) != 4)
        return;
    for (int i = 0; i < 4; ++i) {
        float v = values[i];
        // Each component is clamped on its own: with limits 0..1, the text "1.5 0.2 -3 1" stores
        // 1, 0.2, 0 and 1.
        if (v <= m_Min[i])
            v = m_Min[i];
        else if (v >= m_Max[i])
            v = m_Max[i];
        m_Value[i] = v;
    }
}

void CPortColor::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    // The limits are written only with the definition, and before Value.
    if (withDefinition) {
        writer->writeAttribute(QStringLiteral("Min"), FormatPortFloats(m_Min, 4));
        writer->writeAttribute(QStringLiteral("Max"), FormatPortFloats(m_Max, 4));
    }
    writer->writeAttribute(QStringLiteral("Value"), GetValueString());
}

void CPortColor::Deserialize(QXmlStreamReader* reader)
{
    const QXmlStreamAttributes attributes = reader->attributes();
    if (attributes.hasAttribute(QStringLiteral("Value")))
        SetValueString(attributes.value(QStringLiteral("Value")).toString());
}

void CPortColor::Pull(float time)
{
    CPort* source = PullSource(time);
    // Other source types are ignored, and the copied components are not clamped to this port's
    // limits.
    if (!source || source->m_Type != EPT_Color)
        return;
    const CPortColor* color = static_cast<CPortColor*>(source);
    for (int i = 0; i < 4; ++i)
        m_Value[i] = color->m_Value[i];
}
