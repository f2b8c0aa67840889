#include "app/processsettings.h"

#include "platform/filenamecodec.h"
#include "platform/heap.h"

bool ApplyPlayerProcessSettings()
{
    // The program's own folder, and the data beside it, may have a name of any bytes.
    platform::KeepFileNameBytes();
    // A software rasteriser frees and allocates its binning memory every frame; keeping
    // the freed memory spares the page faults of growing the heap again each frame.
    return platform::RetainFreedHeapMemory();
}
