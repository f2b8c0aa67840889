// The player's command line: joining the argument vector and reading the switches.
#include "app/apptypescreensaver.h"
#include "app/cfg.h"
#include "app/commandline.h"
#include "platform/filenamecodec.h"
#include "tests/app/appenvironment.h"
#include "tests/app/fakeshell.h"

#include <QFile>
#include <QTextCodec>

namespace {

// Cases cover each quoting trigger: a blank, an empty argument and a quote. For example "a\"b c\""
// holds a blank and two quotes, so it is wrapped in quotes and each inner quote is doubled. A
// plain argument is written as is, joined to its neighbours by one blank.
TEST(JoinCommandLine, QuotesArgumentsWithBlanksAndEmptyOnes)
{
    struct Case {
        std::vector<const char*> argv;
        const char* line;
    };
    const Case cases[] = {
        {{"Glimra"}, "Glimra"},
        {{"/opt/glimra/Glimra", "-s"}, "/opt/glimra/Glimra -s"},
        {{"/opt/my apps/Glimra", "-f", "/home/a b/scene.zqc"},
         "\"/opt/my apps/Glimra\" -f \"/home/a b/scene.zqc\""},
        {{"Glimra", "-r", "", "b.zqs", "c.ogg"}, "Glimra -r \"\" b.zqs c.ogg"},
        {{"Glimra", "-w", "Szene \xC3\xBC.zqs"}, "Glimra -w \"Szene \xC3\xBC.zqs\""},
        // A quote anywhere in an argument quotes it, the quote written twice.
        {{"Glimra", "-r", "\"m.avi", "s.zqc", "song.wav"},
         "Glimra -r \"\"\"m.avi\" s.zqc song.wav"},
        {{"Glimra", "-w", "a\"b c\""}, "Glimra -w \"a\"\"b c\"\"\""},
        {{"Glimra", "-w", "\""}, "Glimra -w \"\"\"\""},
        // Other bytes are kept as they are.
        {{"Glimra", "-w", "mo\xe9vie\xff.zqs"}, "Glimra -w mo\xe9vie\xff.zqs"},
    };
    // Only the pointer and count are passed, so the argument order of each vector is the order on
    // the line.
    for (const Case& c : cases)
        EXPECT_EQ(JoinCommandLine(int(c.argv.size()), c.argv.data()), QByteArray(c.line));
}

// Each case gives a start position and expects the token read and the position where reading
// stopped. That position is the character after the token, so for "a b" it is the blank at 1 and
// not the "b".
TEST(ReadCommandLineToken, QuotedPlainAndMissingQuote)
{
    struct Case {
        const char* text;
        int pos;
        const char* token;
        int next;
    };
    // Before a token only the single character at pos is passed over, so two leading blanks give
    // an empty token that stops at 1. A position past the end, as 7 in "abc", is clamped to the
    // length 3. In "\"a b\" c" the token ends at the blank after the closing quote, position 5.
    const Case cases[] = {
        {"a b", 0, "a", 1},
        {" a b", 0, "a", 2}, // one blank skipped
        {"  a", 0, "", 1},   // only one
        {"\"a b\" c", 0, "a b", 5},
        {" \"a b", 0, "a b", 5}, // no closing quote: to the end
        {"abc", 3, "", 3},
        {"abc", 7, "", 3},
        // Inside quotes a doubled quote is one quote; a single one ends the token.
        {"\"a\"\"b\" c", 0, "a\"b", 6},
        {"\"\" x", 0, "", 2},
        {"\"\"\"\" x", 0, "\"", 4},
        {"\"\"\"m.avi\" s", 0, "\"m.avi", 9},
        {"\"ab\"\"", 0, "ab\"", 5},  // the quote after "" is missing: to the end
        {"\"ab\"cd ef", 0, "ab", 4}, // reading goes on right after the quote
    };
    // The text is streamed into each failure so that the failing case can be told apart in the
    // list.
    for (const Case& c : cases) {
        QString token;
        EXPECT_EQ(ReadCommandLineToken(c.text, c.pos, &token), c.next) << c.text;
        EXPECT_EQ(token, QString::fromUtf8(c.token)) << c.text;
    }
}

// The file names of the tests below are bytes: read with the codec the player sets.
class ByteKeepingCodec {
public:
    // Saves the locale codec before KeepFileNameBytes replaces it, so that QFile::encodeName in
    // these tests turns tokens back into the exact bytes given.
    ByteKeepingCodec() : m_Previous(QTextCodec::codecForLocale()) { platform::KeepFileNameBytes(); }
    // Restores the saved codec so that tests run later decode names as before.
    ~ByteKeepingCodec() { QTextCodec::setCodecForLocale(m_Previous); }

private:
    QTextCodec* m_Previous;
};

// Whatever an argument holds, joined into the line and read back token by token it is
// the same argument, byte for byte, and the arguments after it stay their own.
TEST(CommandLineTokens, EveryArgumentIsReadBackAsItWasGiven)
{
    // Lives for the whole test, so that both the parsing and the encodeName checks use the
    // byte-keeping codec.
    ByteKeepingCodec codec;
    const std::vector<std::vector<const char*>> vectors = {
        {"Glimra", "-r", "\"m.avi", "scene.zqc", "song.wav"},
        {"Glimra", "-r", "a\"", "\"", "\"\""},
        {"Glimra", "-r", "", "\" \"", "x\"\"\"y"},
        {"/opt/my \"apps\"/Glimra", "-r", "mo\xe9vie.avi", "sc\xffne.zqc", "s\xe9ng.wav"},
        {"Glimra", "-r", "a b", "\xc3\xa4\xe2\x82\xac \xff", "\"quoted name\""},
    };
    for (const std::vector<const char*>& argv : vectors) {
        // Each vector mixes quotes, blanks, empty arguments and bytes outside ASCII. A wrong quote
        // count in one argument would therefore show up as a shifted or merged argument after it.
        const QByteArray line = JoinCommandLine(int(argv.size()), argv.data());
        SCOPED_TRACE(line.toStdString());
        // pos is carried from token to token, so each read starts where the previous one stopped.
        int pos = 0;
        for (size_t i = 0; i < argv.size(); ++i) {
            QString token;
            // The line begins with the first argument and has no blank before it, so it is read
            // with ReadCommandLineTokenAt. Each later argument is read with ReadCommandLineToken,
            // which passes over the one blank that JoinCommandLine put in front of it.
            pos = i == 0 ? ReadCommandLineTokenAt(line, pos, &token)
                         : ReadCommandLineToken(line, pos, &token);
            // Compared as bytes after encodeName, so a byte lost or changed in decoding fails here
            // even when the QString looks alike.
            EXPECT_EQ(QFile::encodeName(token), QByteArray(argv[i])) << "argument " << i;
        }
        // The last token must end exactly at the line's end: no trailing text is left over and
        // none was overrun.
        EXPECT_EQ(pos, line.size());
    }
}

// Builds a screensaver application that talks to the fake system and records its user
// application's calls, fresh for each test.
class ParseCommandLineTest : public AppEnvironment {
protected:
    void SetUp() override
    {
        AppEnvironment::SetUp();
        // The user application is a member of the fixture, so it outlives m_App, which keeps a
        // pointer to it.
        m_App = std::make_unique<CAppTypeScreensaver>(0, &m_UserApp);
        // Points the application at the fake system instead of any system it would otherwise use.
        m_App->m_pSystem = &m_System;
    }
    void TearDown() override
    {
        // The application is destroyed before the environment's teardown, while the environment it
        // was built in still exists.
        m_App.reset();
        AppEnvironment::TearDown();
    }
    CFakeAppSystem m_System;
    CRecordingUserApp m_UserApp;
    std::unique_ptr<CAppTypeScreensaver> m_App;
};

TEST_F(ParseCommandLineTest, SwitchesAndTheirArguments)
{
    struct Case {
        const char* line;
        ERunMode mode;
        HWND parent;
        const char* start; // nullptr: left as it was ("keep")
        const char* movie;
        const char* song;
    };
    // An empty line or a line with no switch gives RM_Configure. An unknown switch such as "/x",
    // or a bare "/", gives RM_FullScreen. A number after /c or /p, with ':' or a blank, becomes
    // the parent window. For -r the three tokens are movie, start file and song, in that order, so
    // "-r out.avi scene.zqc song.ogg" sets MovieFile "out.avi", StartFile "scene.zqc" and SongFile
    // "song.ogg". -w and -f clear MovieFile, and -r with missing tokens clears all three.
    const Case cases[] = {
        {"", RM_Configure, 0, "keep", "keep", "keep"},
        {"Glimra", RM_Configure, 0, "keep", "keep", "keep"},
        {"Glimra scene.zqs", RM_Configure, 0, "keep", "keep", "keep"},
        {"Glimra /S", RM_FullScreen, 0, "keep", "keep", "keep"},
        {"Glimra -s", RM_FullScreen, 0, "keep", "keep", "keep"},
        {"Glimra /x", RM_FullScreen, 0, "keep", "keep", "keep"},
        {"Glimra /", RM_FullScreen, 0, "keep", "keep", "keep"},
        {"Glimra /c", RM_Configure, 0, "keep", "keep", "keep"},
        {"Glimra /c:123456", RM_Configure, 123456, "keep", "keep", "keep"},
        {"Glimra -C 77", RM_Configure, 77, "keep", "keep", "keep"},
        {"Glimra /p 123456", RM_Preview, 123456, "keep", "keep", "keep"},
        {"Glimra /P", RM_Preview, 0, "keep", "keep", "keep"},
        {"Glimra -e", RM_Screenshot, 0, "keep", "keep", "keep"},
        {"Glimra -E x.zqs", RM_Screenshot, 0, "keep", "keep", "keep"},
        {"Glimra -w", RM_Windowed, 0, "", "", "keep"},
        {"Glimra -W scene.zqs", RM_Windowed, 0, "scene.zqs", "", "keep"},
        {"Glimra -w \"my scene.zqs\" rest", RM_Windowed, 0, "my scene.zqs", "", "keep"},
        {"Glimra -w a.zqs;b.zqs;c.zqs", RM_Windowed, 0, "a.zqs;b.zqs;c.zqs", "", "keep"},
        {"Glimra -f", RM_FullScreen, 0, "", "", "keep"},
        {"Glimra -f ", RM_FullScreen, 0, "", "", "keep"},
        {"Glimra -f /home/u/a.zqc more", RM_FullScreen, 0, "/home/u/a.zqc", "", "keep"},
        {"Glimra -F \"/home/u/my scenes/a.zqc\"", RM_FullScreen, 0, "/home/u/my scenes/a.zqc", "",
         "keep"},
        {"Glimra -f \"/home/u/open ended", RM_FullScreen, 0, "/home/u/open ended", "", "keep"},
        {"Glimra -f bg.zqc;fg.zqc;pp.zqc", RM_FullScreen, 0, "bg.zqc;fg.zqc;pp.zqc", "", "keep"},
        {"Glimra -r out.avi scene.zqc song.ogg", RM_Record, 0, "scene.zqc", "out.avi", "song.ogg"},
        {"Glimra -R \"my out.avi\" \"a b.zqp\" s.flac", RM_Record, 0, "a b.zqp", "my out.avi",
         "s.flac"},
        {"Glimra -r out.avi scene.zqc", RM_Record, 0, "scene.zqc", "out.avi", ""},
        {"Glimra -r", RM_Record, 0, "", "", ""},
        // The program name is skipped whole, quoted or up to the first blank.
        {"\"/opt/my-apps/Glimra\" -w x.zqs", RM_Windowed, 0, "x.zqs", "", "keep"},
        {"/opt/my-apps/Glimra -p 5", RM_Preview, 5, "keep", "keep", "keep"},
        // The first '/' or '-' after the program name is the switch, wherever it stands.
        {"Glimra my-file.zqs -w", RM_FullScreen, 0, "le.zqs", "", "keep"},
        {"Glimra scenes/w.zqs", RM_Windowed, 0, ".zqs", "", "keep"},
        // File names are UTF-8.
        {"Glimra -w Szene\xC3\xBC.zqs", RM_Windowed, 0, "Szene\xC3\xBC.zqs", "", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Seeded with 999 so that an expected 0 proves the parser wrote the parent window and did
        // not merely leave it as it was.
        m_App->m_hParentWnd = 999;
        // Each setting is seeded with "keep" before every case, so an expected "keep" shows the
        // switch did not touch that setting.
        m_App->m_pCfg->StartFile = QStringLiteral("keep");
        m_App->m_pCfg->MovieFile = QStringLiteral("keep");
        m_App->m_pCfg->SongFile = QStringLiteral("keep");
        EXPECT_EQ(m_App->ParseCommandLine(c.line), c.mode);
        EXPECT_EQ(m_App->m_hParentWnd, c.parent);
        EXPECT_EQ(m_App->m_pCfg->StartFile, QString::fromUtf8(c.start));
        EXPECT_EQ(m_App->m_pCfg->MovieFile, QString::fromUtf8(c.movie));
        EXPECT_EQ(m_App->m_pCfg->SongFile, QString::fromUtf8(c.song));
        // The whole line is stored unchanged in the configuration, whatever the switch.
        EXPECT_EQ(m_App->m_pCfg->CommandLine, QString::fromUtf8(c.line));
    }
}

// Names of any bytes, and names that hold quotes, reach the settings as given in every
// switch that takes a file, and the log names them so.
TEST_F(ParseCommandLineTest, FileNamesKeepEveryByteAndQuote)
{
    // Each case builds its line with JoinCommandLine from an argument vector, so the parser is
    // tested on exactly the quoting that the join produces.
    ByteKeepingCodec codec;
    struct Case {
        std::vector<const char*> argv;
        ERunMode mode;
        const char* start;
        const char* movie; // nullptr: not set by the switch
        const char* song;
        const char* logged;
    };
    const Case cases[] = {
        {{"Glimra", "-r", "\"m.avi", "scene.zqc", "song.wav"},
         RM_Record,
         "scene.zqc",
         "\"m.avi",
         "song.wav",
         "Record mode active: \"scene.zqc\" -> \"\"m.avi\". Using song \"song.wav\" and "
         "disabling randomize scene mode"},
        {{"Glimra", "-r", "mo\xe9vie.avi", "sc\xe9ne\xff.zqc", "s\xffng.wav"},
         RM_Record,
         "sc\xe9ne\xff.zqc",
         "mo\xe9vie.avi",
         "s\xffng.wav",
         "Record mode active: \"sc\xe9ne\xff.zqc\" -> \"mo\xe9vie.avi\". Using song "
         "\"s\xffng.wav\" and disabling randomize scene mode"},
        {{"Glimra", "-w", "a\"b \xff.zqc"},
         RM_Windowed,
         "a\"b \xff.zqc",
         "",
         nullptr,
         "File specified: \"a\"b \xff.zqc\""},
        {{"Glimra", "-f", "\xe9\"\".zqc"},
         RM_FullScreen,
         "\xe9\"\".zqc",
         "",
         nullptr,
         "File specified: \"\xe9\"\".zqc\""},
        {{"Glimra", "-f", "\"q\" x.zqc"},
         RM_FullScreen,
         "\"q\" x.zqc",
         "",
         nullptr,
         "File specified: \"\"q\" x.zqc\""},
        // A program name with quotes is skipped whole: its '-' is no switch.
        {{"/opt/\"-x\" dir/Glimra", "-w", "\xff.zqc"},
         RM_Windowed,
         "\xff.zqc",
         "",
         nullptr,
         "File specified: \"\xff.zqc\""},
    };
    for (const Case& c : cases) {
        const QByteArray line = JoinCommandLine(int(c.argv.size()), c.argv.data());
        SCOPED_TRACE(line.toStdString());
        CaptureLog();
        // Reset for every case because an earlier -r case sets SongFile. Switches other than -r
        // must leave it at "keep".
        m_App->m_pCfg->SongFile = QStringLiteral("keep");
        EXPECT_EQ(m_App->ParseCommandLine(line.constData()), c.mode);
        EXPECT_EQ(QFile::encodeName(m_App->m_pCfg->StartFile), QByteArray(c.start));
        EXPECT_EQ(QFile::encodeName(m_App->m_pCfg->MovieFile), QByteArray(c.movie));
        // A null expected song means the switch does not set one, so the value seeded above must
        // remain.
        EXPECT_EQ(QFile::encodeName(m_App->m_pCfg->SongFile), QByteArray(c.song ? c.song : "keep"));
        // The stored command line must keep every byte of the joined line, quotes included.
        EXPECT_EQ(QFile::encodeName(m_App->m_pCfg->CommandLine), line);
        EXPECT_TRUE(LogContains(c.logged));
    }
}

// Runs several parses on one captured log, so the expected lines below must appear in parse order.
TEST_F(ParseCommandLineTest, LogLinesAndRecordModeSwitchesRandomOrderOff)
{
    CaptureLog();
    m_App->m_pCfg->RandomizeScene = true;
    // RandomizeScene was set true just before, so finding it false shows that record mode turns it
    // off.
    m_App->ParseCommandLine("Glimra -r out.avi scene.zqc song.ogg");
    EXPECT_FALSE(m_App->m_pCfg->RandomizeScene);
    m_App->ParseCommandLine("Glimra -f \"a b.zqs\"");
    // A -w with no file writes no "File specified" line, which is why three parses after the first
    // add only two lines.
    m_App->ParseCommandLine("Glimra -w");
    m_App->ParseCommandLine("Glimra -w x.zqs");

    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
        // Lines that name the parse function are dropped, leaving only the messages the parser
        // logs.
        if (line.find("CAppTypeScreensaver::ParseCommandLine") == std::string::npos)
            lines.push_back(line);
    }
    const std::vector<std::string> expected = {
        "Record mode active: \"scene.zqc\" -> \"out.avi\". Using song \"song.ogg\" and "
        "disabling randomize scene mode",
        "File specified: \"a b.zqs\"",
        "File specified: \"x.zqs\"",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
