#pragma once
// CScriptXml: one XML text with a reader and a writer over it.
//
// As a request: SetText() loads one command element; the reader then stands on it
// and GetName()/GetAttribute*() read its name and attributes.
// As a reply: the constructor with an element name starts that element in the
// text (indented, no XML declaration); WriteAttribute*() adds attributes, and
// GetWriter() child elements; GetText() closes every open element and returns it.
// Numbers are written and read in the C locale. Not shared between threads.
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <memory>

class CScriptXml {
public:
    CScriptXml();
    explicit CScriptXml(const QString& element);
    explicit CScriptXml(const char* element); // null: the writer starts no element
    ~CScriptXml();
    CScriptXml(const CScriptXml&) = delete;
    CScriptXml& operator=(const CScriptXml&) = delete;

    // Loads one command text and reads to its first start element.
    void SetText(const QString& xml);

    // The name of the reader's current element (the command's name).
    QString GetName() const;

    // Attribute of the current element; empty when absent. Each "\@" pair reads
    // as a TAB (XML attribute normalisation would turn a literal TAB into a space).
    QString GetAttribute(const QString& name) const;
    int GetAttributeInt(const QString& name) const;     // 0 when absent or not a number
    bool GetAttributeBool(const QString& name) const;   // GetAttributeInt != 0
    float GetAttributeFloat(const QString& name) const; // 0 when absent, not a number or NaN

    // Attributes of the reply element being written.
    void WriteAttribute(const QString& name, const QString& value);
    void WriteAttribute(const QString& name, const char* value);
    void WriteAttributeInt(const QString& name, int value);
    void WriteAttributeFloat(const QString& name, float value); // six significant digits
    void WriteAttributeBool(const QString& name, bool value);   // "1" or "0"

    // Ends the document (every open element is closed) and returns the text.
    QString GetText();

    QXmlStreamReader* GetReader() { return &m_Reader; }
    QXmlStreamWriter* GetWriter() { return m_pWriter.get(); } // null for a request

private:
    void StartReply(const QString& element, bool startElement);

    QString m_Text;
    QXmlStreamReader m_Reader;
    std::unique_ptr<QXmlStreamWriter> m_pWriter;
};
