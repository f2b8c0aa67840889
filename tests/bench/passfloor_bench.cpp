// What a full-screen pass costs the software rasteriser before any shading worth the
// name: every pixel copies one texel. Two ways, at the target sizes the default
// playlist's layered frame draws:
// - chain: every pass draws into its own target and reads the one the pass before
//   wrote, as the filter nodes' passes do (Bloom, Streak, the Poisson solver): each
//   pass is a batch of its own for the rasteriser's threads;
// - one target: the same number of draws into one target, reading a fixed texture:
//   one batch.
// The difference is what a pass of its own costs on top of its pixels. Each iteration
// draws 16 passes and waits for them; `per_pass` is the time of one. The context is the
// player's (the renderer's window, llvmpipe with a thread a core).
// Needs an X display (Xvfb) for GL; without one every benchmark reports an error.
#include "renderogl/gl.h"
#include "tests/bench/benchrenderer.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int kPasses = 16;

GLuint Compile(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint CopyProgram()
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER,
                                    "#version 330\n"
                                    "layout(location = 0) in vec3 pos;\n"
                                    "out vec2 uv;\n"
                                    "void main() { uv = pos.xy * 0.5 + 0.5;\n"
                                    "  gl_Position = vec4(pos.xy, 0.0, 1.0); }\n"));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER,
                                    "#version 330\n"
                                    "in vec2 uv; uniform sampler2D src; out vec4 colour;\n"
                                    "void main() { colour = texture(src, uv); }\n"));
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE ? program : 0;
}

// An 8-bit RGBA texture with a framebuffer drawing into it.
struct Target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    Target(int w, int h)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~Target()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

// Two triangles over the whole target, positions at attribute 0.
struct Quad {
    GLuint buffer = 0;
    Quad()
    {
        static const float kCorners[6][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0},
                                             {1, 1, 0},   {-1, 1, 0}, {-1, -1, 0}};
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kCorners), kCorners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
    }
    ~Quad()
    {
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
    }
    void Draw() const { glDrawArrays(GL_TRIANGLES, 0, 6); }
};

void BM_CopyPasses(benchmark::State& state)
{
    if (!benchgl::Renderer()) {
        state.SkipWithError("no X display or no renderer");
        return;
    }
    const GLuint program = CopyProgram();
    if (program == 0) {
        state.SkipWithError("the copy program did not link");
        return;
    }
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const bool chain = state.range(2) != 0;
    std::array<Target, 3> targets = {Target(w, h), Target(w, h), Target(w, h)};
    const Quad quad;
    glUseProgram(program);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glFinish();
    for (auto _ : state) {
        for (int i = 0; i < kPasses; ++i) {
            const Target& into = chain ? targets[i & 1] : targets[0];
            const Target& from = chain ? targets[(i + 1) & 1] : targets[2];
            glBindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
            glBindTexture(GL_TEXTURE_2D, from.texture);
            quad.Draw();
        }
        glFinish();
    }
    state.counters["per_pass"] =
        benchmark::Counter(double(state.iterations()) * kPasses,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteProgram(program);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "chain"});
    for (int chain : {1, 0}) {
        for (const auto& size : {std::array<int, 2>{1280, 720}, std::array<int, 2>{640, 360},
                                 std::array<int, 2>{320, 180}, std::array<int, 2>{128, 128}})
            b->Args({size[0], size[1], chain});
    }
}
BENCHMARK(BM_CopyPasses)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
