#pragma once
// Test support: a private world for an application object (registry hives, XDG
// folders, log file and current folder in a temporary folder, all restored after
// the test), a user application that only names itself, and log-line reading.
#include "app/log.h"
#include "app/userapp3d.h"
#include "tests/support/nameduserapp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

class AppEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Root = m_Dir.path();
        m_OldCwd = QDir::currentPath();
        SetEnv("GLIMRA_REGISTRY_DIR", m_Root + "/registry");
        SetEnv("XDG_DATA_HOME", m_Root + "/data");
        SetEnv("XDG_CONFIG_HOME", m_Root + "/config");
        ResetLog();
    }

    void TearDown() override
    {
        ResetLog();
        QDir::setCurrent(m_OldCwd);
        for (auto it = m_SavedEnv.rbegin(); it != m_SavedEnv.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first.constData());
            else
                qputenv(it->first.constData(), it->second);
        }
    }

    void SetEnv(const char* name, const QString& value)
    {
        m_SavedEnv.emplace_back(name,
                                qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value.toLocal8Bit());
    }

    // Starts `program` in this test's private world: its home, XDG folders and registry
    // below the temporary root, which is its current folder. `env` is the rest of its
    // environment.
    void StartProgram(QProcess& process, const QString& program, const QStringList& arguments,
                      QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        StartProgramIn(m_Root, process, program, arguments, std::move(env));
    }

    // The same in a world of its own below `root`, for programs that run side by side.
    static void StartProgramIn(const QString& root, QProcess& process, const QString& program,
                               const QStringList& arguments,
                               QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        env.insert("HOME", root + "/home");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("GLIMRA_REGISTRY_DIR", root + "/registry");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // Makes a folder below the temporary root and returns its absolute path.
    QString MakeDir(const QString& relative)
    {
        const QString path = m_Root + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    static void ResetLog()
    {
        CLog::Close();
        CLog::m_FirstError[0] = 0;
        CLog::m_FileName[0] = 0;
        CLog::m_LineCount = 0;
        g_CallStack.depth = 0;
    }

    // Sends the log to a file of its own; LogLines() reads what was written since.
    void CaptureLog()
    {
        m_LogPath = m_Root + "/test-log.txt";
        CLog::Close();            // a file opened under the old name would go on receiving lines
        QFile::remove(m_LogPath); // each capture starts empty
        CLog::SetFile(m_LogPath);
    }

    // The texts of the log lines, without their time stamps.
    std::vector<std::string> LogLines()
    {
        CLog::Close();
        std::vector<std::string> lines;
        std::ifstream in(CLog::m_FileName);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.size() >= 25 ? line.substr(25) : line);
        return lines;
    }

    bool LogContains(const std::string& text)
    {
        for (const std::string& line : LogLines()) {
            if (line == text)
                return true;
        }
        return false;
    }

    QTemporaryDir m_Dir;
    QString m_Root;
    QString m_OldCwd;
    QString m_LogPath;
    std::vector<std::pair<QByteArray, QByteArray>> m_SavedEnv;
};
