/*
 * Both sides of CScriptXml share the one m_Text buffer. SetText fills it and feeds the reader,
 * which stops on the first start element so that GetName and the GetAttribute family read the
 * command. The reply constructors instead write into the same text, and every WriteAttribute
 * overload ends in the QString one.
 */
#include "scene/scriptxml.h"

CScriptXml::CScriptXml() = default;

CScriptXml::CScriptXml(const QString& element)
{
    StartReply(element, true);
}

CScriptXml::CScriptXml(const char* element)
{
    StartReply(element ? QString::fromUtf8(element) : QString(), element != nullptr);
}

CScriptXml::~CScriptXml() = default;

void CScriptXml::StartReply(const QString& element, bool startElement)
{
    // The writer appends straight into m_Text. A request made with the default constructor never
    // gets one, so its WriteAttribute calls do nothing.
    m_pWriter = std::make_unique<QXmlStreamWriter>(&m_Text);
    m_pWriter->setAutoFormatting(true);
    if (startElement)
        m_pWriter->writeStartElement(element);
}

void CScriptXml::SetText(const QString& xml)
{
    m_Text = xml;
    // clear drops the earlier text and any error state; addData alone would append to them.
    m_Reader.clear();
    m_Reader.addData(m_Text);
    // Stops at the first start element or at the end. On empty or broken text the token is no
    // start element, so GetName returns empty and Dispatch skips the command.
    while (!m_Reader.atEnd() && m_Reader.readNext() != QXmlStreamReader::StartElement) {
    }
}

QString CScriptXml::GetName() const
{
    if (m_Reader.tokenType() != QXmlStreamReader::StartElement)
        return QString();
    return m_Reader.name().toString();
}

QString CScriptXml::GetAttribute(const QString& name) const
{
    if (m_Reader.tokenType() != QXmlStreamReader::StartElement)
        return QString();
    QString value = m_Reader.attributes().value(name).toString();
    value.replace(QLatin1String("\\@"), QLatin1String("\t"));
    return value;
}

int CScriptXml::GetAttributeInt(const QString& name) const
{
    bool ok = false;
    // Trimmed first, so " 12 " reads 12; in base 10 "0x10" fails and gives 0.
    const int value = GetAttribute(name).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

bool CScriptXml::GetAttributeBool(const QString& name) const
{
    return GetAttributeInt(name) != 0;
}

float CScriptXml::GetAttributeFloat(const QString& name) const
{
    bool ok = false;
    const float value = GetAttribute(name).trimmed().toFloat(&ok); // C locale
    // NaN is no number either: it must not reach a count or an index.
    return ok && value == value ? value : 0.0f;
}

void CScriptXml::WriteAttribute(const QString& name, const QString& value)
{
    if (m_pWriter)
        m_pWriter->writeAttribute(name, value);
}

void CScriptXml::WriteAttribute(const QString& name, const char* value)
{
    WriteAttribute(name, QString::fromUtf8(value ? value : ""));
}

void CScriptXml::WriteAttributeInt(const QString& name, int value)
{
    WriteAttribute(name, QString::number(value));
}

void CScriptXml::WriteAttributeFloat(const QString& name, float value)
{
    // Six significant digits, so 1234567.0 is written as "1.23457e+06".
    WriteAttribute(name, QString::number(double(value), 'g', 6));
}

void CScriptXml::WriteAttributeBool(const QString& name, bool value)
{
    WriteAttribute(name, QLatin1String(value ? "1" : "0"));
}

QString CScriptXml::GetText()
{
    if (m_pWriter)
        m_pWriter->writeEndDocument();
    return m_Text;
}
