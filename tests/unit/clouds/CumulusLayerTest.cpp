// The cumulus layers: configuration keys and their fallbacks, seeding to the layer density through
// the coverage map, single clouds placed by the host, the initial growth steps, the layer types the
// factory makes with their cloud classes and flags, the cumulonimbus layer's own rules, the
// luminance texture and its bind, and saving and restoring a layer with its clouds. Layers run in
// atmospheres initialised on the recording fake renderer.
#include "../frame/FrameFixture.h"
#include "CameraPlacement.h"
#include "RecordBytes.h"
#include "TestLayer.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CloudDistributor.h"
#include "clouds/CloudGenerator.h"
#include <Nimbara/CloudLayerFactory.h>
#include "clouds/CumulonimbusCloud.h"
#include "clouds/CumulonimbusCloudLayer.h"
#include "clouds/CumulusCloudLayer.h"
#include "clouds/CumulusCongestusCloud.h"
#include "clouds/CumulusCongestusCloudLayer.h"
#include "clouds/CumulusMediocrisCloud.h"
#include "clouds/CumulusMediocrisCloudLayer.h"
#include "clouds/ToweringCumulusCloud.h"
#include "clouds/ToweringCumulusCloudLayer.h"
#include "core/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Nimbara;

namespace {

// Small clouds (4 to 8 voxels across) on 100 m voxels, so a seeded layer grows in moments.
const char* const kConfig = "cumulus-mediocris-voxel-dimension = 100\n"
                            "cumulus-mediocris-extinction-probability = 0.1\n"
                            "cumulus-mediocris-transition-probability = 0.4\n"
                            "cumulus-mediocris-vapor-probability = 0.2\n"
                            "cumulus-mediocris-initial-vapor-probability = 0.6\n"
                            "cumulus-mediocris-initial-evolve = 3\n"
                            "cumulus-mediocris-time-step-interval = 10\n"
                            "cumulus-mediocris-droplet-size = 0.000005\n"
                            "cumulus-mediocris-water-content = 0.5\n"
                            "cumulus-mediocris-albedo = 0.9\n"
                            "cumulus-mediocris-droplets-per-cubic-cm = 300\n"
                            "cumulus-mediocris-ambient-scattering = 0.25\n"
                            "cumulus-mediocris-ambient-scattering-hi-res = 0.5\n"
                            "cumulus-mediocris-attenuation = 2000\n"
                            "cumulus-mediocris-attenuation-hi-res = 3000\n"
                            "cumulus-mediocris-minimum-cloud-distance-scale = 1.5\n"
                            "cumulus-mediocris-vertical-gradient = 0.3\n"
                            "cumulus-mediocris-generation-model = random\n"
                            "cumulus-mediocris-generation-min-size = 400\n"
                            "cumulus-mediocris-generation-max-size = 800\n"
                            "cumulus-mediocris-distribution-model = random\n"
                            "cumulus-congestus-voxel-dimension = 120\n"
                            "cumulus-congestus-initial-evolve = 2\n"
                            "cumulus-congestus-time-step-interval = 10\n"
                            "towering-cumulus-voxel-dimension = 150\n"
                            "towering-cumulus-initial-evolve = 2\n"
                            "cumulonimbus-voxel-dimension = 200\n"
                            "cumulonimbus-initial-evolve = 2\n"
                            "cumulonimbus-time-step-interval = 10\n";

// A mediocris cloud that counts its growth steps.
class CountingCloud : public CumulusMediocrisCloud
{
public:
    using CumulusMediocrisCloud::CumulusMediocrisCloud;
    // Each call is one growth step. The counter goes up before the call is passed on with its
    // arguments unchanged, so the cloud still grows as an ordinary mediocris cloud and a test can
    // compare `steps` with the configured initial-evolve number.
    void IncrementTimeStep(unsigned int now, RandomNumberGenerator* random, BillboardBufferProvider* provider,
                           ThreadCameraStreamData* context) override
    {
        ++steps;
        CumulusMediocrisCloud::IncrementTimeStep(now, random, provider, context);
    }
    // Keeps the last wind the layer handed to this cloud and then applies it as usual, so the
    // tests can read the shear itself instead of working it out from the shape of the voxels.
    void ApplyWindShear(const Vector3& wind) override
    {
        shear = wind;
        CumulusMediocrisCloud::ApplyWindShear(wind);
    }
    int steps = 0;
    // Starts at a value that matches none of the winds the tests expect, (11, 0, 2) and (1, 0, 2),
    // so a cloud that was never sheared fails the comparison instead of passing with a zero
    // vector.
    Vector3 shear = Vector3(-1, -1, -1);
};

// A mediocris layer whose clouds count their steps; `made` lists them in creation order.
class CountingLayer : public CumulusMediocrisCloudLayer
{
public:
    using CumulusMediocrisCloudLayer::CumulusMediocrisCloudLayer;
    // The layer creates its clouds through this virtual call, so seeding and AddCloudAt both
    // produce counting clouds without further changes. The override hides the base class's other
    // CreateCloud overloads by name, which is why the using-declaration below brings them back.
    Cloud* CreateCloud(CloudLayer* layer, double randomValue, bool shader, bool bindless,
                       ThreadCameraStreamData* context) override
    {
        auto* cloud = new CountingCloud(layer, randomValue, shader, bindless, context);
        // Only a raw pointer is noted here, and the caller receives the cloud. Reseeding replaces
        // a layer's clouds, so older entries can dangle; read an entry right after the call that
        // made it.
        made.push_back(cloud);
        return cloud;
    }
    using CumulusMediocrisCloudLayer::CreateCloud;
    // The newest cloud is at the back, which is how the wind test finds the one AddCloudAt has
    // just made.
    std::vector<CountingCloud*> made;
};

// The inherited fixture supplies the atmosphere, the thread context, the fake renderer with its
// call log and the temporary data folder. Start has to run before any helper here, because the
// helpers take the atmosphere and the context as they find them.
class CumulusLayerTest : public NimbaraTest::FrameTest
{
protected:
    // A factory layer added to the conditions (which own it): base 1000, 4000 x 4000, 1000 thick.
    template <typename T> T* NewLayer(CloudTypes type, double density = 0.5)
    {
        // The cast doubles as a check on the class the factory chose. On a mismatch the helper
        // records a failure and returns null, so a test can stop with ASSERT_NE before it uses the
        // layer.
        auto* layer = dynamic_cast<T*>(CloudLayerFactory::Create(type, atmosphere.get()));
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return nullptr;
        Configure(layer, density);
        // From here the conditions own the layer. Tests never delete it, and its pointer is no
        // longer valid once the atmosphere is reset.
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }
    // Gives every test layer the same box. With the mediocris voxel of 100 it is 4000 / 100 = 40
    // cells along each side, 1600 in the coverage map, and it reaches from 1000 up to 2000.
    void Configure(CloudLayer* layer, double density)
    {
        layer->SetBaseWidth(4000);
        layer->SetBaseLength(4000);
        layer->SetThickness(1000);
        layer->SetDensity(density);
        layer->SetBaseAltitude(1000, false, context);
    }
    CountingLayer* NewCountingLayer()
    {
        // The factory cannot make a test class, so the layer is built directly and its cloud type,
        // which the factory would otherwise settle, is set by hand on the next line.
        auto* layer = new CountingLayer(atmosphere.get());
        layer->SetCloudType(CUMULUS_MEDIOCRIS);
        Configure(layer, 0.5);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }
    // The generator belongs to the atmosphere and not to a layer, so anything else that draws from
    // it shifts the sequence. Call this directly before the SeedClouds whose result has to repeat.
    void Seed(int seed) { atmosphere->GetRandomNumberGenerator()->SetSeed(seed); }
};

// Flattens a layer into six numbers per cloud, world position and then size, in list order.
// Comparing two of these vectors therefore checks the number of clouds, their order, where they
// stand and how large they are, all at once and without tolerance.
std::vector<double> Positions(const CloudLayer& layer, ThreadCameraStreamData* context)
{
    std::vector<double> values;
    // The values are copied out of the clouds, so a result stays usable after reseeding has
    // replaced the clouds it came from.
    for (Cloud* cloud : layer.GetClouds(context)) {
        const Vector3 p = cloud->GetWorldPosition(context);
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        values.insert(values.end(), {p.x, p.y, p.z, w, d, h});
    }
    return values;
}

}  // namespace

// Configuration ------------------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, ReadsThePrefixedKeysWithTheirUnitConversions)
{
    Start(kConfig);
    // Set after Start and before the layer is made, since the record is expected to hold converted
    // values. With a scale of 2, lengths double and amounts per volume are divided by 2 x 2 x 2 =
    // 8, while probabilities, counts and ratios stay as written.
    Atmosphere::unitScale = 2.0;
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    ASSERT_NE(layer, nullptr);
    const CumulusCloudInit_S& r = layer->GetCloudParameters();
    EXPECT_EQ(layer->GetTypePrefix(), "cumulus-mediocris");
    // A length: 100 in the configuration times the scale of 2.
    EXPECT_DOUBLE_EQ(r.voxelSize, 200);
    EXPECT_DOUBLE_EQ(r.extinctionProbability, 0.1);
    EXPECT_DOUBLE_EQ(r.transitionProbability, 0.4);
    EXPECT_DOUBLE_EQ(r.vaporProbability, 0.2);
    EXPECT_DOUBLE_EQ(r.initialVaporProbability, 0.6);
    EXPECT_EQ(r.initialEvolve, 3);
    EXPECT_EQ(r.timeStepInterval, 10);
    // The droplet size is a length too, so 0.000005 becomes 0.00001.
    EXPECT_DOUBLE_EQ(r.dropletSize, 0.00001);
    // An amount per volume: 0.5 / 8 = 0.0625. The droplet count below follows the same rule, 300 /
    // 8 = 37.5.
    EXPECT_DOUBLE_EQ(r.waterContent, 0.5 / 8);
    EXPECT_DOUBLE_EQ(r.albedo, 0.9);
    EXPECT_DOUBLE_EQ(r.dropletsPerCubicCm, 300.0 / 8);
    EXPECT_FLOAT_EQ(r.ambientScattering, 0.25f);
    EXPECT_FLOAT_EQ(r.ambientScatteringHiRes, 0.5f);
    // Both attenuation values scale as lengths, 2000 to 4000 and 3000 to 6000, unlike the ambient
    // scattering values above, which have no unit to convert.
    EXPECT_DOUBLE_EQ(r.attenuation, 4000);
    EXPECT_DOUBLE_EQ(r.attenuationHiRes, 6000);
    EXPECT_DOUBLE_EQ(r.minimumCloudDistanceScale, 1.5);
    EXPECT_DOUBLE_EQ(r.verticalGradient, 0.3);
    // Both objects exist because kConfig names a generation model and a distribution model for
    // this prefix. The next test covers a type that names neither.
    EXPECT_NE(layer->GetGenerator(), nullptr);
    EXPECT_NE(layer->GetDistributor(), nullptr);
    // The configuration does not mention the file format here, so this is the default; the next
    // test switches it off with a key.
    EXPECT_TRUE(layer->GetUseVrmlCloudFormat());
    // The values a layer starts with.
    EXPECT_DOUBLE_EQ(layer->GetMaximumSpinRate(), 0.1);
    // Tallest and widest cloud stay at 0 until seeding or restoring measures some clouds.
    EXPECT_DOUBLE_EQ(layer->GetMaxHeight(), 0);
    EXPECT_DOUBLE_EQ(layer->GetMaxWidth(), 0);
    EXPECT_FALSE(layer->GetGenerateShadowMaps());
    EXPECT_TRUE(layer->SupportsAddCloudAt());
    EXPECT_TRUE(layer->SupportsShadowMaps());
}

TEST_F(CumulusLayerTest, AbsentKeysKeepTheFallbacksAndLeaveNoGeneratorOrDistributor)
{
    // kConfig is left out on purpose: no key with the towering-cumulus prefix exists, so each
    // value checked in the record below has to come from a fallback.
    Start("use-vrml-cloud-format = false\ncumulus-max-extra-generation-runs = 1\n");
    auto* layer = NewLayer<ToweringCumulusCloudLayer>(TOWERING_CUMULUS);
    ASSERT_NE(layer, nullptr);
    const CumulusCloudInit_S& r = layer->GetCloudParameters();
    // Keys without a value of their own take those of a fair-weather cumulus.
    EXPECT_DOUBLE_EQ(r.voxelSize, 100);
    EXPECT_EQ(r.initialEvolve, 10);
    EXPECT_EQ(r.timeStepInterval, 10);
    EXPECT_DOUBLE_EQ(r.albedo, 0.9);
    EXPECT_DOUBLE_EQ(r.minimumCloudDistanceScale, 1);
    EXPECT_DOUBLE_EQ(r.attenuation, 0);
    // Without a model key nothing is built, and null is a valid state that seeding has to cope
    // with, as the end of this test shows.
    EXPECT_EQ(layer->GetGenerator(), nullptr);
    EXPECT_EQ(layer->GetDistributor(), nullptr);
    EXPECT_FALSE(layer->GetUseVrmlCloudFormat());
    // Seeding without a generator or distributor makes nothing and still succeeds.
    EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_TRUE(layer->GetClouds(context).empty());
}

// The factory's layer types ----------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, TheFactoryMakesEachCumulusTypeWithItsClassPrefixAndFlags)
{
    Start(kConfig);
    // One row per factory type. Sandstorm and high-resolution congestus share the congestus prefix
    // and differ from plain congestus in one flag each.
    struct Case {
        CloudTypes type;
        const char* prefix;
        bool highResolution;
        bool sandstorm;
        int dischargeMode;
        // kConfig gives each prefix a different voxel dimension, so this number shows which set of
        // keys was really read. A sandstorm layer with 120, for example, took the congestus keys.
        double voxel;
    } cases[] = {
        {CUMULUS_MEDIOCRIS, "cumulus-mediocris", false, false, 3, 100},
        {CUMULUS_CONGESTUS, "cumulus-congestus", false, false, 3, 120},
        {CUMULUS_CONGESTUS_HI_RES, "cumulus-congestus", true, false, 3, 120},
        {CUMULONIMBUS, "cumulonimbus", false, false, AUTO_DISCHARGE, 200},
        {TOWERING_CUMULUS, "towering-cumulus", false, false, 3, 150},
        {SANDSTORM, "cumulus-congestus", false, true, 3, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Asks for the common base class so that one loop can serve all the types; the exact class
        // of the clouds is left to the next test.
        auto* layer = NewLayer<CumulusCloudLayer>(c.type);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetCloudType(), c.type);
        EXPECT_EQ(layer->GetTypePrefix(), c.prefix);
        EXPECT_EQ(layer->GetHighResolution(), c.highResolution);
        EXPECT_EQ(layer->GetSandstorm(), c.sandstorm);
        EXPECT_EQ(layer->GetLightningDischargeMode(), c.dischargeMode);
        EXPECT_DOUBLE_EQ(layer->GetCloudParameters().voxelSize, c.voxel);
    }
    // The loop accepted any cumulus layer. This line adds that a sandstorm is made as the
    // congestus layer class and not merely with its prefix.
    EXPECT_NE(NewLayer<CumulusCongestusCloudLayer>(SANDSTORM), nullptr);
}

TEST_F(CumulusLayerTest, EachTypeMakesItsOwnCloudClass)
{
    Start(kConfig);
    struct Case {
        CloudTypes type;
        // Held by reference because std::type_info cannot be copied. The objects typeid refers to
        // live until the program ends, so the reference stays valid.
        const std::type_info& cloud;
    } cases[] = {
        {CUMULUS_MEDIOCRIS, typeid(CumulusMediocrisCloud)},
        {CUMULUS_CONGESTUS, typeid(CumulusCongestusCloud)},
        {CUMULUS_CONGESTUS_HI_RES, typeid(CumulusCongestusCloud)},
        {SANDSTORM, typeid(CumulusCongestusCloud)},
        {CUMULONIMBUS, typeid(CumulonimbusCloud)},
        {TOWERING_CUMULUS, typeid(ToweringCumulusCloud)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* layer = NewLayer<CumulusCloudLayer>(c.type);
        ASSERT_NE(layer, nullptr);
        // Called directly, CreateCloud only constructs the cloud and does not put it on the
        // layer's list, so the test owns the result and deletes it at the end of the loop body.
        Cloud* cloud = layer->CreateCloud(layer, 0.25, false, false, context);
        // Has to stop the test here: typeid on a dereferenced null pointer throws std::bad_typeid
        // instead of giving a readable failure.
        ASSERT_NE(cloud, nullptr);
        // Compares the exact dynamic class. A dynamic_cast would also accept a class derived from
        // the expected one.
        EXPECT_EQ(typeid(*cloud), c.cloud);
        EXPECT_EQ(cloud->GetLayer(), layer);
        EXPECT_DOUBLE_EQ(cloud->GetRandomValue(), 0.25);
        delete cloud;
    }
}

TEST_F(CumulusLayerTest, AnimationEffectsReachTheRecordOnlyOnCongestusLayers)
{
    Start(kConfig);
    auto* mediocris = NewLayer<CumulusCloudLayer>(CUMULUS_MEDIOCRIS);
    // Asks for a spin rate of 0.3, animation on, 5 initial steps and an interval of 2. A mediocris
    // layer takes the spin rate alone; its steps and interval stay at the configured 3 and 10.
    mediocris->SetCloudAnimationEffects(0.3, true, 5, 2);
    EXPECT_DOUBLE_EQ(mediocris->GetMaximumSpinRate(), 0.3);
    EXPECT_FALSE(mediocris->GetCloudAnimation());
    EXPECT_EQ(mediocris->GetCloudParameters().initialEvolve, 3);
    EXPECT_EQ(mediocris->GetCloudParameters().timeStepInterval, 10);

    for (CloudTypes type : {CUMULUS_CONGESTUS, CUMULUS_CONGESTUS_HI_RES}) {
        auto* congestus = NewLayer<CumulusCloudLayer>(type);
        // The same call on a congestus layer overwrites the configured 2 steps and interval of 10
        // with 5 and 2.
        congestus->SetCloudAnimationEffects(0.3, true, 5, 2);
        EXPECT_DOUBLE_EQ(congestus->GetMaximumSpinRate(), 0.3);
        EXPECT_TRUE(congestus->GetCloudAnimation());
        EXPECT_EQ(congestus->GetCloudParameters().initialEvolve, 5);
        EXPECT_EQ(congestus->GetCloudParameters().timeStepInterval, 2);
        // Steps and interval of 0 or less keep what the record has.
        congestus->SetCloudAnimationEffects(0.2, false, 0, -1);
        // The animation flag follows every call, so false switches it off even though the step
        // numbers of that same call were ignored.
        EXPECT_FALSE(congestus->GetCloudAnimation());
        EXPECT_EQ(congestus->GetCloudParameters().initialEvolve, 5);
        EXPECT_EQ(congestus->GetCloudParameters().timeStepInterval, 2);
    }
}

// Seeding ----------------------------------------------------------------------------------------------------

TEST(CumulusSeeding, FailsBeforeTheAtmosphereIsInitialised)
{
    // A bare atmosphere that was never initialised, hence a plain TEST without the fixture. The
    // layers live on the stack and are not handed to the conditions, so nothing else tries to own
    // them.
    Atmosphere atmosphere;
    CumulusMediocrisCloudLayer layer(&atmosphere);
    // The null context is harmless for this check: the call is expected to give up because the
    // atmosphere is not ready.
    EXPECT_FALSE(layer.SeedClouds(atmosphere, nullptr));
    CumulonimbusCloudLayer thunder(&atmosphere);
    EXPECT_FALSE(thunder.SeedClouds(atmosphere, nullptr));
    // The size is valid and the point is the layer centre, so the refusal comes from the
    // atmosphere and not from the placement limits tested further down.
    EXPECT_FALSE(layer.AddCloudAt(atmosphere, Vector3(), Vector3(200, 200, 200), nullptr));
}

TEST_F(CumulusLayerTest, SeedingReachesTheDensityWithCloudsInsideTheLayer)
{
    // Twenty extra runs give seeding enough attempts to reach the coverage target; with few or
    // none it may end below it, as the test on bounded runs shows.
    Start(std::string(kConfig) + "cumulus-max-extra-generation-runs = 20\n");
    // With this camera the local axes coincide with the world axes, so the box checks below can
    // use plain x, y and z differences.
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS, 0.5);
    // Moves the layer off the origin, so that a cloud placed around the world origin instead of
    // the layer centre would fail the offset checks. The box now spans x from -1500 to 2500 and z
    // from -2300 to 1700.
    layer->SetLayerPosition(500, -300, context);
    Seed(11);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    const CloudLayer::CloudList& clouds = layer->GetClouds(context);
    // Guards the loop below, which would pass without checking anything on an empty list.
    ASSERT_FALSE(clouds.empty());
    // Extra runs stop once the coverage reaches (1 - 0.05) x 0.5.
    EXPECT_GE(layer->GetCoverage(), 0.475f);
    // 4000 / 100 = 40. The counts are still readable after seeding has finished.
    EXPECT_EQ(layer->GetCoverageColumns(), 40);
    EXPECT_EQ(layer->GetCoverageRows(), 40);
    double tallest = 0, widest = 0;
    for (Cloud* cloud : clouds) {
        ASSERT_NE(dynamic_cast<CumulusMediocrisCloud*>(cloud), nullptr);
        double w = 0, d = 0, h = 0;
        cloud->GetSize(w, d, h);
        tallest = std::max(tallest, h);
        // The wider of the two horizontal sides counts, so a cloud of 500 by 700 enters as 700.
        widest = std::max(widest, std::max(w, d));
        // The centre lies in the layer box (identity camera basis: world = local).
        const Vector3 p = cloud->GetWorldPosition(context);
        EXPECT_GE(p.x, 500 - 2000);
        EXPECT_LE(p.x, 500 + 2000);
        EXPECT_GE(p.z, -300 - 2000);
        EXPECT_LE(p.z, -300 + 2000);
        // Vertical limits: the base altitude of 1000 and the top at 1000 plus the thickness of
        // 1000.
        EXPECT_GE(p.y, 1000);
        EXPECT_LE(p.y, 2000);
        // The offset is relative to the layer position (500, -300): x loses 500, and z gains 300
        // because the layer's north is negative.
        const Vector3& offset = cloud->GetLocalOffset();
        EXPECT_NEAR(offset.x, p.x - 500, 1e-6);
        EXPECT_NEAR(offset.z, p.z + 300, 1e-6);
    }
    EXPECT_DOUBLE_EQ(layer->GetMaxHeight(), tallest);
    EXPECT_DOUBLE_EQ(layer->GetMaxWidth(), widest);
    // Seeding runs in immediate mode, switched off again at the end.
    log.Clear();
    EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
    // At least two calls, one that switches immediate mode on and one that switches it off.
    ASSERT_GE(log.Count("SetForceImmediate"), 2u);
    // The log was cleared just before seeding, so the first entry proves that the switch comes
    // ahead of any other renderer work, such as creating buffers for the new clouds.
    EXPECT_EQ(log.calls.front().name, "SetForceImmediate");
    EXPECT_EQ(log.calls.front().args.at(0), "true");
    EXPECT_EQ(log.Last("SetForceImmediate")->args.at(0), "false");
}

TEST_F(CumulusLayerTest, OneSeedGrowsTheSameLayerAndReseedingReplacesTheClouds)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    Seed(5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    // Taken as numbers before the second seeding, which replaces the cloud objects.
    const std::vector<double> first = Positions(*layer, context);
    const size_t count = layer->GetClouds(context).size();
    // The first seeding moved the generator on, so it has to be set back to 5 before the run that
    // is meant to match.
    Seed(5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_EQ(layer->GetClouds(context).size(), count);
    // Exact equality of doubles is intended: the same sequence of random numbers through the same
    // arithmetic gives the same bits.
    EXPECT_EQ(Positions(*layer, context), first);
    Seed(6);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    // Keeps the check above meaningful. If the seed had no influence at all, the equality would
    // hold as well, but this line would fail.
    EXPECT_NE(Positions(*layer, context), first);
}

TEST_F(CumulusLayerTest, ExtraGenerationRunsAreBoundedByTheConfiguredNumber)
{
    // Density 0.95: the coverage target 0.9025 is out of reach of overlapping ellipses in one run.
    auto seeded = [this](int runs) {
        // Each run needs its own atmosphere, because the number of runs comes from the
        // configuration given to Start. The old layer goes with the old atmosphere, so the lambda
        // returns copies of the two figures and no pointer.
        atmosphere.reset();
        Start(std::string(kConfig) + "cumulus-max-extra-generation-runs = " + std::to_string(runs) + "\n");
        auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS, 0.95);
        // Both runs start from the same seed, so the difference between them comes from the extra
        // generation runs and not from luck.
        Seed(3);
        EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
        return std::make_pair(layer->GetClouds(context).size(), layer->GetCoverage());
    };
    const auto none = seeded(0);
    const auto two = seeded(2);
    // With no extra run allowed, one pass stays under (1 - 0.05) x 0.95 = 0.9025. This confirms
    // that the second case really had a reason to go on.
    EXPECT_LT(none.second, 0.9025f);
    // The extra runs add clouds to those already there instead of starting over, so both the count
    // and the coverage go up.
    EXPECT_GT(two.first, none.first);
    EXPECT_GT(two.second, none.second);
}

TEST_F(CumulusLayerTest, EveryNewCloudRunsTheInitialEvolveSteps)
{
    Start(kConfig);
    // The counting layer keeps the mediocris prefix, so the expected 3 steps come from
    // cumulus-mediocris-initial-evolve.
    CountingLayer* layer = NewCountingLayer();
    Seed(2);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    ASSERT_FALSE(layer->GetClouds(context).empty());
    for (Cloud* cloud : layer->GetClouds(context))
        EXPECT_EQ(static_cast<CountingCloud*>(cloud)->steps, 3);
    // The second way to get a cloud, placement by the host, has to run the same number of steps as
    // seeding.
    ASSERT_TRUE(layer->AddCloudAt(*atmosphere, Vector3(0, 0, 0), Vector3(400, 400, 400), context));
    // A placed cloud is appended, so the last entry is the one just added and not one left from
    // seeding. The static cast is valid because this layer makes nothing but counting clouds.
    EXPECT_EQ(static_cast<CountingCloud*>(layer->GetClouds(context).back())->steps, 3);
}

// The shear is the wind at the base altitude (degrees: sin along x, cos along z) plus the layer's
// own wind, on every path that grows a cloud.
TEST_F(CumulusLayerTest, NewCloudsAreShearedByTheWindAtTheBasePlusTheLayerWind)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    CountingLayer* layer = NewCountingLayer();
    // The layer's own wind, (1, 2) along x and z, is chosen small and uneven so that its part in
    // each sum can be recognised.
    layer->SetLayerWind(1, 2);
    // The volume reaches from 0 to 1001 and so contains the base at 1000. Speed 10 at 90 degrees
    // gives x = 10 sin 90 = 10 and z = 10 cos 90 = 0; with the layer wind the shear is (11, 0, 2).
    atmosphere->GetConditions()->SetWind(WindVolume(0, 1001, 10, 90));
    ASSERT_TRUE(layer->AddCloudAt(*atmosphere, Vector3(), Vector3(400, 400, 400), context));
    const Vector3 shear = layer->made.back()->shear;
    // A tolerance is needed because the cosine of 90 degrees computed in floating point is tiny
    // but not exactly 0.
    EXPECT_NEAR(shear.x, 11, 1e-6);
    EXPECT_DOUBLE_EQ(shear.y, 0);
    EXPECT_NEAR(shear.z, 2, 1e-6);

    // Above the wind volume only the layer wind remains.
    layer->SetBaseAltitude(1500, false, context);
    // This half goes through SeedClouds, so between them the two halves cover both ways a cloud is
    // grown.
    Seed(2);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    ASSERT_FALSE(layer->GetClouds(context).empty());
    for (Cloud* cloud : layer->GetClouds(context)) {
        const Vector3 calm = static_cast<CountingCloud*>(cloud)->shear;
        // Exact values are possible here: no wind volume contributes, so no sine or cosine enters
        // the sum.
        EXPECT_DOUBLE_EQ(calm.x, 1);
        EXPECT_DOUBLE_EQ(calm.z, 2);
    }
}

// Coverage map -----------------------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, CoverageMarksTheFootprintCellsOnceAndSpillsIntoTheNextRow)
{
    Start(kConfig);
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    layer->SetBaseWidth(1000);  // 10 x 10 cells of 100
    layer->SetBaseLength(1000);
    // Cells are found from world positions, so the camera basis and the layer position are both
    // fixed before the map is built and used.
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    layer->SetLayerPosition(0, 0, context);
    // Seeding normally builds the map. Here the test does so itself, which lets it add clouds of
    // known size one at a time and compare exact cell counts.
    layer->InitCoverageMap();
    ASSERT_EQ(layer->GetCoverageCellCount(), 100);

    // A 400 x 200 footprint centred on cell (5, 5): columns 3 .. 6, row 4.
    NimbaraTest::TestCloud inside(layer, 0.5, 400, 200, 100);
    // The map's corner is at -500, so 50 lies in cell (50 + 500) / 100 = 5 on both axes. The
    // footprint is 400 / 100 = 4 columns by 200 / 100 = 2 rows, that is columns 3 to 6 of rows 4
    // and 5, 8 cells of 100.
    inside.SetWorldPosition(Vector3(50, 1000, 50));
    layer->AddToCoverage(&inside, context);
    EXPECT_EQ(layer->GetCoveredCellCount(), 4 * 2);
    EXPECT_FLOAT_EQ(layer->GetCoverage(), 0.08f);
    // The same cloud again covers nothing new.
    layer->AddToCoverage(&inside, context);
    // Cells are flags and not counters: a cell that is already marked does not raise the covered
    // count, so overlapping clouds cannot push the coverage above 1.
    EXPECT_EQ(layer->GetCoveredCellCount(), 8);

    // Centred on cell (0, 5): columns -2 .. 1 of rows 4 and 5. Columns -2 and -1 of a row are the
    // last two cells of the row before it (cells 38, 39 and 48, 49).
    NimbaraTest::TestCloud edge(layer, 0.5, 400, 200, 100);
    // (-450 + 500) / 100 is 0.5, hence column 0. The footprint then covers the flat indices 38 to
    // 41 and 48 to 51, none of which the first cloud marked (43 to 46 and 53 to 56), so 8 new
    // cells are counted.
    edge.SetWorldPosition(Vector3(-450, 1000, 50));
    layer->AddToCoverage(&edge, context);
    EXPECT_EQ(layer->GetCoveredCellCount(), 8 + 8);

    // A cloud far away marks nothing; one larger than the layer marks every cell, without walking
    // the rows it reaches outside the map.
    NimbaraTest::TestCloud far(layer, 0.5, 400, 400, 100);
    // At 1e30 the cell index is far beyond what an int can hold, so this also covers positions
    // that cannot simply be converted to an index.
    far.SetWorldPosition(Vector3(1e30, 1000, -1e30));
    layer->AddToCoverage(&far, context);
    EXPECT_EQ(layer->GetCoveredCellCount(), 16);
    NimbaraTest::TestCloud huge(layer, 0.5, 1e300, 1e300, 100);
    // A cloud 1e300 wide would span about 1e298 columns. The check finishes at once only if the
    // range is cut to the map before it is walked.
    huge.SetWorldPosition(Vector3(0, 1000, 0));
    layer->AddToCoverage(&huge, context);
    // The 16 cells marked earlier are not counted again: the total is the size of the map, 100,
    // and not 116.
    EXPECT_EQ(layer->GetCoveredCellCount(), 100);
    EXPECT_FLOAT_EQ(layer->GetCoverage(), 1.0f);
    // Matches the InitCoverageMap at the top, since no seeding ran here to look after the map.
    layer->DeleteCoverageMap();
}

TEST_F(CumulusLayerTest, ALayerNarrowerThanAVoxelHasNoCoverageCellsAndStillSeeds)
{
    Start(std::string(kConfig) + "cumulus-max-extra-generation-runs = 5\n");
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    // 50 / 100 gives no whole column, so the map has 0 x 40 = 0 cells.
    layer->SetBaseWidth(50);
    // Five extra runs are configured, yet seeding has to finish and succeed although the coverage
    // can never reach the target.
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_EQ(layer->GetCoverageCellCount(), 0);
    // Zero covered cells out of zero is 0 / 0, which is NaN in floating point. Any comparison with
    // this value is false, so code that uses the coverage of such a layer has to allow for that.
    EXPECT_TRUE(std::isnan(layer->GetCoverage()));
    // A footprint of more cells than the map's counters hold has no map either, rather than an
    // overflowed cell count.
    layer->SetBaseWidth(1e12);
    layer->SetBaseLength(1e12);
    // 1e12 / 100 is 1e10 cells along each side, more than a 32-bit int can count, and 1e20 in
    // total, more than 64 bits can hold.
    layer->InitCoverageMap();
    EXPECT_EQ(layer->GetCoverageCellCount(), 0);
    EXPECT_EQ(layer->GetCoverageColumns(), 0);
    layer->DeleteCoverageMap();
}

// The generators make clouds in proportion to area and density: footprints found by fuzzing (one
// side 8.6e12, both sides negative and huge, a density of 1e250 over a sliver) would seed for
// hours. They are refused at once and leave the clouds as they were; the largest footprint that
// may be seeded is kMaxSeedCells cells of the voxel (100 here).
TEST_F(CumulusLayerTest, FootprintsTooLargeOrNotNumbersAreRefusedBeforeAnythingChanges)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    Seed(5);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    // The reference for all the refusals below: seven failed seedings in a row must leave exactly
    // these clouds.
    const std::vector<double> before = Positions(*layer, context);
    ASSERT_FALSE(before.empty());
    // The side of a square that holds exactly kMaxSeedCells voxels of 100, so the last two cases
    // can step just over the limit.
    const double side = 100 * std::sqrt(CumulusCloudLayer::kMaxSeedCells);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row breaks the limit differently. Two negative sides multiply to a positive area that
    // overflows to infinity; the sliver has a tiny area, 1e-150, but a density of 1e250 lifts the
    // product to 1e100. At side x 1.01 the cells are over the limit even at a density of 0.5, and
    // at exactly the limit a density of 1.01 is still too much.
    const struct {
        double width, length, density;
    } cases[] = {
        {2000, 8.6e12, 0.5}, {-1.7e212, -7.3e211, 0.5}, {1e-300, 1e150, 1e250}, {nan, 4000, 0.5},
        {4000, 4000, nan},   {side * 1.01, side, 0.5},  {side, side, 1.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) + " at " + std::to_string(c.density));
        layer->SetBaseWidth(c.width);
        layer->SetBaseLength(c.length);
        layer->SetDensity(c.density);
        // Capturing starts before the call and ends when the text is fetched below, so each case
        // checks its own message. The refusal has to be reported, not just returned.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(layer->SeedClouds(*atmosphere, context));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not seeded"), std::string::npos);
        // Compares positions and sizes and not only the count, so clouds that were moved or
        // regrown by a refused call would show up too.
        EXPECT_EQ(Positions(*layer, context), before);
    }
}

// A voxel dimension of 0 or less cannot build a grid: seeding and placement make no cloud instead of
// dividing by it.
TEST_F(CumulusLayerTest, ANonPositiveVoxelDimensionMakesNoClouds)
{
    for (const char* value : {"0", "-100"}) {
        SCOPED_TRACE(value);
        atmosphere.reset();
        // kConfig already contains both voxel keys. The test relies on the later line for a key
        // replacing the earlier one.
        Start(std::string(kConfig) + "cumulus-mediocris-voxel-dimension = " + value +
              "\ncumulonimbus-voxel-dimension = " + value + "\n");
        auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
        // Seeding nothing counts as success, the same answer as for a layer without a generator.
        EXPECT_TRUE(layer->SeedClouds(*atmosphere, context));
        EXPECT_TRUE(layer->GetClouds(context).empty());
        EXPECT_EQ(layer->GetCoverageCellCount(), 0);
        // Placement differs from seeding: the host asked for one particular cloud, so not getting
        // it is reported as false.
        EXPECT_FALSE(layer->AddCloudAt(*atmosphere, Vector3(), Vector3(400, 400, 400), context));
        auto* thunder = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
        EXPECT_TRUE(thunder->SeedClouds(*atmosphere, context));
        EXPECT_TRUE(thunder->GetClouds(context).empty());
    }
}

// Single clouds ----------------------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, AddCloudAtPlacesOneCloudAtTheLayerPoint)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    // A layer position different from zero separates world coordinates from local offsets in the
    // checks that follow.
    layer->SetLayerPosition(100, 200, context);
    // The point is relative to the layer centre and its base: x is 100 + 300 = 400, y is 1000 + 50
    // = 1050 and z is 200 - 400 = -200.
    ASSERT_TRUE(layer->AddCloudAt(*atmosphere, Vector3(300, 50, -400), Vector3(500, 400, 600), context));
    ASSERT_EQ(layer->GetClouds(context).size(), 1u);
    auto* cloud = dynamic_cast<CumulusMediocrisCloud*>(layer->GetClouds(context).front());
    ASSERT_NE(cloud, nullptr);
    const Vector3 p = cloud->GetWorldPosition(context);
    EXPECT_DOUBLE_EQ(p.x, 400);
    EXPECT_DOUBLE_EQ(p.y, 1050);
    EXPECT_DOUBLE_EQ(p.z, -200);
    EXPECT_DOUBLE_EQ(cloud->GetLocalOffset().x, 300);
    EXPECT_DOUBLE_EQ(cloud->GetLocalOffset().y, 50);
    EXPECT_DOUBLE_EQ(cloud->GetLocalOffset().z, -400);
    EXPECT_TRUE(cloud->GetNeedsPlacement());
    // Size divided by the voxel of 100 on each axis: 500, 400 and 600 give 5, 4 and 6 cells. Three
    // different numbers reveal any mix-up of the axes.
    EXPECT_EQ(cloud->GetCellsX(), 5);
    EXPECT_EQ(cloud->GetCellsY(), 4);
    EXPECT_EQ(cloud->GetCellsZ(), 6);
    // The layer's starting maximum spin rate is passed on to the cloud.
    EXPECT_DOUBLE_EQ(cloud->GetVoxelSpinRate(), 0.1);
    // Tallest and widest cloud are seeding's business.
    EXPECT_DOUBLE_EQ(layer->GetMaxHeight(), 0);
    // A cloud placed by the host leaves this alone as well, although it is 600 deep.
    EXPECT_DOUBLE_EQ(layer->GetMaxWidth(), 0);
}

TEST_F(CumulusLayerTest, AddCloudAtRefusesPointsOutsideTheLayerAndSizesUnderAVoxel)
{
    Start(kConfig);
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    // NaN compares false with everything, so it is neither below nor above a limit. A check
    // written as "refuse if outside" would let it through, which is what the last three rows test.
    const double nan = std::nan("");
    // The horizontal limits are inclusive: half of 4000 is 2000, so 2000 and -2000 are accepted
    // while 2001 and -2001 are not. Below the base even -1 is refused. Each axis of the size is
    // tested on its own at 99, just under a voxel of 100.
    struct Case {
        Vector3 position;
        Vector3 size;
        bool accepted;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(100, 100, 100), true},  // a voxel in every axis is enough
        {Vector3(2000, 0, -2000), Vector3(200, 200, 200), true}, {Vector3(2001, 0, 0), Vector3(200, 200, 200), false},
        {Vector3(0, 0, -2001), Vector3(200, 200, 200), false},   {Vector3(0, -1, 0), Vector3(200, 200, 200), false},
        {Vector3(0, 0, 0), Vector3(99, 200, 200), false},        {Vector3(0, 0, 0), Vector3(200, 99, 200), false},
        {Vector3(0, 0, 0), Vector3(200, 200, 99), false},        {Vector3(nan, 0, 0), Vector3(200, 200, 200), false},
        {Vector3(0, nan, 0), Vector3(200, 200, 200), false},     {Vector3(0, 0, 0), Vector3(200, nan, 200), false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.position.y << " " << c.position.z << " / "
                                        << c.size.x << " " << c.size.y << " " << c.size.z);
        // Placement is called with a null context here, so the accepted rows also show that it
        // works without one.
        EXPECT_EQ(layer->AddCloudAt(*atmosphere, c.position, c.size, nullptr), c.accepted);
        expected += c.accepted ? 1 : 0;
        // Checked after every row, so a refused call that still left a cloud behind is caught at
        // the row that caused it.
        EXPECT_EQ(layer->GetClouds(context).size(), expected);
    }
}

// The cumulonimbus layer ----------------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, TheDischargeModeComesFromItsExactText)
{
    // The text is matched exactly, including case, and anything else falls back to automatic
    // discharge. A null text stands for a configuration without the key.
    struct Case {
        const char* text;
        int mode;
    } cases[] = {{"fire-and-forget", FIRE_AND_FORGET}, {"fire-on-off", FIRE_ON_OFF},
                 {"auto-discharge", AUTO_DISCHARGE},   {"Fire-On-Off", AUTO_DISCHARGE},
                 {"lightning", AUTO_DISCHARGE},        {nullptr, AUTO_DISCHARGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        // The key is part of the configuration given to Start, so every text needs a fresh
        // atmosphere.
        atmosphere.reset();
        Start(std::string(kConfig) + (c.text ? std::string("lightning-discharge-mode = ") + c.text + "\n" : ""));
        auto* layer = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
        EXPECT_EQ(layer->GetLightningDischargeMode(), c.mode);
    }
    // Any number is kept as given.
    CumulonimbusCloudLayer* layer = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
    layer->SetLightningDischargeMode(5);
    EXPECT_EQ(layer->GetLightningDischargeMode(), 5);
}

TEST_F(CumulusLayerTest, ACumulonimbusLayerIsNeverInfiniteOrWrappingAndCoversNoSky)
{
    Start(kConfig);
    auto* layer = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
    // The setters may be called, but on this layer they have no effect: both getters still answer
    // false.
    layer->SetIsInfinite(true);
    layer->SetWrapping(true);
    EXPECT_FALSE(layer->GetIsInfinite());
    EXPECT_FALSE(layer->GetWrapping());
    EXPECT_DOUBLE_EQ(layer->ComputeSkyCoverage(context->GetCamera(), context), 0);
    // No thunderhead yet: nothing to force.
    EXPECT_FALSE(layer->ForceLightning(true, context));
}

TEST_F(CumulusLayerTest, CumulonimbusSeedingMakesOneThunderheadAtTheLayerCentre)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* layer = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
    // Away from the origin, so that "at the layer centre" can be told apart from "at the origin".
    layer->SetLayerPosition(-700, 900, context);
    // Seeds twice: the second pass has to replace the thunderhead, not add another one beside it.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        ASSERT_EQ(layer->GetClouds(context).size(), 1u);
    }
    auto* cloud = dynamic_cast<CumulonimbusCloud*>(layer->GetClouds(context).front());
    ASSERT_NE(cloud, nullptr);
    const Vector3 p = cloud->GetWorldPosition(context);
    EXPECT_DOUBLE_EQ(p.x, -700);
    // The thunderhead stands on the base altitude and not in the middle of the layer's thickness.
    EXPECT_DOUBLE_EQ(p.y, 1000);
    EXPECT_DOUBLE_EQ(p.z, 900);
    EXPECT_TRUE(cloud->GetNeedsPlacement());
    // The record took the layer's size: 4000 / 200 cells across, 1000 / 200 tall.
    EXPECT_EQ(cloud->GetCellsX(), 20);
    EXPECT_EQ(cloud->GetCellsY(), 5);
    EXPECT_EQ(cloud->GetCellsZ(), 20);
    // Tallest cloud: the height before the wind shear, 5 cells and the puff margin.
    EXPECT_DOUBLE_EQ(layer->GetMaxHeight(), 5 * 200 + 4 * 1.4142 * 200);
    // The height above comes to 1000 + 1131.36 = 2131.36, more than the layer's thickness of 1000.
    // The width stays at 0 because thunderhead seeding records the height alone.
    EXPECT_DOUBLE_EQ(layer->GetMaxWidth(), 0);
    // The layer calls reach the thunderhead: placement gave it bolts, so a forced strike lands on one.
    layer->SetEnabled(true, 0, context);
    layer->SetLightningDischargeMode(FIRE_ON_OFF, context);
    // With true as the second argument the change of altitude also reaches the cloud that already
    // stands there, which moves from 1000 to 1500. Configure passes false, before there are any
    // clouds.
    layer->SetBaseAltitude(1500, true, context);
    EXPECT_DOUBLE_EQ(cloud->GetWorldPosition(context).y, 1500);
    // The same call returned false in the previous test, where the layer had no thunderhead.
    EXPECT_TRUE(layer->ForceLightning(true, context));
}

// Shadow surfaces and drawing state ----------------------------------------------------------------------------

TEST_F(CumulusLayerTest, TheLuminanceTextureIsMadeBySeedingAndBoundWithTheLayerTranslation)
{
    Start(std::string(kConfig) + "shadow-map-dimension = 256\nenable-renderer-object-names = yes\n");
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    double matrix[16] = {};
    // Nothing has made the texture yet, so there is nothing to bind and the call says so.
    EXPECT_FALSE(layer->BindShadowMap(1, matrix, context));

    // Cleared so that the counts of created and released textures below start at zero.
    log.Clear();
    layer->SetupSurfaces(context);
    const NimbaraFake::FakeCall* made = log.Last("CreateLuminanceTexture");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->args.at(0), "256");
    EXPECT_EQ(made->args.at(1), "256");
    // The name is searched for among all the arguments, so the check does not depend on its
    // position. It is passed because the configuration switches object names on.
    EXPECT_NE(std::find(made->args.begin(), made->args.end(), "Nimbara::Cumulus Cloud Luminance Texture"),
              made->args.end());
    // A second surface replaces the first.
    layer->SetupSurfaces(context);
    EXPECT_EQ(log.Count("CreateLuminanceTexture"), 2u);
    // Two textures made and one released leaves one in use; without the release every new setup
    // would keep another texture alive.
    EXPECT_EQ(log.Count("ReleaseTexture"), 1u);

    layer->SetLayerPosition(300, -200, context);
    Matrix4 transform;
    // Scaling x alone shows whether the translation is applied inside the transform: the x offset
    // has to come out doubled and the z offset unchanged.
    transform(0, 0) = 2;
    // The second argument is the position the shadow was made for. The binding then subtracts the
    // current layer position, (300, -200), from it.
    layer->SetShadowTransform(transform, Vector3(100, 0, 50));
    ASSERT_TRUE(layer->BindShadowMap(3, matrix, context));
    EXPECT_GE(log.Count("EnableTexture"), 1u);
    // Row-major, translation in the fourth column: (100 - 300, 0, 50 + 200), x scaled by 2.
    EXPECT_DOUBLE_EQ(matrix[0], 2);
    // (100 - 300) x 2 = -400. Had the translation been added after the scaling, this would be
    // -200.
    EXPECT_DOUBLE_EQ(matrix[3], 2 * -200.0);
    EXPECT_DOUBLE_EQ(matrix[7], 0);
    EXPECT_DOUBLE_EQ(matrix[11], 250);
    EXPECT_DOUBLE_EQ(matrix[15], 1);

    // An infinite layer is translated back by what the wind moved its clouds.
    layer->SetIsInfinite(true);
    // The two moves add up to (11, 5, -19), so the layer has to keep a running sum and not just
    // the last step.
    layer->MoveClouds(10, 5, -20, context);
    layer->MoveClouds(1, 0, 1, context);
    EXPECT_DOUBLE_EQ(layer->GetMovedOffset().x, 11);
    EXPECT_DOUBLE_EQ(layer->GetMovedOffset().y, 5);
    ASSERT_TRUE(layer->BindShadowMap(3, matrix, context));
    // The layer position and the shadow position no longer take part: x is -11 doubled by the
    // transform, and z is the plain opposite of -19.
    EXPECT_DOUBLE_EQ(matrix[3], 2 * -11.0);
    EXPECT_DOUBLE_EQ(matrix[11], 19);
}

TEST_F(CumulusLayerTest, DrawSetupSetsBlendingAndDepthOnlyForTheDrawingPass)
{
    Start(kConfig);
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    // Puts blending and both depth switches into states the drawing pass does not want, so the
    // calls expected below have a real change to make. The log is cleared afterwards to leave this
    // preparation out.
    renderer->EnableBlending(BlendFactor::ZERO, BlendFactor::ZERO);
    renderer->EnableDepthReads(false);
    renderer->EnableDepthWrites(true);
    log.Clear();
    // Pass 0 succeeds but must not touch the renderer at all, as the empty log confirms.
    EXPECT_TRUE(layer->DrawSetup(0, nullptr, nullptr, context));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(layer->DrawSetup(1, nullptr, nullptr, context));
    const NimbaraFake::FakeCall* blending = log.Last("EnableBlending");
    ASSERT_NE(blending, nullptr);
    EXPECT_EQ(blending->args.at(0), "1");
    EXPECT_EQ(blending->args.at(1), "5");
    ASSERT_NE(log.Last("EnableDepthWrites"), nullptr);
    // Depth is read but not written: clouds hide behind solid objects, while blended puffs do not
    // cut one another off through the depth buffer.
    EXPECT_EQ(log.Last("EnableDepthWrites")->args.at(0), "false");
    ASSERT_NE(log.Last("EnableDepthReads"), nullptr);
    EXPECT_EQ(log.Last("EnableDepthReads")->args.at(0), "true");
    EXPECT_TRUE(layer->EndDraw(1));
}

// Persistence ---------------------------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, SavedLayerDataFollowsTheBaseRecord)
{
    Start(kConfig);
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    // Animation is requested although a mediocris layer ignores it, so the last flag of the record
    // can be checked to hold the layer's state and not the request.
    layer->SetCloudAnimationEffects(0.25, true, 0, 0);
    layer->GenerateShadowMaps(true);
    std::ostringstream out;
    ASSERT_TRUE(layer->Serialize(out, context));
    const std::string bytes = out.str();
    // 103 bytes of base record, 152 of init record, the flags and spin rate, then a count of 0.
    ASSERT_EQ(bytes.size(), 103u + 162u + 4u);
    double voxel = 0;
    // Copied with memcpy because the value starts at byte 159, which is not aligned for a double.
    std::memcpy(&voxel, bytes.data() + 103 + 56, 8);
    EXPECT_DOUBLE_EQ(voxel, 100);
    std::int32_t evolve = 0;
    std::memcpy(&evolve, bytes.data() + 103 + 64, 4);
    EXPECT_EQ(evolve, 3);
    // The first flag, at offset 152, is the shadow map setting switched on above; the spin rate
    // follows directly after it.
    EXPECT_EQ(bytes[103 + 152], 1);
    double spin = 0;
    std::memcpy(&spin, bytes.data() + 103 + 153, 8);
    EXPECT_DOUBLE_EQ(spin, 0.25);
    EXPECT_EQ(bytes[103 + 161], 0);  // a mediocris layer does not animate
}

TEST_F(CumulusLayerTest, SaveAndRestoreBringBackTheRecordFlagsSpinRateAndClouds)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* saved = NewLayer<CumulusCongestusCloudLayer>(CUMULUS_CONGESTUS);
    // Steps 4 and interval 7 differ from the configured 2 and 10, so the restored values can only
    // have come from the stream.
    saved->SetCloudAnimationEffects(0.35, true, 4, 7);
    saved->GenerateShadowMaps(true);
    // With the congestus voxel of 120, a size of 600 x 480 x 600 makes 5 x 4 x 5 cells. The second
    // cloud has other proportions, so clouds restored in the wrong order would be noticed.
    ASSERT_TRUE(saved->AddCloudAt(*atmosphere, Vector3(100, 0, 100), Vector3(600, 480, 600), context));
    ASSERT_TRUE(saved->AddCloudAt(*atmosphere, Vector3(-900, 20, 300), Vector3(500, 360, 720), context));
    std::stringstream stream;
    ASSERT_TRUE(saved->Serialize(stream, context));

    // A new layer that still has its configured values; everything that matches the saved layer
    // below has to come from the stream.
    auto* restored = NewLayer<CumulusCongestusCloudLayer>(CUMULUS_CONGESTUS);
    ASSERT_TRUE(restored->Unserialize(*atmosphere, stream, context));
    // Compares the whole record byte by byte, so fields that are not checked by name are covered
    // too, as is any padding between them.
    EXPECT_EQ(std::memcmp(&restored->GetCloudParameters(), &saved->GetCloudParameters(), sizeof(CumulusCloudInit_S)),
              0);
    EXPECT_EQ(restored->GetCloudParameters().initialEvolve, 4);
    EXPECT_EQ(restored->GetCloudParameters().timeStepInterval, 7);
    EXPECT_TRUE(restored->GetGenerateShadowMaps());
    EXPECT_TRUE(restored->GetCloudAnimation());
    EXPECT_DOUBLE_EQ(restored->GetMaximumSpinRate(), 0.35);
    const CloudLayer::CloudList& before = saved->GetClouds(context);
    const CloudLayer::CloudList& after = restored->GetClouds(context);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        auto* a = dynamic_cast<CumulusCongestusCloud*>(before[i]);
        auto* b = dynamic_cast<CumulusCongestusCloud*>(after[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetCellsX(), a->GetCellsX());
        EXPECT_EQ(b->GetCellsY(), a->GetCellsY());
        EXPECT_EQ(b->GetCellsZ(), a->GetCellsZ());
    }
    // Restoring measures the clouds it brings back. AddCloudAt does not, so the saved layer itself
    // has no such value to copy.
    EXPECT_GT(restored->GetMaxHeight(), 0);
}

TEST_F(CumulusLayerTest, RestoringReplacesTheCloudsOrLeavesTheLayerAsItWas)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    layer->SetCloudAnimationEffects(0.5, false, 0, 0);
    ASSERT_TRUE(layer->AddCloudAt(*atmosphere, Vector3(100, 0, 100), Vector3(300, 200, 300), context));
    ASSERT_TRUE(layer->AddCloudAt(*atmosphere, Vector3(-900, 0, 300), Vector3(200, 200, 400), context));
    std::stringstream saved;
    ASSERT_TRUE(layer->Serialize(saved, context));
    // Kept as a string so that the same bytes can be restored whole, cut short or altered.
    const std::string record = saved.str();
    const CloudLayer::CloudList clouds = layer->GetClouds(context);

    // Restored from its own record, the layer has the clouds of the record, not twice as many.
    std::istringstream whole(record);
    ASSERT_TRUE(layer->Unserialize(*atmosphere, whole, context));
    ASSERT_EQ(layer->GetClouds(context).size(), 2u);

    // Changed after the save; a record refused anywhere leaves these settings and clouds in place.
    layer->SetBaseWidth(777);
    layer->SetLayerPosition(5, 6, context);
    layer->SetCloudAnimationEffects(0.25, false, 0, 0);
    // A copy of the list of pointers. Comparing it later shows that the very same cloud objects
    // are still there, not equal ones built again.
    const CloudLayer::CloudList kept = layer->GetClouds(context);
    // Copied by value, since the layer returns a reference to its own record and that would change
    // along with it.
    const CumulusCloudInit_S parameters = layer->GetCloudParameters();
    // Collects six shortened records and three with a wrong count. The count sits at byte 103 +
    // 162 = 265 and the clouds start at 269, so a cut at 103 + 166 + 50 = 319 falls 50 bytes into
    // the first cloud.
    std::vector<std::string> bad;
    // Cut in the base record's tail, in the cumulus layer data, before the count, in the first
    // and in the second cloud, and before the second.
    for (size_t length : {size_t(110), size_t(103 + 100), size_t(103 + 162 + 2), size_t(103 + 166 + 50),
                          record.size() - 1, (record.size() + 103 + 166) / 2})
        bad.push_back(record.substr(0, length));
    // More clouds than follow, and a count no layer writes.
    for (std::int32_t count : {3, 0x7fffffff, -1}) {
        std::string wrong = record;
        // Overwrites just the cloud count. The record holds two clouds, so 3 makes the reader run
        // out of data after everything before it was read correctly.
        std::memcpy(&wrong[103 + 162], &count, 4);
        bad.push_back(wrong);
    }
    for (const std::string& b : bad) {
        SCOPED_TRACE(b.size());
        std::istringstream in(b);
        EXPECT_FALSE(layer->Unserialize(*atmosphere, in, context));
        // The record holds a width of 4000, so 777 shows that not even the base settings were
        // applied before the failure was noticed. The position, spin rate and parameters are
        // checked for the same reason.
        EXPECT_EQ(layer->GetBaseWidth(), 777);
        double east = 0, north = 0;
        layer->GetLayerPosition(east, north, context);
        EXPECT_EQ(east, 5);
        EXPECT_EQ(north, 6);
        EXPECT_DOUBLE_EQ(layer->GetMaximumSpinRate(), 0.25);
        EXPECT_EQ(std::memcmp(&layer->GetCloudParameters(), &parameters, sizeof parameters), 0);
        // Compares pointers, so clouds that were deleted and rebuilt would count as a change.
        EXPECT_TRUE(layer->GetClouds(context) == kept);
    }
}

// Cloud files ------------------------------------------------------------------------------------------------

TEST_F(CumulusLayerTest, ScanningListsTheFilesOfTheFormatsExtensionInEitherCase)
{
    // The names test the matching: the extension has to be the last one ("f.tar.wrl" counts,
    // "g.wrl.bak" does not), a bare "wrl" has none, and it has to be wholly lower or wholly upper
    // case, so "c.Wrl" is left out.
    for (const char* name : {"a.wrl", "b.WRL", "c.Wrl", "d.txt", "wrl", "e.dat", "f.tar.wrl", "g.wrl.bak"})
        folder.Write(std::string("Clouds/cumulus-mediocris/vrml/") + name, "x");
    for (const char* name : {"x.dat", "y.DAT", "z.wrl"})
        folder.Write(std::string("Clouds/cumulus-mediocris/editor/") + name, "x");
    Start(kConfig);
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    layer->ScanCloudFiles(*atmosphere);
    const std::vector<std::string> vrml(layer->GetCloudFiles().begin(), layer->GetCloudFiles().end());
    // Compares the order as well as the names, and the paths include the folder, so an entry can
    // be opened as it stands.
    EXPECT_EQ(vrml,
              (std::vector<std::string>{"Clouds/cumulus-mediocris/vrml/a.wrl", "Clouds/cumulus-mediocris/vrml/b.WRL",
                                        "Clouds/cumulus-mediocris/vrml/f.tar.wrl"}));

    atmosphere.reset();
    // The format selects both the subfolder and the extension: with VRML off, the scan looks in
    // "editor" for .dat files and passes over z.wrl, which lies there too.
    Start(std::string(kConfig) + "use-vrml-cloud-format = false\n");
    layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    layer->ScanCloudFiles(*atmosphere);
    ASSERT_EQ(layer->GetCloudFiles().size(), 2u);
    EXPECT_EQ(layer->GetCloudFiles()[0], "Clouds/cumulus-mediocris/editor/x.dat");
    EXPECT_EQ(layer->GetCloudFiles()[1], "Clouds/cumulus-mediocris/editor/y.DAT");
    // No folder: no files, and seeding goes on procedurally.
    auto* towering = NewLayer<ToweringCumulusCloudLayer>(TOWERING_CUMULUS);
    // Scanning a folder that does not exist is no error and leaves an empty list.
    towering->ScanCloudFiles(*atmosphere);
    EXPECT_TRUE(towering->GetCloudFiles().empty());
}

TEST_F(CumulusLayerTest, ACloudFileThatCannotBeReadLeavesTheCloudToTheGenerator)
{
    // The name has the right extension, so the scan lists the file; the trouble only appears when
    // its contents are read.
    folder.Write("Clouds/cumulus-mediocris/vrml/broken.wrl", "not a cloud {");
    Start(kConfig);
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    Seed(4);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_EQ(layer->GetCloudFiles().size(), 1u);
    ASSERT_FALSE(layer->GetClouds(context).empty());
    // Shows where the clouds came from. Generated clouds mark the coverage map, while clouds from
    // files leave it empty, as the next test shows.
    EXPECT_GT(layer->GetCoveredCellCount(), 0);
    for (Cloud* cloud : layer->GetClouds(context)) {
        auto* cumulus = dynamic_cast<CumulusCloud*>(cloud);
        ASSERT_NE(cumulus, nullptr);
        // A cloud without cells would mean that the failed file cloud was kept instead of a
        // generated one.
        EXPECT_GT(cumulus->GetCellsX(), 0);
    }
}

TEST_F(CumulusLayerTest, WithCloudFilesEveryGeneratedSizeBecomesAFileCloudOutsideTheCoverage)
{
    Start(kConfig);
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    // A cloud file made by exporting a grown cloud.
    auto* source = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    ASSERT_TRUE(source->AddCloudAt(*atmosphere, Vector3(), Vector3(600, 600, 600), context));
    // The folders are made before the export, which writes into them. The same cloud is stored for
    // both types, so one export serves the two layers seeded below.
    folder.MakeFolder("Clouds/cumulus-mediocris/vrml");
    folder.MakeFolder("Clouds/cumulonimbus/vrml");
    for (const char* type : {"cumulus-mediocris", "cumulonimbus"})
        ASSERT_TRUE(source->GetClouds(context).front()->ExportToVRML(
            (folder.Path() + "Clouds/" + type + "/vrml/exported.wrl").c_str()));

    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    Seed(8);
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    ASSERT_EQ(layer->GetCloudFiles().size(), 1u);
    EXPECT_FALSE(layer->GetClouds(context).empty());
    // The map is still built, 40 x 40 = 1600 cells, even though no file cloud is entered in it.
    EXPECT_EQ(layer->GetCoverageCellCount(), 1600);
    EXPECT_EQ(layer->GetCoveredCellCount(), 0);
    // The record of a file cloud has the layer's sizes.
    EXPECT_DOUBLE_EQ(layer->GetCloudParameters().width, 4000);
    EXPECT_DOUBLE_EQ(layer->GetCloudParameters().height, 1000);
    EXPECT_DOUBLE_EQ(layer->GetCloudParameters().depth, 4000);
    EXPECT_GT(layer->GetMaxHeight(), 0);

    // The thunderhead from a file is scaled to the layer thickness and stands at the layer centre
    // (no distributor is configured for the type).
    auto* thunder = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
    // Raised from the usual 1000, so that a height of 3000 can only come from scaling to the layer
    // and not from the size of the exported cloud.
    thunder->SetThickness(3000);
    ASSERT_TRUE(thunder->SeedClouds(*atmosphere, context));
    ASSERT_EQ(thunder->GetClouds(context).size(), 1u);
    double w = 0, d = 0, h = 0;
    thunder->GetClouds(context).front()->GetSize(w, d, h);
    EXPECT_NEAR(h, 3000, 1.0);
    EXPECT_DOUBLE_EQ(thunder->GetClouds(context).front()->GetWorldPosition(context).y, 1000);
}

// A file cloud the distributor has no place for is dropped, as a generated cloud would be, instead
// of being kept where nothing put it; the generated size it stood in for is then refused too.
TEST_F(CumulusLayerTest, AFileCloudThatCannotBePlacedIsDropped)
{
    // Appended settings: no retries, and clouds may not intersect, which together leave the
    // distributor without a place for the cloud.
    Start(std::string(kConfig) + "max-cloud-position-retries = 0\ncloud-never-allow-intersection = true\n");
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 0, 0));
    auto* source = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    ASSERT_TRUE(source->AddCloudAt(*atmosphere, Vector3(), Vector3(600, 600, 600), context));
    folder.MakeFolder("Clouds/cumulus-mediocris/vrml");
    ASSERT_TRUE(source->GetClouds(context).front()->ExportToVRML(
        (folder.Path() + "Clouds/cumulus-mediocris/vrml/exported.wrl").c_str()));

    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    Seed(8);
    // Seeding still succeeds; a layer without clouds is a valid outcome and not an error.
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    ASSERT_EQ(layer->GetCloudFiles().size(), 1u);
    // Unlike an unreadable file, a refused place does not bring in generated clouds here, because
    // they are subject to the same placement rule.
    EXPECT_TRUE(layer->GetClouds(context).empty());
}

namespace {

// A thunderhead whose second read of its file fails, or which reports no height.
class ScriptedThunderhead : public CumulonimbusCloud
{
public:
    // `reads` (kept by the test, since a refused cloud is deleted) receives the scale of every read.
    ScriptedThunderhead(CloudLayer* layer, std::vector<double>& reads, bool failSecond, bool flat)
        : CumulonimbusCloud(layer, 0.5, false, false, nullptr), scales(reads), failSecondRead(failSecond),
          noHeight(flat)
    {
    }
    // Notes the scale before anything can fail, so a read that is made to fail is counted too.
    // Otherwise the file is read as an ordinary thunderhead would read it.
    bool InitFromFile(const CumulusCloudInit_S& init, std::istream& file, std::istream* rotation, bool vrml,
                      const Atmosphere& atmosphere, double scale, ThreadCameraStreamData* context) override
    {
        scales.push_back(scale);
        // The current scale is already in the list, so a size of 2 means that this is the second
        // read.
        if (failSecondRead && scales.size() == 2)
            return false;
        return CumulonimbusCloud::InitFromFile(init, file, rotation, vrml, atmosphere, scale, context);
    }
    // Lets the base class fill in all three sizes and then clears the height alone, so the layer
    // meets a cloud that was read correctly but reports no height.
    void GetSize(double& width, double& depth, double& height) override
    {
        CumulonimbusCloud::GetSize(width, depth, height);
        if (noHeight)
            height = 0;
    }
    // Refers to the vector inside the scripted layer, which is still there when the layer has
    // deleted this cloud.
    std::vector<double>& scales;
    bool failSecondRead;
    bool noHeight;
};

class ScriptedThunderLayer : public CumulonimbusCloudLayer
{
public:
    ScriptedThunderLayer(Atmosphere* atmosphere, bool failSecond, bool flat)
        : CumulonimbusCloudLayer(atmosphere), failSecondRead(failSecond), noHeight(flat)
    {
    }
    // Ignores the parameters other than the layer and uses fixed ones. The first cloud is the one
    // tried with the file; if it is refused, the replacement comes from the second call and is an
    // ordinary thunderhead.
    Cloud* CreateCloud(CloudLayer* layer, double, bool, bool, ThreadCameraStreamData*) override
    {
        // Only the first cloud is scripted; procedural ones are ordinary thunderheads.
        if (made++ == 0) {
            return new ScriptedThunderhead(layer, scales, failSecondRead, noHeight);
        }
        return new CumulonimbusCloud(layer, 0.5, false, false, nullptr);
    }
    using CumulonimbusCloudLayer::CreateCloud;
    bool failSecondRead;
    bool noHeight;
    int made = 0;
    // Belongs to the layer, so the test can still count the reads after a refused cloud is gone.
    std::vector<double> scales;
};

}  // namespace

// Scaling a file cloud to the layer thickness reads its file again; a second read that fails is a
// failed file cloud (the thunderhead is then grown procedurally), and a cloud of no height keeps
// its own size instead of being scaled by a division by zero.
TEST_F(CumulusLayerTest, AFileCloudThatCannotBeScaledIsNotKept)
{
    Start(kConfig);
    auto* source = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    ASSERT_TRUE(source->AddCloudAt(*atmosphere, Vector3(), Vector3(600, 600, 600), context));
    folder.MakeFolder("Clouds/cumulonimbus/vrml");
    ASSERT_TRUE(source->GetClouds(context).front()->ExportToVRML(
        (folder.Path() + "Clouds/cumulonimbus/vrml/exported.wrl").c_str()));

    // A failing second read gives two reads and a replaced cloud. A cloud of no height is read
    // once and kept, since no scale can be worked out for it. The normal case reads twice and
    // keeps the file cloud.
    struct Case {
        bool failSecond;
        bool flat;
        size_t reads;
        bool fileCloudKept;
    } cases[] = {{true, false, 2, false}, {false, true, 1, true}, {false, false, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failSecond << c.flat);
        // Built by hand for every case with its own counter and list of scales, so earlier layers,
        // which stay in the conditions, do not affect the result.
        auto* layer = new ScriptedThunderLayer(atmosphere.get(), c.failSecond, c.flat);
        Configure(layer, 0.5);
        atmosphere->GetConditions()->AddCloudLayer(layer);
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
        ASSERT_EQ(layer->scales.size(), c.reads);
        // The first read is at the file's own size; only then can the height be measured that the
        // second scale depends on.
        EXPECT_DOUBLE_EQ(layer->scales.front(), 1.0);
        for (double scale : layer->scales)
            EXPECT_TRUE(std::isfinite(scale));
        // In all three cases the layer ends up with exactly one thunderhead; what differs is where
        // it came from.
        ASSERT_EQ(layer->GetClouds(context).size(), 1u);
        // The class tells the two origins apart: the scripted cloud came from the file, a plain
        // one was grown as the replacement.
        EXPECT_EQ(dynamic_cast<ScriptedThunderhead*>(layer->GetClouds(context).front()) != nullptr, c.fileCloudKept);
    }
}

namespace {

using NimbaraTest::AppendLittleEndian;

// An editor voxel file of a 3 x 2 x 3 block of puffs of size 2.
std::string EditorCloudFile()
{
    // The explicit lengths keep the zero byte at the end of each name; built from the literal
    // alone, the string would stop before it.
    std::string bytes = std::string("NBCloud\0", 8) + std::string("PuffSize\0", 9);
    AppendLittleEndian(bytes, 2, 8);
    bytes += std::string("Voxels\0", 7);
    // The number of voxels that follow, 3 x 2 x 3 = 18. It has to agree with the loops below.
    AppendLittleEndian(bytes, 18, 8);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 3; ++z) {
                // One voxel takes 28 bytes: three 4-byte indices, 12 zero bytes and a 4-byte 1.
                // With the 40 bytes in front, the file is 40 + 18 x 28 = 544 bytes long.
                AppendLittleEndian(bytes, static_cast<std::uint32_t>(x), 4);
                AppendLittleEndian(bytes, static_cast<std::uint32_t>(y), 4);
                AppendLittleEndian(bytes, static_cast<std::uint32_t>(z), 4);
                bytes.append(12, '\0');
                AppendLittleEndian(bytes, 1, 4);
            }
    return bytes;
}

// An uncompressed 32-bit TGA of side x side white pixels.
std::string WhiteTga(int side)
{
    // A TGA header is 18 bytes. Only the fields that matter are filled in; the zeros mean no
    // identifier, no colour map and an origin at 0.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Sets just the low byte of the 16-bit width, and the next line does the same for the height,
    // so side has to stay below 256.
    bytes[12] = static_cast<char>(side);
    bytes[14] = static_cast<char>(side);
    bytes[16] = 32;
    // The descriptor byte: 8 bits of alpha per pixel and rows stored from the top down.
    bytes[17] = 0x28;
    // Four bytes per pixel, all 0xff, so the image is white and fully opaque. For a side of 16
    // that is 1024 bytes after the header.
    bytes.append(static_cast<size_t>(side) * side * 4, '\xff');
    return bytes;
}

}  // namespace

// Editor cloud files bring their atlas texture: the first TGA beside them becomes the layer's cloud
// texture and the layer turns high-resolution, which also reads "rotationFlags.in".
TEST_F(CumulusLayerTest, EditorCloudFilesBringTheirAtlasAndMakeTheLayerHighResolution)
{
    folder.Write("Clouds/cumulus-mediocris/editor/block.dat", EditorCloudFile());
    // Two images are offered, the second with its extension in upper case. Both qualify, and the
    // one that comes first by name is the one expected below.
    folder.Write("Clouds/cumulus-mediocris/b-atlas.tga", WhiteTga(16));
    folder.Write("Clouds/cumulus-mediocris/c-other.TGA", WhiteTga(16));
    folder.Write("Clouds/cumulus-mediocris/rotationFlags.in", "3\n1 0 1\n");
    Start(std::string(kConfig) + "use-vrml-cloud-format = false\n");
    auto* layer = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    // Before seeding there is neither a texture nor the high-resolution flag, so both must be the
    // work of reading the editor files.
    EXPECT_EQ(layer->GetCloudTexture(context), nullptr);
    EXPECT_FALSE(layer->GetHighResolution());
    ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    ASSERT_FALSE(layer->GetClouds(context).empty());
    EXPECT_EQ(layer->GetCloudTexturePath(), "Clouds/cumulus-mediocris/b-atlas.tga");
    EXPECT_TRUE(layer->GetHighResolution());
    // As with VRML files, clouds from editor files are not entered in the coverage map, which
    // confirms that the generator made none of these.
    EXPECT_EQ(layer->GetCoveredCellCount(), 0);
    for (Cloud* cloud : layer->GetClouds(context)) {
        auto* cumulus = dynamic_cast<CumulusCloud*>(cloud);
        ASSERT_NE(cumulus, nullptr);
        EXPECT_TRUE(cumulus->HasVoxels());
    }
    log.Clear();
    void* texture = layer->GetCloudTexture(context);
    EXPECT_NE(texture, nullptr);
    // A second request returns the same texture, so asking for it again does not load the atlas
    // anew.
    EXPECT_EQ(layer->GetCloudTexture(context), texture);
}

// A seeded layer of each type goes through frames: updated, culled, shaded and drawn.
TEST_F(CumulusLayerTest, SeededLayersGoThroughFrames)
{
    // kConfig has no generation or distribution model for congestus, so without these keys that
    // layer would be seeded empty and add nothing to the frames.
    Start(std::string(kConfig) + "cumulus-congestus-generation-model = random\n"
                                 "cumulus-congestus-generation-min-size = 400\n"
                                 "cumulus-congestus-generation-max-size = 600\n"
                                 "cumulus-congestus-distribution-model = random-no-overlap\n");
    // Below the cloud base at 1000 and 3000 along z from the layers' centre, so the clouds are
    // seen from a distance and not from inside.
    NimbaraTest::PlaceCameraAt(*context->GetCamera(), Vector3(0, 500, 3000));
    auto* mediocris = NewLayer<CumulusMediocrisCloudLayer>(CUMULUS_MEDIOCRIS);
    auto* congestus = NewLayer<CumulusCongestusCloudLayer>(CUMULUS_CONGESTUS);
    // One initial step and the shortest interval, with animation on, so the congestus clouds have
    // steps due while the frames are drawn.
    congestus->SetCloudAnimationEffects(0.1, true, 1, 1);
    auto* thunder = NewLayer<CumulonimbusCloudLayer>(CUMULONIMBUS);
    // The element type has to be written out, since the three pointers have different types and
    // none can be deduced from the braces.
    for (CumulusCloudLayer* layer : std::initializer_list<CumulusCloudLayer*>{mediocris, congestus, thunder})
        ASSERT_TRUE(layer->SeedClouds(*atmosphere, context));
    EXPECT_FALSE(congestus->GetClouds(context).empty());
    // More than one frame, so the clouds are also drawn again after an earlier frame has already
    // set up their state.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(DrawSky());
        EXPECT_TRUE(DrawObjects());
    }
}
