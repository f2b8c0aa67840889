// The built player program, run as a user would run it, without a display: what it
// says and which exit code it gives.
#include "tests/app/appenvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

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

} // namespace
