#pragma once
// CPortString: a text port.
#include "ports/port.h"

class CPortString : public CPort {
public:
    CPortString(const QString& name, const QString& description, const QString& value);
    CPortString(const CPortString& other) = default;

    QString GetValue() const { return m_Value; }
    // Stores a new text and raises the changed flag (node code publishing output).
    void SetValue(const QString& text);

    QString GetValueString() override;
    void SetValueString(const QString& text) override; // changed flag untouched
    // A child element "Value" holding the text as character data.
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override;
    // Reads the text of the first child element, "Value"; an element without
    // character data keeps the text. Leaves the reader on the port element's end.
    void Deserialize(QXmlStreamReader* reader) override;
    void Pull(float time) override; // copies a String source

    QString m_Value;
};
