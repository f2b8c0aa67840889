/*
 * Keeps a UTC calendar time as six 16-bit fields. It converts them to and from the current clock,
 * a Win32-style system-time record, a minute-precision text form and a count of seconds since
 * 1601. The field copies do no checking; only ToSeconds tests the date, giving 0 for an invalid
 * one.
 */
#include "util/datetime.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdio>

namespace {

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1..12 because it indexes the table; ToSeconds checks the month before calling
    // this.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01 to the given date (proleptic Gregorian calendar).
int64_t DaysSince1601(int year, int month, int day)
{
    // y counts whole years since 1601, the first year of a 400-year cycle, so y/4 − y/100 + y/400
    // counts the leap days before the year; for 1605, y = 4 gives 4 × 365 + 1 = 1461.
    const int64_t y = year - 1601;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days + day - 1;
}

} // namespace

void CDateTime::SetToNow()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate date = now.date();
    const QTime time = now.time();
    m_Year = uint16_t(date.year());
    m_Month = uint16_t(date.month());
    m_Day = uint16_t(date.day());
    m_Hour = uint16_t(time.hour());
    m_Minute = uint16_t(time.minute());
    m_Second = uint16_t(time.second());
}

bool CDateTime::IsSet() const
{
    return m_Year || m_Month || m_Day || m_Hour || m_Minute || m_Second;
}

void CDateTime::Clear()
{
    *this = CDateTime(0, 0, 0, 0, 0, 0);
}

uint64_t CDateTime::ToSeconds() const
{
    if (!IsSet())
        return 0;
    // The same validity rules as the system's time conversion, which refuses such
    // records; they give 0 here instead of an undefined value.
    if (m_Year < 1601 || m_Year > 30827 || m_Month < 1 || m_Month > 12 || m_Day < 1 ||
        m_Day > DaysInMonth(m_Year, m_Month) || m_Hour > 23 || m_Minute > 59 || m_Second > 59)
        return 0;
    const int64_t days = DaysSince1601(m_Year, m_Month, m_Day);
    return uint64_t(days * 86400 + m_Hour * 3600 + m_Minute * 60 + m_Second);
}

QString CDateTime::ToString() const
{
    if (!IsSet())
        return QString();
    // %4ld pads years below 1000 with spaces, not zeros, and the seconds are not written.
    return QString::asprintf("%4ld%02ld%02ld %02ld:%02ld", long(m_Year), long(m_Month), long(m_Day),
                             long(m_Hour), long(m_Minute));
}

void CDateTime::FromString(const QString& text)
{
    // 14 characters is the full text form: eight digits, a space and hh:mm.
    if (text.isNull() || text.length() < 14) {
        Clear();
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    // Seeded with the current fields because sscanf stops at the first mismatch and leaves the
    // remaining targets untouched.
    long fields[5] = {m_Year, m_Month, m_Day, m_Hour, m_Minute};
    std::sscanf(bytes.constData(), "%4ld%2ld%2ld %2ld:%2ld", &fields[0], &fields[1], &fields[2],
                &fields[3], &fields[4]);
    m_Year = uint16_t(fields[0]);
    m_Month = uint16_t(fields[1]);
    m_Day = uint16_t(fields[2]);
    m_Hour = uint16_t(fields[3]);
    m_Minute = uint16_t(fields[4]);
    m_Second = 0;
}

void CDateTime::FromSystemTime(const sSystemTime& time)
{
    m_Year = time.wYear;
    m_Month = time.wMonth;
    m_Day = time.wDay;
    m_Hour = time.wHour;
    m_Minute = time.wMinute;
    m_Second = time.wSecond;
}

sSystemTime CDateTime::ToSystemTime() const
{
    sSystemTime time;
    time.wYear = m_Year;
    time.wMonth = m_Month;
    time.wDay = m_Day;
    time.wHour = m_Hour;
    time.wMinute = m_Minute;
    time.wSecond = m_Second;
    return time;
}
