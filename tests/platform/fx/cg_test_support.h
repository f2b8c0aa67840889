#pragma once
// Shared pieces of the effect-layer tests: a fixture with a GL context and a Cg
// context whose error handler records every error with the listing it saw.
#include "platform/fx/cg.h"
#include "tests/platform/gl_test_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace glimra::test {

struct RecordedError {
    CGerror error;
    std::string listing;
};

class CgFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compile some hundreds of programs and run each on a few pixels:
        // llvmpipe's optimisation passes cost more than they save (a fifth of the
        // programs' time under the sanitizers). Read when the first context is made.
        setenv("GALLIVM_PERF", "nopt", 0);
        if (!GlTestContext::Ensure())
            GTEST_FAIL() << GlTestContext::Error(); // derived fixtures check HasFatalFailure
        cgSetErrorHandler(&CgFixture::Handler, this);
        m_Context = cgCreateContext();
        cgGLRegisterStates(m_Context);
        cgGLSetManageTextureParameters(m_Context, CG_TRUE);
        cgGetError();
    }

    void TearDown() override
    {
        if (m_Context != nullptr)
            cgDestroyContext(m_Context);
        cgSetErrorHandler(nullptr, nullptr);
    }

    static void Handler(CGcontext ctx, CGerror err, void* data)
    {
        auto* self = static_cast<CgFixture*>(data);
        const char* listing = ctx != nullptr ? cgGetLastListing(ctx) : nullptr;
        self->m_Errors.push_back({err, listing ? listing : ""});
    }

    // Creates an effect and expects success, printing the listing otherwise.
    CGeffect Create(const std::string& text)
    {
        CGeffect e = cgCreateEffect(m_Context, text.c_str(), nullptr);
        const char* listing = cgGetLastListing(m_Context);
        EXPECT_NE(e, nullptr) << (listing ? listing : "(no listing)");
        return e;
    }

    // Draws the quad once per pass of the technique (first valid one when null).
    void DrawTechnique(CGeffect e, CGtechnique t = nullptr)
    {
        if (t == nullptr) {
            for (t = cgGetFirstTechnique(e); t != nullptr; t = cgGetNextTechnique(t)) {
                if (cgValidateTechnique(t))
                    break;
            }
        }
        ASSERT_NE(t, nullptr) << "no valid technique";
        for (CGpass p = cgGetFirstPass(t); p != nullptr; p = cgGetNextPass(p)) {
            cgSetPassState(p);
            GlTestContext::DrawQuad();
            cgResetPassState(p);
        }
    }

    CGcontext m_Context = nullptr;
    std::vector<RecordedError> m_Errors;
};

// The pixel at the centre of the test framebuffer.
inline std::array<float, 4> Centre()
{
    return GlTestContext::Pixel(GlTestContext::kSize / 2, GlTestContext::kSize / 2);
}

} // namespace glimra::test
