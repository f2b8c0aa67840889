#pragma once
// CPortColor: an RGBA colour port (four floats, red first) with per-component limits.
#include "ports/port.h"

class CPortColor : public CPort {
public:
    CPortColor(const QString& name, const QString& description, const float (&value)[4],
               const float (&minimum)[4], const float (&maximum)[4]);
    CPortColor(const CPortColor& other) = default;

    QString GetValueString() override; // "r g b a" in the "%g" form
    // Four floats separated by white space, each clamped to its limits; with fewer
    // than four numbers nothing changes.
    void SetValueString(const QString& text) override;
    // With the definition: Min, Max, then Value; without it: Value.
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override;
    void Deserialize(QXmlStreamReader* reader) override;
    void Pull(float time) override; // copies a Color source

    float m_Value[4];
    float m_Min[4];
    float m_Max[4];
};
