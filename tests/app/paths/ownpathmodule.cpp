// A shared library built only for tests with the paths code the media-player plug-in
// links: inside a host program its own folder is the library's, not the host's.
#include "platform/qtpluginpaths.h"

#include <cstdio>

extern "C" __attribute__((visibility("default"))) void GlimraTestUseOwnLibraryPaths(char* folder,
                                                                                    int size)
{
    platform::UseOwnLibraryPaths();
    const QByteArray own = platform::OwnFolder().toLocal8Bit();
    std::snprintf(folder, size_t(size), "%s", own.constData());
}
