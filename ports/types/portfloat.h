#pragma once
// CPortFloat: a float port with limits and an editor step.
#include "ports/port.h"

class CPortFloat : public CPort {
public:
    CPortFloat(const QString& name, const QString& description, float value, float step,
               float minimum, float maximum);
    CPortFloat(const CPortFloat& other) = default;

    QString GetValueString() override;                 // "%g" form
    void SetValueString(const QString& text) override; // not a number reads as 0; clamped
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override;
    void Deserialize(QXmlStreamReader* reader) override;
    // From a Bool, Int or Float source; the changed flag ends equal to the source's.
    void Pull(float time) override;

    // The value clamped to the limits (the minimum when at most the minimum, the
    // maximum when at least the maximum).
    float Clamp(float value) const;

    float m_Value;
    float m_Min;
    float m_Max;
    float m_Step;
};
