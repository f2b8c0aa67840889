#include "util/random.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

uint32_t ClockSeed()
{
    // Two runs that draw the same numbers from the same input make the same pictures:
    // tests and reproducible recordings name the seed instead of the clock.
    const char* fixed = std::getenv("GLIMRA_RANDOM_SEED");
    if (fixed && *fixed >= '0' && *fixed <= '9') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(fixed, &end, 10);
        if (*end == '\0' && errno == 0 && value <= 0xFFFFFFFFull)
            return uint32_t(value);
    }
    return uint32_t(uint64_t(std::time(nullptr)));
}

namespace {

// Constant initialisation gives a valid state to anything that draws during static
// initialisation; this then reseeds from the clock.
struct CSeedFromClock {
    CSeedFromClock() { g_Random.Seed(ClockSeed()); }
};

} // namespace

CRandom g_Random(0u);

static CSeedFromClock s_SeedFromClock;

CRandom::CRandom()
{
    Seed(ClockSeed());
}
