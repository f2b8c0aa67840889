// A test host for wmp_zq.so: it loads the library as the media player would, takes the
// class object, creates the visualization, registers it, and, on the X display, starts
// the engine in a window of its own and feeds it waveform blocks.
#include "plugins/wmp/wmpvis.h"

#include "platform/filenamecodec.h"
#include "platform/registry.h"
#include "platform/window/window.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using FDllCanUnloadNow = HRESULT (*)();
using FDllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using FDllRegisterServer = HRESULT (*)();

struct SPlugin {
    void* library = nullptr;
    FDllCanUnloadNow canUnloadNow = nullptr;
    FDllGetClassObject getClassObject = nullptr;
    FDllRegisterServer registerServer = nullptr;
    FDllRegisterServer unregisterServer = nullptr;
};

const SPlugin& Plugin()
{
    static SPlugin plugin = [] {
        SPlugin p;
        p.library = dlopen(GLIMRA_WMP_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!p.library)
            return p;
        p.canUnloadNow = reinterpret_cast<FDllCanUnloadNow>(dlsym(p.library, "DllCanUnloadNow"));
        p.getClassObject =
            reinterpret_cast<FDllGetClassObject>(dlsym(p.library, "DllGetClassObject"));
        p.registerServer =
            reinterpret_cast<FDllRegisterServer>(dlsym(p.library, "DllRegisterServer"));
        p.unregisterServer =
            reinterpret_cast<FDllRegisterServer>(dlsym(p.library, "DllUnregisterServer"));
        return p;
    }();
    return plugin;
}

class WmpHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Plugin().library, nullptr) << dlerror();
        ASSERT_NE(Plugin().canUnloadNow, nullptr);
        ASSERT_NE(Plugin().getClassObject, nullptr);
        ASSERT_NE(Plugin().registerServer, nullptr);
        ASSERT_NE(Plugin().unregisterServer, nullptr);
        ASSERT_TRUE(m_Dir.isValid());
        qputenv("GLIMRA_REGISTRY_DIR", (m_Dir.path() + "/registry").toUtf8());
        qputenv("XDG_DATA_HOME", (m_Dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_Dir.path() + "/config").toUtf8());
    }

    IWMPEffects2* CreateObject()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(Plugin().getClassObject(CLSID_Wmpvis, IID_IClassFactory,
                                          reinterpret_cast<void**>(&factory)),
                  S_OK);
        if (!factory)
            return nullptr;
        IWMPEffects2* effects = nullptr;
        EXPECT_EQ(
            factory->CreateInstance(nullptr, IID_IWMPEffects2, reinterpret_cast<void**>(&effects)),
            S_OK);
        factory->Release();
        return effects;
    }

    QTemporaryDir m_Dir;
};

TEST_F(WmpHostTest, OnlyTheFourEntriesAreExported)
{
    EXPECT_EQ(dlsym(Plugin().library, "_ZN7CWmpvis7ReleaseEv"), nullptr);
    EXPECT_EQ(dlsym(Plugin().library, "g_pAppType"), nullptr);
}

TEST_F(WmpHostTest, ClassObjectCreatesTheVisualization)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(Plugin().getClassObject(IID_IWmpvis, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Plugin().getClassObject(CLSID_Wmpvis, IID_IWMPEffects, &object), E_NOINTERFACE);
    EXPECT_EQ(Plugin().getClassObject(CLSID_Wmpvis, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(Plugin().canUnloadNow(), S_OK);

    IWMPEffects2* effects = CreateObject();
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(Plugin().canUnloadNow(), S_FALSE);

    long count = 0;
    EXPECT_EQ(effects->GetPresetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    BSTR title = nullptr;
    EXPECT_EQ(effects->GetPresetTitle(0, &title), S_OK);
    EXPECT_EQ(BstrToQString(title), QString("Random"));
    SysFreeString(title);
    EXPECT_EQ(effects->GetPresetTitle(3, &title), E_INVALIDARG);

    IWmpvis* vis = nullptr;
    ASSERT_EQ(effects->QueryInterface(IID_IWmpvis, reinterpret_cast<void**>(&vis)), S_OK);
    BSTR color = SysAllocString("#00ff7F");
    EXPECT_EQ(vis->put_foregroundColor(color), S_OK);
    SysFreeString(color);
    color = nullptr;
    EXPECT_EQ(vis->get_foregroundColor(&color), S_OK);
    EXPECT_EQ(BstrToQString(color), QString("#00FF7F"));
    SysFreeString(color);
    vis->Release();

    TimedLevel levels{};
    EXPECT_EQ(effects->RenderWindowed(&levels, 1), E_UNEXPECTED);
    EXPECT_EQ(effects->Destroy(), S_OK);
    effects->Release();
    EXPECT_EQ(Plugin().canUnloadNow(), S_OK);
}

TEST_F(WmpHostTest, RegistrationNamesTheLibraryByItsFullPath)
{
    using platform::CRegistry;
    const auto hive = platform::ERegistryHive::LocalMachine;
    const QString classKey = "SOFTWARE/Classes/CLSID/" + GuidToString(CLSID_Wmpvis);
    ASSERT_EQ(Plugin().registerServer(), S_OK);
    QString path;
    ASSERT_TRUE(CRegistry::ReadTextValue(hive, classKey + "/InprocServer32", "", &path));
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(GLIMRA_WMP_PATH).canonicalFilePath());
    EXPECT_TRUE(QDir::isAbsolutePath(path));
    EXPECT_TRUE(
        CRegistry::KeyExists(hive, "SOFTWARE/Microsoft/MediaPlayer/Objects/Effects/Wmpvis"));
    ASSERT_EQ(Plugin().unregisterServer(), S_OK);
    EXPECT_FALSE(CRegistry::KeyExists(hive, classKey));
    EXPECT_FALSE(
        CRegistry::KeyExists(hive, "SOFTWARE/Microsoft/MediaPlayer/Objects/Effects/Wmpvis"));
}

// Installed in a folder whose name is not UTF-8, the library registers the file it was
// loaded from: the programs that read the registration, which keep file names' bytes,
// find that very file. Registered by a copy there, loaded in a process of its own (this
// one holds the library of the build tree).
TEST_F(WmpHostTest, RegistrationFromAFolderOfAnyBytesNamesAnExistingFile)
{
    using platform::CRegistry;
    const QByteArray folder = QFile::encodeName(m_Dir.path()) + "/Wmp \xff\xe9 plug-ins";
    struct SRemover {
        std::string folder;
        ~SRemover()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remover{folder.toStdString()};
    ASSERT_TRUE(std::filesystem::create_directory(remover.folder));
    const std::string library = remover.folder + "/wmp_zq.so";
    std::error_code error;
    std::filesystem::copy_file(GLIMRA_WMP_PATH, library, error);
    ASSERT_FALSE(error) << error.message();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* copy = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto registerServer =
            copy ? reinterpret_cast<FDllRegisterServer>(dlsym(copy, "DllRegisterServer")) : nullptr;
        if (!registerServer) {
            std::fprintf(stderr, "%s\n", dlerror());
            _exit(2);
        }
        _exit(registerServer() == S_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    QString path;
    ASSERT_TRUE(CRegistry::ReadTextValue(
        platform::ERegistryHive::LocalMachine,
        "SOFTWARE/Classes/CLSID/" + GuidToString(CLSID_Wmpvis) + "/InprocServer32", "", &path));
    const QByteArray registered = platform::EncodeFileNameKeepingBytes(path);
    std::error_code resolveError;
    const std::string resolved = std::filesystem::canonical(library, resolveError).string();
    ASSERT_FALSE(resolveError) << resolveError.message();
    EXPECT_EQ(registered.toStdString(), resolved);
    struct stat info {};
    EXPECT_EQ(::stat(registered.constData(), &info), 0) << registered.toHex().toStdString();
}

// A host window of ours hears the media player's announcement of a changed effect list,
// sent by registration and by unregistration.
std::vector<MSG> g_Heard;
LRESULT ListenerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_Heard.push_back({hwnd, message, wParam, lParam, 0});
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(WmpHostTest, RegistrationIsAnnouncedToTheWindowsOfTheDisplay)
{
    if (!platform::HasDisplay())
        GTEST_SKIP() << "no X display";
    ASSERT_TRUE(platform::RegisterWindowClass("GlimraListener", &ListenerProc));
    platform::SWindowDesc desc;
    desc.className = "GlimraListener";
    desc.width = 32;
    desc.height = 32;
    const HWND listener = platform::CreateWindowEx(desc);
    ASSERT_NE(listener, 0u);
    const UINT message = platform::RegisterWindowMessage("WMPlayer_PluginAddRemove");
    ASSERT_GE(message, 0xC000u);
    EXPECT_EQ(platform::RegisterWindowMessage("WMPlayer_PluginAddRemove"), message);

    auto heard = [&] {
        QElapsedTimer timer;
        timer.start();
        MSG msg;
        while (timer.elapsed() < 10000) {
            while (platform::PeekMessage(&msg, 0, true))
                platform::DispatchMessage(&msg);
            for (const MSG& m : g_Heard)
                if (m.hwnd == listener && m.message == message && m.wParam == 0 && m.lParam == 0)
                    return true;
            usleep(10000);
        }
        return false;
    };
    g_Heard.clear();
    ASSERT_EQ(Plugin().registerServer(), S_OK);
    EXPECT_TRUE(heard());
    g_Heard.clear();
    ASSERT_EQ(Plugin().unregisterServer(), S_OK);
    EXPECT_TRUE(heard());
    platform::DestroyWindow(listener);
    platform::UnregisterWindowClass("GlimraListener");
}

// The engine in a window of the host, on the X display, with the scenes of the source
// tree as its application folder.
class WmpHostGlTest : public WmpHostTest {
protected:
    void SetUp() override
    {
        WmpHostTest::SetUp();
        m_Display = XOpenDisplay(nullptr);
        if (!m_Display)
            GTEST_SKIP() << "no X display";
        // An application folder with the engine's data and a playlist of one scene that
        // glows with the bass, so that the picture follows the waveform.
        const QString app = m_Dir.path() + "/app";
        ASSERT_TRUE(QDir().mkpath(app + "/playlists"));
        for (const char* folder : {"nodedata", "scenes"})
            ASSERT_TRUE(QFile::link(QString(GLIMRA_SOURCE_DIR) + "/" + folder, app + "/" + folder));
        QFile playlist(app + "/playlists/default.zqp");
        ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
        playlist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Glimra>\n"
                       "    <Playlist ActiveSceneFile=\"\"/>\n    <Transitions/>\n"
                       "    <Scenes>\n"
                       "        <Scene File=\"[apppath]scenes/Glimra/BassGlow.zqc\"/>\n"
                       "    </Scenes>\n    <BackgroundScenes/>\n    <ForegroundScenes/>\n"
                       "    <PostprocessingScenes/>\n</Glimra>\n");
        playlist.close();
        ASSERT_TRUE(platform::CRegistry::WriteString(
            platform::ERegistryHive::LocalMachine,
            "SOFTWARE/Microsoft/Windows/CurrentVersion/App Paths/Glimra.exe", "Path", app));
        m_Window =
            XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 320, 240, 0, 0, 0);
        XMapWindow(m_Display, m_Window);
        XSync(m_Display, False);
    }
    void TearDown() override
    {
        if (m_Display) {
            XDestroyWindow(m_Display, m_Window);
            XCloseDisplay(m_Display);
        }
    }

    // The first child window of the host window and its size.
    bool ChildSize(int* width, int* height, Window window = 0)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XSync(m_Display, False);
        if (!XQueryTree(m_Display, window ? window : m_Window, &root, &parent, &children, &count) ||
            count == 0)
            return false;
        XWindowAttributes attributes;
        XGetWindowAttributes(m_Display, children[0], &attributes);
        XFree(children);
        *width = attributes.width;
        *height = attributes.height;
        return true;
    }

    // Feeds 45 blocks of a sine wave of the amplitude (0: silence) about 20 ms apart
    // and returns the pixel in the middle of the window afterwards.
    unsigned long RunFrames(IWMPEffects2* effects, TimedLevel& levels, double amplitude)
    {
        for (int frame = 0; frame < 45; ++frame) {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 1024; ++i)
                    levels.waveform[channel][i] = static_cast<unsigned char>(
                        128 + std::lround(amplitude * std::sin(i * 0.05 + channel)));
            EXPECT_EQ(effects->RenderWindowed(&levels, 1), S_OK);
            usleep(20000);
        }
        XSync(m_Display, False);
        XImage* image = XGetImage(m_Display, m_Window, 160, 120, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return pixel;
    }

    Display* m_Display = nullptr;
    Window m_Window = 0;
};

TEST_F(WmpHostGlTest, RendersWaveformBlocksIntoThePlayersWindow)
{
    IWMPEffects2* effects = CreateObject();
    ASSERT_NE(effects, nullptr);
    ASSERT_EQ(effects->Create(HWND(m_Window)), S_OK);

    long count = 0;
    EXPECT_EQ(effects->GetPresetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    BSTR title = nullptr;
    EXPECT_EQ(effects->GetPresetTitle(0, &title), S_OK);
    EXPECT_FALSE(BstrToQString(title).isEmpty());
    SysFreeString(title);
    EXPECT_EQ(effects->GetPresetTitle(1, &title), E_INVALIDARG);
    EXPECT_EQ(effects->SetCurrentPreset(-1), E_INVALIDARG);

    int width = 0, height = 0;
    // Silence first, then a loud sine wave: the engine draws both, differently.
    TimedLevel levels{};
    const unsigned long silent = RunFrames(effects, levels, 0.0);
    ASSERT_TRUE(ChildSize(&width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    const unsigned long loud = RunFrames(effects, levels, 120.0);
    // The glow follows the bass: dark in silence, lit by the loud wave.
    EXPECT_NE(loud, 0u);
    EXPECT_NE(silent, loud);

    EXPECT_EQ(effects->Destroy(), S_OK);
    EXPECT_EQ(effects->RenderWindowed(&levels, 1), E_UNEXPECTED);
    effects->Release();
    EXPECT_EQ(Plugin().canUnloadNow(), S_OK);
}

// Inside the host the plug-in's own folder is its library's: Qt's plug-ins come from
// there and from Qt's own folders, never from the folder the host was started in, even
// when that is a source checkout whose data the engine takes. The checkout holds an image
// plug-in that leaves a mark when it is loaded.
TEST_F(WmpHostGlTest, QtPluginsComeFromTheLibrarysFolderNeverTheWorkingFolder)
{
    const QString checkout = m_Dir.path() + "/git/clone";
    const QString decoy =
        checkout + "/imageformats/" + QFileInfo(GLIMRA_MARK_PLUGIN_PATH).fileName();
    ASSERT_TRUE(QDir().mkpath(checkout + "/imageformats"));
    ASSERT_TRUE(QFile::copy(GLIMRA_MARK_PLUGIN_PATH, decoy));
    for (const char* folder : {"nodedata", "scenes", "playlists"})
        ASSERT_TRUE(QFile::link(m_Dir.path() + "/app/" + folder, checkout + "/" + folder));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(checkout));

    IWMPEffects2* effects = CreateObject();
    ASSERT_NE(effects, nullptr);
    ASSERT_EQ(effects->Create(HWND(m_Window)), S_OK);
    const QStringList paths = QCoreApplication::libraryPaths();
    // The data of a source checkout is its working folder.
    EXPECT_EQ(QDir::currentPath(), checkout);
    QByteArray bytes("not an image");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QImageReader(&buffer, "glmarkdecoy").size();
    buffer.seek(0);
    QImageReader(&buffer).size(); // asks every plug-in on the list
    EXPECT_EQ(effects->Destroy(), S_OK);
    effects->Release();
    QDir::setCurrent(before);

    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QFileInfo(GLIMRA_WMP_PATH).canonicalPath());
    EXPECT_FALSE(paths.contains(checkout)) << paths.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(decoy + ".loaded"));
}

TEST_F(WmpHostGlTest, TwoObjectsShareOneEngineBoundToTheLatestWindow)
{
    const Window second =
        XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 40, 40, 200, 150, 0, 0, 0);
    XMapWindow(m_Display, second);
    XSync(m_Display, False);

    IWMPEffects2* first = CreateObject();
    IWMPEffects2* other = CreateObject();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(first->Create(HWND(m_Window)), S_OK);
    int width = 0, height = 0;
    EXPECT_TRUE(ChildSize(&width, &height));
    // The second Create tears the first engine down and builds one in its window.
    ASSERT_EQ(other->Create(HWND(second)), S_OK);
    EXPECT_FALSE(ChildSize(&width, &height));
    ASSERT_TRUE(ChildSize(&width, &height, second));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);

    // Both objects drive the one engine; either Destroy only gives its count back.
    TimedLevel levels{};
    EXPECT_EQ(first->RenderWindowed(&levels, 1), S_OK);
    EXPECT_EQ(other->RenderWindowed(&levels, 1), S_OK);
    EXPECT_EQ(other->Destroy(), S_OK);
    EXPECT_EQ(other->RenderWindowed(&levels, 1), E_UNEXPECTED);
    EXPECT_EQ(first->RenderWindowed(&levels, 1), S_OK);
    EXPECT_TRUE(ChildSize(&width, &height, second));

    // A hidden host window gets no frame and no error.
    XUnmapWindow(m_Display, second);
    XSync(m_Display, False);
    EXPECT_EQ(first->RenderWindowed(&levels, 1), S_OK);

    // The last one tears the engine down: its render window goes.
    EXPECT_EQ(first->Destroy(), S_OK);
    EXPECT_FALSE(ChildSize(&width, &height, second));
    first->Release();
    other->Release();
    EXPECT_EQ(Plugin().canUnloadNow(), S_OK);
    XDestroyWindow(m_Display, second);
}

TEST_F(WmpHostGlTest, EscInTheHostedWindowClosesTheRenderWindow)
{
    IWMPEffects2* effects = CreateObject();
    ASSERT_NE(effects, nullptr);
    ASSERT_EQ(effects->Create(HWND(m_Window)), S_OK);
    TimedLevel levels{};
    EXPECT_EQ(effects->RenderWindowed(&levels, 1), S_OK);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(m_Display, m_Window, &root, &parent, &children, &count));
    ASSERT_EQ(count, 1u);
    const Window renderWindow = children[0];
    XFree(children);

    // The key as the server would deliver it to the render window's owner.
    for (int type : {KeyPress, KeyRelease}) {
        XKeyEvent key{};
        key.type = type;
        key.display = m_Display;
        key.window = renderWindow;
        key.root = DefaultRootWindow(m_Display);
        key.same_screen = True;
        key.keycode = XKeysymToKeycode(m_Display, XK_Escape);
        XSendEvent(m_Display, renderWindow, False, 0, reinterpret_cast<XEvent*>(&key));
    }
    XSync(m_Display, False);

    // The render calls hand the key out; the window closes (and no quit reaches the player).
    int width = 0, height = 0;
    for (int i = 0; i < 100 && ChildSize(&width, &height); ++i) {
        EXPECT_EQ(effects->RenderWindowed(&levels, 1), S_OK);
        usleep(10000);
    }
    EXPECT_FALSE(ChildSize(&width, &height));
    EXPECT_EQ(effects->RenderWindowed(&levels, 1), S_OK);
    EXPECT_EQ(effects->Destroy(), S_OK);
    effects->Release();
}

} // namespace
