/*
 * Checks the date-time record: its minute-precision text form, clearing on short text, partial
 * parsing, seconds counted from 1601, the current time, and conversion to and from the system-time
 * struct. An unset record prints as an empty string. ToSeconds gives 0 both for the all-zero
 * record and for fields that are not a real date.
 */
#include "util/datetime.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <ctime>

TEST(DateTime, TextFormRoundTripsToTheMinute)
{
    CDateTime t(2024, 1, 31, 9, 45, 12);
    // Seconds are left out of the text, so parsing it back gives second 0.
    EXPECT_EQ(t.ToString(), QString("20240131 09:45"));

    // The fields start at 1, so any field the parse leaves alone would show.
    CDateTime back(1, 1, 1, 1, 1, 1);
    back.FromString("20240131 09:45");
    EXPECT_EQ(back, CDateTime(2024, 1, 31, 9, 45, 0));
}

TEST(DateTime, ShortOrEmptyTextClearsTheRecord)
{
    // The third text has a seven-digit date, one character short of the full form.
    for (const QString& text : {QString(), QString(""), QString("2024013 09:45")}) {
        CDateTime t(2024, 1, 31, 9, 45, 12);
        t.FromString(text);
        EXPECT_FALSE(t.IsSet()) << text.toStdString();
        EXPECT_EQ(t.ToString(), QString());
        EXPECT_TRUE(t.ToString().isEmpty());
    }
}

TEST(DateTime, FieldsThePatternCannotReadKeepTheirValues)
{
    CDateTime t(2000, 2, 3, 4, 5, 6);
    t.FromString("2024xx31 09:45"); // the month cannot be read: nothing after it is
    EXPECT_EQ(t, CDateTime(2024, 2, 3, 4, 5, 0));

    CDateTime u(2000, 2, 3, 4, 5, 6);
    // Parsing stops at the first separator that does not match: '-' in place of ':' keeps the old
    // minute 5, yet the seconds still become 0.
    u.FromString("19991231 23-59  ");
    EXPECT_EQ(u, CDateTime(1999, 12, 31, 23, 5, 0));
}

TEST(DateTime, ToSecondsCountsFrom1601)
{
    struct Case {
        CDateTime time;
        uint64_t seconds;
    };
    // Worked: 1601 to 1970 is 369 years with 89 leap days, 134774 days, and 134774 × 86400 =
    // 11644473600.
    const Case cases[] = {
        {CDateTime(0, 0, 0, 0, 0, 0), 0},
        {CDateTime(1601, 1, 1, 0, 0, 1), 1},
        {CDateTime(1601, 1, 2, 0, 0, 0), 86400},
        {CDateTime(1970, 1, 1, 0, 0, 0), 11644473600ull}, // the Unix epoch
        {CDateTime(2000, 3, 1, 0, 0, 0), 12596342400ull}, // after 29 February
        {CDateTime(2024, 2, 29, 12, 0, 0), 13353681600ull},
        // Not a date: the system conversion refuses these.
        {CDateTime(2023, 2, 29, 0, 0, 0), 0},
        {CDateTime(2024, 13, 1, 0, 0, 0), 0},
        {CDateTime(2024, 1, 1, 24, 0, 0), 0},
        {CDateTime(1600, 12, 31, 0, 0, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time.ToSeconds(), c.seconds) << c.time.ToString().toStdString();

    // Crossing midnight still gives 60, so the day rollover is counted.
    const CDateTime a(2024, 5, 6, 23, 59, 0), b(2024, 5, 7, 0, 0, 0);
    EXPECT_EQ(b.ToSeconds() - a.ToSeconds(), 60u);
}

TEST(DateTime, NowIsTheCurrentUtcTime)
{
    // The same clock as CDateTime's: time() reads the kernel's coarse clock, which lags
    // the precise one by a tick, so near a second boundary "after" came out a second
    // early.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    CDateTime now;
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(now.IsSet());
    const uint64_t unixSeconds = now.ToSeconds() - 11644473600ull;
    EXPECT_GE(unixSeconds, uint64_t(before));
    EXPECT_LE(unixSeconds, uint64_t(after));
}

TEST(DateTime, SystemTimeConversionDropsDayOfWeekAndMilliseconds)
{
    sSystemTime st;
    st.wYear = 2024;
    st.wMonth = 1;
    st.wDayOfWeek = 3;
    st.wDay = 31;
    st.wHour = 9;
    st.wMinute = 45;
    st.wSecond = 12;
    st.wMilliseconds = 999;
    const CDateTime t(st);
    EXPECT_EQ(t, CDateTime(2024, 1, 31, 9, 45, 12));

    const sSystemTime out = t.ToSystemTime();
    EXPECT_EQ(out.wYear, 2024);
    EXPECT_EQ(out.wDay, 31);
    EXPECT_EQ(out.wSecond, 12);
    // Day of week and milliseconds come back as 0, whatever they were on input.
    EXPECT_EQ(out.wDayOfWeek, 0);
    EXPECT_EQ(out.wMilliseconds, 0);
}
