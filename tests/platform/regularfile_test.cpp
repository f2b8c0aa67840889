// Outside files are opened only when they are ordinary files, and without ever waiting.
#include "platform/regularfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

namespace {

TEST(RegularFileTest, OnlyOrdinaryFilesOpenAndNothingElseWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ordinary = dir.filePath(QStringLiteral("scene.zqs"));
    {
        QFile out(ordinary);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<Glimra/>");
    }
    QFile file;
    ASSERT_TRUE(platform::OpenRegularFile(file, ordinary));
    EXPECT_EQ(file.size(), 9);
    EXPECT_EQ(file.readAll(), QByteArray("<Glimra/>"));
    EXPECT_FALSE(file.isSequential());

    // Nobody writes into the FIFO: an open that waited for a writer would hang here.
    const QString fifo = dir.filePath(QStringLiteral("pipe.zqs"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.zqp"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // errno says why, for the caller's message.
    const struct {
        QString path;
        int why;
    } refused[] = {{fifo, EINVAL},
                   {folder, EISDIR},
                   {QStringLiteral("/dev/zero"), EINVAL},
                   {dir.filePath(QStringLiteral("missing.zqc")), ENOENT},
                   {QString(), ENOENT}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        errno = 0;
        EXPECT_FALSE(platform::OpenRegularFile(file, c.path));
        EXPECT_EQ(errno, c.why);
        EXPECT_FALSE(file.isOpen()); // the file opened before is closed as well
    }
}

} // namespace
