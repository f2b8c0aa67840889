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
// Main thread only, as the fills are. A step is a pass of the work clock in which fills
// ran, counted from 1 at the first use of the pass (s_Pass).
unsigned s_Pass = 0;
uint64_t s_Step = 0;
// What the fills of the step spent, and what of its count no grant holds.
int64_t s_Spent = 0;
int64_t s_Free = 0;
// The turns the fills had so far.
uint64_t s_Turns = 0;
// Every fill, in the order they were made.
CSlicedFill* s_pFirstFill = nullptr;
CSlicedFill* s_pLastFill = nullptr;
int64_t s_StepUnits = CSlicedFill::kStepUnits;
int64_t s_MinUnits = CSlicedFill::kMinUnitsPerFill;
} // namespace

CSlicedFill::CSlicedFill()
{
    m_pPrevFill = s_pLastFill;
    (s_pLastFill ? s_pLastFill->m_pNextFill : s_pFirstFill) = this;
    s_pLastFill = this;
}

CSlicedFill::~CSlicedFill()
{
    ReturnGrant();
    (m_pPrevFill ? m_pPrevFill->m_pNextFill : s_pFirstFill) = m_pNextFill;
    (m_pNextFill ? m_pNextFill->m_pPrevFill : s_pLastFill) = m_pPrevFill;
}

void CSlicedFill::FollowPass()
{
    const unsigned pass = WorkClock::PassCount();
    if (s_Step > 0 && pass == s_Pass)
        return;
    s_Pass = pass;
    ++s_Step;
    s_Spent = 0;
    // The plan: the fills cut short in the last step, the longest waiting for a turn
    // first, each granted what it still needs while the count lasts.
    std::vector<CSlicedFill*> waiting;
    for (CSlicedFill* f = s_pFirstFill; f; f = f->m_pNextFill) {
        if (f->IsUnderWay() && f->m_CutStep > 0 && f->m_CutStep == s_Step - 1)
            waiting.push_back(f);
    }
    std::stable_sort(
        waiting.begin(), waiting.end(),
        [](const CSlicedFill* a, const CSlicedFill* b) { return a->m_Turn < b->m_Turn; });
    s_Free = s_StepUnits;
    for (CSlicedFill* f : waiting) {
        const int64_t need = int64_t(f->m_Rows - f->m_RowsDone) * f->m_RowTexels * f->m_TexelCost;
        f->m_GrantStep = s_Step;
        f->m_Grant = std::min(need, s_Free);
        s_Free -= f->m_Grant;
    }
}

void CSlicedFill::ReturnGrant()
{
    if (m_GrantStep == s_Step) {
        s_Free += m_Grant;
        m_Grant = 0;
    }
}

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
    // the fill's grant and what the grants left (or its minimum share) last. Costs are
    // far below 2^63 / 2^36 texels, so the products do not overflow.
    FollowPass();
    const int64_t grant = m_GrantStep == s_Step ? m_Grant : 0;
    const int64_t blockUnits = std::max<int64_t>(1, m_RowsPerBlock * m_RowTexels * m_TexelCost);
    const int64_t units = std::max(grant + s_Free, s_MinUnits);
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
    // The fill spends its grant first, then what the grants left.
    const int64_t spent = int64_t(m_RowsDone - start) * m_RowTexels * m_TexelCost;
    s_Spent += spent;
    const int64_t fromGrant = std::min(spent, grant);
    if (grant > 0)
        m_Grant -= fromGrant;
    s_Free = std::max<int64_t>(0, s_Free - (spent - fromGrant));
    m_Done = m_RowsDone == m_Rows;
    if (m_Done || spent >= s_StepUnits)
        m_Turn = ++s_Turns;
    if (m_Done)
        ReturnGrant();
    else
        m_CutStep = s_Step;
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
    ReturnGrant();
    m_CutStep = 0;
    m_pTexels.reset();
    m_Bytes = 0;
    m_RowBytes = 0;
    m_RowTexels = 0;
    m_Rows = 0;
    m_RowsDone = 0;
    m_Done = false;
}
