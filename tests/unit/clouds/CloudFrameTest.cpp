// The cloud layers in the atmosphere's frame, on the recording fake renderer: the context's four
// rendering-parameter objects, the per-frame recompile counter and billboard fog of DrawSky, the
// shading pass, and the object pass drawing the enabled layers back to front.
#include "../frame/FrameFixture.h"
#include "TestLayer.h"

#include "clouds/BillboardRenderingParameters.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CloudLayerSorter.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/AtmosphereTcsUserData.h"

#include <string>
#include <vector>

using namespace Nimbara;

namespace {

// Records every Draw the frame asks of it as "<name> <pass>" with the flags the pass handed over,
// and the billboard fog density in force while it shades.
class FrameLayer : public NimbaraTest::TestLayer
{
public:
    // The layer keeps a reference to target, not a copy, so the vector has to stay alive for as
    // long as Draw or ProcessFade can be called on the layer.
    FrameLayer(Atmosphere* owner, std::vector<std::string>& target, const char* layerName)
        : TestLayer(owner), log(target), name(layerName)
    {
    }
    bool Draw(int pass, const Vector3* lightDirection, const Color* lightColor, bool invalid, bool wants,
              unsigned long now, const Sky* sky, bool drawLightning, Atmosphere* atmosphere, Camera* camera,
              Camera* sortCamera, CameraPosition* position, bool wrapFade, ThreadCameraStreamData* context) override
    {
        // The entry is logged before the base class runs, so the call shows up whatever
        // TestLayer::Draw returns. Pass 1 of a layer called high with lightning on gives "high 1
        // lightning".
        log.push_back(name + " " + std::to_string(pass) + (drawLightning ? " lightning" : ""));
        if (pass == 0)
            if (BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters())
                fogWhileShading = billboard->GetFogDensity();
        return TestLayer::Draw(pass, lightDirection, lightColor, invalid, wants, now, sky, drawLightning, atmosphere,
                               camera, sortCamera, position, wrapFade, context);
    }
    void ProcessFade(unsigned long now, ThreadCameraStreamData* context) override
    {
        log.push_back(name + " fade");
        TestLayer::ProcessFade(now, context);
    }

    std::vector<std::string>& log;
    std::string name;
    // -1 means that no pass 0 has read a density yet, which keeps "never shaded" apart from a real
    // density of 0.
    double fogWhileShading = -1;
};

// The layers made by one test share a single log, so the order of calls across layers can be
// compared as one list.
class CloudFrameTest : public NimbaraTest::FrameTest
{
protected:
    // The new layer is handed to the atmosphere's conditions and the tests never delete it. The
    // returned pointer is only for changing or reading the layer afterwards.
    FrameLayer* Add(const char* name, double base)
    {
        auto* layer = new FrameLayer(atmosphere.get(), calls, name);
        layer->SetBaseAltitude(base, false, context);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }
    std::vector<std::string> calls;
};

TEST(CloudRenderingParametersOfAContext, ANewContextOwnsAllFourWithTheirDefaults)
{
    // Configuration is global, so keys left by an earlier test could otherwise replace the
    // defaults checked below.
    Configuration::Clear();
    ThreadCameraStreamData context(true, 2.0, false);
    BillboardRenderingParameters* billboard = context.GetBillboardRenderingParameters();
    MetaballRenderingParameters* metaball = context.GetMetaballRenderingParameters();
    ASSERT_NE(billboard, nullptr);
    ASSERT_NE(metaball, nullptr);
    ASSERT_NE(context.GetCloudRenderingParameters(), nullptr);
    ASSERT_NE(context.GetCumulusCloudRenderingParameters(), nullptr);
    const Color fog = billboard->GetFogColor();
    EXPECT_EQ(fog.r, 0);
    EXPECT_EQ(fog.g, 0);
    EXPECT_EQ(fog.b, 0);
    EXPECT_EQ(fog.a, 1);
    EXPECT_EQ(billboard->GetFogDensity(), 0);
    EXPECT_TRUE(billboard->GetSpinEnabled());
    EXPECT_TRUE(billboard->GetPremultipliedAlpha());
    EXPECT_EQ(billboard->GetFlattening(), 1);
    EXPECT_EQ(metaball->GetPhaseFunctionType(), 2);
    // The cumulus parameters take the context's unit scale: 2000 m of attenuation is 4000 units.
    EXPECT_EQ(context.GetCumulusCloudRenderingParameters()->GetLightingAttenuation(), 4000);
}

TEST_F(CloudFrameTest, DrawSkyResetsTheRecompileCountAndShadesUnderNoBillboardFog)
{
    Start();
    FrameLayer* layer = Add("a", 1000);
    CumulusCloudRenderingParameters* cumulus = context->GetCumulusCloudRenderingParameters();
    // Two increments make the counter nonzero before the frame. Without them a DrawSky that never
    // touched it would also leave 0 and the check would prove nothing.
    cumulus->IncrementRecompileCount();
    cumulus->IncrementRecompileCount();
    ASSERT_TRUE(DrawSky());
    EXPECT_EQ(cumulus->GetRecompileCount(), 0);
    // The skip comes after the recompile check, so the counter reset is still tested when the
    // context has no sky. Only the shading checks depend on one.
    if (!context->GetSky())
        GTEST_SKIP() << "the context has no sky: no shading pass";
    // Calling front() on an empty log is undefined, so this line relies on DrawSky having run the
    // shading pass for the layer.
    EXPECT_EQ(calls.front(), "a 0");
    // While shading the billboard fog is held at 1e-9; afterwards the visibility fog is back.
    EXPECT_EQ(layer->fogWhileShading, 1e-9);
    EXPECT_NE(context->GetBillboardRenderingParameters()->GetFogDensity(), 1e-9);
}

TEST_F(CloudFrameTest, ObjectPassFadesAndDrawsTheEnabledLayersFarthestFirst)
{
    Start();
    // The lower layer is added first on purpose. The expected result starts with the higher one,
    // so drawing in insertion order would fail the test.
    Add("low", 1000);
    Add("high", 8000);
    FrameLayer* off = Add("off", 3000);
    // The disabled layer lies between the other two in altitude and must appear neither in the log
    // nor in the sorted list.
    off->SetEnabled(false, 0, context);
    ASSERT_TRUE(DrawSky());
    AtmosphereTcsUserData* record = atmosphere->GetTcsUserData(context);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->layerSorter, nullptr);
    if (!context->GetSky())
        GTEST_SKIP() << "the context has no sky: the object pass draws no layers";
    // DrawSky may already have logged shading calls. They are dropped so that the exact comparison
    // below sees the object pass alone.
    calls.clear();
    ASSERT_TRUE(DrawObjects());  // the fixture asks for lightning
    EXPECT_EQ(calls, (std::vector<std::string>{"high fade", "high 1 lightning", "low fade", "low 1 lightning"}));
    const CloudLayerSorter::LayerList& sorted = record->layerSorter->GetSortedLayers();
    ASSERT_EQ(sorted.size(), 2u);
    // The cast is valid because the layers of this test come from Add, which creates FrameLayer
    // objects. The size assertion above also protects the index.
    EXPECT_STREQ(static_cast<FrameLayer*>(sorted[0])->name.c_str(), "high");
}

TEST_F(CloudFrameTest, AfterInitializeTheFactoryMakesEveryTypeThatHasALayerClass)
{
    Start();
    ASSERT_GE(Configuration::refCount, 1);
    for (int type = 0; type < NUM_CLOUD_TYPES; ++type) {
        SCOPED_TRACE(type);
        CloudLayer* layer = CloudLayerFactory::Create(static_cast<CloudTypes>(type), atmosphere.get());
        // Create and GetMaker have to agree for each type: a type without a maker yields null, and
        // a type with one yields a layer.
        EXPECT_EQ(layer != nullptr, CloudLayerFactory::GetMaker(type) != nullptr);
        if (!layer)
            continue;
        EXPECT_EQ(layer->GetCloudType(), type);
        EXPECT_EQ(layer->GetAtmosphere(), atmosphere.get());
        atmosphere->GetConditions()->AddCloudLayer(layer);
    }
    // Values outside the range walked by the loop, above it or negative, must give null instead of
    // being used as an index.
    EXPECT_EQ(CloudLayerFactory::Create(static_cast<CloudTypes>(12), atmosphere.get()), nullptr);
    EXPECT_EQ(CloudLayerFactory::Create(static_cast<CloudTypes>(-1), atmosphere.get()), nullptr);
}

}  // namespace
