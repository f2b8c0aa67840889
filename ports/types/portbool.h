#pragma once
// CPortBool: an on/off port.
#include "ports/port.h"

class CPortBool : public CPort {
public:
    CPortBool(const QString& name, const QString& description, bool value);
    CPortBool(const CPortBool& other) = default;

    QString GetValueString() override; // "On" or "Off"
    // True for "1", "true" and "on" in any letter case; false for anything else.
    void SetValueString(const QString& text) override;
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override; // "true"/"false"
    void Deserialize(QXmlStreamReader* reader) override;
    // From a Bool, an Int (not 0) or a Float (at least 0.5) source.
    void Pull(float time) override;

    bool m_Value;
};
