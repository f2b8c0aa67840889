#pragma once
// CPortRect: a rectangle port made of four float sub-ports x, y, width and height
// (named N.x, N.y, N.w, N.h), each with its own value, limits and step.
#include "ports/port.h"
#include "ports/types/portfloat.h"

class CPortRect : public CPort {
public:
    // Each rectangle is given by its corners left, top, right, bottom and becomes
    // the sub-ports' figures x = left, y = top, width = right - left,
    // height = bottom - top: of the values, the steps, the minima and the maxima.
    CPortRect(const QString& name, const QString& description, const float (&value)[4],
              const float (&step)[4], const float (&minimum)[4], const float (&maximum)[4]);
    CPortRect(const CPortRect& other) = default;

    // "x"/"X", "y"/"Y", "w"/"W", "h"/"H"; null otherwise.
    CPort* GetSubPort(const QString& component) override;
    CPort* GetSubPortByIndex(int index) override; // 0..3 as x, y, width, height
    QString GetValueString() override;            // "x y w h"
    // Four floats, each clamped to its sub-port's limits; with fewer nothing changes.
    void SetValueString(const QString& text) override;
    // Value, then with the definition Min, Max and Step, each as four figures.
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override;
    void Deserialize(QXmlStreamReader* reader) override;
    // Pulls the four sub-ports in order (the rectangle's own list is not used).
    void Pull(float time) override;

    // Sets the owner of the rectangle and of its sub-ports.
    void SetOwner(CNode* owner);

    CPortFloat m_X;
    CPortFloat m_Y;
    CPortFloat m_W;
    CPortFloat m_H;
};
