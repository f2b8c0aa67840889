#pragma once
// CPortVector: a 3-vector port (x, y, z) with per-component limits and steps.
#include "ports/port.h"

class CPortVector : public CPort {
public:
    CPortVector(const QString& name, const QString& description, const float (&value)[3],
                const float (&step)[3], const float (&minimum)[3], const float (&maximum)[3]);
    CPortVector(const CPortVector& other) = default;

    // "x"/"X", "y"/"Y", "z"/"Z": that component in the "%g" form; otherwise empty.
    QString GetComponentString(const QString& component) override;
    QString GetValueString() override; // "x y z"
    // One float clamped into the named component; anything else changes nothing.
    void SetComponentString(const QString& component, const QString& text) override;
    // Three floats, each clamped to its limits; with fewer nothing changes.
    void SetValueString(const QString& text) override;
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override;
    void Deserialize(QXmlStreamReader* reader) override;
    void Pull(float time) override; // copies a Vector source

    float m_Value[3];
    float m_Step[3];
    float m_Min[3];
    float m_Max[3];

private:
    int ComponentIndex(const QString& component) const; // -1 for another name
    float ClampComponent(int i, float value) const;
};
