/*
 * A single float port. Text input and loading share one clamp, Serialize writes the value and,
 * with the definition, the limits and step as attributes, and Pull converts Bool, Int or Float
 * sources into the float.
 */
#include "ports/types/portfloat.h"

#include "ports/portnumbers.h"
#include "ports/types/portbool.h"
#include "ports/types/portint.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CPortFloat::CPortFloat(const QString& name, const QString& description, float value, float step,
                       float minimum, float maximum)
    : CPort(EPT_Float, name, description), m_Value(value), m_Min(minimum), m_Max(maximum),
      m_Step(step)
{
}

float CPortFloat::Clamp(float value) const
{
    if (value <= m_Min)
        return m_Min;
    if (value >= m_Max)
        return m_Max;
    return value;
}

QString CPortFloat::GetValueString()
{
    return FormatPortFloat(m_Value);
}

void CPortFloat::SetValueString(const QString& text)
{
    float value = 0.0f;
    // Unparsable text becomes 0 and is then clamped, so with limits 1..5 the text "abc" stores 1.
    if (!ScanPortFloat(text, &value))
        value = 0.0f;
    m_Value = Clamp(value);
}

void CPortFloat::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    writer->writeAttribute(QStringLiteral("Value"), FormatPortFloat(m_Value));
    if (!withDefinition)
        return;
    writer->writeAttribute(QStringLiteral("Min"), FormatPortFloat(m_Min));
    writer->writeAttribute(QStringLiteral("Max"), FormatPortFloat(m_Max));
    writer->writeAttribute(QStringLiteral("Step"), FormatPortFloat(m_Step));
}

void CPortFloat::Deserialize(QXmlStreamReader* reader)
{
    const QString text = reader->attributes().value(QStringLiteral("Value")).toString();
    if (!text.isEmpty())
        SetValueString(text);
    // The clamp runs even without a Value attribute, so a constructed value outside the limits is
    // brought inside them on load.
    m_Value = Clamp(m_Value);
}

void CPortFloat::Pull(float time)
{
    CPort* source = PullSource(time);
    if (!source)
        return;
    switch (source->m_Type) {
    case EPT_Bool:
        m_Value = static_cast<CPortBool*>(source)->m_Value ? 1.0f : 0.0f;
        break;
    case EPT_Int:
        m_Value = float(static_cast<CPortInt*>(source)->m_Value);
        break;
    case EPT_Float:
        m_Value = static_cast<CPortFloat*>(source)->m_Value;
        break;
    default:
        break;
    }
    // This runs for every source, including a type the switch skips, so the value can stay
    // unchanged while the changed flag is still copied.
    m_Changed = source->m_Changed;
}
