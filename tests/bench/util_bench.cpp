// Hot paths of the runtime helpers: random draws, pool hand-out and hash lookups.
#include "mesh/hashtable.h"
#include "util/freelistpool.h"
#include "util/random.h"
#include "util/randomvector.h"

#include <benchmark/benchmark.h>

#include <vector>

// Each benchmark seeds with 1 before its loop, so every run draws from the same starting state.
static void BM_RandomFloat(benchmark::State& state)
{
    SeedRandom(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(RandomFloat());
}
BENCHMARK(BM_RandomFloat);

static void BM_RandomUnitVector3(benchmark::State& state)
{
    SeedRandom(1);
    // The vector lives outside the loop, and DoNotOptimize on it after each call keeps the
    // compiler from dropping the draw whose result is otherwise unused.
    CVector3 v;
    for (auto _ : state) {
        RandomUnitVector3(v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_RandomUnitVector3);

namespace {
// Each block reserves room for 1152 floats when it is constructed.
struct CBlock : CFreeListItem<CBlock> {
    CBlock() { m_Samples.SetCapacity(1152); }
    CPodArray<float> m_Samples;
};

struct CKey {
    int m_Id;
    bool Equals(const CKey& o) const { return m_Id == o.m_Id; }
    // Multiplying by an odd constant maps distinct ids to distinct 32-bit hashes, so keys 0..n-1
    // never collide before bucketing.
    uint32_t Hash() const { return uint32_t(m_Id) * 0x5bd1e995u; }
};
} // namespace

// The audio capture's pattern: take a block, hand it back, every step.
static void BM_FreeListPoolCycle(benchmark::State& state)
{
    CFreeListPool<CBlock> pool(5);
    for (auto _ : state) {
        // Two blocks are taken and both handed back, so the pool ends each iteration holding what
        // it held at the start.
        CBlock* a = pool.Alloc();
        CBlock* b = pool.Alloc();
        benchmark::DoNotOptimize(a);
        pool.Free(a);
        pool.Free(b);
    }
}
BENCHMARK(BM_FreeListPoolCycle);

static void BM_HashTableFind(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<CKey> keys(static_cast<size_t>(n));
    // The bucket count is the smallest power of two at or above n; for example, n = 1000 gives
    // 1024, and both registered sizes are already powers of two.
    int buckets = 1;
    while (buckets < n)
        buckets <<= 1;
    sHashTable<CKey, CKey> table(buckets);
    for (int i = 0; i < n; ++i) {
        keys[size_t(i)].m_Id = i;
        table.Insert(&keys[size_t(i)], &keys[size_t(i)]);
    }
    // The index cycles through every key in turn, so every lookup finds its key and successive
    // lookups touch different entries.
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(&keys[size_t(i)]));
        if (++i == n)
            i = 0;
    }
}
BENCHMARK(BM_HashTableFind)->Arg(1024)->Arg(65536);

static void BM_HashTableInsert(benchmark::State& state)
{
    std::vector<CKey> keys(65536);
    for (int i = 0; i < 65536; ++i)
        keys[size_t(i)].m_Id = i;
    sHashTable<CKey, CKey> table(65536);
    for (auto _ : state) {
        for (CKey& k : keys)
            table.Insert(&k, &k);
        // Clear runs inside the timed loop, so each iteration inserts into an empty table and the
        // clearing cost is part of the time.
        table.Clear();
    }
    // Reporting 65536 items per iteration turns the result into a rate per single insert.
    state.SetItemsProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_HashTableInsert);
