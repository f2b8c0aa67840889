// Saves through a temporary file: a save that the file-size limit stops fails and
// leaves the old file, instead of the signal of the limit ending the program. New files
// take a name that nothing has, never replacing nor following anything.
#include "platform/savefile.h"

#include "tests/support/diskroom.h"
#include "tests/support/folderentries.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// In a fresh process, where nothing else (the log, a movie) has set the signal aside
// yet: the save path alone must keep the program alive.
TEST(SaveFileTest, ASavePastTheFileSizeLimitFailsInsteadOfEndingTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test afresh: it makes its own folder, tells what it found and
    // removes the folder again.
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            const QString path = dir.filePath("settings.cfg");
            QFile old(path);
            if (!old.open(QIODevice::WriteOnly) || old.write("old") != 3)
                _exit(2);
            old.close();
            std::signal(SIGXFSZ, SIG_DFL); // as a new process starts
            struct rlimit previous = {};
            getrlimit(RLIMIT_FSIZE, &previous);
            struct rlimit limit = previous;
            limit.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            QSaveFile file;
            const bool opened = platform::OpenSaveFile(file, path);
            // Small pieces, as the XML writers hand them over: the file's buffer meets
            // the limit when it is written out.
            for (int piece = 0; piece < 100; ++piece)
                file.write(QByteArray(1000, 'x'));
            const bool saved = platform::CommitSaveFile(file);
            setrlimit(RLIMIT_FSIZE, &previous); // the report below is a file too
            const bool kept = ReadAll(path) == "old";
            const int files = QDir(dir.path()).entryList(QDir::Files).size();
            std::fprintf(stderr, "opened %d saved %d old kept %d files %d\n", int(opened),
                         int(saved), int(kept), files);
            std::fflush(stderr);
            dir.remove();
            _exit(0);
        },
        testing::ExitedWithCode(0), "opened 1 saved 0 old kept 1 files 1");
}

// The names after first: "shot-02.png" up to "shot-04.png", then no more.
std::function<QString()> LaterNames(const QString& folder)
{
    return [folder, number = 1]() mutable {
        return ++number <= 4 ? QStringLiteral("%1/shot-0%2.png").arg(folder).arg(number)
                             : QString();
    };
}

// Whatever holds a name (a file, a folder, a link to a file inside or outside the
// folder, a link whose target is gone) keeps it: the new file takes the next name, is
// whole, and nothing is replaced, followed or written outside the folder, nor is any
// temporary file left.
TEST(SaveFileTest, ANewFileTakesTheFirstNameThatNothingHas)
{
    struct SCase {
        const char* holder;
        std::function<void(const QString& name, const QString& outside)> hold;
        const char* taken;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const SCase cases[] = {
        {"nothing", [](const QString&, const QString&) {}, "shot-01.png"},
        {"another writer's file",
         [&](const QString& name, const QString&) { write(name, "other"); }, "shot-02.png"},
        {"a folder", [](const QString& name, const QString&) { ASSERT_TRUE(QDir().mkdir(name)); },
         "shot-02.png"},
        {"a link to a file beside it",
         [&](const QString& name, const QString&) {
             write(QFileInfo(name).path() + "/target.png", "target");
             ASSERT_TRUE(QFile::link(QFileInfo(name).path() + "/target.png", name));
         },
         "shot-02.png"},
        {"a link to a file outside",
         [&](const QString& name, const QString& outside) {
             write(outside + "/target.png", "target");
             ASSERT_TRUE(QFile::link(outside + "/target.png", name));
         },
         "shot-02.png"},
        {"a link whose target is gone",
         [](const QString& name, const QString& outside) {
             ASSERT_TRUE(QFile::link(outside + "/gone.png", name));
         },
         "shot-02.png"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.holder);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("shots");
        const QString outside = dir.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString first = folder + "/shot-01.png";
        c.hold(first, outside);
        const QStringList before = testsupport::FolderEntries(folder);
        const QStringList outsideBefore = testsupport::FolderEntries(outside);

        EXPECT_FALSE(platform::IsNameTaken(folder + "/" + c.taken));
        EXPECT_EQ(platform::IsNameTaken(first), QString(c.taken) != "shot-01.png")
            << "what holds the name counts, a link whether its target is there or not";
        QString error;
        const QString taken = platform::SaveNewFile("picture", first, LaterNames(folder), &error);
        ASSERT_EQ(taken, folder + "/" + c.taken) << error.toStdString();
        EXPECT_EQ(ReadAll(taken), "picture");
        QStringList after = before;
        after << c.taken;
        after.sort();
        EXPECT_EQ(testsupport::FolderEntries(folder), after)
            << "the holder as it was, no temporary file";
        EXPECT_EQ(testsupport::FolderEntries(outside), outsideBefore)
            << "nothing written outside the folder";
        if (QFileInfo::exists(outside + "/target.png")) {
            EXPECT_EQ(ReadAll(outside + "/target.png"), "target");
        }
        if (QFileInfo::exists(folder + "/target.png")) {
            EXPECT_EQ(ReadAll(folder + "/target.png"), "target");
        }
    }
}

// With every name given taken, nothing is written and the reason says so.
TEST(SaveFileTest, ANewFileWithEveryNameTakenIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    for (int number = 1; number <= 4; ++number) {
        QFile file(QStringLiteral("%1/shot-0%2.png").arg(folder).arg(number));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList before = testsupport::FolderEntries(folder);
    QString error;
    EXPECT_EQ(platform::SaveNewFile("picture", folder + "/shot-01.png", LaterNames(folder), &error),
              QString());
    EXPECT_EQ(error, qt_error_string(EEXIST));
    EXPECT_EQ(testsupport::FolderEntries(folder), before);
    EXPECT_EQ(platform::SaveNewFile("picture", folder + "/shot-01.png", {}, &error), QString());
    EXPECT_EQ(testsupport::FolderEntries(folder), before);
}

// A disk that refuses the bytes (a full file system, the file-size limit) fails a new
// file with the system's reason, whether it refuses the first bytes or cuts a write short
// and refuses the rest, and leaves no file, nor a temporary one.
TEST(SaveFileTest, ARefusedNewFileSaysTheSystemsReasonAndLeavesNothing)
{
    struct SCase {
        const char* disk;
        testsupport::CDiskRoom::EKind kind;
        long room;
        int bytes;
    };
    const SCase cases[] = {
        {"a full file system", testsupport::CDiskRoom::kFullFileSystem, 0, 10},
        {"a file system nearly full", testsupport::CDiskRoom::kFullFileSystem, 65536, 1 << 20},
        {"the file-size limit", testsupport::CDiskRoom::kFileSizeLimit, 0, 10},
        {"the file-size limit a little above", testsupport::CDiskRoom::kFileSizeLimit, 65536,
         1 << 20},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disk << ", " << c.bytes << " bytes");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("disk");
        testsupport::CDiskRoom disk(c.kind, folder, c.room);
        if (!disk.IsFull()) {
            std::cout << "[          ] " << c.disk << " cannot be had here: left out\n";
            continue;
        }
        QString error;
        const QString taken =
            platform::SaveNewFile(QByteArray(c.bytes, 'p'), folder + "/new.png", {}, &error);
        disk.Lift();
        EXPECT_EQ(taken, QString());
        EXPECT_EQ(error, qt_error_string(disk.Refusal()));
        EXPECT_EQ(disk.Files(), QStringList()) << "no file, no temporary file";
    }
}

} // namespace
