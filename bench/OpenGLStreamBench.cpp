// Cost of recording into the OpenGL renderer's deferred command stream. Recording calls no GL, so
// no context is needed; each batch is forgotten with Reset (and its scratch blocks recycled, as an
// execution would) before the next.
#include "OpenGLDeferredStream.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Nimbara::OpenGLDeferredStream;

constexpr int kBatch = 4096;

// One packet per command: an atomic increment and a copy of the arguments.
void BM_RecordEnable(benchmark::State& state)
{
    OpenGLDeferredStream stream(nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            stream.Enable(GL_BLEND);
        stream.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RecordEnable);

// A matrix constant: sixteen floats copied into the packet itself.
void BM_RecordUniformMatrix(benchmark::State& state)
{
    OpenGLDeferredStream stream(nullptr);
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            stream.UniformMatrix4fv(3, 1, GL_TRUE, matrix);
        stream.Reset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RecordUniformMatrix);

// A buffer upload of range(0) bytes: the data are copied into a scratch block reused frame after
// frame.
void BM_RecordBufferUpload(benchmark::State& state)
{
    OpenGLDeferredStream stream(nullptr);
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)), 7);
    constexpr int kUploads = 256;
    for (auto _ : state) {
        for (int i = 0; i < kUploads; ++i)
            stream.NamedBufferSubData(1, 0, static_cast<GLsizeiptr>(data.size()), data.data(), true);
        stream.Reset();
        stream.RecycleScratch();
    }
    state.SetItemsProcessed(state.iterations() * kUploads);
    state.SetBytesProcessed(state.iterations() * kUploads * state.range(0));
}
BENCHMARK(BM_RecordBufferUpload)->Arg(256)->Arg(64 * 1024);

}  // namespace
