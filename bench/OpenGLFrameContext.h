// What the OpenGL frame benchmarks share: a current headless llvmpipe context the size of the
// frame of FrameScene.h.
#pragma once

#include "EglContext.h"
#include "FrameScene.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace NimbaraBench {

// The context, current on the calling thread; null, and the benchmark skipped with the reason,
// when there is none.
inline std::unique_ptr<NimbaraTest::EglContext> MakeFrameContext(benchmark::State& state)
{
    NimbaraTest::EglContext::Options options;
    options.width = kFrameWidth;
    options.height = kFrameHeight;
    std::string reason;
    std::unique_ptr<NimbaraTest::EglContext> gl = NimbaraTest::EglContext::Create(options, &reason);
    if (!gl || !gl->MakeCurrent()) {
        state.SkipWithError(("no headless OpenGL context: " + reason).c_str());
        return nullptr;
    }
    return gl;
}

// Processor time of the calling thread, seconds.
inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Runs `frame(submitSeconds)` (one whole frame ending in glFinish, adding the processor time of
// its hand-over to its argument) once to warm up, once more under a samples-passed query, then
// once per iteration with the frame's wall time as the iteration's time. Sets the counters
// "submitMs" (mean hand-over), "submitMinMs" and "minMs" (the least of each over the iterations:
// on a shared machine other work only ever adds to a frame) and "fragments" (the samples that
// passed in the queried frame). Returns the least hand-over, seconds.
template <class Frame> double MeasureFrames(benchmark::State& state, const Frame& frame)
{
    double warmUp = 0;
    frame(warmUp);
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    frame(warmUp);
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint fragments = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &fragments);
    glDeleteQueries(1, &query);
    double submitted = 0, leastFrame = 0, leastSubmit = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double submit = 0;
        frame(submit);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        submitted += submit;
        leastFrame = leastFrame > 0 ? std::min(leastFrame, seconds) : seconds;
        leastSubmit = leastSubmit > 0 ? std::min(leastSubmit, submit) : submit;
    }
    state.counters["submitMs"] = 1e3 * submitted / static_cast<double>(state.iterations());
    state.counters["submitMinMs"] = 1e3 * leastSubmit;
    state.counters["minMs"] = 1e3 * leastFrame;
    state.counters["fragments"] = fragments;
    return leastSubmit;
}

}  // namespace NimbaraBench
