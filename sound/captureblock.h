#pragma once
// CCaptureBlock: 576 captured stereo frames on their way from the capture to the
// analyser. Blocks live in the capture's pool; the links put a block on the ready list
// while it waits and on the pool's free list once the analyser has processed it.
#include "util/freelistpool.h"
#include "util/podarray.h"

struct CCaptureBlock : CFreeListItem<CCaptureBlock> {
    static constexpr int kFrames = 576;

    // The sample storage is allocated once, when the pool creates the block.
    CCaptureBlock() { m_Samples.SetCapacity(2 * kFrames); }

    // Interleaved left, right floats; m_Count is the number of frames filled (0..576).
    CPodArray<float> m_Samples;
};
