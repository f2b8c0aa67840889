#include "ports/types/portstring.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

CPortString::CPortString(const QString& name, const QString& description, const QString& value)
    : CPort(EPT_String, name, description), m_Value(value)
{
}

void CPortString::SetValue(const QString& text)
{
    m_Value = text;
    m_Changed = true;
}

QString CPortString::GetValueString()
{
    return m_Value;
}

void CPortString::SetValueString(const QString& text)
{
    m_Value = text;
}

void CPortString::Serialize(QXmlStreamWriter* writer, bool withDefinition)
{
    CPort::Serialize(writer, withDefinition);
    writer->writeTextElement(QStringLiteral("Value"), m_Value);
}

void CPortString::Deserialize(QXmlStreamReader* reader)
{
    if (!reader->readNextStartElement())
        return; // no child: the reader stands on the port element's end
    if (reader->name() == QLatin1String("Value")) {
        const QString text = reader->readElementText(QXmlStreamReader::SkipChildElements);
        if (!text.isEmpty())
            m_Value = text;
    } else {
        // Not the element the writer makes: the text stays as it was.
        reader->skipCurrentElement();
    }
    // Finish the port element so its caller knows where the reader stands.
    reader->skipCurrentElement();
}

void CPortString::Pull(float time)
{
    CPort* source = PullSource(time);
    if (!source || source->m_Type != EPT_String)
        return;
    m_Value = static_cast<CPortString*>(source)->m_Value;
}
