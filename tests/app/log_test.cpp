/*
 * Checks CLog, the static logger, by writing to a file in a temporary folder and reading it back
 * line by line. It covers time-stamped information and error lines, keeping only the first error,
 * independence from the numeric locale, cut texts, the per-run line cap, trimming of large old
 * files, paths that are too long or cannot be opened, the resource-check macro and call-trace
 * indentation. Every test starts and ends with ResetLog because CLog's state is static and would
 * otherwise carry from one test to the next.
 */
#include "app/log.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLog();
        ASSERT_TRUE(m_Dir.isValid());
        m_Path = m_Dir.filePath("log.txt");
    }
    void TearDown() override { ResetLog(); }

    // Clears CLog's static members directly and sets the shared call-stack depth to zero, so each
    // test starts with no file, no first error and a line count of zero.
    static void ResetLog()
    {
        CLog::Close();
        CLog::m_FirstError[0] = 0;
        CLog::m_FileName[0] = 0;
        CLog::m_LineCount = 0;
        g_CallStack.depth = 0;
    }

    std::vector<std::string> Lines()
    {
        // Closes the log before the file is opened for reading, so reading comes after CLog has
        // finished with the file.
        CLog::Close();
        std::vector<std::string> lines;
        std::ifstream in(m_Path.toStdString());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The text of a line after its "yyyy-mm-dd hh:mm:ss.mmm: " stamp.
    static std::string Body(const std::string& line)
    {
        static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: )");
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        // The stamp is 25 characters: a 10-character date, a space, 12 characters of time, then ":
        // ".
        return line.substr(25);
    }

    QTemporaryDir m_Dir;
    QString m_Path;
};

TEST_F(LogTest, WritesStampedInformationAndErrorLines)
{
    CLog::SetFile(m_Path);
    CLog::Log("value %d of %s", 7, "seven");
    EXPECT_FALSE(CLog::LogError("broken %.1f", 2.5));

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Body(lines[0]), "value 7 of seven");
    EXPECT_EQ(Body(lines[1]), "!ERROR! : broken 2.5");
}

TEST_F(LogTest, KeepsOnlyTheFirstErrorEvenBeforeTheFileIsSet)
{
    CLog::LogError("early %s", "failure");
    CLog::SetFile(m_Path);
    CLog::LogError("second failure");

    EXPECT_STREQ(CLog::GetFirstError(), "early failure");
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);  // the early line was dropped from the file
    EXPECT_EQ(Body(lines[0]), "!ERROR! : second failure");
}

TEST_F(LogTest, NumbersIgnoreTheUserLocale)
{
    // Copies the locale name, because the next setlocale call may overwrite the string it
    // returned.
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    CLog::SetFile(m_Path);
    CLog::Log("%.2f", 0.5);
    // Restores the locale before any assertion can end the test early.
    setlocale(LC_NUMERIC, previous.c_str());

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Body(lines[0]), "0.50");
}

TEST_F(LogTest, CutsLongTexts)
{
    CLog::SetFile(m_Path);
    const std::string text(2000, 'x');
    CLog::LogError("%s", text.c_str());

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The file line and the stored first error are cut at different lengths: 999 characters in the
    // file and 510 in the first error.
    EXPECT_EQ(Body(lines[0]), "!ERROR! : " + std::string(999, 'x'));
    EXPECT_EQ(std::string(CLog::GetFirstError()), std::string(510, 'x'));
}

TEST_F(LogTest, WritesAtMost1251LinesARun)
{
    CLog::SetFile(m_Path);
    for (int i = 0; i < 1300; ++i)
        CLog::Log("line %d", i);
    // This error comes after the cap, so it is not written, but it still becomes the first error.
    CLog::LogError("late error");

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1251u);
    EXPECT_EQ(Body(lines.back()), "line 1250");
    EXPECT_STREQ(CLog::GetFirstError(), "late error");
}

TEST_F(LogTest, TrimsOnlyFilesAbove100000Bytes)
{
    // 100000 is the largest size that is still appended to; one byte more makes SetFile start a
    // new file.
    for (const qint64 size : {qint64(100000), qint64(100001)}) {
        {
            QFile file(m_Path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(size, 'a'));
        }
        CLog::SetFile(m_Path);
        CLog::Log("appended");
        CLog::Close();
        const qint64 kept = QFileInfo(m_Path).size();
        if (size == 100000)
            EXPECT_GT(kept, size) << "a file of exactly 100000 bytes is appended to";
        else
            EXPECT_LT(kept, 100) << "a larger file is deleted and started anew";
        // Resets between the two sizes so that the second SetFile starts from an empty state.
        ResetLog();
    }
}

TEST_F(LogTest, PathsOver200CharactersLeaveFileLoggingOff)
{
    const QString longPath = m_Dir.path() + "/" + QString(201, 'p');
    CLog::SetFile(longPath);
    // An empty m_FileName means file logging is off.
    EXPECT_STREQ(CLog::m_FileName, "");
    CLog::Log("nothing written");
    EXPECT_FALSE(QFile::exists(longPath));
}

TEST_F(LogTest, AFileThatCannotBeOpenedSwitchesLoggingOff)
{
    CLog::SetFile(m_Dir.filePath("missing-folder/log.txt"));
    CLog::Log("first");
    EXPECT_STREQ(CLog::m_FileName, "");
}

TEST_F(LogTest, ResourceCheckLineKeepsTheGivenSourceAndLine)
{
    CLog::SetFile(m_Path);
    auto create = [](void* buffer) {
        // When buffer is null, the check writes a FAILED line and returns false from the lambda,
        // so the following return true is not reached.
        GLIMRA_CHECK(buffer, "render\\render", 44);
        return true;
    };
    EXPECT_TRUE(create(this));
    EXPECT_FALSE(create(nullptr));

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Body(lines[0]), "FAILED : \"!(buffer)\" in \"render\\render\"(44)");
    EXPECT_STREQ(CLog::GetFirstError(), "") << "a failed check is not an error line";
}

TEST_F(LogTest, TraceScopesIndentByDepthAndStopAt64)
{
    CLog::SetFile(m_Path);
    {
        CCallTrace outer("CApp::Init");
        {
            // Raises the depth without writing a line. The inner trace therefore sits at depth 3
            // and gets three spaces, while the outer trace at depth 1 gets one.
            CCallStackScope silent("CApp::Update");
            CCallTrace inner("CRender::Draw");
        }
    }
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Body(lines[0]), " >CApp::Init");
    EXPECT_EQ(Body(lines[1]), "   >CRender::Draw");
    EXPECT_EQ(Body(lines[2]), "   <CRender::Draw");
    EXPECT_EQ(Body(lines[3]), " <CApp::Init");
    EXPECT_EQ(g_CallStack.depth, 0);

    ResetLog();
    CLog::SetFile(m_Path);
    // Removing the file leaves only the deep-scope lines to count: 65 entries plus 65 exits make
    // 130.
    QFile::remove(m_Path);
    {
        std::vector<std::unique_ptr<CCallTrace>> scopes;
        for (int i = 0; i < 65; ++i)
            scopes.push_back(std::make_unique<CCallTrace>("S::Deep"));
        EXPECT_EQ(g_CallStack.depth, 64);
        // Pops from the back so that the innermost scope is destroyed first, as nested scopes
        // would be.
        while (!scopes.empty())
            scopes.pop_back();
    }
    EXPECT_EQ(g_CallStack.depth, 0);
    lines = Lines();
    ASSERT_EQ(lines.size(), 130u);
    EXPECT_EQ(Body(lines[63]), std::string(64, ' ') + ">S::Deep");
    EXPECT_EQ(Body(lines[64]), std::string(64, ' ') + ">S::Deep") << "the 65th is not deeper";
}

}  // namespace
