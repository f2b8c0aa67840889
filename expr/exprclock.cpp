#include "expr/exprclock.h"

#include <cerrno>
#include <ctime>

namespace {

SExprLocalTime SystemLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    SExprLocalTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.dayOfWeek = local.tm_wday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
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
