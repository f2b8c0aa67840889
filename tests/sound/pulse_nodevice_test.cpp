// Without a sound server the capture fails to open with its error lines and the
// analyser runs on without sound.
#include "sound/soundanalyzer.h"

#include "testlog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PulseNoServer, TheCaptureStaysClosedAndTheAnalyserRunsOn)
{
    // The old value is saved because setenv changes the environment for the rest of the test
    // process.
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    // Points the client at a socket path that does not exist, so connecting fails.
    setenv("PULSE_SERVER", "unix:/nonexistent/glimra-test/native", 1);

    CTestLog log;
    {
        // The scope destroys the analyser before the variable is restored and the log is read.
        CSoundAnalyzer a;
        a.SetEnabled(true);
        for (int i = 0; i < 5; ++i)
            a.Update(1.0f / 30.0f);
        EXPECT_FALSE(a.m_Capture.IsOpen());
        EXPECT_FALSE(a.IsSoundAvailable());
        EXPECT_EQ(a.m_BlockCounter, 0);
        // With no sound available, a spectrum query yields 0.
        EXPECT_EQ(a.GetSpectrum(0.0f, 1.0f, -1, 0), 0.0f);
    }
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");

    const auto lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    bool connectLine = false, unableLine = false;
    for (const std::string& line : lines) {
        connectLine =
            connectLine ||
            line.rfind("!ERROR! : CoCreateInstance(IMMDeviceEnumerator) failed: hr = 0x", 0) == 0;
        unableLine = unableLine || line == "!ERROR! : Unable to capture audio from default device";
    }
    EXPECT_TRUE(connectLine);
    EXPECT_TRUE(unableLine);
}

} // namespace
