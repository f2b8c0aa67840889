/*
 * Converts floats and ints to and from port text with std::from_chars and QString::number, neither
 * of which uses the user's locale. ScanOne is the shared step of float reading. It skips white
 * space, allows one leading plus, parses, maps out-of-range results to infinity or zero and
 * rejects NaN. ScanPortFloats calls it until count values are read or a scan fails.
 */
#include "ports/portnumbers.h"

#include <QByteArray>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One float at p (after white space and an optional '+'); advances p past it.
bool ScanOne(const char*& p, const char* end, float* value)
{
    while (p < end && IsBlank(*p))
        ++p;
    const char* start = p;
    // A '+' is skipped only when something other than a sign follows, since from_chars rejects a
    // leading '+'; "++1", "+-1" and a lone "+" read nothing.
    if (start < end && *start == '+' && start + 1 < end && start[1] != '-' && start[1] != '+')
        ++start;
    float result = 0.0f;
    const std::from_chars_result r = std::from_chars(start, end, result);
    // Nothing parsed: p stays put and the caller stops.
    if (r.ptr == start)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; scanf gives +-inf or a zero.
        const char* digits = (*start == '-') ? start + 1 : start;
        // For example, "1e-60" is too small for a float: its last 'e' is followed by '-', so it is
        // tiny and gives 0. "1e60" and "1e+60" give +inf and "-1e60" gives -inf. Without an
        // exponent, a mantissa starting with 0 or '.' counts as tiny.
        bool tiny = digits < r.ptr && (*digits == '0' || *digits == '.');
        for (const char* q = start; q < r.ptr; ++q) {
            if ((*q == 'e' || *q == 'E') && q + 1 < r.ptr)
                tiny = q[1] == '-';
        }
        const bool negative = *start == '-';
        if (tiny)
            result = negative ? -0.0f : 0.0f;
        else
            result = negative ? -HUGE_VALF : HUGE_VALF;
    }
    // NaN leaves p and *value unchanged, so reading stops at it.
    if (std::isnan(result))
        return false;
    p = r.ptr;
    *value = result;
    return true;
}

} // namespace

QString FormatPortFloat(float value)
{
    return QString::number(double(value), 'g', 6);
}

QString FormatPortFloats(const float* values, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += FormatPortFloat(values[i]);
    }
    return text;
}

int ScanPortFloats(const QString& text, float* values, int count)
{
    const QByteArray bytes = text.toLocal8Bit();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    int read = 0;
    // Values after the ones read are left untouched; for example, "1 2 x" with count 3 fills two
    // and returns 2.
    while (read < count && ScanOne(p, end, &values[read]))
        ++read;
    return read;
}

bool ScanPortFloat(const QString& text, float* value)
{
    return ScanPortFloats(text, value, 1) == 1;
}

bool ScanPortInt(const QString& text, int* value)
{
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && IsBlank(*p))
        ++p;
    // Same plus rule as for floats: "+-5" and "++5" read nothing.
    if (p < end && *p == '+' && p + 1 < end && p[1] != '-' && p[1] != '+')
        ++p;
    long long wide = 0;
    const std::from_chars_result r = std::from_chars(p, end, wide, 10);
    if (r.ptr == p)
        return false;
    // from_chars leaves wide alone on overflow, so the sign picks the end. The clamps then fit
    // int: "5000000000" gives INT_MAX and "-99999999999999999999" gives INT_MIN.
    if (r.ec == std::errc::result_out_of_range)
        wide = (*p == '-') ? LLONG_MIN : LLONG_MAX;
    if (wide < INT_MIN)
        wide = INT_MIN;
    if (wide > INT_MAX)
        wide = INT_MAX;
    *value = int(wide);
    return true;
}
