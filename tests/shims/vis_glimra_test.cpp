// A test host for vis_glimra.so: it loads the module as the player would, asks for its
// header and drives module 0, with a stand-in engine library in a temporary install
// folder that writes down every call it gets.
#include "shims/vis_glimra/winampvis.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Registry key where the tests store the install folder: SetPath writes it as the Path value of
// this key in an INI file below GLIMRA_REGISTRY_DIR.
const char* const kKey = "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe";
// The box text the module writes to standard error when it has no usable install folder. The
// emptied-folder test expects it once each for Init, Render and the header request.
const char* const kRegistryBox =
    "Glimra: Failed to get application path from registry\nPlease reinstall the application";

// Standard error of this process, written to a file while the object lives.
class CStderrCapture {
public:
    // Flushes stderr first so that text buffered earlier does not land in the file. It then keeps
    // a duplicate of descriptor 2 and points descriptor 2 at an anonymous temporary file.
    CStderrCapture()
    {
        std::fflush(stderr);
        m_File = std::tmpfile();
        m_Saved = dup(2);
        dup2(fileno(m_File), 2);
    }
    // Puts the saved descriptor back and returns everything written in the meantime, trimmed. A
    // second call finds m_Saved negative and returns the same text without touching any
    // descriptor.
    QString Stop()
    {
        if (m_Saved < 0)
            return m_Text;
        // Flushing before restoring matters: output still buffered in stdio would otherwise reach
        // the real stderr instead of the file.
        std::fflush(stderr);
        dup2(m_Saved, 2);
        close(m_Saved);
        m_Saved = -1;
        // Writing left the position at the end, so reading starts again from the beginning.
        // Closing with fclose also deletes the temporary file.
        std::rewind(m_File);
        QByteArray bytes;
        char buffer[1024];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_File)) > 0)
            bytes.append(buffer, int(n));
        std::fclose(m_File);
        m_Text = QString::fromUtf8(bytes).trimmed();
        return m_Text;
    }
    // Stopping here puts stderr back even when an ASSERT leaves the test early.
    ~CStderrCapture() { Stop(); }

private:
    FILE* m_File = nullptr;
    // Duplicate of the original stderr while capturing, and -1 once it has been restored.
    int m_Saved = -1;
    QString m_Text;
};

class VisLoaderTest : public ::testing::Test {
protected:
    // The module is opened once for the whole suite. Its state, including any install folder it
    // has already read, carries over from test to test.
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather
        // than at the first call.
        s_Library = dlopen(GLIMRA_VIS_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_Library, nullptr) << dlerror();
        s_GetHeader =
            reinterpret_cast<winampVisGetHeaderType>(dlsym(s_Library, "winampVisGetHeader"));
        ASSERT_NE(s_GetHeader, nullptr);
    }

    // Each test gets a new temporary root with an install folder whose name contains a space, the
    // fake engine copied in as glimra.so, and a second folder. That second folder becomes the
    // working directory, so tests can check that calls leave it unchanged.
    void SetUp() override
    {
        ASSERT_TRUE(m_Root.isValid());
        m_Install = m_Root.path() + "/Glimra 2.0";
        m_Elsewhere = m_Root.path() + "/elsewhere";
        ASSERT_TRUE(QDir().mkpath(m_Install));
        ASSERT_TRUE(QDir().mkpath(m_Elsewhere));
        ASSERT_TRUE(QFile::copy(GLIMRA_FAKE_ENGINE_PATH, m_Install + "/glimra.so"));
        qputenv("GLIMRA_REGISTRY_DIR", (m_Root.path() + "/registry").toUtf8());
        qputenv("GLIMRA_FAKE_ENGINE_LOG", LogPath().toUtf8());
        // Clears switches an earlier test may have set, so every test starts with an engine that
        // loads normally and has module 0.
        qunsetenv("GLIMRA_FAKE_ENGINE_RESULT");
        qunsetenv("GLIMRA_FAKE_ENGINE_NO_MODULE");
        // A descriptor of the starting directory lets TearDown return there after the chdir below.
        m_SavedFolder = open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(chdir(m_Elsewhere.toUtf8().constData()), 0);
        // By default the registry names the install folder; tests that need another value
        // overwrite the key or remove the file.
        SetPath(m_Install);
    }
    void TearDown() override
    {
        // Leave no engine loaded for the next test.
        if (Module())
            Module()->Quit(Module());
        if (m_SavedFolder >= 0) {
            EXPECT_EQ(fchdir(m_SavedFolder), 0);
            close(m_SavedFolder);
        }
        qunsetenv("GLIMRA_REGISTRY_DIR");
        qunsetenv("GLIMRA_FAKE_ENGINE_LOG");
    }

    void SetPath(const QVariant& value)
    {
        // sync writes the file at once, so the module sees the new value on its very next call.
        QSettings settings(m_Root.path() + "/registry/machine/registry.ini", QSettings::IniFormat);
        settings.setValue(QString(kKey) + "/Path", value);
        settings.sync();
    }
    // Deleting the file makes the key missing altogether, which is a different case from an empty
    // value.
    void RemoveRegistry() { QFile::remove(m_Root.path() + "/registry/machine/registry.ini"); }

    QString LogPath() const { return m_Root.path() + "/engine.log"; }
    // Returns the lines the fake engine wrote since the last call and deletes the file, so each
    // check sees only new calls. Without a file the list is empty, and SkipEmptyParts drops the
    // piece after the final newline.
    QStringList TakeLog()
    {
        QFile file(LogPath());
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        file.remove();
        return lines;
    }
    // The log line the engine writes for a module call with the player's record.
    QString Call(const char* name) const
    {
        // The expected line has three fields: the call name, the player's module address as
        // printed by %p, and the install folder. A matching address shows that the engine received
        // the player's own record.
        char address[32];
        std::snprintf(address, sizeof(address), "%p", static_cast<void*>(Module()));
        return QString("%1 %2 %3").arg(name, address, m_Install);
    }
    // The working directory at call time, or an empty string if getcwd fails.
    static QString CurrentFolder()
    {
        char buffer[4096] = {};
        return getcwd(buffer, sizeof(buffer)) ? QString::fromUtf8(buffer) : QString();
    }

    // The player's own record: the module of the loader's header.
    static winampVisModule* Module() { return s_ModuleFromHeader; }

    static void* s_Library;
    static winampVisGetHeaderType s_GetHeader;
    // Set by the first test that asks for the header and reused afterwards, so every later test
    // drives the record the player got.
    static winampVisModule* s_ModuleFromHeader;

    QTemporaryDir m_Root;
    QString m_Install;
    QString m_Elsewhere;
    int m_SavedFolder = -1;
};

void* VisLoaderTest::s_Library = nullptr;
winampVisGetHeaderType VisLoaderTest::s_GetHeader = nullptr;
winampVisModule* VisLoaderTest::s_ModuleFromHeader = nullptr;

TEST_F(VisLoaderTest, HeaderRequestLoadsTheEngineOnceAndListsOneModule)
{
    // Without Init, a header request loads the engine only to read its header and then unloads it,
    // as the log shows.
    winampVisHeader* header = s_GetHeader();
    ASSERT_NE(header, nullptr);
    s_ModuleFromHeader = header->getModule(0);
    EXPECT_EQ(TakeLog(), QStringList({"load", "header", "unload"}));

    EXPECT_EQ(header->version, 0x101);
    EXPECT_STREQ(header->description, "Glimra v2.0");
    // Only index 0 exists; the neighbours on both sides give null.
    EXPECT_EQ(header->getModule(1), nullptr);
    EXPECT_EQ(header->getModule(-1), nullptr);
    winampVisModule* module = header->getModule(0);
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->description, "Glimra");
    EXPECT_EQ(module->latencyMs, 25);
    EXPECT_EQ(module->delayMs, 0);
    EXPECT_EQ(module->spectrumNch, 0);
    EXPECT_EQ(module->waveformNch, 2);
    EXPECT_EQ(module->userData, nullptr);
    // The load and unload for the header did not leave the working directory changed.
    EXPECT_EQ(CurrentFolder(), m_Elsewhere);
}

class VisLoaderCallTest : public VisLoaderTest {
protected:
    void SetUp() override
    {
        VisLoaderTest::SetUp();
        // Fills in the shared record when the header test has not run first, for example under a
        // test filter.
        if (!s_ModuleFromHeader) {
            winampVisHeader* header = s_GetHeader();
            ASSERT_NE(header, nullptr);
            s_ModuleFromHeader = header->getModule(0);
        }
        ASSERT_NE(Module(), nullptr);
        // Discards the header request's lines, so each test's log begins with its own calls.
        TakeLog();
    }
};

TEST_F(VisLoaderCallTest, InitRenderQuitRunInTheInstallFolderWithThePlayersRecord)
{
    winampVisModule* module = Module();
    module->hwndParent = 0x1234;
    EXPECT_EQ(module->Init(module), 0); // the engine's failing Init is not reported
    EXPECT_EQ(CurrentFolder(), m_Elsewhere);
    // Init loads the engine and asks for its header before passing the call on. The third field
    // shows the engine ran in the install folder, yet the working directory is back at m_Elsewhere
    // afterwards.
    EXPECT_EQ(TakeLog(), QStringList({"load", "header", Call("Init")}));

    EXPECT_EQ(module->Render(module), 0);
    EXPECT_EQ(module->Render(module), 0);
    EXPECT_EQ(CurrentFolder(), m_Elsewhere);
    // Both Renders reuse the engine Init loaded, with no new load or header line.
    EXPECT_EQ(TakeLog(), QStringList({Call("Render"), Call("Render")}));
    // The engine's timing is handed to the player.
    EXPECT_EQ(module->latencyMs, 40);
    EXPECT_EQ(module->delayMs, 7);

    module->Quit(module);
    EXPECT_EQ(CurrentFolder(), m_Elsewhere);
    // Quit passes the call on and then unloads the engine.
    EXPECT_EQ(TakeLog(), QStringList({Call("Quit"), "unload"}));

    // After Quit the next Render loads the engine again.
    EXPECT_EQ(module->Render(module), 0);
    EXPECT_EQ(TakeLog(), QStringList({"load", "header", Call("Render")}));
}

TEST_F(VisLoaderCallTest, RenderHandsTheEnginesResultBack)
{
    // Changing the variable between calls changes what the fake returns, and Render must hand back
    // the same number as atoi gives for the text; for example "-3" gives -3.
    for (const char* result : {"0", "1", "7", "-3"}) {
        qputenv("GLIMRA_FAKE_ENGINE_RESULT", result);
        EXPECT_EQ(Module()->Render(Module()), atoi(result)) << result;
    }
}

TEST_F(VisLoaderCallTest, ConfigUsesALoadOfItsOwn)
{
    winampVisModule* module = Module();
    module->Config(module);
    // Config's line carries m_Elsewhere instead of the install folder, so unlike Init, Render and
    // Quit it runs in the player's working directory. With no Init holding the engine, the engine
    // is loaded for Config alone and unloaded right after.
    EXPECT_EQ(TakeLog(),
              QStringList({"load", "header", Call("Config").section(' ', 0, 1) + " " + m_Elsewhere,
                           "unload"}));

    // While Init holds the engine, Config only adds a reference and the engine stays.
    module->Init(module);
    TakeLog();
    module->Config(module);
    EXPECT_EQ(TakeLog().size(), 2); // header, Config; no load, no unload
    // Render still finds the engine loaded by Init, so the reference Config added was dropped
    // without unloading.
    EXPECT_EQ(module->Render(module), 0);
    EXPECT_EQ(TakeLog(), QStringList({Call("Render")}));
    module->Quit(module);
    // Only Quit, which drops the last reference, unloads the engine.
    EXPECT_EQ(TakeLog(), QStringList({Call("Quit"), "unload"}));
}

TEST_F(VisLoaderCallTest, HeaderRequestWhileInitHoldsTheEngineKeepsIt)
{
    winampVisModule* module = Module();
    module->Init(module);
    TakeLog();
    // With the engine held by Init, the header request reuses it: the log gets one header line and
    // no load or unload, and the later Render still finds the engine loaded.
    ASSERT_NE(s_GetHeader(), nullptr);
    EXPECT_EQ(TakeLog(), QStringList({"header"}));
    EXPECT_EQ(module->Render(module), 0);
    EXPECT_EQ(TakeLog(), QStringList({Call("Render")}));
    module->Quit(module);
    EXPECT_EQ(TakeLog(), QStringList({Call("Quit"), "unload"}));
}

TEST_F(VisLoaderCallTest, MissingOrBrokenEngineGivesTheFixedResults)
{
    // headerBox is the exact stderr text of the header request; an empty string means nothing is
    // printed.
    struct Case {
        const char* name;
        const char* engine; // copied in as glimra.so; null: none
        bool noModule;
        const char* headerBox;
    } const cases[] = {
        {"no engine library", nullptr, false, ""},
        {"engine without entry", GLIMRA_FAKE_ENGINE_NO_ENTRY_PATH, false,
         "Glimra failed: Failed to get visHeader"},
        {"engine without module 0", GLIMRA_FAKE_ENGINE_PATH, true, ""},
    };
    winampVisModule* module = Module();
    // The same shared record serves every case. Each case ends with Quit, so the next case loads
    // the newly copied file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_Install + "/glimra.so");
        if (c.engine) {
            ASSERT_TRUE(QFile::copy(c.engine, m_Install + "/glimra.so"));
        }
        if (c.noModule)
            qputenv("GLIMRA_FAKE_ENGINE_NO_MODULE", "1");
        else
            qunsetenv("GLIMRA_FAKE_ENGINE_NO_MODULE");

        CStderrCapture capture;
        winampVisHeader* header = s_GetHeader();
        // Only the engine without the entry point prints a box; a missing library fails without
        // any message.
        EXPECT_EQ(capture.Stop(), QString(c.headerBox));
        if (c.noModule) {
            EXPECT_NE(header, nullptr); // the entry exists; the modules are not asked
        } else {
            EXPECT_EQ(header, nullptr);
        }

        // Whatever is broken, Init reports 0, Render reports 1 and the working directory is
        // unchanged. The log may hold only load, unload and header lines, so no module call
        // reaches the engine.
        EXPECT_EQ(module->Init(module), 0);
        EXPECT_EQ(module->Render(module), 1);
        module->Config(module);
        module->Quit(module);
        EXPECT_EQ(CurrentFolder(), m_Elsewhere);
        for (const QString& line : TakeLog())
            EXPECT_TRUE(line == "load" || line == "unload" || line == "header")
                << line.toStdString();
    }
}

TEST_F(VisLoaderCallTest, InstallFolderIsKeptWhenALaterReadFails)
{
    winampVisModule* module = Module();
    // One call that reads this test's folder.
    EXPECT_EQ(module->Render(module), 0);
    module->Quit(module);
    TakeLog();
    // Each value is unusable: a missing key, a list, a relative path, or a 601-byte path longer
    // than the buffer. None of them replaces the folder read above, nothing is printed, and every
    // call still runs in m_Install.
    for (const QVariant& value :
         {QVariant(), QVariant(QStringList{"/a", "/b"}), QVariant(QString("relative/folder")),
          QVariant(QString("/" + QString(600, 'x')))}) {
        RemoveRegistry();
        if (value.isValid())
            SetPath(value);
        CStderrCapture capture;
        EXPECT_EQ(module->Render(module), 0);
        EXPECT_EQ(capture.Stop(), QString());
        module->Quit(module);
        EXPECT_EQ(TakeLog(),
                  QStringList({"load", "header", Call("Render"), Call("Quit"), "unload"}));
    }
}

TEST_F(VisLoaderCallTest, EmptiedInstallFolderShowsTheRegistryBoxAgain)
{
    winampVisModule* module = Module();
    EXPECT_EQ(module->Render(module), 0); // the folder is read once
    module->Quit(module);
    TakeLog();

    SetPath(QString()); // the install was removed
    CStderrCapture capture;
    // An empty Path is treated differently from the failed reads of the previous test. The kept
    // folder is no longer used: Init, Render and the header request each print the box, Render
    // gives 1 and the header is null.
    EXPECT_EQ(module->Init(module), 0);
    EXPECT_EQ(module->Render(module), 1);
    EXPECT_EQ(s_GetHeader(), nullptr);
    const QString boxes = capture.Stop();
    EXPECT_EQ(boxes.count(kRegistryBox), 3) << boxes.toStdString();
    EXPECT_EQ(TakeLog(), QStringList()); // the old folder's engine was not touched

    SetPath(m_Install);
    // Once the key names the folder again, Render loads the engine and succeeds.
    EXPECT_EQ(module->Render(module), 0);
}

// The engine path, folder, separator, name and zero, fills its buffer at most: a folder
// one byte longer is not taken, and the earlier one stays.
TEST_F(VisLoaderCallTest, EnginePathIsTakenUpToTheBufferAndNotPastIt)
{
    const int limit = 512;
    auto folderFor = [this](const char* base, int pathBytes) {
        QString folder = m_Root.path() + "/" + base + "/";
        // Subtracts the prefix and the 10 bytes of "/glimra.so"; sizeof also counts the
        // terminating zero, hence the +1. Example: a 40-byte prefix and pathBytes 511 give 511 -
        // 40 - 11 + 1 = 461, and 40 + 461 + 10 = 511.
        const int fill = pathBytes - folder.toUtf8().size() - int(sizeof("/glimra.so")) + 1;
        // Folder names are at most 255 bytes: build the rest from several levels.
        QString rest(fill, 'd');
        // Turns characters 200, 401, 602 and so on into separators, so no directory level is
        // longer than 200 bytes.
        for (int i = 200; i < rest.size(); i += 201)
            rest[i] = '/';
        folder += rest;
        EXPECT_EQ((folder + "/glimra.so").toUtf8().size(), pathBytes);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QFile::copy(GLIMRA_FAKE_ENGINE_PATH, folder + "/glimra.so"));
        return folder;
    };
    // The 511 bytes plus the terminating zero fill the 512-byte buffer exactly; the over folder
    // would need 513.
    const QString fits = folderFor("fits", limit - 1);
    const QString over = folderFor("over", limit);
    winampVisModule* module = Module();
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(module));

    SetPath(fits);
    EXPECT_EQ(module->Render(module), 0);
    module->Quit(module);
    EXPECT_EQ(TakeLog(), QStringList({"load", "header", QString("Render %1 %2").arg(address, fits),
                                      QString("Quit %1 %2").arg(address, fits), "unload"}));

    SetPath(over);
    CStderrCapture capture;
    // The over folder is refused without a message, and the calls still run in the fits folder
    // read before.
    EXPECT_EQ(module->Render(module), 0);
    EXPECT_EQ(capture.Stop(), QString());
    module->Quit(module);
    EXPECT_EQ(TakeLog(), QStringList({"load", "header", QString("Render %1 %2").arg(address, fits),
                                      QString("Quit %1 %2").arg(address, fits), "unload"}));
}

// A process whose registry never named a usable folder shows the registry box and
// lists no module. Each case runs in a fresh process, as the folder is kept.
TEST_F(VisLoaderTest, WithoutUsableFolderEveryCallShowsTheRegistryBox)
{
    // The threadsafe style starts each child by re-running this test binary, so the child's module
    // has not read any folder yet. The default style forks this process, whose module may already
    // keep a folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        QVariant value;
    } const cases[] = {
        {"missing", QVariant()},
        {"empty", QString()},
        {"list", QStringList{"/opt/a", "/opt/b"}},
        {"bytes", QByteArray("/opt/glimra")},
        {"rect", QRect(0, 0, 1, 1)},
        {"relative", QString("Glimra 2.0")},
        {"overlong", QString("/" + QString(600, 'x'))},
    };
    // Every value here counts as unusable: missing, empty, a list, bytes, a rectangle, a relative
    // path, or a path longer than the buffer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveRegistry();
        if (c.value.isValid())
            SetPath(c.value);
        // The child asks for the header and prints whether it got one. The expected text is
        // matched against the child's stderr, so the box must be printed and the header must be
        // null.
        EXPECT_EXIT(
            {
                std::fprintf(stderr, "%s\n", s_GetHeader() ? "header set" : "header null");
                std::exit(0);
            },
            ::testing::ExitedWithCode(0),
            "Failed to get application path from registry\nPlease reinstall the "
            "application\nheader null");
    }
}

} // namespace
