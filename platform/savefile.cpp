#include "platform/savefile.h"

#include "platform/filesizesignal.h"

#include <QSaveFile>
#include <QString>

namespace platform {

bool OpenSaveFile(QSaveFile& file, const QString& path)
{
    IgnoreFileSizeSignal();
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly);
}

bool CommitSaveFile(QSaveFile& file)
{
    if (!file.isOpen())
        return false;
    // The buffer is written here, where a failure is seen; commit() would not see it.
    if (!file.flush()) {
        file.cancelWriting();
        file.commit(); // removes the temporary file; the old one is not touched
        return false;
    }
    return file.commit();
}

} // namespace platform
