#pragma once
// CSlicedFill: a texture filled on the processor a few rows at a time over as many update
// steps as it takes. A texture of the size budget can take seconds to fill (a noise volume
// of many octaves, an expression per texel), and a graph may ask for a new one on every
// step: the fill writes into texels of its own, so the node keeps showing its last whole
// texture until the new one is complete, and each step gives it what is left of the
// processor fills' allowance (WorkClock::kTextureFillSeconds).
//
// A fill is made of rows that each depend on the fill's inputs alone, so the texels come
// out the same however the rows are split between steps and threads. Rows are handed out
// in order, in blocks, to up to the row-job threads (SetRowJobThreadLimit); every thread
// asks the work clock before it takes a block, so the rows done when a step's allowance
// is spent (or an end is requested) are always a prefix, and the next step goes on after
// it. Every step fills a minimum share unless an end was requested (kMinTexelsPerStep
// texels, divided by what a texel costs where it is dearer than a sample of 2D noise): a
// small texture is whole in the step it was asked for, and a fill that meets a step whose
// allowance other work already spent still gets on.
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
    // Every Continue fills at least this many texels over the texel cost given to Start
    // (whole rows, at least one) unless an end was requested: a few milliseconds of one
    // core where a texel costs about one sample of 2D noise (cost 1).
    static constexpr int64_t kMinTexelsPerStep = int64_t(1) << 16;
    // Rows are handed to the threads in blocks of about this many texels.
    static constexpr int64_t kBlockTexels = 1024;

    // Fills rows [begin, end) of texels (the fill's own, rowBytes a row). Rows of one call
    // may run while other calls fill other rows on other threads.
    using RowJob = std::function<void(unsigned char* texels, int begin, int end)>;

    // Marks that the inputs changed: a fill with the inputs as they then are is wanted.
    void Want() { m_Wanted = true; }
    bool IsWanted() const { return m_Wanted; }
    // True between Start and the Continue that finds the fill whole (or Cancel).
    bool IsUnderWay() const { return m_Rows > 0; }
    // Whether the node must come back in its next step: a fill under way or wanted.
    bool HasWork() const { return m_Wanted || IsUnderWay(); }

    // Starts a fill of rows rows of rowTexels texels of bytesPerTexel bytes, dropping a
    // fill under way and clearing Want. Rows of one block go to one thread; threads are
    // only started for at least minRowsPerThread rows each (0 or 1 for any), and
    // serial = true keeps every row on the calling thread, in order. texelCost is what a
    // texel costs in samples of 2D noise (1 for anything cheaper): the minimum share of a
    // step is kMinTexelsPerStep / texelCost texels. A bytesPerTexel of 0 keeps no texels:
    // the job writes where its caller keeps its own (a simulation's arrays), and the fill
    // only goes through the rows. False, with nothing
    // under way, for an empty or impossible size (the caller's budget refuses those).
    bool Start(int rows, int rowTexels, int bytesPerTexel, int minRowsPerThread = 1,
               bool serial = false, int texelCost = 1);
    // Fills more rows with job: the minimum share unless an end was requested, then more
    // while the step's allowance for processor fills lasts.
    // True once every row is filled; the texels stay until CopyTo, Start or Cancel.
    bool Continue(const RowJob& job);
    // Drops the fill under way (and its texels); Want stays as it is.
    void Cancel();

    // The texels of a whole fill, rowBytes a row; null while none is whole.
    const unsigned char* GetTexels() const { return m_Done ? m_pTexels.get() : nullptr; }
    int64_t GetBytes() const { return m_Bytes; }
    // Rows filled of the fill under way, and its row count.
    int GetRowsDone() const { return m_RowsDone; }
    int GetRows() const { return m_Rows; }
    // Copies a whole fill into the texture's copy and uploads it, then frees the fill's
    // texels. False (nothing copied) without a whole fill, without a copy, or when the
    // texture's copy is smaller than the fill.
    bool CopyTo(CTexture* texture);

private:
    void Reset();

    std::unique_ptr<unsigned char[]> m_pTexels;
    int64_t m_Bytes = 0;
    int64_t m_RowBytes = 0;
    int64_t m_RowTexels = 0;
    int m_Rows = 0;
    int m_RowsDone = 0;
    int m_RowsPerBlock = 1;
    int m_MinRowsPerThread = 1;
    int m_MinRowsPerStep = 1;
    bool m_Serial = false;
    bool m_Done = false;
    bool m_Wanted = false;
};
