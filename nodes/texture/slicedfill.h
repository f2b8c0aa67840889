#pragma once
// CSlicedFill: a texture filled on the processor a few rows at a time over as many update
// steps as it takes. A texture of the size budget can take seconds to fill (a noise volume
// of many octaves), and a graph may ask for a new one on every step: the fill writes into
// texels of its own, so the node keeps showing its last whole texture until the new one is
// complete.
//
// The work is counted, never timed, so that a scene takes the same steps on every machine
// however busy it is. What a texel costs is given in work units, a unit being about what
// a texel of a linear gradient takes: a sample of 2D noise is 16 units, of 3D noise 64, a
// cell of a Turing step 9 (BM_FillUnitCost measures what a unit of each takes). The
// processor fills of one update step (a pass of the work clock) share kStepUnits, and
// when they do not fit it together they take turns. A fill has its turn in a step where
// it becomes whole or spends a whole step's count (one larger than the count, a noise
// volume, then lets the others have theirs). At a step's first fill, the fills
// that were cut short in the last step (their rows left, at their cost, are what they
// still need) are ordered by their last turns, the longest waiting first (one that never
// had a turn before all, in the order the fills were made), and granted: each its whole
// need while the count lasts, the first that does not fit what is left of it, the rest
// nothing. A fill outside that plan (one started in this step, most often one that was
// whole in the last step and starts again because its inputs follow the time) draws on
// what the grants left, in the order the fills run; a grant a fill does not spend (it
// was dropped, or needed less) goes to them too. So a fill that was whole in one step
// yields in the next to the fills that were not, and N fills that each fit the count
// alone are each whole at least every N + 1 steps, one alone in every step. Every step
// also gives each fill at least kMinUnitsPerFill, so that no fill stops while it waits.
//
// The count is sized from the largest fills the node types offer that a scene may change
// on every step (an offset, an angle or a seed that follows the time), at their dearest
// kinds, so that each is whole in the step that asked for it:
// - a 1024x1024 noise whose channels are an octave sum or turbulence of six octaves and
//   three other frequencies, nine 2D samples a texel: 144 x 2^20 units, the largest;
// - a 4096x4096 gradient, conical: 64 x 2^20;
// - a 4096x4096 random texture with draws for all but a few of its texels: 48 x 2^20;
// - a Turing step of 2048x2048 cells: 36 x 2^20.
// Larger fills (noise volumes) go on over steps.
//
// A fill is made of rows that each depend on the fill's inputs alone, so the texels come
// out the same however the rows are split between steps and threads. Rows are handed out
// in order, in blocks, to up to the row-job threads (SetRowJobThreadLimit): the blocks a
// step may take are counted before any thread starts (a block is taken while the count
// lasts, so the last one may go past it by less than a block), and only an end request
// stops them sooner, between blocks. The rows done are always a prefix, and the next step
// goes on after it.
//
// A node typically: marks the fill wanted when its inputs change (Want), starts it in its
// device step with the inputs as they are then (Start, with the inputs copied aside), goes
// on with Continue in every step until it reports the fill whole, then copies the texels
// into its texture (CopyTo). Inputs that change while a fill runs want another fill once
// this one is whole: finishing first keeps a texture whose inputs change on every step
// (an offset that follows the time) updating, where restarting would never finish one.
// Main thread only; the row jobs run on the threads Continue starts and joins.
#include <cstdint>
#include <functional>
#include <memory>

class CTexture;

class CSlicedFill {
public:
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzers' instrumentation makes a unit many times dearer, and an input must run
    // its few steps in well under a second: they look for faults in what a graph does,
    // which a fill over many steps shows as well.
    static constexpr int64_t kStepUnits = int64_t(1) << 20;
#else
    // The units the processor fills of one update step share: the largest fill above with
    // 16 x 2^20 to spare for the small fills beside it. About a second of one core,
    // spread over the row-job threads.
    static constexpr int64_t kStepUnits = int64_t(160) << 20;
#endif
    // Every Continue fills at least this many units (whole blocks, at least one) unless
    // an end was requested, whatever the step's count has left.
    static constexpr int64_t kMinUnitsPerFill = int64_t(1) << 20;
    // Rows are handed to the threads in blocks of about this many texels.
    static constexpr int64_t kBlockTexels = 1024;

    // The units of the current update step (the work clock's pass) that no fill has
    // spent yet: kStepUnits at the start of every pass, never below 0.
    static int64_t StepUnitsLeft();
    // Tests: a step's count is stepUnits and a fill's minimum share minUnits instead of
    // kStepUnits and kMinUnitsPerFill (0 gives them back).
    static void SetUnitsForTesting(int64_t stepUnits, int64_t minUnits);

    CSlicedFill();
    ~CSlicedFill();
    CSlicedFill(const CSlicedFill&) = delete;
    CSlicedFill& operator=(const CSlicedFill&) = delete;

    // Fills rows [begin, end) of texels (the fill's own, rowBytes a row). Rows of one call
    // may run while other calls fill other rows on other threads.
    using RowJob = std::function<void(unsigned char* texels, int begin, int end)>;

    // Marks that the inputs changed: a fill with the inputs as they then are is wanted.
    void Want()
    {
        m_Wanted = true;
    }
    bool IsWanted() const
    {
        return m_Wanted;
    }
    // True between Start and the Continue that finds the fill whole (or Cancel).
    bool IsUnderWay() const
    {
        return m_Rows > 0;
    }
    // Whether the node must come back in its next step: a fill under way or wanted.
    bool HasWork() const
    {
        return m_Wanted || IsUnderWay();
    }

    // Starts a fill of rows rows of rowTexels texels of bytesPerTexel bytes, dropping a
    // fill under way and clearing Want. Rows of one block go to one thread; threads are
    // only started for at least minRowsPerThread rows each (0 or 1 for any), and
    // serial = true keeps every row on the calling thread, in order. texelCost is what a
    // texel costs in units (at least 1). A bytesPerTexel of 0 keeps no texels:
    // the job writes where its caller keeps its own (a simulation's arrays), and the fill
    // only goes through the rows. False, with nothing
    // under way, for an empty or impossible size (the caller's budget refuses those).
    bool Start(int rows, int rowTexels, int bytesPerTexel, int minRowsPerThread = 1,
               bool serial = false, int64_t texelCost = 1);
    // Fills more rows with job: its grant and what the grants left of the step's count,
    // at least the minimum share; an end request stops it before the next block.
    // True once every row is filled; the texels stay until CopyTo, Start or Cancel.
    bool Continue(const RowJob& job);
    // Drops the fill under way (and its texels); Want stays as it is.
    void Cancel();

    // The texels of a whole fill, rowBytes a row; null while none is whole.
    const unsigned char* GetTexels() const
    {
        return m_Done ? m_pTexels.get() : nullptr;
    }
    int64_t GetBytes() const
    {
        return m_Bytes;
    }
    // Rows filled of the fill under way, and its row count.
    int GetRowsDone() const
    {
        return m_RowsDone;
    }
    int GetRows() const
    {
        return m_Rows;
    }
    // Copies a whole fill into the texture's copy and uploads it, then frees the fill's
    // texels. False (nothing copied) without a whole fill, without a copy, or when the
    // texture's copy is smaller than the fill.
    bool CopyTo(CTexture* texture);

private:
    // Makes the step's plan at the first use of a pass.
    static void FollowPass();
    // Gives what is left of this fill's grant to the fills outside the plan.
    void ReturnGrant();
    void Reset();

    // Every fill, in the order they were made.
    CSlicedFill* m_pPrevFill = nullptr;
    CSlicedFill* m_pNextFill = nullptr;
    // The step in which a Continue last left rows of the fill under way (0: none).
    uint64_t m_CutStep = 0;
    // The count of turns when this fill last had one (0: never).
    uint64_t m_Turn = 0;
    // The units granted to this fill in step m_GrantStep and not yet spent.
    uint64_t m_GrantStep = 0;
    int64_t m_Grant = 0;

    std::unique_ptr<unsigned char[]> m_pTexels;
    int64_t m_Bytes = 0;
    int64_t m_RowBytes = 0;
    int64_t m_RowTexels = 0;
    int m_Rows = 0;
    int m_RowsDone = 0;
    int m_RowsPerBlock = 1;
    int m_MinRowsPerThread = 1;
    int64_t m_TexelCost = 1;
    bool m_Serial = false;
    bool m_Done = false;
    bool m_Wanted = false;
};
