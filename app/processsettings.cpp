#include "app/processsettings.h"

#include "platform/heap.h"

bool ApplyPlayerProcessSettings()
{
    // A software rasteriser frees and allocates its binning memory every frame; keeping
    // the freed memory spares the page faults of growing the heap again each frame.
    return platform::RetainFreedHeapMemory();
}
