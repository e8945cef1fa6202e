// The Renderer's transform stack, view and projection builders, screen projection and the
// source-shader gate, over the recording fake renderer.

#include "FakeRendererFixture.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

using Nimbara::Matrix4;
using Nimbara::Renderer;
using Nimbara::Vector3;
using NimbaraFake::Args;

namespace NimbaraTest {
namespace {

// With a field of view of a right angle the frustum's half-extent equals the distance from the
// eye, since tan(pi/4) = 1. The expected numbers below can therefore be worked out by hand.
constexpr double kHalfPi = 1.5707963267948966;

class RendererTransformsTest : public FakeRendererTest
{
protected:
    // The log is cleared after creation, so the counts in each test cover the test's own calls and
    // none from start-up. Handedness is fixed here for the renderer's lifetime in the test, which
    // is why the look-at test makes a new one per case.
    std::unique_ptr<Renderer> Ready(bool rightHanded = true)
    {
        auto renderer = MakeRenderer(5, log, nullptr, rightHanded);
        log.Clear();
        return renderer;
    }
};

// A matrix from its 16 elements row by row.
Matrix4 Rows(std::initializer_list<double> values)
{
    // Exactly 16 values are expected: the index follows the list and is not checked against the
    // matrix. The order matches elem, with the translation of an affine matrix at indices 3, 7 and
    // 11.
    Matrix4 m;
    int i = 0;
    for (double v : values)
        m.elem[i++] = v;
    return m;
}

// A tolerance of 0 demands equal elements. EXPECT rather than ASSERT lets one run report all the
// elements that differ, which shows whether a row, a sign or the whole layout is off.
void ExpectMatrixNear(const Matrix4& actual, const Matrix4& expected, double tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.elem[i], expected.elem[i], tolerance) << what << " element " << i;
}

TEST_F(RendererTransformsTest, LookAtPutsTheEyeAtTheOriginLookingAlongTheViewAxis)
{
    struct Case {
        bool rightHanded;
        Matrix4 expected;
    };
    // The eye at z = 10 must land on the origin in both cases: 1 * 10 - 10 = 0 right-handed and -1
    // * 10 + 10 = 0 left-handed. The target at the world origin then lies at z = -10 or z = +10,
    // so "ahead" is negative z in one and positive z in the other. Negating x as well as z keeps
    // the matrix a rotation instead of a mirror image.
    const Case cases[] = {
        {true, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -10, 0, 0, 0, 1})},
        {false, Rows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 10, 0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        auto renderer = Ready(c.rightHanded);
        ASSERT_TRUE(renderer->SetModelviewLookat(Vector3(0, 0, 10), Vector3(0, 0, 0), Vector3(0, 1, 0)));
        Matrix4 m;
        renderer->GetModelviewMatrix(&m);
        ExpectMatrixNear(m, c.expected, 1e-12, c.rightHanded ? "right-handed" : "left-handed");
        // One look-at sends the matrix to the renderer once, and reading it back sends nothing.
        EXPECT_EQ(log.Count("SetModelviewMatrix"), 1u);
        log.Clear();
    }
}

TEST_F(RendererTransformsTest, FieldOfViewProjectionsMatchTheFrustumTheyDescribe)
{
    auto renderer = Ready();
    // A right angle both ways: near-plane extents -1 .. 1 at near 1.
    ASSERT_TRUE(renderer->SetProjectionMatrix(1.0, 1000.0, kHalfPi, kHalfPi));
    Matrix4 p;
    renderer->GetProjectionMatrix(&p);
    EXPECT_NEAR(p(0, 0), 1, 1e-7);  // 2 near / (right - left)
    EXPECT_NEAR(p(1, 1), 1, 1e-7);
    // The frustum is symmetric about the view axis, so the off-centre terms vanish.
    EXPECT_NEAR(p(0, 2), 0, 1e-12);
    EXPECT_NEAR(p(1, 2), 0, 1e-12);
    double nearPlane = 0, farPlane = 0;
    renderer->GetNearFarClip(nearPlane, farPlane);
    // Both tolerances are one millionth of the value expected: 1e-6 for 1 and 1e-3 for 1000.
    EXPECT_NEAR(nearPlane, 1, 1e-6);
    EXPECT_NEAR(farPlane, 1000, 1e-3);

    // The infinite projection scales x and y as the finite one of the same fields of view, in
    // either handedness.
    const double fovY = 1.0, aspect = 2.0;
    // Aspect scales the tangents of the half angles, not the angles. With fovY = 1 and aspect = 2,
    // tan(0.5) is about 0.546, doubled 1.093, which gives a fovX of about 1.66 rather than 2.
    const double fovX = 2 * std::atan(aspect * std::tan(fovY / 2));
    ASSERT_TRUE(renderer->SetProjectionMatrix(0.5, 100.0, fovX, fovY));
    Matrix4 finite;
    renderer->GetProjectionMatrix(&finite);
    // The finite matrix comes from a right-handed renderer, yet it serves for both passes because
    // handedness leaves the x and y scales alone.
    for (bool rightHanded : {true, false}) {
        const Matrix4 infinite = Renderer::MakeInfiniteProjectionMatrix(0.5, fovY, aspect, rightHanded, true);
        EXPECT_NEAR(infinite(0, 0), finite(0, 0), 1e-12) << rightHanded;
        EXPECT_NEAR(infinite(1, 1), finite(1, 1), 1e-12) << rightHanded;
        // With no constant term in the bottom row, w depends on the point's position alone, as a
        // perspective divide needs.
        EXPECT_EQ(infinite(3, 3), 0);
    }
    // Right-handed, OpenGL depth: the near plane maps to -1 and points far ahead to just below 1.
    const Matrix4 infinite = Renderer::MakeInfiniteProjectionMatrix(0.5, fovY, aspect, true, true);
    // In the standard form the depth at distance d is 1 - 2 * near / d. With near = 0.5 that is -1
    // at d = 0.5 and about 1e-9 short of 1 at d = 1e9. The strict comparison below matters as much
    // as the tolerance: a distant point that reached 1 would sit on the far limit.
    for (const auto& [z, depth] : {std::pair<double, double>{-0.5, -1.0}, {-1e9, 1.0}}) {
        const Nimbara::Vector4 c = infinite * Nimbara::Vector4(0, 0, z, 1);
        EXPECT_NEAR(c.z / c.w, depth, 1e-5) << z;
        EXPECT_LT(c.z / c.w, 1.0);
    }
    ASSERT_TRUE(renderer->SetInfiniteProjectionMatrix(0.5, fovY, aspect));
    renderer->GetProjectionMatrix(&p);
    // Tolerance 0, because the setter of this right-handed renderer must cache the very matrix the
    // static builder returns.
    ExpectMatrixNear(p, infinite, 0, "cached infinite projection");
}

TEST_F(RendererTransformsTest, ProjectToScreenMapsTheViewAxisToTheViewportCentre)
{
    auto renderer = Ready();
    // An origin other than zero and unequal sides make a dropped offset or swapped width and
    // height show up in the results.
    renderer->SetViewport(10, 20, 200, 100);
    renderer->SetDepthRange(0, 1);
    renderer->SetModelviewLookat(Vector3(0, 0, 10), Vector3(0, 0, 0), Vector3(0, 1, 0));
    renderer->SetProjectionMatrix(1.0, 1000.0, kHalfPi, kHalfPi);
    struct Case {
        Vector3 world;
        bool projected;
        double x, y;
    };
    // Screen x is 10 + (ndc + 1) / 2 * 200 and y is 20 + (ndc + 1) / 2 * 100, so the axis lands on
    // (110, 70). The point (5, 5, 5) is 5 ahead of the eye and 5 off the axis both ways, which
    // gives ndc 1 and so (210, 120); y grows upwards from the viewport's origin.
    const Case cases[] = {
        {{0, 0, 0}, true, 110, 70},   // straight ahead
        {{0, 0, 5}, true, 110, 70},   // nearer on the same axis
        {{5, 5, 5}, true, 210, 120},  // on the upper right edge of the right-angle frustum
        {{3, 0, 10}, false, 0, 0},    // in the eye's plane: w = 0
    };
    for (const Case& c : cases) {
        // The value -1 marks the output as unwritten: a refused projection must leave the caller's
        // vector as it was.
        Vector3 screen(-1, -1, -1);
        ASSERT_EQ(renderer->ProjectToScreen(c.world, &screen), c.projected) << c.world.x << " " << c.world.z;
        if (!c.projected) {
            EXPECT_EQ(screen.x, -1);
            continue;
        }
        EXPECT_NEAR(screen.x, c.x, 1e-9);
        EXPECT_NEAR(screen.y, c.y, 1e-9);
        // Depth must fall strictly inside the range 0 to 1 set above. The world origin, 10 from
        // the eye with near 1 and far 1000, comes to about 0.9.
        EXPECT_GT(screen.z, 0);
        EXPECT_LT(screen.z, 1);
    }
}

TEST_F(RendererTransformsTest, PopRestoresAndResendsWhatWasPushedAndRefusesAnEmptyStack)
{
    auto renderer = Ready();
    // A plain translation by (1, 2, 3), so it differs from the identity and a pop that merely
    // reset the matrix would fail.
    const Matrix4 view = Rows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
    renderer->SetModelviewMatrix(view);
    renderer->SetProjectionMatrix(1.0, 100.0, 1.0, 1.0);
    Matrix4 projection;
    renderer->GetProjectionMatrix(&projection);

    // Nothing pushed: false, nothing sent, nothing changed.
    log.Clear();
    EXPECT_FALSE(renderer->PopTransforms());
    EXPECT_FALSE(renderer->PopModelviewTransform());
    EXPECT_EQ(log.Count("SetModelviewMatrix") + log.Count("SetProjectionMatrix"), 0u);

    // Two levels are nested: the outer push saves both matrices, the inner one the modelview
    // alone. The inner pop has to come first, and the projection is changed after it so that the
    // outer pop has something to restore.
    ASSERT_TRUE(renderer->PushTransforms());
    ASSERT_TRUE(renderer->PushModelviewTransform());
    renderer->MultiplyModelviewMatrix(view);
    renderer->SetModelviewLookat(Vector3(5, 5, 5), Vector3(0, 0, 0), Vector3(0, 1, 0));
    ASSERT_TRUE(renderer->PopModelviewTransform());
    renderer->SetInfiniteProjectionMatrix(0.1, 1.0, 1.5);
    // Clearing here leaves just the outer pop's own sends to be counted, one for each matrix.
    log.Clear();
    ASSERT_TRUE(renderer->PopTransforms());
    EXPECT_EQ(log.Count("SetModelviewMatrix"), 1u);
    EXPECT_EQ(log.Count("SetProjectionMatrix"), 1u);
    Matrix4 m, p;
    renderer->GetModelviewMatrix(&m);
    renderer->GetProjectionMatrix(&p);
    // Exact equality holds because a pop puts back a saved matrix and does not recompute it.
    EXPECT_EQ(m, view);
    EXPECT_EQ(p, projection);
    EXPECT_FALSE(renderer->PopTransforms());

    // The frustum follows the restored matrices.
    Nimbara::Frustum frustum;
    ASSERT_TRUE(renderer->ExtractViewFrustum(frustum));
    // The order is projection times modelview, as for column vectors. A frustum still built from
    // the look-at or the infinite projection would give another near plane distance.
    const Nimbara::Frustum expected(p * m);
    EXPECT_EQ(frustum.planes[Nimbara::Frustum::kNear].distance, expected.planes[Nimbara::Frustum::kNear].distance);
}

TEST_F(RendererTransformsTest, SourceShadersNeedTextAndShadersSwitchedOn)
{
    auto renderer = Ready();
    // Shaders are still switched on here, so the missing text alone must cause the null.
    EXPECT_EQ(renderer->LoadShaderFromSource(nullptr, 0), nullptr);
    // Set after the renderer exists, so the switch has to be consulted when a shader is loaded.
    // The source passed next is not null, which leaves the switch as the reason for refusal.
    Nimbara::Configuration::Set("disable-shaders", "true");
    EXPECT_EQ(renderer->LoadShaderFromSource("void main() {}", 0), nullptr);
    EXPECT_EQ(log.Count("LoadShaderFromSource"), 0u);
}

// The forwarders of the cube, pixel, luminance, render-target and 3D texture exports: which export
// each reaches with which arguments (the renderer context last only where the export takes one,
// the 3D texture without a debug name), and that the export's failure is theirs.
TEST_F(RendererTransformsTest, ForwardersReachTheirExportWithTheirArguments)
{
    auto renderer = Ready();
    void* cube = nullptr;
    void* target = nullptr;
    void* texture = nullptr;
    const unsigned char pixels[8 * 8 * 4] = {};
    // These handles are made first because the fake names them cube1, target1 and tex1, and the
    // expected arguments below refer to those labels.
    ASSERT_TRUE(renderer->InitRenderTextureCube(4, 4, &cube, false));
    ASSERT_TRUE(renderer->InitRenderTarget(4, 4, &target));
    ASSERT_TRUE(renderer->LoadTexture(pixels, 8, 8, &texture, false, false, nullptr));
    struct Case {
        const char* name;  // the export
        std::function<bool()> call;
        Args args;
    };
    void* out = nullptr;
    // In the expected lists "ptr" stands for a plain pointer, while handles appear under their
    // labels. The lambdas capture by reference, so the handles, the pixels and the output must
    // outlive the table.
    const Case cases[] = {
        {"Load3DTexture",
         [&] { return renderer->Load3DTexture(pixels, 2, 3, 4, &out, true, false, true); },
         {"ptr", "2", "3", "4", "ptr", "true", "false", "true", "null", "ctx1"}},
        {"SetPixels", [&] { return renderer->SetPixels(1, 2, 3, 4, pixels); }, {"1", "2", "3", "4", "ptr", "ctx1"}},
        {"MakeRenderTextureCubeCurrent",
         [&] { return renderer->MakeRenderTextureCubeCurrent(cube, true, 5); },
         {"cube1", "true", "5", "ctx1"}},
        {"BindRenderTextureCube", [&] { return renderer->BindRenderTextureCube(cube); }, {"cube1", "ctx1"}},
        {"GetRenderTextureCubeTextureHandle",
         [&] { return renderer->GetRenderTextureCubeTextureHandle(cube, &out); },
         {"cube1", "ptr"}},
        {"CopyLuminanceIntoTexture",
         [&] { return renderer->CopyLuminanceIntoTexture(texture, 8, 8, pixels); },
         {"tex1", "8", "8", "ptr"}},
        {"CopyLuminanceFromScreen",
         [&] { return renderer->CopyLuminanceFromScreen(5, 6, 7, 8, const_cast<unsigned char*>(pixels)); },
         {"5", "6", "7", "8", "ptr"}},
        {"MakeRenderTargetCurrent", [&] { return renderer->MakeRenderTargetCurrent(target); }, {"target1"}},
        {"RestoreRenderTarget", [&] { return renderer->RestoreRenderTarget(target); }, {"target1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_TRUE(c.call());
        // Comparing the whole list of names also catches an extra call made on the way to the
        // export.
        EXPECT_EQ(log.Names(), std::vector<std::string>{c.name});
        ASSERT_NE(log.Last(c.name), nullptr);
        EXPECT_EQ(log.Last(c.name)->args, c.args);
        // The same call is repeated with its export set to fail, so a forwarder that ignored the
        // result and returned true would be caught.
        log.failing = {c.name};
        EXPECT_FALSE(c.call());
        log.failing.clear();
    }
    renderer->ReleaseRenderTarget(target);
    renderer->ReleaseRenderTextureCube(cube);
    renderer->ReleaseTexture(texture);
}

}  // namespace
}  // namespace NimbaraTest
