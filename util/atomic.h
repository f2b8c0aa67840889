#pragma once
// Interlocked counters shared between threads (reference counts, job counts).
#include <cstdint>

// Adds 1 to *counter atomically (sequentially consistent) and returns the new value.
inline int32_t AtomicIncrement(int32_t* counter)
{
    return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

// Subtracts 1 from *counter atomically (sequentially consistent) and returns the new value.
inline int32_t AtomicDecrement(int32_t* counter)
{
    return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
}
