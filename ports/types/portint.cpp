/*
 * An integer port whose value can be given as a decimal number or as one of its optional labels.
 * The labels live in a map created on first use, duplicated by the copy constructor, and written
 * as a Values child element after the attributes. Pull converts Bool, Int and Float sources, the
 * float through SafeFloatToInt.
 */
#include "ports/types/portint.h"

#include "ports/portnumbers.h"
#include "ports/types/portbool.h"
#include "ports/types/portfloat.h"
#include "util/safeint.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CPortInt::CPortInt(const QString& name, const QString& description, int value, int minimum,
                   int maximum)
    : CPort(EPT_Int, name, description), m_Value(value), m_Min(minimum), m_Max(maximum)
{
}

CPortInt::CPortInt(const CPortInt& other)
    : CPort(other), m_Value(other.m_Value), m_Min(other.m_Min), m_Max(other.m_Max),
      m_pLabels(other.m_pLabels ? std::make_unique<CLabels>(*other.m_pLabels) : nullptr)
{
}

void CPortInt::AddNamedValue(int value, const QString& label)
{
    if (!m_pLabels)
        m_pLabels = std::make_unique<CLabels>();
    (*m_pLabels)[value] = label;
}

QString CPortInt::GetValueString()
{
    return QString::number(m_Value);
}

void CPortInt::SetValueString(const QString& text)
{
    int value = 0;
    bool found = false;
    if (m_pLabels) {
        // The map iterates in ascending order of value, so when two labels are equal ignoring
        // case, the lower value wins.
        for (const auto& label : *m_pLabels) {
            if (label.second.compare(text, Qt::CaseInsensitive) == 0) {
                value = label.first;
                found = true;
                break;
            }
        }
    }
    // Labels are tried before numbers: if "2" is the label of value 7, the text "2" stores 7.
    if (!found && !ScanPortInt(text, &value))
        value = 0;
    // With limits 0..10, 15 stores 10 and -3 stores 0.
    m_Value = value <= m_Min ? m_Min : std::min(value, m_Max);
}

void CPortInt::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    writer->writeAttribute(QStringLiteral("Value"), QString::number(m_Value));
    if (!withDefinition)
        return;
    writer->writeAttribute(QStringLiteral("Min"), QString::number(m_Min));
    writer->writeAttribute(QStringLiteral("Max"), QString::number(m_Max));
    // The Values child comes last because attributes must be written before any child element is
    // started; ports without labels write no child.
    if (!m_pLabels)
        return;
    writer->writeStartElement(QStringLiteral("Values"));
    for (const auto& label : *m_pLabels) {
        writer->writeStartElement(QStringLiteral("Value"));
        writer->writeAttribute(QStringLiteral("Name"), label.second);
        writer->writeAttribute(QStringLiteral("Value"), QString::number(label.first));
        writer->writeEndElement();
    }
    writer->writeEndElement();
}

void CPortInt::Deserialize(QXmlStreamReader* reader)
{
    const QString text = reader->attributes().value(QStringLiteral("Value")).toString();
    // An empty or missing Value attribute leaves the value as it is; the Values child elements are
    // not read here.
    if (!text.isEmpty())
        SetValueString(text);
}

void CPortInt::Pull(float time)
{
    CPort* source = PullSource(time);
    if (!source)
        return;
    switch (source->m_Type) {
    case EPT_Bool:
        m_Value = static_cast<CPortBool*>(source)->m_Value ? 1 : 0;
        break;
    case EPT_Int:
        m_Value = static_cast<CPortInt*>(source)->m_Value;
        break;
    case EPT_Float:
        m_Value = SafeFloatToInt(static_cast<CPortFloat*>(source)->m_Value);
        break;
    default:
        break;
    }
}
