#include "expr/exprclock.h"

#include <cerrno>
#include <ctime>

namespace {

// The local fields of the last second converted, per thread. localtime_r costs more
// than the clock read, and expressions call time() per particle or vertex, many times
// within one second. localtime_r keeps the time-zone rules it read first (only tzset
// reads them again), so a second converts to the same fields every time; a zone
// changed by a tzset elsewhere shows from the next second on.
struct SConvertedSecond {
    bool valid = false;
    time_t second = 0;
    SExprLocalTime fields;
};
thread_local SConvertedSecond g_LastSecond;

SExprLocalTime SystemLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!g_LastSecond.valid || g_LastSecond.second != now.tv_sec) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        SExprLocalTime& fields = g_LastSecond.fields;
        fields.year = local.tm_year + 1900;
        fields.month = local.tm_mon + 1;
        fields.day = local.tm_mday;
        fields.dayOfWeek = local.tm_wday;
        fields.hour = local.tm_hour;
        fields.minute = local.tm_min;
        fields.second = local.tm_sec;
        g_LastSecond.second = now.tv_sec;
        g_LastSecond.valid = true;
    }
    SExprLocalTime result = g_LastSecond.fields;
    result.millisecond = int(now.tv_nsec / 1000000);
    return result;
}

ExprClockFunction g_ExprClock = &SystemLocalTime;

} // namespace

void SetExpressionClock(ExprClockFunction clock)
{
    g_ExprClock = clock ? clock : &SystemLocalTime;
}

SExprLocalTime GetExpressionLocalTime()
{
    const int savedErrno = errno;
    const SExprLocalTime result = g_ExprClock();
    errno = savedErrno;
    return result;
}
