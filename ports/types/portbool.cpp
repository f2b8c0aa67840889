/*
 * Boolean port: the value is shown as On/Off and written to XML as true/false. Reading accepts 1,
 * true or on in any case, and pulling converts Int and Float sources.
 */
#include "ports/types/portbool.h"

#include "ports/types/portfloat.h"
#include "ports/types/portint.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CPortBool::CPortBool(const QString& name, const QString& description, bool value)
    : CPort(EPT_Bool, name, description), m_Value(value)
{
}

QString CPortBool::GetValueString()
{
    return m_Value ? QStringLiteral("On") : QStringLiteral("Off");
}

void CPortBool::SetValueString(const QString& text)
{
    // Any other text gives false, including "0", "yes" or "On " with a trailing space.
    m_Value = text == QLatin1String("1") ||
              text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
              text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
}

void CPortBool::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    writer->writeAttribute(QStringLiteral("Value"), QLatin1String(m_Value ? "true" : "false"));
}

void CPortBool::Deserialize(QXmlStreamReader* reader)
{
    const QString text = reader->attributes().value(QStringLiteral("Value")).toString();
    // A missing or empty Value attribute keeps the current value instead of turning it off.
    if (!text.isEmpty())
        SetValueString(text);
}

void CPortBool::Pull(float time)
{
    CPort* source = PullSource(time);
    // When unconnected, the value stays as last set.
    if (!source)
        return;
    switch (source->m_Type) {
    case EPT_Bool:
        m_Value = static_cast<CPortBool*>(source)->m_Value;
        break;
    case EPT_Int:
        m_Value = static_cast<CPortInt*>(source)->m_Value != 0;
        break;
    case EPT_Float:
        // Float sources are on from 0.5 up: 0.49 is off and 0.5 is on. Int sources are on for any
        // non-zero value, including negatives.
        m_Value = static_cast<CPortFloat*>(source)->m_Value >= 0.5f;
        break;
    // Other source types leave the value unchanged.
    default:
        break;
    }
}
