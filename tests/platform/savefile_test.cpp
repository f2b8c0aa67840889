// Saves through a temporary file: a save that the file-size limit stops fails and
// leaves the old file, instead of the signal of the limit ending the program.
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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

} // namespace
