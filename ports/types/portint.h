#pragma once
// CPortInt: an integer port with limits and optional labels naming its values.
#include "ports/port.h"

#include <map>
#include <memory>

class CPortInt : public CPort {
public:
    using CLabels = std::map<int, QString>;

    CPortInt(const QString& name, const QString& description, int value, int minimum, int maximum);
    CPortInt(const CPortInt& other); // copies the labels into a map of its own

    // Sets the label of a value, replacing an earlier one.
    void AddNamedValue(int value, const QString& label);

    QString GetValueString() override; // the decimal number; labels are not used
    // A label (letter case ignored, first in ascending order of value) or a decimal
    // number (0 when none), then clamped to the limits.
    void SetValueString(const QString& text) override;
    void Serialize(QXmlStreamWriter* writer, bool withDefinition) override;
    void Deserialize(QXmlStreamReader* reader) override;
    // From a Bool (0/1), an Int, or a Float truncated toward zero (NaN reads 0, values
    // beyond the 32-bit range give its nearest end). Not clamped.
    void Pull(float time) override;

    int m_Value;
    int m_Min;
    int m_Max;
    std::unique_ptr<CLabels> m_pLabels; // null until the first label
};
