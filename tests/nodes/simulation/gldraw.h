#pragma once
// Real draws of the simulation and game nodes on the test display: an effect that
// shades with the vertex colour through a small GLSL program, placing vertices by the
// record's world matrix alone (clip space) or by world x view x projection of the
// renderer's camera; and counting of lit pixels in the window.
#include "nodes/pdeffect.h"
#include "render/render.h"
#include "tests/renderogl/glfixture.h"
#include "util/matrix.h"

#include <array>
#include <vector>

namespace simtest {

class CGLVertexColourEffect : public CPDEffect {
public:
    explicit CGLVertexColourEffect(bool useCamera) : m_UseCamera(useCamera)
    {
        const char* vs = "#version 140\n"
                         "in vec3 pos; in vec4 col;\n"
                         "uniform mat4 mvp; out vec4 vCol;\n"
                         "void main() { gl_Position = mvp * vec4(pos, 1.0); vCol = col; }\n";
        const char* fs = "#version 140\n in vec4 vCol; out vec4 o;\n"
                         "void main() { o = vec4(vCol.rgb, 1.0); }\n";
        m_Program = glCreateProgram();
        for (auto [kind, src] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs},
                                 std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(m_Program, s);
            glDeleteShader(s);
        }
        glBindAttribLocation(m_Program, 0, "pos");
        glBindAttribLocation(m_Program, 3, "col");
        glLinkProgram(m_Program);
        GLint ok = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &ok);
        EXPECT_TRUE(ok);
        MatrixIdentity(m_World);
    }
    ~CGLVertexColourEffect() override { glDeleteProgram(m_Program); }

    uintptr_t Begin() override
    {
        ++m_Begun;
        glUseProgram(m_Program);
        return 1;
    }
    void BeginPass(uintptr_t) override {}
    uintptr_t NextPass(uintptr_t) override { return 0; }
    void EndPass(uintptr_t) override {}
    void End() override { glUseProgram(0); }
    void SetColor(const float*) override {}
    void SetTransform(int kind, const float* matrix) override
    {
        if (kind == 0)
            std::copy(matrix, matrix + 16, m_World);
    }
    void Commit(CRender* render) override
    {
        float mvp[16];
        if (m_UseCamera) {
            float wv[16];
            MatrixMultiply(wv, m_World, render->GetTransform(TS_View));
            MatrixMultiply(mvp, wv, render->m_Projection);
        } else {
            std::copy(m_World, m_World + 16, mvp);
        }
        glUniformMatrix4fv(glGetUniformLocation(m_Program, "mvp"), 1, GL_FALSE, mvp);
    }

    int m_Begun = 0;

private:
    bool m_UseCamera;
    GLuint m_Program = 0;
    float m_World[16];
};

// Pixels of the window whose colour is not the clear colour (black), and the colour of
// the brightest one.
struct SLitPixels {
    int count = 0;
    std::array<int, 3> sample = {0, 0, 0};
};

inline SLitPixels CountLit(int width, int height)
{
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    SLitPixels lit;
    int best = -1;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int sum = rgba[i] + rgba[i + 1] + rgba[i + 2];
        if (sum > 0) {
            ++lit.count;
            if (sum > best) {
                best = sum;
                lit.sample = {rgba[i], rgba[i + 1], rgba[i + 2]};
            }
        }
    }
    return lit;
}

} // namespace simtest
