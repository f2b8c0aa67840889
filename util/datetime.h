#pragma once
// CDateTime: a calendar time in UTC, kept to the second in memory and to the minute
// in text ("%4ld%02ld%02ld %02ld:%02ld", e.g. "20240131 09:45").
//
// A record whose six fields are all 0 is not set; it reads and writes as the empty
// text. Copied by value.
#include <QString>

#include <cstdint>

// The fields of a Win32 system-time record, for the conversions below.
struct sSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

class CDateTime {
public:
    // The current system time (UTC, seconds included).
    CDateTime() { SetToNow(); }
    explicit CDateTime(const sSystemTime& time) { FromSystemTime(time); }
    CDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
              uint16_t second)
        : m_Year(year), m_Month(month), m_Day(day), m_Hour(hour), m_Minute(minute), m_Second(second)
    {
    }

    void SetToNow();
    bool IsSet() const;
    void Clear();

    // Whole seconds since 1601-01-01 00:00:00 UTC; 0 when not set, and 0 for a
    // record that is no valid date (month 13, 31 February, hour 24, year before 1601).
    uint64_t ToSeconds() const;

    // The text form; empty when not set.
    QString ToString() const;

    // Reads the text form. A null text or one shorter than 14 characters clears the
    // record; otherwise the fields the pattern reads are set, the second becomes 0 and
    // fields it cannot read keep their values.
    void FromString(const QString& text);

    // Day of week and milliseconds are dropped / written as 0.
    void FromSystemTime(const sSystemTime& time);
    sSystemTime ToSystemTime() const;

    bool operator==(const CDateTime& o) const
    {
        return m_Year == o.m_Year && m_Month == o.m_Month && m_Day == o.m_Day &&
               m_Hour == o.m_Hour && m_Minute == o.m_Minute && m_Second == o.m_Second;
    }
    bool operator!=(const CDateTime& o) const { return !(*this == o); }

    uint16_t m_Year = 0;
    uint16_t m_Month = 0;
    uint16_t m_Day = 0;
    uint16_t m_Hour = 0;
    uint16_t m_Minute = 0;
    uint16_t m_Second = 0;
};
