// One GUI application object for the whole test program, on the minimal platform
// (image decoding and models need one; nothing is shown).
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "minimal");
        static int argc = 1;
        static char name[] = "glimra_tests_config";
        static char* argv[] = {name, nullptr};
        m_App = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_App.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_App;
};

const auto* const s_Environment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

} // namespace
