// What the OpenGL frame benchmarks share: a current headless llvmpipe context the size of the
// frame of FrameScene.h.
#pragma once

#include "EglContext.h"
#include "FrameScene.h"

#include <benchmark/benchmark.h>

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

}  // namespace NimbaraBench
