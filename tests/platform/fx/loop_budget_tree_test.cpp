// The loop analysis on trees that glslang's GLSL front end makes, parsed here without the
// compiler helper: there a for statement's declarations sit in a sequence of their own in
// front of the loop, and the last of them that names the counter decides its start.
#include "platform/fx/loop_budget.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::fx::BoundLoopWork;
using platform::fx::ProgramWork;

struct StartCase {
    const char* init; // the for statement's declarations
    bool counted;
};

// A counter set again after its constant start, by a later declaration of the same
// statement, may start anywhere: such a loop is charged as it runs.
const StartCase kStarts[] = {
    {"int k = 0, m = (k = -2000000000)", false},
    {"int m = 1, k = 3", true},
    {"int k = 0, m = 1", true},
};

TEST(LoopBudgetTreeTest, TheLastDeclarationThatNamesTheCounterDecidesItsStart)
{
    static const bool initialised = glslang::InitializeProcess();
    ASSERT_TRUE(initialised);
    for (const StartCase& c : kStarts) {
        const std::string text = std::string("#version 450\n"
                                             "uint _glimra_loop_work = 0u;\n"
                                             "layout(location = 0) out vec4 color;\n"
                                             "void main() {\n"
                                             "    float n = 0.0;\n"
                                             "    for (") +
                                 c.init +
                                 "; k < 10; k++) n += 1.0;\n"
                                 "    color = vec4(n);\n"
                                 "}\n";
        const char* strings[] = {text.c_str()};
        glslang::TShader shader(EShLangFragment);
        shader.setStrings(strings, 1);
        ASSERT_TRUE(shader.parse(GetDefaultResources(), 450, false, EShMsgDefault))
            << c.init << "\n"
            << shader.getInfoLog();
        std::string log;
        ProgramWork found;
        EXPECT_TRUE(BoundLoopWork(*shader.getIntermediate(), "pixel", log, &found)) << log;
        EXPECT_EQ(found.countedLoops, c.counted ? 1 : 0) << c.init << "\n" << log;
        EXPECT_EQ(found.uncountedLoops, c.counted ? 0 : 1) << c.init << "\n" << log;
    }
}

} // namespace
