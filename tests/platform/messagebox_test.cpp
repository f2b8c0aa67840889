/*
 * Tests CMessageBox with its hooks replaced: SetUp sends each shown box into m_Boxes and each log
 * line into s_LogLines, and TearDown clears both hooks. The tests then check what Show returns and
 * what reached stderr, the log and the handler.
 */
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::CMessageBox;

struct SBox {
    HWND owner;
    QString text;
    QString caption;
    UINT type;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMessageBox::SetHandler(
            [this](HWND owner, const QString& text, const QString& caption, UINT type) {
                m_Boxes.push_back({owner, text, caption, type});
            });
        // This lambda captures nothing, so it writes to the static s_LogLines; SetUp clears that
        // vector itself, since statics outlive each test.
        CMessageBox::SetLogSink([](const QString& line) { s_LogLines.push_back(line); });
        s_LogLines.clear();
    }
    void TearDown() override
    {
        CMessageBox::SetHandler(nullptr);
        CMessageBox::SetLogSink(nullptr);
    }

    std::vector<SBox> m_Boxes;
    static std::vector<QString> s_LogLines;
};

std::vector<QString> MessageBoxTest::s_LogLines;

TEST_F(MessageBoxTest, ReturnsAtOnceAndReachesStderrLogAndHandler)
{
    // The stderr echo must be exactly the caption, a colon, the text and a newline, with nothing
    // else.
    testing::internal::CaptureStderr();
    const int answer = CMessageBox::Show(0, "Failed to init: no GL", "Failed to init screensaver",
                                         platform::MB_OK);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(answer, platform::IDOK);
    EXPECT_EQ(err, "Failed to init screensaver: Failed to init: no GL\n");
    ASSERT_EQ(s_LogLines.size(), 1u);
    EXPECT_EQ(s_LogLines[0],
              QString("Message box \"Failed to init screensaver\": Failed to init: no GL"));
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0].owner, 0u);
    EXPECT_EQ(m_Boxes[0].caption, QString("Failed to init screensaver"));
    EXPECT_EQ(m_Boxes[0].type, static_cast<UINT>(platform::MB_OK));
}

TEST_F(MessageBoxTest, AnswersWithTheFirstButton)
{
    // The echo is switched off for the loop and back on after it, since the setting outlives the
    // test; the checks in between are non-fatal, so the restore still runs.
    CMessageBox::SetEchoToStderr(false);
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {platform::MB_OK | platform::MB_ICONINFORMATION, platform::IDOK},
        {platform::MB_OKCANCEL, platform::IDOK},
        {platform::MB_YESNO | platform::MB_ICONWARNING, platform::IDYES},
        {platform::MB_YESNOCANCEL, platform::IDYES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMessageBox::Show(7, "t", "c", c.type), c.answer) << c.type;
    CMessageBox::SetEchoToStderr(true);
    EXPECT_EQ(m_Boxes.size(), 4u);
    EXPECT_EQ(m_Boxes[0].owner, 7u);
}

} // namespace
