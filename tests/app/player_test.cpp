// The built player program, run as a user would run it, without a display: what it
// says and which exit code it gives.
#include "tests/app/appenvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <malloc.h>

namespace {

class PlayerProgramTest : public AppEnvironment {
protected:
    struct SRun {
        int exitCode = -1;
        QString errors;
        QString log;
    };
    SRun Run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.insert("HOME", m_Root + "/home");
        env.insert("XDG_DATA_HOME", m_Root + "/data");
        env.insert("XDG_CONFIG_HOME", m_Root + "/config");
        env.insert("GLIMRA_REGISTRY_DIR", m_Root + "/registry");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_Root);
        process.start(QStringLiteral(GLIMRA_PLAYER_PATH), arguments);
        SRun run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the player did not end";
            return run;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        run.exitCode = process.exitCode();
        run.errors = QString::fromUtf8(process.readAllStandardError());
        QFile log(m_Root + "/data/Glimra/log.txt");
        if (log.open(QIODevice::ReadOnly))
            run.log = QString::fromUtf8(log.readAll());
        return run;
    }
};

TEST_F(PlayerProgramTest, ConfigureModeShowsItsBoxAndSucceeds)
{
    for (const QStringList& arguments : {QStringList{}, QStringList{"/c:1234"}}) {
        const SRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains(
            "Information: Use the stand alone config application to configure the screensaver"))
            << run.errors.toStdString();
        EXPECT_TRUE(run.log.contains("Screensave mode: 0"));
    }
}

TEST_F(PlayerProgramTest, FailedStartUpsSayWhyAndExitNonZero)
{
    const QStringList cases[] = {
        {"-s"},
        {"-x"},                      // any other letter is the full-screen saver
        {"-w", "missing scene.zqs"}, // a file that does not exist
        {"-f", m_Root + "/none.zqc"},
        {"-r", "out.avi", "none.zqs", "none.ogg"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const SRun run = Run(arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.errors.contains("Failed to init screensaver: "))
            << run.errors.toStdString();
        EXPECT_TRUE(run.log.contains("Message box \"Failed to init screensaver\": "));
        EXPECT_FALSE(run.log.contains("Screensave mode:")); // nothing ran
    }
    // The command line arrived whole, quoted file names included.
    const SRun run = Run({"-w", "my scene.zqs"});
    EXPECT_TRUE(run.log.contains("File specified: \"my scene.zqs\""));
}

// The player runs under its heap settings, set in its own start-up (the renderer inside
// other programs leaves their heaps alone): blocks up to 32 MiB from the heap and up to
// 64 MiB of freed memory kept, so that a software rasteriser's binning memory is not
// handed back to the kernel and faulted in again every frame. The benchmark programs
// start the same way, so that they measure the player as it runs.
TEST_F(PlayerProgramTest, ThePlayerAndTheBenchmarksStartWithThePlayersHeapSettings)
{
    QStringList programs = {QStringLiteral(GLIMRA_PLAYER_PATH)};
#if defined(GLIMRA_BENCH_PROGRAM_PATH)
    programs << QStringLiteral(GLIMRA_BENCH_PROGRAM_PATH);
#endif
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        const QString calls = m_Root + "/mallopt.txt";
        QFile::remove(calls);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.insert("LD_PRELOAD", GLIMRA_MALLOPT_LOG_PATH);
        env.insert("GLIMRA_MALLOPT_LOG", calls);
        // Under the sanitizers their runtime is no longer the first library loaded.
        env.insert("ASAN_OPTIONS",
                   env.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
        QProcess process;
        // The player in its configuration mode and a benchmark program listing its
        // benchmarks: both end at once, after their start-up.
        const bool player = program == QStringLiteral(GLIMRA_PLAYER_PATH);
        StartProgram(process, program,
                     player ? QStringList{} : QStringList{"--benchmark_list_tests=true"}, env);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QFile file(calls);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no mallopt call";
        EXPECT_EQ(file.readAll().toStdString(), QString("%1 %2\n%3 %4\n")
                                                    .arg(M_MMAP_THRESHOLD)
                                                    .arg(32 << 20)
                                                    .arg(M_TRIM_THRESHOLD)
                                                    .arg(64 << 20)
                                                    .toStdString());
    }
}

} // namespace
