#pragma once
// Numbers as port text: written and read in the C locale whatever the user's
// locale, like C's "%g" and scanf's "%f" / "%ld".
#include <QString>

// "%g": six significant digits, trailing zeros dropped, exponent form below
// 0.0001 and from 1000000 on.
QString FormatPortFloat(float value);
// Several floats in the "%g" form separated by single spaces.
QString FormatPortFloats(const float* values, int count);

// Reads up to count floats separated by white space from the start of the text
// (what follows them is ignored) and returns how many were read. A NaN counts as
// no number: reading stops there.
int ScanPortFloats(const QString& text, float* values, int count);

// Reads one float from the start of the text; false when there is none (or NaN).
bool ScanPortFloat(const QString& text, float* value);

// Reads a decimal integer from the start of the text; false when there is none.
// Numbers beyond the 32-bit range give its nearest end.
bool ScanPortInt(const QString& text, int* value);
