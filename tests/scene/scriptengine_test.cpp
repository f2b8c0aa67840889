// The XML command engine: queue, dispatch, replies, request reading, profiler,
// and submitting from another thread while the main thread runs the commands.
#include "scene/frameprofiler.h"
#include "scene/scriptengine.h"
#include "scene/scriptxml.h"
#include "tests/support/qtprint.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Names of the reply elements inside the "zqs" wrapper, with their Error attribute.
QStringList ReplyNames(const QString& replies)
{
    QXmlStreamReader reader(replies);
    QStringList names;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("zqs"))
        return {"<no zqs>"};
    while (reader.readNextStartElement()) {
        QString name = reader.name().toString();
        const QString error = reader.attributes().value("Error").toString();
        if (!error.isEmpty())
            name += ":" + error;
        names << name;
        reader.skipCurrentElement();
    }
    return names;
}

// Echo: replies with an element named like the command carrying its Id.
CScriptResult Echo(CScriptEngine* engine, CScriptXml* xml, void* context)
{
    if (context)
        ++*static_cast<int*>(context);
    CScriptXml reply(xml->GetName());
    reply.WriteAttribute("Id", xml->GetAttribute("Id"));
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

// Fails after beginning a reply that must not be posted.
CScriptResult Fails(CScriptEngine*, CScriptXml* xml, void*)
{
    CScriptXml begun("Begun");
    begun.WriteAttribute("Id", xml->GetAttribute("Id"));
    return CScriptResult::Fail("Node not found");
}

CScriptResult Second(CScriptEngine* engine, CScriptXml*, void*)
{
    CScriptXml reply("SecondHandler");
    engine->AddReply(reply);
    return CScriptResult::Ok();
}

// The engine's step clock in the tests: it stands still unless a command moves it, so
// that no count of commands run depends on the machine's speed.
double g_FakeMs = 0.0;

double FakeClock()
{
    return g_FakeMs;
}

class ScriptEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pEngine = CScriptEngine::GetInstance();
        g_FakeMs = 0.0;
        m_pEngine->SetClock(&FakeClock);
        m_pEngine->RegisterCommand("Echo", &Echo, &m_EchoCount);
        m_pEngine->RegisterCommand("Fails", &Fails, nullptr);
        m_pEngine->RegisterCommand("Echo", &Second, nullptr); // the first one answers
    }
    void TearDown() override
    {
        m_pEngine->Release();
        EXPECT_EQ(CScriptEngine::GetExisting(), nullptr);
    }
    CScriptEngine* m_pEngine = nullptr;
    int m_EchoCount = 0;
};

} // namespace

TEST_F(ScriptEngine, RunsWrappedCommandsInOrder)
{
    m_pEngine->Submit("<zqs>\n  <Echo Id=\"1\"/>\n  <Echo Id=\"2\"></Echo><Nope/><Fails Id=\"3\"/>"
                      "</zqs>");
    EXPECT_EQ(m_pEngine->GetQueuedCount(), 4);
    m_pEngine->Run();
    EXPECT_EQ(m_pEngine->GetQueuedCount(), 0);
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()),
              (QStringList{"Echo", "Echo", "Nope:Unknown command", "Fails:Node not found"}));
    EXPECT_EQ(m_EchoCount, 2);
    EXPECT_EQ(m_pEngine->TakeReplies(), "<zqs></zqs>");
}

TEST_F(ScriptEngine, UnregisteringAContextRemovesOnlyItsOwnCommands)
{
    int other = 0;
    m_pEngine->RegisterCommand("Other", &Echo, &other);
    const QString request = "<zqs><Echo/><Fails/><Other/></zqs>";

    // The first Echo goes; the one registered after it with another context answers now.
    m_pEngine->UnregisterCommands(&m_EchoCount);
    m_pEngine->Submit(request);
    m_pEngine->Run();
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()),
              (QStringList{"SecondHandler", "Fails:Node not found", "Other"}));
    EXPECT_EQ(m_EchoCount, 0);
    EXPECT_EQ(other, 1);

    m_pEngine->UnregisterCommands(nullptr);
    m_pEngine->Submit(request);
    m_pEngine->Run();
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()),
              (QStringList{"Echo:Unknown command", "Fails:Unknown command", "Other"}));
    EXPECT_EQ(other, 2);
    m_pEngine->UnregisterCommands(&other);
}

TEST_F(ScriptEngine, SplitsRequestsLikeAHostWritesThem)
{
    struct Case {
        const char* text;
        int queued;
    };
    const Case cases[] = {
        {"<Echo Id=\"1\"/>", 0},                                  // taken for the wrapper
        {"<anything><Echo/><Echo><Child/></Echo></anything>", 2}, // the wrapper's name is free
        {"<?xml version=\"1.0\"?><zqs><Echo/></zqs>", 1},
        {"<zqs><Echo/><Echo Id=\"2\"><Broken></Echo><Echo/></zqs>", 1}, // stops at the fault
        {"<zqs><Echo/>", 1},
        {"", 0},
        {"not xml", 0},
        {"<zqs></zqs>", 0},
    };
    for (const Case& c : cases) {
        m_pEngine->Submit(c.text);
        EXPECT_EQ(m_pEngine->GetQueuedCount(), c.queued) << c.text;
        m_pEngine->Run();
        EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()).size(), c.queued) << c.text;
    }
}

TEST_F(ScriptEngine, QueuedTextIsTheElementWithItsLeadingSpace)
{
    CScriptEngine* engine = m_pEngine;
    static QString seen;
    engine->RegisterCommand(
        "Raw",
        [](CScriptEngine*, CScriptXml* xml, void*) {
            seen = xml->GetAttribute("Text");
            return CScriptResult::Ok();
        },
        nullptr);
    engine->Submit("<zqs> <Raw Text=\"a&amp;b &lt;c&gt; x\\@y &#9;\"/> </zqs>");
    engine->Run();
    EXPECT_EQ(seen, "a&b <c> x\ty \t");
    EXPECT_EQ(engine->TakeReplies(), "<zqs></zqs>"); // some commands answer nothing
}

TEST(ScriptXml, ReadsAttributes)
{
    CScriptXml xml;
    xml.SetText(
        "  <Cmd B1=\"1\" B2=\"2\" B0=\"0\" BE=\"\" BY=\"yes\" BT=\"true\" I=\"-42\" IF=\"4.5\""
        " F=\"2.5\" FE=\"1e3\" FX=\"abc\" FN=\"nan\" T=\"a\\@b\"/>");
    EXPECT_EQ(xml.GetName(), "Cmd");
    struct BoolCase {
        const char* name;
        bool expected;
    };
    const BoolCase bools[] = {{"B1", true},  {"B2", true},  {"B0", false},     {"BE", false},
                              {"BY", false}, {"BT", false}, {"Missing", false}};
    for (const BoolCase& c : bools)
        EXPECT_EQ(xml.GetAttributeBool(c.name), c.expected) << c.name;
    EXPECT_EQ(xml.GetAttributeInt("I"), -42);
    EXPECT_EQ(xml.GetAttributeInt("IF"), 0);
    EXPECT_EQ(xml.GetAttributeInt("Missing"), 0);
    EXPECT_EQ(xml.GetAttributeFloat("F"), 2.5f);
    EXPECT_EQ(xml.GetAttributeFloat("FE"), 1000.0f);
    EXPECT_EQ(xml.GetAttributeFloat("FX"), 0.0f);
    EXPECT_EQ(xml.GetAttributeFloat("FN"), 0.0f);
    EXPECT_EQ(xml.GetAttribute("T"), "a\tb");
    EXPECT_EQ(xml.GetAttribute("Missing"), "");
}

TEST(ScriptXml, BuildsReplies)
{
    CScriptXml reply("NodeGet");
    reply.WriteAttribute("Name", "a \"b\" <c>");
    reply.WriteAttributeInt("Count", -3);
    reply.WriteAttributeFloat("Time", 1234567.0f);
    reply.WriteAttributeBool("On", true);
    reply.GetWriter()->writeEmptyElement("Child");
    const QString text = reply.GetText();
    EXPECT_FALSE(text.startsWith("<?xml"));
    QXmlStreamReader reader(text);
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("NodeGet"));
    EXPECT_EQ(reader.attributes().value("Name"), QLatin1String("a \"b\" <c>"));
    EXPECT_EQ(reader.attributes().value("Count"), QLatin1String("-3"));
    EXPECT_EQ(reader.attributes().value("Time"), QLatin1String("1.23457e+06"));
    EXPECT_EQ(reader.attributes().value("On"), QLatin1String("1"));
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("Child"));

    CScriptXml none(static_cast<const char*>(nullptr));
    EXPECT_TRUE(none.GetText().trimmed().isEmpty());
}

TEST_F(ScriptEngine, KeepsTheNewestRepliesOnly)
{
    for (int i = 0; i < CScriptEngine::kMaxReplies + 5; ++i)
        m_pEngine->AddReplyText(QString("<R Id=\"%1\"/>").arg(i));
    EXPECT_EQ(m_pEngine->GetReplyCount(), CScriptEngine::kMaxReplies);
    const QString replies = m_pEngine->TakeReplies();
    EXPECT_TRUE(replies.startsWith("<zqs><R Id=\"5\"/>"));
    EXPECT_TRUE(
        replies.endsWith(QString("<R Id=\"%1\"/></zqs>").arg(CScriptEngine::kMaxReplies + 4)));
}

TEST_F(ScriptEngine, ProfilerRepliesOnceASecond)
{
    CFrameProfiler::Start();
    m_pEngine->Profile(4.0f);
    EXPECT_EQ(m_pEngine->GetReplyCount(), 0);
    m_pEngine->Profile(8.0f);
    // Pretend the measuring second began 2 s ago.
    const int64_t ticksPerSecond = CFrameProfiler::m_Clock.m_HasPerformanceCounter
                                       ? CFrameProfiler::m_Clock.m_Frequency
                                       : 1000;
    CFrameProfiler::m_StartCount -= 2 * ticksPerSecond;
    m_pEngine->Profile(6.0f);
    const QString replies = m_pEngine->TakeReplies();
    QXmlStreamReader reader(replies);
    reader.readNextStartElement();
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("Profiler"));
    EXPECT_EQ(reader.attributes().value("frametime"), QLatin1String("6"));
    const float fps = reader.attributes().value("fps").toFloat();
    EXPECT_GT(fps, 1.3f);
    EXPECT_LT(fps, 1.5f + 0.01f); // 3 frames in a little over 2 s
    EXPECT_EQ(CFrameProfiler::m_FrameCount, 0);
    m_pEngine->Profile(1.0f);
    EXPECT_EQ(m_pEngine->GetReplyCount(), 0);
}

// A host thread submits while the main thread runs the queue, as an update step
// would; every command runs exactly once and in order.
TEST_F(ScriptEngine, HostSubmitsWhileMainThreadDrains)
{
    constexpr int kTexts = 400;
    constexpr int kPerText = 3;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < kTexts; ++i) {
            QString text = "<zqs>";
            for (int k = 0; k < kPerText; ++k)
                text += QString("<Echo Id=\"%1\"/>").arg(i * kPerText + k);
            text += "</zqs>";
            m_pEngine->Submit(text);
            if (i % 50 == 0)
                std::this_thread::yield();
        }
        done = true;
    });
    QString replies;
    std::thread collector; // a second host thread taking replies meanwhile
    std::atomic<bool> stopCollecting{false};
    QString collected;
    collector = std::thread([&] {
        while (!stopCollecting) {
            // Only what there is: an empty <zqs></zqs> at every turn grew the text to
            // tens of megabytes on a machine where this loop turned while the step waited.
            if (m_pEngine->GetReplyCount() > 0)
                collected += m_pEngine->TakeReplies();
            std::this_thread::yield();
        }
    });
    // Past kMaxReplies the engine drops the oldest replies (its bound for a host that
    // never collects). This host collects, but on a loaded machine its thread may not
    // run for a while, so a step runs only when all the replies it may add have room.
    const int roomForAStep = CScriptEngine::kMaxReplies - CScriptEngine::kMaxCommandsPerStep;
    while (!done || m_pEngine->GetQueuedCount() > 0) {
        if (m_pEngine->GetReplyCount() > roomForAStep)
            std::this_thread::yield();
        else
            m_pEngine->Run();
    }
    host.join();
    stopCollecting = true;
    collector.join();
    collected += m_pEngine->TakeReplies();

    EXPECT_EQ(m_EchoCount, kTexts * kPerText);
    const QRegularExpression id("Id=\"(\\d+)\"");
    int expected = 0;
    bool inOrder = true;
    for (auto it = id.globalMatch(collected); it.hasNext();) {
        const int value = it.next().captured(1).toInt();
        inOrder = inOrder && value == expected;
        ++expected;
    }
    EXPECT_EQ(expected, kTexts * kPerText);
    EXPECT_TRUE(inOrder);
}

TEST_F(ScriptEngine, AFullQueueAnswersInsteadOfGrowing)
{
    QString text = "<zqs>";
    for (int i = 0; i < CScriptEngine::kMaxQueuedCommands + 3; ++i)
        text += "<Echo/>";
    text += "<Fails/></zqs>";
    m_pEngine->Submit(text);
    EXPECT_EQ(m_pEngine->GetQueuedCount(), CScriptEngine::kMaxQueuedCommands);
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()),
              (QStringList{"Echo:Command queue full", "Echo:Command queue full",
                           "Echo:Command queue full", "Fails:Command queue full"}));

    // One step runs its share; what ran makes room again.
    m_pEngine->Run();
    EXPECT_EQ(m_EchoCount, CScriptEngine::kMaxCommandsPerStep);
    m_pEngine->TakeReplies();
    m_pEngine->Submit("<zqs><Fails/></zqs>");
    EXPECT_EQ(m_pEngine->GetQueuedCount(),
              CScriptEngine::kMaxQueuedCommands - CScriptEngine::kMaxCommandsPerStep + 1);

    // Bytes count too: one command larger than the whole budget is refused.
    const QString huge =
        "<zqs><Echo Text=\"" + QString(CScriptEngine::kMaxQueuedBytes / 2, 'x') + "\"/></zqs>";
    m_pEngine->Submit(huge);
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()), QStringList{"Echo:Command queue full"});
}

TEST_F(ScriptEngine, AStepRunsABoundedShareOfTheQueue)
{
    const int queued = 2 * CScriptEngine::kMaxCommandsPerStep + 50;
    QString text = "<zqs>";
    for (int i = 0; i < queued; ++i)
        text += "<Echo/>";
    m_pEngine->Submit(text + "</zqs>");
    const int expected[] = {CScriptEngine::kMaxCommandsPerStep,
                            2 * CScriptEngine::kMaxCommandsPerStep, queued, queued};
    for (const int count : expected) {
        m_pEngine->Run();
        EXPECT_EQ(m_EchoCount, count);
    }
    EXPECT_EQ(m_pEngine->GetQueuedCount(), 0);
}

TEST(ScriptEngineInstance, IsOneCountedInstance)
{
    CScriptEngine* a = CScriptEngine::GetInstance();
    CScriptEngine* b = CScriptEngine::GetInstance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(CScriptEngine::GetRefCount(), 2);
    a->Release();
    EXPECT_EQ(CScriptEngine::GetExisting(), b);
    b->Release();
    EXPECT_EQ(CScriptEngine::GetExisting(), nullptr);
    EXPECT_EQ(CScriptEngine::GetRefCount(), 0);
}

// A handler that runs an update step runs the engine again inside itself; the
// commands queued behind it wait until it has returned, then run in the same Run.
TEST_F(ScriptEngine, CommandsNeverRunInsideACommand)
{
    struct SState {
        int* echoes;
        int echoesSeenInside = -1;
    } state{&m_EchoCount};
    m_pEngine->RegisterCommand(
        "Step",
        [](CScriptEngine* engine, CScriptXml*, void* context) {
            auto* s = static_cast<SState*>(context);
            engine->Run();
            s->echoesSeenInside = *s->echoes;
            CScriptXml reply("Step");
            engine->AddReply(reply);
            return CScriptResult::Ok();
        },
        &state);
    m_pEngine->Submit("<zqs><Step/><Echo Id=\"1\"/><Echo Id=\"2\"/></zqs>");
    m_pEngine->Run();
    EXPECT_EQ(state.echoesSeenInside, 0);
    EXPECT_EQ(m_EchoCount, 2);
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()), (QStringList{"Step", "Echo", "Echo"}));
}

// A reply of `length` characters: `start`, then x up to the attribute's end. Written in
// place, as copies of texts this size would be most of the test's time.
QString Reply(QString start, int length)
{
    start.reserve(length);
    start.resize(length - 3, 'x');
    start += QLatin1String("\"/>");
    return start;
}

TEST_F(ScriptEngine, RepliesAreBoundedByTheirSize)
{
    // Four replies of a quarter of the budget each fill it; older ones make room.
    const int quarter = int(CScriptEngine::kMaxReplyBytes / 4 / qint64(sizeof(QChar)));
    for (int i = 0; i < 6; ++i)
        m_pEngine->AddReplyText(Reply(QStringLiteral("<R Id=\"%1\" T=\"").arg(i), quarter));
    EXPECT_EQ(m_pEngine->GetReplyCount(), 4);
    const QString replies = m_pEngine->TakeReplies();
    EXPECT_TRUE(replies.startsWith("<zqs><R Id=\"2\""));
    EXPECT_TRUE(replies.contains("<R Id=\"5\""));

    // One reply larger than the whole budget is answered with an error in its place;
    // the smaller ones before it stay.
    m_pEngine->AddReplyText("<Small/>");
    const int huge = int(CScriptEngine::kMaxReplyBytes / qint64(sizeof(QChar))) + 1;
    m_pEngine->AddReplyText(Reply(QStringLiteral("\n<SceneGet V=\""), huge));
    EXPECT_EQ(ReplyNames(m_pEngine->TakeReplies()),
              (QStringList{"Small", "SceneGet:Reply too large"}));
}

// Every command of the step takes 40 ms on an injected clock: a step starts none
// after 100 ms, so three run in each step.
TEST_F(ScriptEngine, AStepStartsNoCommandAfterItsTimeBudget)
{
    m_pEngine->RegisterCommand(
        "Work",
        [](CScriptEngine*, CScriptXml*, void* count) {
            g_FakeMs += 40.0;
            ++*static_cast<int*>(count);
            return CScriptResult::Ok();
        },
        &m_EchoCount);
    QString text = "<zqs>";
    for (int i = 0; i < 10; ++i)
        text += "<Work/>";
    m_pEngine->Submit(text + "</zqs>");
    for (const int expected : {3, 6, 9, 10}) {
        m_pEngine->Run();
        EXPECT_EQ(m_EchoCount, expected);
    }
    // A command longer than the whole budget still runs, alone in its step.
    m_pEngine->RegisterCommand(
        "Slow",
        [](CScriptEngine*, CScriptXml*, void* count) {
            g_FakeMs += 500.0;
            ++*static_cast<int*>(count);
            return CScriptResult::Ok();
        },
        &m_EchoCount);
    m_pEngine->Submit("<zqs><Slow/><Slow/></zqs>");
    for (const int expected : {11, 12}) {
        m_pEngine->Run();
        EXPECT_EQ(m_EchoCount, expected);
    }
}
