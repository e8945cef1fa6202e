// The OpenGL renderer library as the Nimbara library meets it: the built "NimbaraOpenGL32-MT-DLL.so"
// loaded from the renderer folder, its exports bound by name, run on a headless llvmpipe context,
// and the results read back from GL itself.
#include "EglContext.h"
#include "platform/Platform.h"

#include <Nimbara/RendererInterface.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Nimbara;

// Every export of the interface, bound by name (null where the library lacks one).
struct Exports {
// Each entry of the interface list becomes a member with the export's own name and function
// pointer type. The list is included again in Library() with another definition of the macro, so
// members and lookups cannot drift apart.
#define NB_RENDERER_EXPORT(result, name, parameters, arguments) RendererFunctions::name name = nullptr;
#include <Nimbara/RendererInterface.inc>
    // Set only when the library cannot be opened. A single export that is not found leaves no text
    // here, just its null pointer.
    std::string error;
};

// The table is filled on the first call and then shared by all tests. A failed load is kept as
// well: every pointer stays null and the error tells why, which the fixture's SetUp turns into a
// test failure.
const Exports& Library()
{
    static const Exports exports = [] {
        Exports bound;
        const std::string path = std::string(NIMBARA_RENDERER_DIR) + "NimbaraOpenGL32-MT-DLL.so";
        void* library = Platform::OpenLibrary(path.c_str());  // kept for the whole process
        if (!library) {
            bound.error = path + ": " + Platform::LastLibraryError();
            return bound;
        }
// The export's name serves twice here, as the member to fill and, turned into a string, as the
// symbol to look up.
#define NB_RENDERER_EXPORT(result, name, parameters, arguments)                                                        \
    bound.name = reinterpret_cast<RendererFunctions::name>(Platform::FindSymbol(library, #name));
#include <Nimbara/RendererInterface.inc>
        return bound;
    }();
    return exports;
}

// Counts the blocks the renderer library takes and gives back. Lives until the process ends: the
// library keeps it as its allocator.
class CountingAllocator : public Allocator
{
public:
    // A request for zero bytes takes one byte, because malloc(0) may return null and that would
    // look like a failed allocation.
    void* alloc(size_t bytes) override
    {
        ++live;
        return std::malloc(bytes ? bytes : 1);
    }
    void dealloc(void* p) override
    {
        // Freeing null is allowed but has no matching alloc, so counting it would push live below
        // the true number of blocks.
        if (p)
            --live;
        std::free(p);
    }
    // Blocks taken and not yet given back. Tests compare it with an earlier reading rather than
    // with zero, and being atomic it stays right when several threads allocate.
    std::atomic<long> live{0};
};
CountingAllocator gAllocator;

bool IsEnabled(GLenum capability)
{
    return glIsEnabled(capability) == GL_TRUE;
}

// A state of one value (not GL_VIEWPORT and the like, which write four).
GLint Integer(GLenum name)
{
    // Stays 0 if GL rejects the name, since a failed query writes nothing.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Walks the extension list by index and compares whole names, so a name that is only the beginning
// of a longer one does not count. It needs a current context.
bool DriverLists(const char* extension)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))),
                        extension) == 0)
            return true;
    }
    return false;
}

// The eleven capabilities PushAllState saves.
const GLenum kSaved[] = {GL_BLEND,          GL_DEPTH_TEST,          GL_CULL_FACE,           GL_DITHER,
                         GL_COLOR_LOGIC_OP, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_POINT,
                         GL_POLYGON_SMOOTH, GL_SCISSOR_TEST,        GL_STENCIL_TEST};
// Taken from the array, so the loops and flag vectors follow when a capability is added to kSaved.
constexpr int kSavedCount = sizeof(kSaved) / sizeof(kSaved[0]);

// Expects one value per capability in the order of kSaved, so the vector must hold at least
// kSavedCount elements.
void SetFlags(const std::vector<bool>& on)
{
    for (int i = 0; i < kSavedCount; ++i) {
        if (on[i])
            glEnable(kSaved[i]);
        else
            glDisable(kSaved[i]);
    }
}

// Reads the flags from GL in the order SetFlags takes them, so a whole state can be compared with
// one ==.
std::vector<bool> Flags()
{
    std::vector<bool> on;
    for (GLenum capability : kSaved)
        on.push_back(IsEnabled(capability));
    return on;
}

// Calls the library through its bound exports and checks the outcome with direct GL calls on the
// same context. Contexts made through MakeContext are remembered and shut down in TearDown, before
// the base fixture goes.
class OpenGLExports : public NimbaraTest::GLTest
{
protected:
    // Tests fill this by position as {deferred, noStateQueries, useGLDepthRange}: {false, true,
    // false} is an immediate context without state queries. The member order must therefore stay
    // as it is.
    struct Options {
        bool deferred = false;
        bool noStateQueries = false;
        bool useGLDepthRange = false;
    };

    void SetUp() override
    {
        GLTest::SetUp();
        // The base fixture may skip the test, and then nothing of the library is needed.
        if (IsSkipped())
            return;
        // SetEnvironment stands for the whole table: it is null when the library did not open, and
        // the message then carries the loader's error. Without this check the first call would go
        // through a null pointer.
        ASSERT_TRUE(Library().SetEnvironment) << Library().error;
    }
    void TearDown() override
    {
        // If SetUp failed, the list is empty and the possibly null export is not called.
        for (void* context : contexts)
            x.ShutdownShaderSystem(context);
        contexts.clear();
        GLTest::TearDown();
    }
    void* MakeContext(Options options)
    {
        // The counting allocator is handed in with every context, which lets the allocation test
        // find leaks. No resource loader is given, so these contexts have no files to load shaders
        // or textures from.
        void* context = x.SetEnvironment(true, nullptr, nullptr, &gAllocator, nullptr, nullptr, options.noStateQueries,
                                         nullptr, nullptr, true, options.deferred, nullptr, options.useGLDepthRange);
        // A refused creation is returned as null but not remembered, so tests that expect a
        // refusal need no cleanup.
        if (context)
            contexts.push_back(context);
        return context;
    }
    void* MakeContext() { return MakeContext(Options()); }

    // Binding this reference opens the library when the first fixture object is constructed,
    // before its SetUp runs.
    const Exports& x = Library();
    std::vector<void*> contexts;
};

// Run three times: in the default context (4.5) and, as their own CTest entries, with
// MESA_GL_VERSION_OVERRIDE=3.2COMPAT and =3.1.
TEST_F(OpenGLExports, SetEnvironmentAcceptsGL32AndLater)
{
    // Under a version override the context must really have that version, or the check says nothing.
    if (const char* forced = std::getenv("MESA_GL_VERSION_OVERRIDE")) {
        int major = 0;
        int minor = 0;
        // The scan stops at the first character that fits neither number, so 3.2COMPAT gives 3 and
        // 2 and the suffix is ignored.
        ASSERT_EQ(std::sscanf(forced, "%d.%d", &major, &minor), 2) << forced;
        ASSERT_EQ(egl->Major(), major);
        ASSERT_EQ(egl->Minor(), minor);
    }
    // The minor version counts only for major version 3: 3.1 is refused, while 3.2 and 4.5 are
    // accepted.
    bool supported = egl->Major() > 3 || (egl->Major() == 3 && egl->Minor() >= 2);
    void* context = MakeContext();
    EXPECT_EQ(context != nullptr, supported) << "GL " << egl->Major() << "." << egl->Minor();
}

TEST_F(OpenGLExports, SetEnvironmentWithoutCurrentContextMakesNone)
{
    NimbaraTest::EglContext::ReleaseCurrent();
    EXPECT_EQ(MakeContext(), nullptr);
}

TEST_F(OpenGLExports, AllocatesThroughTheHandedAllocatorAndGivesEverythingBack)
{
    // The allocator lives as long as the process, so the test compares with the count at its start
    // instead of expecting zero.
    long before = gAllocator.live;
    for (bool deferred : {false, true}) {
        void* context = MakeContext({deferred, false, false});
        ASSERT_NE(context, nullptr);
        EXPECT_GT(gAllocator.live, before) << "the context comes from the allocator handed to SetEnvironment";
        BufferUsage usage;
        usage.createNow = true;
        void* vertices = x.AllocateVertexBuffer(10, "test vertices", &usage, context);
        void* indices = x.AllocateIndexBuffer(6, "test indices", &usage, context);
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(indices, nullptr);
        ASSERT_NE(x.GetIndices(indices, context), nullptr);
        EXPECT_TRUE(x.UnlockIndexBuffer(indices, context));
        // Kind 0 is a storage buffer and kind 1 a uniform buffer, as the binding test further down
        // shows. Unlike vertex and index buffers, it is destroyed directly and not pooled.
        Buffer* general = x.CreateBuffer("test storage", 0, 256, &usage, context);
        ASSERT_NE(general, nullptr);
        x.DestroyBuffer(general, context);
        // Released buffers wait in the context's pools; the context frees both pools.
        EXPECT_TRUE(x.ReleaseVertexBuffer(vertices, context));
        EXPECT_TRUE(x.ReleaseIndexBuffer(indices, context));
        EXPECT_FALSE(x.ReleaseIndexBuffer(indices, context)) << "a pooled buffer cannot be released again";
        // Gives a deferred context the chance to run what it recorded for these buffers; for an
        // immediate one it does nothing.
        x.ExecuteStream(context);
        EXPECT_TRUE(x.ShutdownShaderSystem(context));
        // The context has just been shut down by the test itself, so it must leave the list or
        // TearDown would shut it down a second time.
        contexts.clear();
        EXPECT_EQ(gAllocator.live, before) << (deferred ? "deferred" : "immediate") << " context";
    }
}

TEST_F(OpenGLExports, PushChangePopRestoresAllElevenFlags)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    std::vector<bool> allOff(kSavedCount, false);
    // Six of the eleven flags are on here, those with even index. Together with the all-off start
    // this makes a pop both set and clear flags.
    std::vector<bool> alternating;
    for (int i = 0; i < kSavedCount; ++i)
        alternating.push_back(i % 2 == 0);
    for (const std::vector<bool>& start : {allOff, alternating}) {
        SetFlags(start);
        ASSERT_EQ(Flags(), start);
        EXPECT_TRUE(x.PushAllState(context));
        // Every flag is inverted, so a capability that the push forgot to save would stay inverted
        // after the pop and show in the comparison.
        std::vector<bool> flipped;
        for (bool on : start)
            flipped.push_back(!on);
        SetFlags(flipped);
        ASSERT_EQ(Flags(), flipped);
        // Nested: a second push and pop inside the first.
        EXPECT_TRUE(x.PushAllState(context));
        // The state between the inner push and pop equals the outer start. The inner pop must
        // therefore bring back the flipped flags from its own entry; taking the outer entry would
        // leave the flags at start and fail.
        SetFlags(start);
        EXPECT_TRUE(x.PopAllState(context));
        EXPECT_EQ(Flags(), flipped);
        EXPECT_TRUE(x.PopAllState(context));
        EXPECT_EQ(Flags(), start);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLExports, PopWithoutPushOrWithoutStateQueriesChangesNothing)
{
    void* context = MakeContext();
    void* blind = MakeContext({false, true, false});
    ASSERT_NE(context, nullptr);
    ASSERT_NE(blind, nullptr);
    std::vector<bool> some(kSavedCount, false);
    // These are blending, dithering and the scissor test, by their index in kSaved.
    some[0] = some[3] = some[9] = true;
    SetFlags(some);
    // Popping with nothing pushed counts as success and leaves GL as it is.
    EXPECT_TRUE(x.PopAllState(context));
    EXPECT_EQ(Flags(), some);

    EXPECT_TRUE(x.PushAllState(blind));
    // The flags change between push and pop, so a saved state would bring the three flags back.
    // They stay off, which shows that nothing was saved even though both calls report success.
    SetFlags(std::vector<bool>(kSavedCount, false));
    EXPECT_TRUE(x.PopAllState(blind));
    EXPECT_EQ(Flags(), std::vector<bool>(kSavedCount, false)) << "a context without state queries saves nothing";
}

TEST_F(OpenGLExports, DefaultStateFollowsWindingAndReverseDepth)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    // Everything starts on, so each flag expected off below must really have been cleared by
    // SetDefaultState.
    SetFlags(std::vector<bool>(kSavedCount, true));
    EXPECT_TRUE(x.SetDefaultState(context));
    EXPECT_FALSE(IsEnabled(GL_BLEND));
    EXPECT_TRUE(IsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(IsEnabled(GL_DEPTH_TEST));
    for (GLenum off : {GL_DITHER, GL_COLOR_LOGIC_OP, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_FILL,
                       GL_POLYGON_OFFSET_POINT, GL_POLYGON_SMOOTH, GL_SCISSOR_TEST, GL_STENCIL_TEST})
        EXPECT_FALSE(IsEnabled(off)) << off;
    EXPECT_TRUE(IsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));  // GL 1.3 has multisample state
    EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);

    // A near value beyond the far one means reverse depth, which the next default state applies.
    EXPECT_TRUE(x.SetDepthRange(1.0f, 0.0f, context));
    EXPECT_TRUE(x.BackfaceCullClockwise(false, context));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL) << "takes effect at the next SetDefaultState";
    EXPECT_TRUE(x.SetDefaultState(context));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_GEQUAL);
    EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CW);

    // Unlike SetDepthRange, this call changes the depth comparison in GL at once, without another
    // SetDefaultState.
    EXPECT_TRUE(x.SetReverseZ(false, context));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLExports, DepthRangeReachesGLOnlyWhenAskedFor)
{
    void* plain = MakeContext();
    void* withRange = MakeContext({false, false, true});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(withRange, nullptr);
    float nearDepth = -1.0f;
    float farDepth = -1.0f;
    // A context made without useGLDepthRange accepts the call and reports success, yet GL keeps
    // its range of 0 to 1. GetDepthRange takes no context and returns what GL holds.
    EXPECT_TRUE(x.SetDepthRange(0.25f, 0.75f, plain));
    EXPECT_TRUE(x.GetDepthRange(&nearDepth, &farDepth));
    EXPECT_EQ(nearDepth, 0.0f);
    EXPECT_EQ(farDepth, 1.0f);
    EXPECT_TRUE(x.SetDepthRange(0.25f, 0.75f, withRange));
    EXPECT_TRUE(x.GetDepthRange(&nearDepth, &farDepth));
    // Exact comparison works because 0.25 and 0.75 have exact binary forms.
    EXPECT_EQ(nearDepth, 0.25f);
    EXPECT_EQ(farDepth, 0.75f);

    int viewport[4] = {-1, -1, -1, -1};
    // The viewport, unlike the depth range, reaches GL from the plain context too. Four different
    // numbers make swapped values visible.
    EXPECT_TRUE(x.SetViewport(3, 4, 20, 10, plain));
    EXPECT_TRUE(x.GetViewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]));
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 20);
    EXPECT_EQ(viewport[3], 10);
}

TEST_F(OpenGLExports, MatricesStartAsIdentityAndReadBackAsSet)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    double read[16];
    ASSERT_TRUE(x.GetModelviewMatrix(read, context));
    // In a 4 x 4 matrix stored as 16 values the diagonal is at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read[i], i % 5 == 0 ? 1.0 : 0.0) << "modelview element " << i;
    ASSERT_TRUE(x.GetTextureMatrix(read, context));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read[i], i % 5 == 0 ? 1.0 : 0.0) << "texture element " << i;

    // A matrix without symmetry, so a transposed copy would show.
    double set[16];
    for (int i = 0; i < 16; ++i)
        set[i] = 0.5 + i;
    ASSERT_TRUE(x.SetModelviewMatrix(set, context));
    ASSERT_TRUE(x.GetModelviewMatrix(read, context));
    EXPECT_EQ(std::memcmp(read, set, sizeof(set)), 0);
    ASSERT_TRUE(x.SetTextureMatrix(set, context));
    ASSERT_TRUE(x.GetTextureMatrix(read, context));
    EXPECT_EQ(std::memcmp(read, set, sizeof(set)), 0);

    // Field of view 2 atan(1 / m[1][1]): pi / 2 for the identity, 60 degrees for cot(30 degrees).
    const double pi = 3.14159265358979323846;
    double fov = 0.0;
    ASSERT_TRUE(x.GetFOV(&fov, context));
    EXPECT_NEAR(fov, pi / 2, 1e-12);
    // Element 5 is m[1][1]. With 1 / tan(30 degrees), about 1.732, the formula gives 2 atan(1 /
    // 1.732), which is 60 degrees or pi / 3.
    double projection[16] = {1, 0, 0, 0, 0, 1.0 / std::tan(pi / 6), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(x.SetProjectionMatrix(projection, context));
    ASSERT_TRUE(x.GetFOV(&fov, context));
    EXPECT_NEAR(fov, pi / 3, 1e-12);  // doubles throughout: only rounding of atan and tan
}

TEST_F(OpenGLExports, DeferredCommandsReachGLOnlyAtExecuteStreamInOrder)
{
    void* context = MakeContext({true, false, false});
    ASSERT_NE(context, nullptr);
    // The flags are set directly in GL to the opposite of what the recording ends with, so both
    // the wait before ExecuteStream and its effect can be seen.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, 64, 64);

    EXPECT_TRUE(x.EnableDepthReads(true, context));
    // Blending is switched in both directions, and only replay in recording order ends with it on
    // and with factors (one, one). Running the disables last would leave it off.
    EXPECT_TRUE(x.EnableBlending(4, 5, context));  // enable, then ...
    EXPECT_TRUE(x.DisableBlending(context));       // ... disable: blending ends off
    EXPECT_TRUE(x.DisableBlending(context));       // disable, then ...
    EXPECT_TRUE(x.EnableBlending(1, 1, context));  // ... enable: blending ends on with (one, one)
    EXPECT_TRUE(x.EnableBackfaceCulling(true, context));
    EXPECT_TRUE(x.SetViewport(1, 2, 3, 4, context));

    EXPECT_FALSE(IsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(IsEnabled(GL_BLEND));
    EXPECT_FALSE(IsEnabled(GL_CULL_FACE));
    GLint recordedViewport[4];
    glGetIntegerv(GL_VIEWPORT, recordedViewport);
    // The recorded viewport starts at x = 1, so 0 shows that GL still has the one set directly
    // above.
    EXPECT_EQ(recordedViewport[0], 0);

    EXPECT_GT(x.ExecuteStream(context), 0);
    EXPECT_TRUE(IsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(IsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(Integer(GL_BLEND_DST_RGB), GL_ONE);
    EXPECT_TRUE(IsEnabled(GL_CULL_FACE));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 4);

    // Executing again without new commands runs nothing.
    glDisable(GL_DEPTH_TEST);
    // The first run used up the recording. Depth testing was turned off by hand in between, so a
    // replay would show as the flag coming on again.
    EXPECT_EQ(x.ExecuteStream(context), 0);
    EXPECT_FALSE(IsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLExports, ForceImmediateBypassesTheRecordingForSelectableCommands)
{
    void* deferred = MakeContext({true, false, false});
    void* immediate = MakeContext();
    ASSERT_NE(deferred, nullptr);
    ASSERT_NE(immediate, nullptr);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // Affects only commands that can choose their stream. Others are recorded as before, so after
    // this call a deferred context can reach GL out of the order in which it was called.
    x.SetForceImmediate(true, deferred);
    EXPECT_TRUE(x.GetForceImmediate(deferred));
    EXPECT_TRUE(x.EnableBackfaceCulling(true, deferred));  // selectable: the immediate stream now
    EXPECT_TRUE(x.EnableDepthReads(true, deferred));       // main: still recorded
    EXPECT_TRUE(IsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(IsEnabled(GL_DEPTH_TEST));
    // Exactly one command was recorded, the depth test; the culling command went straight to GL
    // and is not replayed.
    EXPECT_EQ(x.ExecuteStream(deferred), 1);
    EXPECT_TRUE(IsEnabled(GL_DEPTH_TEST));

    // An immediate context has nothing to execute.
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(x.ExecuteStream(immediate), 0);
    EXPECT_FALSE(IsEnabled(GL_DEPTH_TEST));
}

TEST_F(OpenGLExports, BlendFactorCodesMapToGL)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    // One pair of factor codes and the four GL factors expected for it, with colour and alpha
    // apart because GL stores them separately.
    struct Case {
        int source, destination;
        GLint sourceRGB, destinationRGB, sourceAlpha, destinationAlpha;
    };
    // Only the pair (4, 5) gets a different alpha source, GL_ONE instead of GL_SRC_ALPHA. The
    // reversed pair (5, 4) uses the same factors for colour and alpha, and codes outside the range
    // become GL_ZERO.
    const Case cases[] = {
        {4, 5, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},  // separate alpha
        {5, 4, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
        {2, 3, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {6, 7, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR},
        {8, 9, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
        {10, 1, GL_SRC_ALPHA_SATURATE, GL_ONE, GL_SRC_ALPHA_SATURATE, GL_ONE},
        {11, -1, GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO},  // codes outside 0..10
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(x.EnableBlending(c.source, c.destination, context));
        EXPECT_TRUE(IsEnabled(GL_BLEND));
        EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), c.sourceRGB) << c.source << ", " << c.destination;
        EXPECT_EQ(Integer(GL_BLEND_DST_RGB), c.destinationRGB) << c.source << ", " << c.destination;
        EXPECT_EQ(Integer(GL_BLEND_SRC_ALPHA), c.sourceAlpha) << c.source << ", " << c.destination;
        EXPECT_EQ(Integer(GL_BLEND_DST_ALPHA), c.destinationAlpha) << c.source << ", " << c.destination;
    }
    EXPECT_TRUE(x.DisableBlending(context));
    EXPECT_FALSE(IsEnabled(GL_BLEND));
    // The last case left the source factor at GL_ZERO, so GL_SRC_ALPHA here shows that
    // DisableBlending sets the factors as well as clearing the flag.
    EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
}

TEST_F(OpenGLExports, DeferredIndexBufferHoldsItsIndicesAfterExecuteStream)
{
    void* context = MakeContext({true, false, false});
    ASSERT_NE(context, nullptr);
    BufferUsage usage;
    usage.createNow = true;
    void* indices = x.AllocateIndexBuffer(4, "indices", &usage, context);
    ASSERT_NE(indices, nullptr);
    ASSERT_TRUE(x.SetIndexBuffer(indices, context));
    // The buffer and its binding exist in GL only once the recording has run. Without this step
    // the query below would not find the buffer's name.
    x.ExecuteStream(context);
    GLuint name = static_cast<GLuint>(Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    ASSERT_NE(name, 0u);

    unsigned int* written = x.GetIndices(indices, context);
    ASSERT_NE(written, nullptr);
    const unsigned int values[4] = {7, 11, 13, 17};
    std::memcpy(written, values, sizeof(values));
    ASSERT_TRUE(x.UnlockIndexBuffer(indices, context));
    // The caller's memory is cleared after the unlock but before execution, so the values 7, 11,
    // 13 and 17 can arrive only from a copy made while recording.
    std::memset(written, 0, sizeof(values));  // the recording holds its own copy

    // Starts with ones, so the 0 read below comes from the GL buffer and not from this
    // initializer.
    unsigned int held[4] = {1, 1, 1, 1};
    glGetNamedBufferSubData(name, 0, sizeof(held), held);
    EXPECT_EQ(held[0], 0u) << "nothing reaches GL before ExecuteStream";
    x.ExecuteStream(context);
    glGetNamedBufferSubData(name, 0, sizeof(held), held);
    EXPECT_EQ(std::memcmp(held, values, sizeof(values)), 0);
    EXPECT_TRUE(x.UnsetIndexBuffer(context));
    EXPECT_TRUE(x.ReleaseIndexBuffer(indices, context));
    // The GL object is looked for only after this further execution, by which time the release
    // must have deleted it.
    x.ExecuteStream(context);
    EXPECT_EQ(glIsBuffer(name), GL_FALSE);
}

TEST_F(OpenGLExports, VertexBufferWrittenByLockReadsBack)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    // Default usage, without createNow: the vertices are written through lock, GetVertices and
    // unlock, and must be in GL when read back.
    BufferUsage usage;
    void* buffer = x.AllocateVertexBuffer(3, "vertices", &usage, context);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(x.LockVertexBuffer(buffer));
    Vertex* vertices = x.GetVertices(buffer, context);
    ASSERT_NE(vertices, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Coordinates are multiples of the index, so an offset or a swapped member shows: vertex 2
        // has y = 4 and v = 2.
        vertices[i].SetPosition(float(i), float(2 * i), float(3 * i), 1.0f);
        vertices[i].SetColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
        vertices[i].SetUV(0.5f, float(i));
    }
    EXPECT_TRUE(x.UnlockVertexBuffer(buffer, context));
    Vertex read[3] = {};
    ASSERT_TRUE(x.GetVertexBuffer(buffer, 0, read, 3, context));
    EXPECT_EQ(read[2].y, 4.0f);
    EXPECT_EQ(read[1].b, 0.75f);
    EXPECT_EQ(read[2].v, 2.0f);
    Vertex replacement[1];
    // Starts from a full copy of vertex 0, so the replacement is a valid vertex in which only x
    // differs.
    std::memcpy(replacement, read, sizeof(replacement));
    replacement[0].x = 42.0f;
    // Index 2 is the last of three vertices, so a single one still fits. The refused call further
    // down asks for two from the same place, which would end at 4.
    ASSERT_TRUE(x.UpdateVertexBuffer(buffer, 2, replacement, 1, false, context));
    // The start index applies to the buffer, not to the destination: vertex 2 lands in read[0].
    ASSERT_TRUE(x.GetVertexBuffer(buffer, 2, read, 1, context));
    EXPECT_EQ(read[0].x, 42.0f);
    EXPECT_FALSE(x.UpdateVertexBuffer(buffer, 2, replacement, 2, false, context)) << "beyond the end";
    EXPECT_FALSE(x.GetVertexBuffer(buffer, -1, read, 1, context));
    EXPECT_TRUE(x.ReleaseVertexBuffer(buffer, context));
}

TEST_F(OpenGLExports, GeneralBuffersBindToTheirKindAndUploadTheirCpuCopy)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    BufferUsage plain;
    // The second argument selects the kind: 1 binds to the uniform buffer points and 0 to the
    // shader storage points, as the queries below confirm.
    Buffer* uniform = x.CreateBuffer("uniforms", 1, 64, &plain, context);
    Buffer* storage = x.CreateBuffer("storage", 0, 64, &plain, context);
    ASSERT_NE(uniform, nullptr);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(uniform->GetSize(context), 64);
    // The first argument is the indexed binding point. The two buffers use different points, 3 and
    // 2, each in the table of its own kind.
    uniform->Bind(3, context);
    storage->Bind(2, context);
    GLint uniformName = 0;
    GLint storageName = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &uniformName);
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 2, &storageName);
    EXPECT_NE(uniformName, 0);
    EXPECT_NE(storageName, 0);
    EXPECT_NE(uniformName, storageName);
    uniform->Unbind(3, context);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &uniformName);
    EXPECT_EQ(uniformName, 0);

    BufferUsage copied;
    copied.keepCpuCopy = true;
    Buffer* withCopy = x.CreateBuffer("copied", 1, 64, &copied, context);
    ASSERT_NE(withCopy, nullptr);
    // With a CPU copy, Map returns a pointer into that copy, so both calls give addresses in one
    // block and writes through either are seen by the other.
    unsigned char* whole = static_cast<unsigned char*>(withCopy->Map(0, 64, context));
    unsigned char* part = static_cast<unsigned char*>(withCopy->Map(16, 16, context));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(part, whole + 16) << "Map returns the CPU copy at the offset";
    std::memset(whole, 0x11, 64);
    // The whole copy was filled, but only bytes 16 to 31 are uploaded. The checks at 15, 16, 31
    // and 32 sit on both sides of each edge, and the zeros outside show that the buffer started
    // cleared.
    withCopy->Unmap(16, 16, context);  // only this range reaches GL
    withCopy->Bind(1, context);
    GLint name = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 1, &name);
    unsigned char held[64];
    glGetNamedBufferSubData(static_cast<GLuint>(name), 0, 64, held);
    EXPECT_EQ(held[15], 0);
    EXPECT_EQ(held[16], 0x11);
    EXPECT_EQ(held[31], 0x11);
    EXPECT_EQ(held[32], 0);
    x.DestroyBuffer(uniform, context);
    x.DestroyBuffer(storage, context);
    x.DestroyBuffer(withCopy, context);
    EXPECT_EQ(glIsBuffer(static_cast<GLuint>(name)), GL_FALSE);
}

TEST_F(OpenGLExports, CapabilitiesFollowTheDriver)
{
    // The capability exports take no context argument, so one is made first for them to answer
    // about.
    ASSERT_NE(MakeContext(), nullptr);
    EXPECT_TRUE(x.HasInstancing());  // GL 3.1
    EXPECT_TRUE(x.HasFloatTextures());
    // Compared with the driver's own extension list instead of a fixed answer, so the test holds
    // on drivers with and without these extensions.
    EXPECT_EQ(x.HasUBOs(), DriverLists("GL_ARB_uniform_buffer_object"));
    EXPECT_EQ(x.HasSSBOs(), DriverLists("GL_ARB_shader_storage_buffer_object"));
    EXPECT_EQ(x.Has64BitSupport(), DriverLists("GL_ARB_gpu_shader_int64"));
    EXPECT_EQ(x.HasBindlessTextures(), DriverLists("GL_ARB_bindless_texture"));
    EXPECT_EQ(x.HasBindlessIndirectRendering(), DriverLists("GL_NV_bindless_multi_draw_indirect"));
    EXPECT_FALSE(x.HasQuads());
    EXPECT_FALSE(x.HasPointSprites());
}

TEST_F(OpenGLExports, NullHandlesReportFailureWithoutTouchingGL)
{
    // Shutting down nothing counts as success, unlike the other calls with null handles here that
    // return a flag.
    EXPECT_TRUE(x.ShutdownShaderSystem(nullptr));
    EXPECT_EQ(x.AllocateVertexBuffer(4, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(x.CreateBuffer(nullptr, 0, 16, nullptr, nullptr), nullptr);
    EXPECT_EQ(x.ExecuteStream(nullptr), 0);
    double m[16] = {};
    EXPECT_FALSE(x.SetModelviewMatrix(m, nullptr));
    EXPECT_FALSE(x.GetFOV(nullptr, nullptr));
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(x.GetVertices(nullptr, context), nullptr);
    EXPECT_EQ(x.GetIndices(nullptr, context), nullptr);
    EXPECT_FALSE(x.UnlockVertexBuffer(nullptr, context));
    EXPECT_FALSE(x.ReleaseVertexBuffer(nullptr, context));
    EXPECT_FALSE(x.SetVertexBuffer(nullptr, true, context));
    EXPECT_FALSE(x.UpdateVertexBuffer(nullptr, 0, nullptr, 1, false, context));
    EXPECT_EQ(x.AllocateVertexBuffer(-1, nullptr, nullptr, context), nullptr);
    // 2^30 indices of 4 bytes are 4,294,967,296 bytes, one more than 32 bits can hold.
    EXPECT_EQ(x.AllocateIndexBuffer(1 << 30, nullptr, nullptr, context), nullptr);
    EXPECT_EQ(x.GetBufferAddress(nullptr), 0u);
    EXPECT_FALSE(x.IsBufferResident(nullptr));
    x.DestroyBuffer(nullptr, context);
    // None of the refused calls may have reached GL with a bad argument, which would have left an
    // error here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A render target is drawn into while current and read back, the block wholly inside it only;
// the host's framebuffer comes back at the restore and is never read.
TEST_F(OpenGLExports, ARenderTargetIsReadBackWhileCurrentAndGivesTheHostsFramebufferBack)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    // The framebuffer bound on entry is noted rather than assumed to be 0, since that is what the
    // restore must bring back.
    GLint host = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &host);
    void* target = nullptr;
    ASSERT_TRUE(x.InitRenderTarget(8, 4, &target));
    ASSERT_NE(target, nullptr);
    uint32_t pixel = 0;
    EXPECT_FALSE(x.GetPixels(0, 0, 1, 1, &pixel, true, context)) << "not current yet";

    ASSERT_TRUE(x.MakeRenderTargetCurrent(target));
    // Red everywhere, green in the column x = 6 (scissored clear).
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor box limits the second clear to the column x = 6, which gives the target two
    // colours and lets a read at the wrong place be noticed.
    glEnable(GL_SCISSOR_TEST);
    glScissor(6, 0, 1, 4);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    struct Read {
        int x, y, width, height;
        bool read;
        uint32_t first;  // bytes r, g, b, a in memory order
    };
    // On a little-endian machine 0xFF0000FF lies in memory as FF 00 00 FF, which is opaque red,
    // and 0xFF00FF00 as 00 FF 00 FF, which is opaque green.
    const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u;
    // The block at (6, 0) of 2 x 4 ends exactly at the 8 x 4 border and is read. The one at (7, 0)
    // of 2 x 1 would end at x = 9 and is refused whole, not clipped, as are negative positions and
    // empty sizes.
    const Read reads[] = {
        {0, 0, 1, 1, true, red},   {6, 3, 1, 1, true, green}, {7, 3, 1, 1, true, red},
        {6, 0, 2, 4, true, green}, {8, 0, 1, 1, false, 0},    {0, 4, 1, 1, false, 0},
        {7, 0, 2, 1, false, 0},    {-1, 0, 1, 1, false, 0},   {0, 0, 0, 1, false, 0},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y << " " << r.width << " x " << r.height);
        // Filled with a marker value and large enough for the whole target, so a refused read that
        // still wrote its first pixel would be seen.
        std::vector<uint32_t> block(8 * 4, 0x12345678u);
        EXPECT_EQ(x.GetPixels(r.x, r.y, r.width, r.height, block.data(), true, context), r.read);
        if (r.read) {
            unsigned char bytes[4];
            std::memcpy(bytes, &block[0], 4);
            uint32_t expected = r.first;
            unsigned char want[4];
            std::memcpy(want, &expected, 4);
            EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), std::vector<unsigned char>(want, want + 4));
        } else {
            EXPECT_EQ(block[0], 0x12345678u) << "nothing written";
        }
    }
    ASSERT_TRUE(x.RestoreRenderTarget(target));
    GLint after = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, host);
    EXPECT_FALSE(x.GetPixels(0, 0, 1, 1, &pixel, true, context)) << "the host's framebuffer is not read";
    EXPECT_FALSE(x.RestoreRenderTarget(target)) << "not current";
    EXPECT_TRUE(x.ReleaseRenderTarget(target));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A deferred context does not read back: its drawing has not run.
    void* deferred = MakeContext({true, false, false});
    ASSERT_NE(deferred, nullptr);
    ASSERT_TRUE(x.InitRenderTarget(2, 2, &target));
    ASSERT_TRUE(x.MakeRenderTargetCurrent(target));
    EXPECT_FALSE(x.GetPixels(0, 0, 1, 1, &pixel, true, deferred));
    // Releasing a target that is still current must also put the host's framebuffer back, since no
    // restore follows.
    EXPECT_TRUE(x.ReleaseRenderTarget(target)) << "released while current";
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, host);
}

// Targets made current one over another come back in turn: restoring the inner one makes the outer
// one current (and read back) again, and the outer one gives back the host's draw and read
// framebuffers, which the host had bound apart. A target released below the current one hands its
// bindings on.
TEST_F(OpenGLExports, NestedRenderTargetsGiveBackTheBindingsBelowThem)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    GLuint host[2] = {};
    glGenFramebuffers(2, host);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host[1]);
    // Checks the draw and read bindings separately. Querying only GL_FRAMEBUFFER_BINDING would
    // report the draw side alone and miss a wrong read framebuffer.
    const auto expectBound = [](GLuint draw, GLuint read) {
        GLint d = -1, r = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &d);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &r);
        EXPECT_EQ(static_cast<GLuint>(d), draw);
        EXPECT_EQ(static_cast<GLuint>(r), read);
    };
    // Returns the red byte of the bottom left pixel. Red tells the targets apart: the outer one is
    // cleared to red (255) and the inner one to blue (0).
    const auto readRed = [&](void* ctx) {
        uint32_t pixel = 0;
        EXPECT_TRUE(x.GetPixels(0, 0, 1, 1, &pixel, true, ctx));
        unsigned char bytes[4];
        std::memcpy(bytes, &pixel, 4);
        return bytes[0];
    };

    void* outer = nullptr;
    void* inner = nullptr;
    ASSERT_TRUE(x.InitRenderTarget(4, 4, &outer));
    ASSERT_TRUE(x.InitRenderTarget(2, 2, &inner));
    ASSERT_TRUE(x.MakeRenderTargetCurrent(outer));
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(x.MakeRenderTargetCurrent(inner));
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(readRed(context), 0);
    ASSERT_TRUE(x.RestoreRenderTarget(inner));
    EXPECT_EQ(readRed(context), 255) << "the outer target is current again";
    // The block would reach x = 5 in a target 4 wide, so it is refused and the null destination is
    // not written to.
    EXPECT_FALSE(x.GetPixels(3, 3, 2, 2, nullptr, true, context)) << "and bounded by its own size";
    ASSERT_TRUE(x.RestoreRenderTarget(outer));
    expectBound(host[0], host[1]);
    EXPECT_FALSE(x.RestoreRenderTarget(outer)) << "not current";

    // The outer target released while the inner one is current: the inner one's restore goes
    // straight back to the host.
    ASSERT_TRUE(x.MakeRenderTargetCurrent(outer));
    ASSERT_TRUE(x.MakeRenderTargetCurrent(inner));
    EXPECT_TRUE(x.ReleaseRenderTarget(outer));
    ASSERT_TRUE(x.RestoreRenderTarget(inner));
    expectBound(host[0], host[1]);
    uint32_t pixel = 0;
    EXPECT_FALSE(x.GetPixels(0, 0, 1, 1, &pixel, true, context)) << "no target is current";

    // Made current again while below the current one, a target moves to the top.
    void* other = nullptr;
    ASSERT_TRUE(x.InitRenderTarget(2, 2, &other));
    ASSERT_TRUE(x.MakeRenderTargetCurrent(inner));
    ASSERT_TRUE(x.MakeRenderTargetCurrent(other));
    // The target is already in the chain below the current one, so it must move and not be entered
    // twice. Restoring it then leads to other, and restoring that one leads back to the host.
    ASSERT_TRUE(x.MakeRenderTargetCurrent(inner));
    ASSERT_TRUE(x.RestoreRenderTarget(inner));
    ASSERT_TRUE(x.RestoreRenderTarget(other));
    expectBound(host[0], host[1]);
    EXPECT_TRUE(x.ReleaseRenderTarget(other));
    EXPECT_TRUE(x.ReleaseRenderTarget(inner));
    // The host's own framebuffers are unbound before they are deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, host);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Shader, texture, render-target, drawing and query exports: null handles and the unsupported
// families report failure; a context without files has no line shader, so the line exports fail.
TEST_F(OpenGLExports, DrawingFamiliesReportFailureForNullAndUnsupported)
{
    void* context = MakeContext();
    ASSERT_NE(context, nullptr);
    const float values[16] = {};
    EXPECT_EQ(x.LoadShaderFromFile("Shaders/Line.cg", nullptr, nullptr, false, nullptr, context), nullptr)
        << "no resource loader, no files";
    // Valid source text makes no difference here: without a resource loader this path yields no
    // shader either.
    EXPECT_EQ(x.LoadShaderFromSource("void main() {}", nullptr, nullptr, false, nullptr, context), nullptr);
    EXPECT_EQ(x.GetLineShader(context), nullptr);
    EXPECT_FALSE(x.BindShader(nullptr, context));
    EXPECT_TRUE(x.UnbindShader(context));
    EXPECT_EQ(x.GetShaderProgramObject(nullptr), 0u);
    EXPECT_EQ(x.GetConstantLocation(nullptr, "nb_color"), -1);
    EXPECT_FALSE(x.SetConstantVector4(nullptr, "nb_color", values));
    EXPECT_FALSE(x.SetConstantMatrix4(nullptr, "nb_matrix", values));
    EXPECT_FALSE(x.SetConstantInt(nullptr, "nb_int", 1));
    // Returns nothing to check; the call only has to survive the null shader without leaving a GL
    // error, which the last line of the test looks for.
    x.SetConstantVector4AtLocation(nullptr, 0, values, context);
    EXPECT_FALSE(x.PreConstantsSet(nullptr));
    EXPECT_FALSE(x.PostConstantsSet(nullptr));
    // This one reports success for a null shader, unlike the constant setters above.
    EXPECT_TRUE(x.IncrementConstantBuffersOffset(nullptr, context));

    void* texture = nullptr;
    EXPECT_FALSE(x.LoadTextureFromFile("Missing.tga", &texture, false, false, nullptr, context));
    EXPECT_FALSE(x.Load3DTextureFloat(nullptr, 1, 1, 1, &texture, false, false, false, nullptr, context));
    EXPECT_FALSE(x.ReleaseTexture(nullptr));
    EXPECT_EQ(x.GetNativeTexture(nullptr), nullptr);
    EXPECT_EQ(x.GetTextureAddress(nullptr), 0u);
    EXPECT_FALSE(x.Enable3DTexture(nullptr, 0, context));
    // The failed loads above were given the address of this pointer and must have left it null.
    EXPECT_EQ(texture, nullptr);

    EXPECT_FALSE(x.MakeRenderTextureCurrent(nullptr, true, context));
    EXPECT_FALSE(x.BindRenderTexture(nullptr, nullptr, context));
    EXPECT_FALSE(x.ReleaseRenderTexture(nullptr, context));
    EXPECT_FALSE(x.MakeRenderTextureCubeCurrent(nullptr, false, 0, context));
    EXPECT_FALSE(x.ReleaseRenderTextureCube(nullptr, context));
    void* target = nullptr;
    EXPECT_FALSE(x.InitRenderTarget(16, 16, nullptr));
    // A zero width is refused before anything is made, so the output pointer stays null.
    EXPECT_FALSE(x.InitRenderTarget(0, 16, &target));
    EXPECT_EQ(target, nullptr);
    EXPECT_FALSE(x.MakeRenderTargetCurrent(nullptr));
    EXPECT_FALSE(x.RestoreRenderTarget(nullptr));
    EXPECT_FALSE(x.ReleaseRenderTarget(nullptr));
    unsigned char pixels[4] = {};
    // Nothing but a current render target is read back.
    EXPECT_FALSE(x.GetPixels(0, 0, 1, 1, pixels, true, context));
    EXPECT_FALSE(x.SetPixels(0, 0, 1, 1, pixels, context));
    EXPECT_FALSE(x.DrawQuads(0, 4, context));

    const Color red(1, 0, 0, 1);
    const Vector3 from(0, 0, 0);
    const Vector3 to(1, 0, 0);
    EXPECT_FALSE(x.DrawAALine(&red, 1.0, &from, &to, context));
    // Line smoothing must be off even after a failed draw, or it would leak into whatever the host
    // draws next.
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
    NbVector<BindlessStripCommand> commands(1);
    EXPECT_FALSE(x.DrawMultiStrips(&commands, context)) << "no current shader";
    EXPECT_EQ(x.GetOcclusionQueryResult(nullptr), 0u);

    // A render texture through the exports: made, drawn into, its texture handed out, released.
    void* renderTexture = nullptr;
    ASSERT_TRUE(x.InitRenderTexture(8, 8, &renderTexture, "export test", context));
    EXPECT_TRUE(x.MakeRenderTextureCurrent(renderTexture, true, context));
    EXPECT_TRUE(x.BindRenderTexture(renderTexture, nullptr, context));
    // The handle gives access to the texture inside the render texture. The test releases only the
    // render texture itself.
    void* handle = nullptr;
    EXPECT_TRUE(x.GetRenderTextureTextureHandle(renderTexture, &handle, context));
    EXPECT_NE(x.GetNativeTexture(handle), nullptr);
    EXPECT_TRUE(x.ReleaseRenderTexture(renderTexture, context));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenGLExports, GLErrorsArePrintedOnlyWithDebugOutput)
{
    // Must be set before the context is made for the debug output to be on, and is removed again
    // before the quiet context is made below.
    setenv("NIMBARA_ENABLE_DEBUG", "", 1);
    testing::internal::CaptureStdout();
    void* debug = MakeContext();
    ASSERT_NE(debug, nullptr);
    // A negative size is an error that GL reports itself, and the command still leaves the
    // viewport unchanged. The printed text must name both the command and the kind of error.
    x.SetViewport(0, 0, -1, -1, debug);  // GL_INVALID_VALUE
    std::string printed = testing::internal::GetCapturedStdout();
    unsetenv("NIMBARA_ENABLE_DEBUG");
    EXPECT_NE(printed.find("Nimbara OpenGL Debug Output Enabled.\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("glViewport"), std::string::npos) << printed;
    EXPECT_NE(printed.find("invalid value"), std::string::npos) << printed;
    // Reading an error clears it in GL, so with debug output the host no longer finds it through
    // glGetError.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the check took the error";

    testing::internal::CaptureStdout();
    void* quiet = MakeContext();
    ASSERT_NE(quiet, nullptr);
    x.SetViewport(0, 0, -1, -1, quiet);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // This read also clears the error, so it does not stay behind in the context.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE)) << "without debug output GL errors stay";
}

}  // namespace
