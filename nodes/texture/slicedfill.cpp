#include "nodes/texture/slicedfill.h"

#include "nodes/texture/rowjobs.h"
#include "render/texture.h"
#include "util/workclock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {
// The pass whose count s_Spent holds. Main thread only, as the fills are.
unsigned s_Pass = 0;
int64_t s_Spent = 0;
int64_t s_StepUnits = CSlicedFill::kStepUnits;
int64_t s_MinUnits = CSlicedFill::kMinUnitsPerFill;

void FollowPass()
{
    const unsigned pass = WorkClock::PassCount();
    if (pass != s_Pass) {
        s_Pass = pass;
        s_Spent = 0;
    }
}
} // namespace

int64_t CSlicedFill::StepUnitsLeft()
{
    FollowPass();
    return std::max<int64_t>(0, s_StepUnits - s_Spent);
}

void CSlicedFill::SetUnitsForTesting(int64_t stepUnits, int64_t minUnits)
{
    s_StepUnits = stepUnits > 0 ? stepUnits : kStepUnits;
    s_MinUnits = minUnits > 0 ? minUnits : kMinUnitsPerFill;
}

bool CSlicedFill::Start(int rows, int rowTexels, int bytesPerTexel, int minRowsPerThread,
                        bool serial, int64_t texelCost)
{
    Reset();
    m_Wanted = false;
    if (rows < 1 || rowTexels < 1 || bytesPerTexel < 0)
        return false;
    const int64_t rowBytes = int64_t(rowTexels) * bytesPerTexel;
    if (rowBytes > INT64_MAX / rows)
        return false;
    const int64_t bytes = rowBytes * rows;
    if (bytes > 0) {
        // Uninitialised: every row is written before the texels are read.
        m_pTexels.reset(new (std::nothrow) unsigned char[size_t(bytes)]);
        if (!m_pTexels)
            return false;
    }
    m_Bytes = bytes;
    m_RowBytes = rowBytes;
    m_RowTexels = rowTexels;
    m_Rows = rows;
    m_RowsPerBlock = int(std::max<int64_t>(1, kBlockTexels / rowTexels));
    m_MinRowsPerThread = std::max(1, minRowsPerThread);
    m_TexelCost = std::max<int64_t>(1, texelCost);
    m_Serial = serial;
    return true;
}

bool CSlicedFill::Continue(const RowJob& job)
{
    if (m_Done)
        return true;
    if (!IsUnderWay())
        return false;
    unsigned char* texels = m_pTexels.get();
    const int start = m_RowsDone;
    const int remaining = m_Rows - start;
    const int blocks = (remaining + m_RowsPerBlock - 1) / m_RowsPerBlock;
    // The blocks of this step, counted before any is handed out: a block is taken while
    // the step's count (or this fill's minimum share) lasts. Costs are far below 2^63 /
    // 2^36 texels, so the products do not overflow.
    const int64_t blockUnits = std::max<int64_t>(1, m_RowsPerBlock * m_RowTexels * m_TexelCost);
    const int64_t units = std::max(StepUnitsLeft(), s_MinUnits);
    const int allowed = int(std::min<int64_t>(blocks, (units + blockUnits - 1) / blockUnits));

    // A thread asks for an end request before it takes a block and finishes every block
    // it took, so the rows done are exactly those of the blocks handed out, a prefix.
    std::atomic<int> next{0};
    auto work = [&]() {
        int block = next.load(std::memory_order_relaxed);
        for (;;) {
            if (block >= allowed || WorkClock::IsEndRequested())
                return;
            if (!next.compare_exchange_weak(block, block + 1, std::memory_order_relaxed))
                continue; // another thread took it: block now holds the next one
            const int begin = start + block * m_RowsPerBlock;
            job(texels, begin, std::min(m_Rows, begin + m_RowsPerBlock));
            block = next.load(std::memory_order_relaxed);
        }
    };
    int threads = 1;
    if (!m_Serial) {
        threads = std::max(1, int(std::thread::hardware_concurrency()));
        const int limit = GetRowJobThreadLimit();
        if (limit > 0)
            threads = std::min(threads, limit);
        threads = std::min(threads, std::max(1, std::min(remaining, allowed * m_RowsPerBlock) /
                                                    m_MinRowsPerThread));
        threads = std::min(threads, allowed);
    }
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (...) {
            break; // fewer threads share the blocks
        }
    }
    work();
    for (std::thread& w : workers)
        w.join();
    const int64_t handedOut = std::min(next.load(), allowed);
    m_RowsDone = int(std::min<int64_t>(m_Rows, start + handedOut * m_RowsPerBlock));
    s_Spent += int64_t(m_RowsDone - start) * m_RowTexels * m_TexelCost;
    m_Done = m_RowsDone == m_Rows;
    return m_Done;
}

void CSlicedFill::Cancel()
{
    Reset();
}

bool CSlicedFill::CopyTo(CTexture* texture)
{
    if (!m_Done || !texture)
        return false;
    int64_t texels = texture->m_Width;
    switch (texture->GetShape()) {
    case TS_1D:
        break;
    case TS_2D:
        texels *= texture->m_Height;
        break;
    case TS_3D:
        texels *= int64_t(texture->m_Height) * texture->m_Depth;
        break;
    case TS_Cube:
        return false;
    }
    if (!m_pTexels || texels * (m_RowBytes / m_RowTexels) < m_Bytes)
        return false;
    unsigned char* copy = texture->Lock();
    if (!copy)
        return false;
    std::memcpy(copy, m_pTexels.get(), size_t(m_Bytes));
    texture->Unlock();
    Reset();
    return true;
}

void CSlicedFill::Reset()
{
    m_pTexels.reset();
    m_Bytes = 0;
    m_RowBytes = 0;
    m_RowTexels = 0;
    m_Rows = 0;
    m_RowsDone = 0;
    m_Done = false;
}
