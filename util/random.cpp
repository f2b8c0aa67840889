#include "util/random.h"

#include <ctime>

namespace {

uint32_t ClockSeed()
{
    return uint32_t(uint64_t(std::time(nullptr)));
}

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
