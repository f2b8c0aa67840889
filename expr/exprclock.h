#pragma once
// The local wall clock that the expression functions time() and date() read. Tests
// and recordings replace it through SetExpressionClock; by default it is the
// system's local time.

struct SExprLocalTime {
    int year = 0;        // e.g. 2026
    int month = 0;       // 1..12
    int day = 0;         // day of the month, 1..31
    int dayOfWeek = 0;   // 0 = Sunday
    int hour = 0;        // 0..23
    int minute = 0;      // 0..59
    int second = 0;      // 0..60
    int millisecond = 0; // 0..999
};

using ExprClockFunction = SExprLocalTime (*)();

// Main thread only. A null function restores the system clock.
void SetExpressionClock(ExprClockFunction clock);

// The current local time from the clock in use. Leaves errno as it found it, so that
// a clock read inside a function argument never looks like a math error.
SExprLocalTime GetExpressionLocalTime();
