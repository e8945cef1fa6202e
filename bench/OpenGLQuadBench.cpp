// What the OpenGL driver itself costs per camera-facing quad, without the library: a frame of
// `quads` turned, textured quads of `sizePx` pixels (four vertices each, one triangle strip with
// degenerate joins per draw, 28 draws) drawn by a program of the simplest kind (position, texture
// coordinates and a tint in; texel times tint out) with a 128-texel mipmapped texture,
// premultiplied blending and depth reads, on the headless llvmpipe context of OpenGLFrameBench.
// The cumulus frame of OpenGLFrameBench (density 20) hands the driver about 12,500 such quads in
// 28 draws, about 1,500 pixels each (40 x 40); its `submitMs` can go no lower than this
// benchmark's for as many quads of that size on screen.
//   - the reported time is the whole frame, its commands and glFinish (the rasterising);
//   - "submitMs"/"submitMinMs" are the mean and least processor time of the draw calls alone;
//   - "nsPerQuad" is the least submission time divided by the quads;
//   - "minMs" is the least frame time, steadier than the mean on a shared machine;
//   - "fragments" are the samples that passed the depth test in a frame (by a query of one
//     warm-up frame): about quads x sizePx^2 on screen, so that the fill is known to be measured;
//   - onScreen:0 puts every quad beside the view, where the driver rejects it before setup.
//
//   build/bench/OpenGLQuadBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "OpenGLFrameContext.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kDraws = 28;
constexpr int kTextureSide = 128;

const char* const kVertexProgram = R"(#version 330
layout(location = 0) in vec4 corner;  // xy clip position, zw texture coordinates
layout(location = 1) in vec4 colour;
uniform vec2 shift;
out vec2 uv;
out vec4 tint;
void main()
{
    gl_Position = vec4(corner.xy + shift, 0.5, 1.0);
    uv = corner.zw;
    tint = colour;
}
)";

const char* const kFragmentProgram = R"(#version 330
in vec2 uv;
in vec4 tint;
uniform sampler2D puff;
out vec4 fragColor;
void main()
{
    fragColor = texture(puff, uv) * tint;
}
)";

GLuint CompiledStage(GLenum kind, const char* text, std::string& log)
{
    const GLuint stage = glCreateShader(kind);
    glShaderSource(stage, 1, &text, nullptr);
    glCompileShader(stage);
    GLint compiled = 0;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char message[1024] = {};
        glGetShaderInfoLog(stage, sizeof(message), nullptr, message);
        log = message;
    }
    return stage;
}

// The quads' GL objects, made on the current context and deleted with it.
struct QuadScene {
    GLuint program = 0, vertexArray = 0, vertices = 0, indices = 0, texture = 0;
    GLsizei indexCount = 0;
    GLint shift = -1;

    bool Make(int quads, double sizePx, std::string& failure)
    {
        std::string log;
        const GLuint vertexStage = CompiledStage(GL_VERTEX_SHADER, kVertexProgram, log);
        const GLuint fragmentStage = CompiledStage(GL_FRAGMENT_SHADER, kFragmentProgram, log);
        program = glCreateProgram();
        glAttachShader(program, vertexStage);
        glAttachShader(program, fragmentStage);
        glLinkProgram(program);
        glDeleteShader(vertexStage);
        glDeleteShader(fragmentStage);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            failure = "the quad program does not build: " + log;
            return false;
        }
        shift = glGetUniformLocation(program, "shift");

        // Quads spread over the view by a fixed linear congruential sequence, each turned by its
        // own angle, drawn in the order made.
        std::vector<float> corners;
        std::vector<uint32_t> strip;
        corners.reserve(static_cast<size_t>(quads) * 32);
        strip.reserve(static_cast<size_t>(quads) * 6);
        uint32_t seed = 1;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        const double halfX = sizePx / NimbaraBench::kFrameWidth, halfY = sizePx / NimbaraBench::kFrameHeight;
        for (int q = 0; q < quads; ++q) {
            const double x = next() * 1.8 - 0.9, y = next() * 1.8 - 0.9, angle = next() * 6.283185307179586;
            const double c = std::cos(angle), s = std::sin(angle);
            const float grey = static_cast<float>(0.3 + 0.6 * next());
            const uint32_t first = static_cast<uint32_t>(q) * 4;
            for (int k = 0; k < 4; ++k) {
                const double u = (k & 1) ? 1 : -1, v = (k & 2) ? 1 : -1;
                const float corner[8] = {static_cast<float>(x + (u * c - v * s) * halfX),
                                         static_cast<float>(y + (u * s + v * c) * halfY),
                                         static_cast<float>(u * 0.5 + 0.5),
                                         static_cast<float>(v * 0.5 + 0.5),
                                         grey * 0.5f,
                                         grey * 0.5f,
                                         grey * 0.5f,
                                         0.5f};
                corners.insert(corners.end(), corner, corner + 8);
            }
            const uint32_t joined[6] = {first, first, first + 1, first + 2, first + 3, first + 3};
            strip.insert(strip.end(), joined, joined + 6);
        }
        indexCount = static_cast<GLsizei>(strip.size());

        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(),
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, nullptr);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(16));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glGenBuffers(1, &indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(strip.size() * sizeof(uint32_t)), strip.data(),
                     GL_STATIC_DRAW);

        // A soft round puff: alpha falling from the centre, premultiplied grey.
        std::vector<unsigned char> texels(static_cast<size_t>(kTextureSide) * kTextureSide * 4);
        for (int j = 0; j < kTextureSide; ++j) {
            for (int i = 0; i < kTextureSide; ++i) {
                const double dx = (i + 0.5) / kTextureSide * 2 - 1, dy = (j + 0.5) / kTextureSide * 2 - 1;
                const double a = std::max(0.0, 1 - (dx * dx + dy * dy));
                const unsigned char value = static_cast<unsigned char>(std::lround(255 * a * a));
                unsigned char* texel = &texels[(static_cast<size_t>(j) * kTextureSide + i) * 4];
                texel[0] = texel[1] = texel[2] = texel[3] = value;
            }
        }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (glGetError() != GL_NO_ERROR) {
            failure = "the quads' buffers or texture could not be made";
            return false;
        }
        return true;
    }

    void Delete()
    {
        glDeleteTextures(1, &texture);
        glDeleteBuffers(1, &indices);
        glDeleteBuffers(1, &vertices);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
    }
};

void OpenGLQuads(benchmark::State& state)
{
    std::unique_ptr<NimbaraTest::EglContext> gl = NimbaraBench::MakeFrameContext(state);
    if (!gl)
        return;
    const int quads = static_cast<int>(state.range(0));
    const bool onScreen = state.range(2) != 0;
    QuadScene scene;
    std::string failure;
    if (!scene.Make(quads, static_cast<double>(state.range(1)), failure)) {
        scene.Delete();
        state.SkipWithError(failure.c_str());
        return;
    }
    glViewport(0, 0, NimbaraBench::kFrameWidth, NimbaraBench::kFrameHeight);
    glUseProgram(scene.program);
    glUniform2f(scene.shift, onScreen ? 0.0f : 3.0f, 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene.texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);

    // Whole quads per draw: each strip starts at a quad's first index.
    const GLsizei perDraw = (scene.indexCount / kDraws) / 6 * 6;
    auto frame = [&](double& submitSeconds) {
        glClearColor(0, 0, 0, 1);
        // The depth write mask also masks the clear: without it the depth buffer keeps what it
        // held, and every quad could fail the test unseen.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        const double start = NimbaraBench::ThreadSeconds();
        for (int d = 0; d < kDraws; ++d) {
            const GLsizei first = d * perDraw;
            const GLsizei count = d == kDraws - 1 ? scene.indexCount - first : perDraw;
            glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * sizeof(uint32_t)));
        }
        submitSeconds += NimbaraBench::ThreadSeconds() - start;
        glFinish();
    };
    const double leastSubmit = NimbaraBench::MeasureFrames(state, frame);
    state.counters["nsPerQuad"] = 1e9 * leastSubmit / quads;
    scene.Delete();
    NimbaraTest::EglContext::ReleaseCurrent();
}
BENCHMARK(OpenGLQuads)
    ->ArgNames({"quads", "sizePx", "onScreen"})
    ->Args({12500, 2, 1})
    ->Args({12500, 20, 1})
    ->Args({12500, 40, 1})
    ->Args({12500, 60, 1})
    ->Args({6250, 40, 1})
    ->Args({12500, 40, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
