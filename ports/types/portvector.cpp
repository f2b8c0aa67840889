/*
 * A three-component float vector with a step and limits for each component. ComponentIndex maps a
 * one-letter name to 0..2 and ClampComponent clamps one component, so the whole-vector and
 * single-component setters follow the same rules. Serialize writes Value and, with the definition,
 * Min, Max and Step as three-figure attributes. Pull copies only from another vector port.
 */
#include "ports/types/portvector.h"

#include "ports/portnumbers.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CPortVector::CPortVector(const QString& name, const QString& description, const float (&value)[3],
                         const float (&step)[3], const float (&minimum)[3],
                         const float (&maximum)[3])
    : CPort(EPT_Vector, name, description)
{
    for (int i = 0; i < 3; ++i) {
        m_Value[i] = value[i];
        m_Step[i] = step[i];
        m_Min[i] = minimum[i];
        m_Max[i] = maximum[i];
    }
}

int CPortVector::ComponentIndex(const QString& component) const
{
    // Only one-letter names are accepted; "xy" or an empty name gives -1.
    if (component.size() != 1)
        return -1;
    switch (component.at(0).unicode()) {
    case 'x':
    case 'X':
        return 0;
    case 'y':
    case 'Y':
        return 1;
    case 'z':
    case 'Z':
        return 2;
    default:
        return -1;
    }
}

float CPortVector::ClampComponent(int i, float value) const
{
    if (value <= m_Min[i])
        return m_Min[i];
    if (value >= m_Max[i])
        return m_Max[i];
    return value;
}

QString CPortVector::GetComponentString(const QString& component)
{
    const int i = ComponentIndex(component);
    // An unknown name yields a null QString.
    return i < 0 ? QString() : FormatPortFloat(m_Value[i]);
}

QString CPortVector::GetValueString()
{
    return FormatPortFloats(m_Value, 3);
}

void CPortVector::SetComponentString(const QString& component, const QString& text)
{
    const int i = ComponentIndex(component);
    float value = 0.0f;
    // Neither an unknown name nor unparsable text changes anything; CPortFloat, by contrast, reads
    // bad text as 0.
    if (i < 0 || !ScanPortFloat(text, &value))
        return;
    m_Value[i] = ClampComponent(i, value);
}

void CPortVector::SetValueString(const QString& text)
{
    float values[3];
    // Fewer than three numbers leave the whole vector unchanged.
    if (ScanPortFloats(text, values, 3) != 3)
        return;
    for (int i = 0; i < 3; ++i)
        m_Value[i] = ClampComponent(i, values[i]);
}

void CPortVector::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    writer->writeAttribute(QStringLiteral("Value"), GetValueString());
    if (!withDefinition)
        return;
    writer->writeAttribute(QStringLiteral("Min"), FormatPortFloats(m_Min, 3));
    writer->writeAttribute(QStringLiteral("Max"), FormatPortFloats(m_Max, 3));
    writer->writeAttribute(QStringLiteral("Step"), FormatPortFloats(m_Step, 3));
}

void CPortVector::Deserialize(QXmlStreamReader* reader)
{
    const QXmlStreamAttributes attributes = reader->attributes();
    // A missing attribute, or one with fewer than three numbers, keeps the constructed value.
    if (attributes.hasAttribute(QStringLiteral("Value")))
        SetValueString(attributes.value(QStringLiteral("Value")).toString());
}

void CPortVector::Pull(float time)
{
    CPort* source = PullSource(time);
    // There is no conversion from other types, and the copied values are not clamped to this
    // port's limits.
    if (!source || source->m_Type != EPT_Vector)
        return;
    const CPortVector* vector = static_cast<CPortVector*>(source);
    for (int i = 0; i < 3; ++i)
        m_Value[i] = vector->m_Value[i];
}
