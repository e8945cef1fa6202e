// The cloud shadow map and environment map requests against the recording fake renderer: the
// orthographic matrices of each renderer family, fitting the light view around the cloud layers,
// the bias to texture coordinates, the shadow fading as the sun sets, the shadow request itself,
// and the faces an environment map request draws.
#include "FrameFixture.h"

#include <Nimbara/CloudLayerFactory.h>

#include "core/Camera.h"
#include "sky/ShadowMap.h"
#include "sky/Sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace Nimbara;

class ShadowMapRequestTest : public NimbaraTest::FrameTest
{
protected:
    void StartOn(int rendererType)
    {
        atmosphere = std::make_unique<Atmosphere>();
        ASSERT_EQ(atmosphere->Initialize(rendererType, Folder("x = 1\n").c_str(), true, &log), 0);
        context = atmosphere->GetDefaultThreadCameraStreamData();
        renderer = context->GetRendererIfCreated();
    }
    // A layer of the type with its box 2000 x 400 x 1000 at the given centre (local frame).
    CloudLayer* AddLayer(CloudTypes type, double east, double north)
    {
        CloudLayer* layer = CloudLayerFactory::Create(type, atmosphere.get());
        layer->SetBaseWidth(2000);
        layer->SetBaseLength(1000);
        layer->SetThickness(400);
        layer->SetBaseAltitude(3000, false, context);
        layer->SetLayerPosition(east, north, context);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }
    NbVector<CloudLayer*> Layers()
    {
        NbVector<CloudLayer*> layers;
        for (const auto& entry : atmosphere->GetConditions()->GetCloudLayers())
            layers.push_back(entry.second);
        return layers;
    }
};

Vector3 Project(const Matrix4& m, const Vector3& p)
{
    return m * p;
}

TEST(ShadowMapOrtho, EachFamilyMapsTheBoxToItsClipVolume)
{
    struct Case {
        bool direct3D, rightHanded;
        double nearZ, farZ;  // the eye-space z of the near and far planes
        double clipNear, clipFar;
    };
    const Case cases[] = {
        {false, true, -10, -50, -1, 1},  // OpenGL, looking down -z
        {true, true, -10, -50, 0, 1},    // Direct3D, right-handed
        {true, false, 10, 50, 0, 1},     // Direct3D, left-handed, looking down +z
        {false, false, 10, 50, 0, 1},    // other renderers, left-handed: the box is centred too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direct3D << c.rightHanded);
        // An off-centre box: x 100 .. 300, y 10 .. 90.
        const Matrix4 m = ShadowMap::MakeOrthoMatrix(100, 300, 90, 10, 10, 50, c.direct3D, c.rightHanded);
        const Vector3 low = Project(m, Vector3(100, 10, c.nearZ));
        const Vector3 high = Project(m, Vector3(300, 90, c.farZ));
        EXPECT_NEAR(low.x, -1, 1e-12);
        EXPECT_NEAR(low.y, -1, 1e-12);
        EXPECT_NEAR(low.z, c.clipNear, 1e-12);
        EXPECT_NEAR(high.x, 1, 1e-12);
        EXPECT_NEAR(high.y, 1, 1e-12);
        EXPECT_NEAR(high.z, c.clipFar, 1e-12);
    }
}

TEST_F(ShadowMapRequestTest, CloudsOnlyFitsTheCumulusLayersAndSkipsCirriformSheets)
{
    StartOn(5);
    ShadowMap shadow(atmosphere.get(), 64, context);

    // Nothing to cover: no layers, or only sheets high up.
    shadow.SetupShadowMap(Vector3(0, 1, 0), Layers(), true, 0);
    EXPECT_FALSE(shadow.valid);
    AddLayer(CIRRUS, 0, 0);
    AddLayer(CIRROSTRATUS, 0, 0);
    shadow.SetupShadowMap(Vector3(0, 1, 0), Layers(), true, 0);
    EXPECT_FALSE(shadow.valid);
    const size_t before = log.calls.size();
    EXPECT_TRUE(shadow.StartDrawing(Color(0.2f, 0.2f, 0.2f, 1), false));
    EXPECT_TRUE(shadow.DrawToRenderTexture());
    shadow.EndDrawing();
    EXPECT_FALSE(NimbaraTest::NamesAmong(log, {"ClearScreen"}, before).empty());  // cleared to white
    EXPECT_TRUE(NimbaraTest::NamesAmong(log, {"DrawStrip", "DrawStripDirect"}, before).empty());

    // A cumulus box 2000 wide and 1000 long east of the origin: the sheets add nothing to it.
    CloudLayer* cumulus = AddLayer(CUMULUS_CONGESTUS, 5000, 0);
    Vector3 corners[8];
    cumulus->ComputeBounds(corners, context->GetCamera(), context);
    Vector3 mean;
    for (const Vector3& corner : corners)
        mean += corner * 0.125;
    shadow.SetupShadowMap(Vector3(0, 1, 0), Layers(), true, 0);
    ASSERT_TRUE(shadow.valid);
    EXPECT_NEAR(shadow.GetCentre().x, 5000, 1e-6);
    EXPECT_NEAR(shadow.GetCentre().z, 0, 1e-6);
    EXPECT_NEAR((shadow.GetCentre() - mean).Length(), 0, 1e-6);
    const double radius = (corners[0] - mean).Length();
    EXPECT_GE(radius, 0.5 * std::sqrt(2000.0 * 2000 + 1000.0 * 1000));
    EXPECT_NEAR(shadow.GetRadius(), radius, 1e-6);
    // The sun straight up (along the up vector itself): the eye is one radius above the centre,
    // looking down, and the view still has a side direction.
    EXPECT_NEAR(shadow.GetEyePosition().y - shadow.GetCentre().y, radius, 1e-6);
    const Vector3 centreInClip = Project(shadow.GetLightModelviewProjectionMatrix(), shadow.GetCentre());
    EXPECT_NEAR(centreInClip.x, 0, 1e-9);
    EXPECT_NEAR(centreInClip.y, 0, 1e-9);
    // World to texture coordinates: the centre in the middle; it lies a radius from the eye, a
    // quarter into the depth range of -2 to 2 radii, so its depth is 0.75.
    const Vector3 centreInTexture = Project(shadow.GetWorldToShadowTexCoordMatrix(), shadow.GetCentre());
    EXPECT_NEAR(centreInTexture.x, 0.5, 1e-9);
    EXPECT_NEAR(centreInTexture.y, 0.5, 1e-9);
    EXPECT_NEAR(centreInTexture.z, 0.75, 1e-9);
    // A point east of the centre lands toward the texture's edge, still inside it.
    const Vector3 east = Project(shadow.GetWorldToShadowTexCoordMatrix(), shadow.GetCentre() + Vector3(900, 0, 0));
    EXPECT_GT(std::fabs(east.x - 0.5) + std::fabs(east.y - 0.5), 0.3);
    EXPECT_LT(std::fabs(east.x - 0.5), 0.5);
    EXPECT_LT(std::fabs(east.y - 0.5), 0.5);
}

TEST_F(ShadowMapRequestTest, TheViewFrustumIsClampedToTheMaximumDistance)
{
    StartOn(5);
    AddLayer(STRATUS, 0, 0);
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -100, 0, 1};  // eye at y = 100
    atmosphere->SetCameraMatrix(view);
    const Matrix4 projection = Camera::MakePerspective(-10, 10, 10, -10, 10, 100000, renderer, true);
    double columns[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            columns[4 * c + r] = projection(r, c);
    atmosphere->SetProjectionMatrix(columns);
    ShadowMap shadow(atmosphere.get(), 64, context);
    shadow.SetupShadowMap(Vector3(0, 1, 0), Layers(), false, 5000);
    ASSERT_TRUE(shadow.valid);
    const Vector3 eye(0, 100, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_LE((shadow.GetFrustumCorners()[i] - eye).Length(), 5000 + 1e-6) << i;
    EXPECT_NEAR((shadow.GetFrustumCorners()[1] - eye).Length(), 5000, 1e-6);  // a far corner
    Vector3 low, high;
    shadow.GetFrustumBounds(shadow.GetLightModelviewProjectionMatrix(), low, high);
    EXPECT_NEAR(low.x, -1, 1e-9);
    EXPECT_NEAR(high.x, 1, 1e-9);
    EXPECT_NEAR(low.y, -1, 1e-9);
    EXPECT_NEAR(high.y, 1, 1e-9);
}

TEST_F(ShadowMapRequestTest, ShadowsFadeToWhiteAsTheSunSets)
{
    StartOn(5);
    ShadowMap shadow(atmosphere.get(), 64, context);
    const Color grey(0.2f, 0.4f, 0.6f, 1);
    // Refraction lifts the sun a little near the horizon, hence the tolerance.
    struct Case {
        double altitude;  // sine of the forced altitude
        float fade;
    };
    for (const Case& c : {Case{0.5, 1.0f}, Case{0.2, 1.0f}, Case{0.05, 0.5f}, Case{-0.3, 0.0f}}) {
        SCOPED_TRACE(c.altitude);
        atmosphere->ForceSunAndMoonHorizon(std::asin(c.altitude), 1.0, -1.0, 0.0);
        atmosphere->UpdateEphemeris();
        ASSERT_NEAR(context->GetSky()->GetSunPosition().Normalized().y, c.altitude, 0.01);
        shadow.StartDrawing(grey, false);
        shadow.EndDrawing();
        const float fade = shadow.GetLightFade();
        EXPECT_NEAR(fade, c.fade, 0.1);
        EXPECT_NEAR(shadow.GetDrawingColor().r, 0.2 * fade + 1 - fade, 1e-6);
        EXPECT_NEAR(shadow.GetDrawingColor().b, 0.6 * fade + 1 - fade, 1e-6);
        EXPECT_EQ(shadow.GetDrawingColor().a, 1.0f);
    }
}

TEST_F(ShadowMapRequestTest, RequestGivesTheTextureAndMatricesTransposedForDirect3D)
{
    for (int type : {5, 2}) {
        SCOPED_TRACE(type);
        StartOn(type);
        AddLayer(CUMULUS_CONGESTUS, 0, 0);
        void* texture = nullptr;
        Matrix4 clip, toTexture;
        ASSERT_TRUE(atmosphere->GetShadowMap(texture, &clip, &toTexture, true, 0.5f, true, 0));
        ShadowMap* shadow = context->GetShadowMap();
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->GetSize(), 1024);
        const bool direct3D = type == 2;
        EXPECT_EQ(clip, direct3D ? shadow->GetLightModelviewProjectionMatrix().Transpose()
                                 : shadow->GetLightModelviewProjectionMatrix());
        EXPECT_EQ(toTexture, direct3D ? shadow->GetWorldToShadowTexCoordMatrix().Transpose()
                                      : shadow->GetWorldToShadowTexCoordMatrix());
        // Direct3D's texture rows run down: the bias flips y and keeps depth as it is.
        EXPECT_EQ(shadow->GetWorldToShadowTexCoordMatrix()(2, 3) == 0.5, !direct3D);

        // A new size remakes the texture.
        atmosphere->SetConfigOption("shadow-map-texture-size", "256");
        const size_t before = log.calls.size();
        ASSERT_TRUE(atmosphere->GetShadowMap(texture, &clip, &toTexture, true, 0.5f, true, 0));
        EXPECT_EQ(context->GetShadowMap()->GetSize(), 256);
        EXPECT_EQ(NimbaraTest::NamesAmong(log, {"ReleaseRenderTexture"}, before).size(), 1u);
        atmosphere.reset();
        log.calls.clear();
    }
    // Before Initialize there is nothing to draw with.
    Atmosphere bare;
    void* texture = nullptr;
    EXPECT_FALSE(bare.GetShadowMap(texture, nullptr, nullptr, false, 1, false, 0));
}

TEST_F(ShadowMapRequestTest, EnvironmentMapRequestsCycleThroughTheFacesAndRestoreTheCamera)
{
    StartOn(5);
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -100, 7, 1};
    atmosphere->SetCameraMatrix(view);
    const Matrix4 modelview = context->GetCamera()->GetModelviewMatrix();
    const Matrix4 projection = context->GetCamera()->GetProjectionMatrix();
    const auto faces = [&](size_t from) {
        std::vector<std::string> drawn;
        for (size_t i = from; i < log.calls.size(); ++i)
            if (log.calls[i].name == "MakeRenderTextureCubeCurrent")
                drawn.push_back(log.calls[i].args.at(2));
        return drawn;
    };
    size_t from = log.calls.size();
    void* texture = nullptr;
    for (int call = 0; call < 6; ++call)
        ASSERT_TRUE(atmosphere->GetEnvironmentMap(texture, 1, false, nullptr, true, true));
    EXPECT_EQ(faces(from), (std::vector<std::string>{"1", "2", "3", "4", "5", "0"}));
    EXPECT_EQ(NimbaraTest::NamesAmong(log, {"InitRenderTextureCube"}, from).size(), 1u);
    EXPECT_EQ(context->GetCamera()->GetModelviewMatrix(), modelview);
    EXPECT_EQ(context->GetCamera()->GetProjectionMatrix(), projection);
    EXPECT_FALSE(context->IsEnvironmentMap());

    // Another camera has a map of its own; three faces at once; floating point remakes the cube.
    int key = 0;
    from = log.calls.size();
    ASSERT_TRUE(atmosphere->GetEnvironmentMap(texture, 3, true, &key, false, false));
    EXPECT_EQ(faces(from), (std::vector<std::string>{"1", "2", "3"}));
    from = log.calls.size();
    ASSERT_TRUE(atmosphere->GetEnvironmentMap(texture, 1, false, &key, false, false));
    EXPECT_EQ(NimbaraTest::NamesAmong(log, {"ReleaseRenderTextureCube"}, from).size(), 1u);
    EXPECT_EQ(faces(from), (std::vector<std::string>{"4"}));

    // A face that cannot be made current is skipped; a cube that cannot be made is a failure.
    log.failing = {"MakeRenderTextureCubeCurrent"};
    from = log.calls.size();
    EXPECT_TRUE(atmosphere->GetEnvironmentMap(texture, 1, false, nullptr, true, true));
    EXPECT_TRUE(NimbaraTest::NamesAmong(log, {"BindRenderTextureCube"}, from).empty());
    log.failing = {"InitRenderTextureCube"};
    int other = 0;
    EXPECT_FALSE(atmosphere->GetEnvironmentMap(texture, 1, false, &other, true, true));
    log.failing.clear();
}

}  // namespace
