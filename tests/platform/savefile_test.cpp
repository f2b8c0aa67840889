// Saves through a temporary file: a save that the file-size limit stops fails and
// leaves the old file, instead of the signal of the limit ending the program. New files
// take a name that nothing has, never replacing nor following anything.
#include "platform/savefile.h"

#include "tests/support/diskroom.h"
#include "tests/support/endedprocess.h"
#include "tests/support/filenamebytes.h"
#include "tests/support/folderentries.h"
#include "tests/support/heldlock.h"
#include "tests/support/opendescriptors.h"
#include "tests/support/otherpidspace.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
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

// The two ways a new file is written: without a name until it is whole, and, where the
// file system has no such files, through a hidden temporary file.
struct SWay {
    const char* name;
    bool named;
};
const SWay kWays[] = {{"unnamed until whole", false}, {"through a named temporary file", true}};

// Chooses the way for the test's lifetime.
class CWay {
public:
    explicit CWay(const SWay& way) { platform::SetNamedTemporaryFilesForTesting(way.named); }
    ~CWay()
    {
        platform::SetNamedTemporaryFilesForTesting(false);
        platform::SetUnnamedFileRefusalForTesting(0);
        platform::SetBeforePublishForTesting(nullptr);
    }
    CWay(const CWay&) = delete;
    CWay& operator=(const CWay&) = delete;
};

int g_ReachedPublish = -1; // the pipe a child that reached the publish says so through

// A program ended by force (SIGKILL, a power loss) while its file is whole on the disk
// but has no name yet, the last moment before it takes one: nothing is left under any
// name. Through a named temporary file the hidden file stays, until the next save into
// the folder removes it; the other way there is nothing to remove.
TEST(SaveFileTest, ARunEndedBeforeThePublishLeavesNothingForGood)
{
    for (const SWay& way : kWays) {
        SCOPED_TRACE(way.name);
        CWay chosen(way);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path();
        int reached[2];
        ASSERT_EQ(::pipe(reached), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(reached[0]);
            g_ReachedPublish = reached[1];
            platform::SetBeforePublishForTesting([] {
                ssize_t said = ::write(g_ReachedPublish, "p", 1);
                (void)said;
                ::kill(::getpid(), SIGKILL);
            });
            platform::SaveNewFile(QByteArray(100000, 'k'), folder + "/shot-01.png",
                                  LaterNames(folder));
            _exit(3); // the publish was not reached
        }
        ::close(reached[1]);
        char said = 0;
        EXPECT_EQ(::read(reached[0], &said, 1), 1) << "the child reached the publish";
        ::close(reached[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        const QStringList left = testsupport::FolderEntries(folder);
        if (way.named) {
            ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
            EXPECT_TRUE(left[0].startsWith(QStringLiteral(".shot-01.png.%1-").arg(child)))
                << left[0].toStdString();
            EXPECT_EQ(ReadAll(folder + "/" + left[0]), QByteArray(100000, 'k'));
        } else {
            EXPECT_EQ(left, QStringList()) << left.join(", ").toStdString();
        }
        ASSERT_EQ(platform::SaveNewFile("later", folder + "/shot-01.png", LaterNames(folder)),
                  folder + "/shot-01.png");
        EXPECT_EQ(testsupport::FolderEntries(folder), QStringList{"shot-01.png"})
            << "the next save leaves its file alone";
    }
}

// Any name that the folder takes is made, the longest too, either way, also when the
// hidden file's name has to be cut inside a character; a name longer than the folder
// takes fails with the system's reason and leaves nothing.
TEST(SaveFileTest, ANameAsLongAsTheFolderTakesIsMade)
{
    testsupport::CFileNameBytes bytes;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long longest = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GE(longest, 250);
    struct SCase {
        const char* what;
        QByteArray name;
        bool made;
    };
    const SCase cases[] = {
        {"250 bytes", QByteArray(246, 'n') + ".png", true},
        {"the longest", QByteArray(int(longest) - 4, 'n') + ".png", true},
        {"two-byte characters", QByteArray("\xc3\xa9").repeated(123) + ".png", true},
        {"three-byte characters", QByteArray("\xe2\x82\xac").repeated(83) + "x.png", true},
        {"a byte too long", QByteArray(int(longest) - 3, 'n') + ".png", false},
    };
    for (const SWay& way : kWays) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << way.name << ", " << c.what);
            CWay chosen(way);
            const QString folder =
                dir.filePath(QStringLiteral("%1 %2").arg(way.named).arg(&c - cases));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString file = folder + "/" + QFile::decodeName(c.name);
            QString error;
            const QString taken = platform::SaveNewFile("picture", file, {}, &error);
            if (c.made) {
                EXPECT_EQ(taken, file) << error.toStdString();
                EXPECT_EQ(ReadAll(file), "picture");
                EXPECT_EQ(testsupport::FolderEntries(folder),
                          QStringList{QFile::decodeName(c.name)});
            } else {
                EXPECT_EQ(taken, QString());
                EXPECT_EQ(error, qt_error_string(ENAMETOOLONG));
                EXPECT_EQ(testsupport::FolderEntries(folder), QStringList());
            }
        }
    }
}

// Where new files go through named temporary files, a save removes those that programs
// ended by force left in its folder, of any name, the longest names too; nothing else
// is, however alike: a running process's (this one's too), names not written as the
// saves write them, a movie's, a link named as one (nor what it points to), a file with
// a further name, a folder.
TEST(SaveFileTest, LeftoversOfEndedSavesAreRemovedAndNothingElse)
{
    CWay chosen(kWays[1]);
    const QString dead = QString::number(EndedProcess());
    ASSERT_EQ(::kill(pid_t(dead.toInt()), 0), -1);
    const QString alive = QString::number(getppid());
    const QString own = QString::number(getpid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("shots");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString target = elsewhere + "/target.png";
    // The longest a hidden name may be: its picture's name cut to fit.
    const QString tail = "." + dead + "-0.new";
    const QString longest = "." + QString(255 - 1 - tail.size(), 'n') + tail;

    const QStringList removed = {
        ".shot-01.png." + dead + "-0.new",
        ".2026-12-13_19-07-Scene-02.png." + dead + "-17.new",
        ".shot-01.png." + dead + "-4294967295.new",
        longest,
    };
    const QStringList keptFiles = {
        "shot-01.png",
        ".shot-01.png." + alive + "-0.new",
        ".shot-01.png." + own + "-0.new",
        ".shot-01.png." + dead + "-0.part", // a movie's
        "shot-01.png." + dead + "-0.new",
        "." + dead + "-0.new",
        ".shot-01.png.0" + dead + "-0.new",
        ".shot-01.png." + dead + "-00.new",
        ".shot-01.png." + dead + "-.new",
        ".shot-01.png." + dead + ".new",
        ".shot-01.png." + dead + "-0-1.new",
        ".shot-01.png." + dead + "-4294967296.new",
        ".shot-01.png." + dead + "-0.new.bak",
        ".shot-01.png.0-0.new",
        ".shot-01.png." + dead + "-2.new", // with a further name
    };
    const QString link = ".shot-01.png." + dead + "-1.new";
    const QString inner = ".shot-01.png." + dead + "-3.new";
    for (const QString& name : removed + keptFiles + QStringList{target}) {
        QFile file(name.startsWith('/') ? name : folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        ASSERT_EQ(file.write(name.toUtf8()), name.toUtf8().size());
    }
    ASSERT_TRUE(QFile::link(target, folder + "/" + link));
    ASSERT_EQ(::link(QFile::encodeName(folder + "/" + keptFiles.back()).constData(),
                     QFile::encodeName(elsewhere + "/second name").constData()),
              0);
    ASSERT_TRUE(QDir(folder).mkdir(inner));

    ASSERT_EQ(platform::SaveNewFile("picture", folder + "/shot-01.png", LaterNames(folder)),
              folder + "/shot-02.png");

    QStringList expected = keptFiles + QStringList{"shot-02.png", link, inner};
    expected.sort();
    QStringList found = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    found.sort();
    EXPECT_EQ(found, expected);
    for (const QString& name : keptFiles) {
        EXPECT_EQ(ReadAll(folder + "/" + name), name.toUtf8())
            << name.toStdString() << " was touched";
    }
    EXPECT_EQ(ReadAll(target), target.toUtf8()) << "the file a link points to was touched";
}

// A hidden file whose writer still holds its lock stays, though its process id names no
// process here: the writer may be at work on another host sharing the folder, or in
// another process id space. Once the lock is let go, the next save removes it.
TEST(SaveFileTest, AHiddenFileIsRemovedOnlyOnceItsWriterLetsItsLockGo)
{
    CWay chosen(kWays[1]);
    const QString dead = QString::number(EndedProcess());
    ASSERT_EQ(::kill(pid_t(dead.toInt()), 0), -1);
    for (const testsupport::SLockHolder& h : testsupport::kLockHolders) {
        SCOPED_TRACE(h.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path();
        const QString hidden = ".shot-01.png." + dead + "-0.new";
        const QString path = folder + "/" + hidden;
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write("being written"), 13);
        }
        testsupport::CHeldLock lock(h.holder, QFile::encodeName(path).toStdString());
        ASSERT_TRUE(lock.IsHeld());

        ASSERT_EQ(platform::SaveNewFile("picture", folder + "/shot-01.png", LaterNames(folder)),
                  folder + "/shot-01.png");
        EXPECT_EQ(testsupport::FolderEntries(folder), (QStringList{hidden, "shot-01.png"}));
        EXPECT_EQ(ReadAll(path), "being written");

        lock.Release();
        ASSERT_EQ(platform::SaveNewFile("picture", folder + "/shot-01.png", LaterNames(folder)),
                  folder + "/shot-02.png");
        EXPECT_EQ(testsupport::FolderEntries(folder), (QStringList{"shot-01.png", "shot-02.png"}))
            << "the leftover stays";
    }
}

// What the hook of the save in AHiddenFileBeingWrittenIsLeftBySavesElsewhere saw.
QString g_Folder;
bool g_HiddenFileLocked = false;
int g_SavedElsewhere = -1; // the other save's exit code; -1: no other process id space
bool g_HiddenFileStayed = false;

// The hidden files of shot-01.png in g_Folder.
QStringList HiddenFiles()
{
    return testsupport::FolderEntries(g_Folder).filter(
        QRegularExpression(R"(^\.shot-01\.png\.[0-9]+-[0-9]+\.new$)"));
}

// A hidden file is locked until it has its name, and a save into the folder by a player
// in another process id space (where the writer's process id names no process, as on
// another host sharing the folder) leaves it alone: both pictures are made.
TEST(SaveFileTest, AHiddenFileBeingWrittenIsLeftBySavesElsewhere)
{
    CWay chosen(kWays[1]);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    g_Folder = dir.path();
    g_HiddenFileLocked = g_HiddenFileStayed = false;
    g_SavedElsewhere = -1;
    platform::SetBeforePublishForTesting([] {
        const QStringList hidden = HiddenFiles();
        if (hidden.size() != 1)
            return;
        const std::string path = QFile::encodeName(g_Folder + "/" + hidden[0]).toStdString();
        g_HiddenFileLocked = !testsupport::IsLockFree(path);
        g_SavedElsewhere = testsupport::RunInAnotherProcessIdSpace([] {
            platform::SetBeforePublishForTesting(nullptr);
            return platform::SaveNewFile("elsewhere", g_Folder + "/shot-01.png",
                                         LaterNames(g_Folder))
                           .isEmpty()
                       ? 1
                       : 0;
        });
        g_HiddenFileStayed = HiddenFiles() == hidden;
    });

    QString error;
    const QString taken =
        platform::SaveNewFile("picture", g_Folder + "/shot-01.png", LaterNames(g_Folder), &error);
    EXPECT_TRUE(g_HiddenFileLocked) << "the hidden file's lock was free before its publish";
    if (g_SavedElsewhere < 0) {
        std::cout << "[          ] no process id space of its own here: the save elsewhere "
                     "is left out\n";
        EXPECT_EQ(taken, g_Folder + "/shot-01.png") << error.toStdString();
        return;
    }
    EXPECT_EQ(g_SavedElsewhere, 0);
    EXPECT_TRUE(g_HiddenFileStayed) << "the save elsewhere removed the hidden file";
    EXPECT_EQ(taken, g_Folder + "/shot-02.png") << error.toStdString();
    EXPECT_EQ(ReadAll(g_Folder + "/shot-01.png"), "elsewhere");
    EXPECT_EQ(ReadAll(g_Folder + "/shot-02.png"), "picture");
    EXPECT_EQ(testsupport::FolderEntries(g_Folder), (QStringList{"shot-01.png", "shot-02.png"}));
}

// Hundreds of saves, made or refused at any step (a taken name, every name taken, a
// missing folder, a disk that refuses the bytes), either way, leave the process's
// descriptors as they were; so do saves through a hidden file that first remove the
// hidden files of ended runs from the folder (each opened to take its lock).
TEST(SaveFileTest, SavesLeaveTheOpenDescriptorsAsTheyWere)
{
    enum ECase {
        kFree,
        kFirstTaken,
        kEveryNameTaken,
        kNoFolder,
        kFileSizeLimit,
        kFullDisk,
        kLeftovers
    };
    struct SCase {
        const char* what;
        ECase kind;
        bool made;
    };
    const SCase cases[] = {
        {"a free name", kFree, true},
        {"the first name taken", kFirstTaken, true},
        {"every name taken", kEveryNameTaken, false},
        {"no folder", kNoFolder, false},
        {"the file-size limit", kFileSizeLimit, false},
        {"a full file system", kFullDisk, false},
        {"leftovers of ended runs in the folder", kLeftovers, true},
    };
    constexpr int kRounds = 25;
    constexpr int kLeftoversPerSave = 3;
    const QString dead = QString::number(EndedProcess());
    ASSERT_EQ(::kill(pid_t(dead.toInt()), 0), -1);
    for (const SWay& way : kWays) {
        CWay chosen(way);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path();
        {
            QFile taken(folder + "/taken.png");
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
        for (const SCase& c : cases) {
            SCOPED_TRACE(testing::Message() << way.name << ", " << c.what);
            std::unique_ptr<testsupport::CDiskRoom> disk;
            QString file = folder + "/taken.png";
            if (c.kind == kNoFolder)
                file = folder + "/missing/new.png";
            if (c.kind == kFileSizeLimit || c.kind == kFullDisk) {
                const QString refusing = folder + (c.kind == kFullDisk ? "/full" : "/limited");
                file = refusing + "/new.png";
                disk = std::make_unique<testsupport::CDiskRoom>(
                    c.kind == kFullDisk ? testsupport::CDiskRoom::kFullFileSystem
                                        : testsupport::CDiskRoom::kFileSizeLimit,
                    refusing);
                if (!disk->IsFull()) {
                    std::cout << "[          ] " << c.what << " cannot be had here: left out\n";
                    continue;
                }
            }
            // Only saves through a hidden file remove leftovers: the unnamed way falls back
            // to one as on a file system without unnamed files.
            if (c.kind == kLeftovers)
                platform::SetUnnamedFileRefusalForTesting(EOPNOTSUPP);
            const std::vector<std::string> before = testsupport::OpenDescriptors();
            int unexpected = 0, leftoversStayed = 0;
            for (int round = 0; round < kRounds; ++round) {
                const QString later =
                    QStringLiteral("%1/%2-%3.png").arg(folder).arg(c.kind).arg(round);
                if (c.kind == kFree || c.kind == kLeftovers)
                    file = later;
                QStringList leftovers;
                for (int n = 0; c.kind == kLeftovers && n < kLeftoversPerSave; ++n) {
                    leftovers << QStringLiteral("%1/.shot-%2.png.%3-%4.new")
                                     .arg(folder)
                                     .arg(round)
                                     .arg(dead)
                                     .arg(n);
                    QFile leftover(leftovers.back());
                    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
                    ASSERT_EQ(leftover.write("left"), 4);
                }
                const std::function<QString()> laterNames =
                    c.kind != kFirstTaken
                        ? std::function<QString()>()
                        : [later, given = false]() mutable {
                              return std::exchange(given, true) ? QString() : later;
                          };
                const QString taken = platform::SaveNewFile("picture", file, laterNames);
                unexpected += taken.isEmpty() == c.made;
                for (const QString& leftover : leftovers)
                    leftoversStayed += QFileInfo::exists(leftover);
            }
            platform::SetUnnamedFileRefusalForTesting(0);
            if (disk)
                disk->Lift();
            EXPECT_EQ(unexpected, 0) << "saves made or refused otherwise than they should be";
            EXPECT_EQ(leftoversStayed, 0) << "leftovers of ended runs not removed";
            EXPECT_EQ(testsupport::OpenDescriptors(), before);
        }
    }
}

// A file system without files without a name (EOPNOTSUPP; EINVAL for some, EISDIR on a
// kernel older than such files) gets the picture through a hidden file all the same. Any
// other refusal of such a file is the folder's own (no room, no right to write there),
// which a hidden file would meet too: the save fails with it and leaves nothing.
TEST(SaveFileTest, AFolderWithoutUnnamedFilesGetsThePictureThroughAHiddenFile)
{
    struct SCase {
        int refusal;
        bool throughHiddenFile;
    };
    const SCase cases[] = {
        {EOPNOTSUPP, true}, {EINVAL, true},  {EISDIR, true},
        {EACCES, false},    {ENOSPC, false}, {EROFS, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::strerror(c.refusal));
        CWay chosen(kWays[0]);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        g_Folder = dir.path();
        static QStringList s_AtPublish;
        s_AtPublish = QStringList{"not published"};
        platform::SetBeforePublishForTesting([] { s_AtPublish = HiddenFiles(); });
        platform::SetUnnamedFileRefusalForTesting(c.refusal);
        QString error;
        const QString taken = platform::SaveNewFile("picture", g_Folder + "/shot-01.png",
                                                    LaterNames(g_Folder), &error);
        if (c.throughHiddenFile) {
            EXPECT_EQ(taken, g_Folder + "/shot-01.png") << error.toStdString();
            EXPECT_EQ(ReadAll(taken), "picture");
            ASSERT_EQ(s_AtPublish.size(), 1) << "no hidden file at the publish";
            EXPECT_TRUE(s_AtPublish[0].startsWith(QStringLiteral(".shot-01.png.%1-").arg(getpid())))
                << s_AtPublish[0].toStdString();
            EXPECT_EQ(testsupport::FolderEntries(g_Folder), QStringList{"shot-01.png"});
        } else {
            EXPECT_EQ(taken, QString());
            EXPECT_EQ(error, qt_error_string(c.refusal));
            EXPECT_EQ(s_AtPublish, QStringList{"not published"});
            EXPECT_EQ(testsupport::FolderEntries(g_Folder), QStringList());
        }
    }
}

} // namespace
