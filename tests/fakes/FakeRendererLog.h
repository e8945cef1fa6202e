// The recording fake renderer library: what a test shares with it.
//
// The fake is a real renderer library (tests/fakes/FakeRenderer.cpp, built with
// nimbara_add_renderer_library) that the library loads and binds like any other. It draws nothing;
// it records every export call with its arguments and answers from the knobs below. A test hands
// it a FakeRendererLog as the `environment` of Renderer::Initialize (or Atmosphere::Initialize):
//
//     NimbaraFake::FakeRendererLog log;
//     log.viewport[2] = 1024;                       // what GetViewport will report
//     int code = renderer.Initialize(5, true, &log, &handle, false, false, nullptr);
//     renderer.EnableBlending(1, 5);
//     EXPECT_EQ(log.Count("EnableBlending"), 1u);
//     EXPECT_EQ(log.Last("EnableBlending")->args, (Args{"1", "5", "ctx1"}));
//
// Calls that carry a renderer context are recorded in the log of that context; calls without one
// (HeartBeat, capabilities, GetViewport, ...) in the log of the context made current last
// (SetEnvironment or SetContext). With a null environment nothing is recorded.
//
// Arguments are recorded as text: bool "true"/"false"; numbers in C locale ("0.5"); texts as they
// are, null texts and pointers as "null"; the fake's own handles by label ("ctx1", "vb1", "ib1",
// "shader1", "tex1", "rt1", "cube1", "target1", "query1", "buffer1"; counted per log); other
// pointers "ptr"; colours "rgba(r,g,b,a)"; points "(x,y,z)"; usage records
// "usage(createNow,dynamic,keepCpuCopy,immutableStorage,offsetCount,perFrame)" with 0/1 flags;
// identifier and define lists "[a,b]". Matrices and constant values also go, as numbers, into
// the call's `values`.
//
// Variants (compile definitions of FakeRenderer.cpp, see tests/fakes/CMakeLists.txt): complete;
// NB_FAKE_ONLY_SET_ENVIRONMENT (exports SetEnvironment alone); NB_FAKE_REFUSE_ENVIRONMENT
// (SetEnvironment answers null); NB_FAKE_OMIT_<export>=1 (that export is missing);
// NB_FAKE_COUNT_ONLY (records nothing in `calls`, only counts; for the benchmarks).
#pragma once

#include <Nimbara/RendererInterface.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace NimbaraFake {

using Args = std::vector<std::string>;

struct FakeCall {
    std::string name;
    Args args;
    std::vector<double> values;
};

class FakeRendererLog
{
public:
    // Identifies a log handed over as an untyped environment pointer.
    static constexpr uint32_t kMagic = 0x4E424C47u;
    uint32_t magic = kMagic;

    // Every recorded call, in order (none in the counting variant).
    std::vector<FakeCall> calls;
    // Calls routed to this log, and among them the draws (the exports named Draw...), counted in
    // every variant; a test or benchmark resets them as it likes.
    uint64_t callCount = 0;
    uint64_t drawCount = 0;
    // Bytes of storage of the vertex and index buffers made less those released through this log
    // (counted in the log of the making and releasing calls), and their peak.
    int64_t bufferBytes = 0;
    int64_t peakBufferBytes = 0;

    // Knobs --------------------------------------------------------------------------------------
    // Exports named here answer failure (false, null, 0, -1 for a constant location) and do
    // nothing else.
    std::set<std::string> failing;
    // SetEnvironment answers null.
    bool refuseEnvironment = false;
    // LoadShaderFromFile answers null for these file names (as if the file were missing).
    std::set<std::string> missingShaderFiles;
    // What the read-back exports report.
    int viewport[4] = {0, 0, 800, 600};
    float depthRange[2] = {0.0f, 1.0f};
    double fieldOfView = 1.0;  // radians
    double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // GetConstantLocation answers; names not listed give -1.
    std::map<std::string, int> constantLocations;
    // GetBufferAddress and GetTextureAddress answer this plus the handle's number.
    uint64_t addressBase = 0;
    // GetOcclusionQueryResult answers this.
    unsigned int occlusionSamples = 0;
    // GetPixels writes these 32-bit RGBA values (as many as fit the asked width x height) and
    // answers true; while empty it writes nothing and answers true.
    std::vector<uint32_t> pixels;
    // CopyLuminanceFromScreen reads `pixels` as GetPixels does; CopyLuminanceIntoTexture keeps the
    // RGBA bytes of its last upload here.
    std::vector<unsigned char> uploadedTexels;

    // What SetEnvironment received and who answered --------------------------------------------
    std::string libraryName;  // the file stem of the fake that made the context
    Nimbara::Allocator* receivedAllocator = nullptr;
    Nimbara::ResourceLoader* receivedLoader = nullptr;

    // Queries -----------------------------------------------------------------------------------
    size_t Count(const std::string& name) const
    {
        size_t n = 0;
        for (const FakeCall& call : calls)
            n += call.name == name ? 1 : 0;
        return n;
    }
    // The last call of that export, or null.
    const FakeCall* Last(const std::string& name) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }
    // The names of the calls from index `from` on, in order.
    std::vector<std::string> Names(size_t from = 0) const
    {
        std::vector<std::string> names;
        for (size_t i = from; i < calls.size(); ++i)
            names.push_back(calls[i].name);
        return names;
    }
    void Clear() { calls.clear(); }

    // Used by the fake: the next label of a kind ("vb" gives "vb1", "vb2", ...).
    std::string NextLabel(const std::string& kind) { return kind + std::to_string(++labelCounts[kind]); }

private:
    std::map<std::string, int> labelCounts;
};

// What the fake reports about itself through its one extra export, NimbaraFakeGetInfo.
struct FakeRendererInfo {
    const char* libraryName;               // file stem the fake was built under
    Nimbara::Allocator* currentAllocator;  // Allocator::sAllocator of the fake's own copy
    int liveObjects;                       // handles made and not yet released or shut down
    int liveBuffers;                       // Buffer objects from CreateBuffer not yet destroyed
};

using GetInfoFunction = void (*)(FakeRendererInfo*);
inline constexpr const char* kGetInfoExport = "NimbaraFakeGetInfo";

}  // namespace NimbaraFake
