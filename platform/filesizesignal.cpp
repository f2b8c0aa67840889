/*
 * Ignores SIGXFSZ only while its action is still the default; a failed query, an installed handler
 * or an SA_SIGINFO action leaves it as it is.
 */
#include "platform/filesizesignal.h"

#include <csignal>

namespace platform {

void IgnoreFileSizeSignal()
{
    struct sigaction current = {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace platform
