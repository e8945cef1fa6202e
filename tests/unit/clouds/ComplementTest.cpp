// The atmosphere's default-context complement: defaults before Initialize, forced sun and moon,
// cloud bounds, presets, copying conditions, configuration reads and reloads, host shader texts;
// and the cloud-side pieces: ellipsoid ray test, voxel and cloud ordering, metaball culling.

#include "../frame/FrameFixture.h"
#include "TestLayer.h"

#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/MillisecondTimer.h>

#include "billboards/Metaball.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/Voxel.h"
#include "renderer/Renderer.h"
#include "core/ThreadCameraStreamData.h"
#include "weather/PrecipitationManager.h"
#include "core/Ephemeris.h"
#include "sky/Sky.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

using namespace Nimbara;
using NimbaraTest::FrameTest;
using NimbaraTest::TestCloud;
using NimbaraTest::TestLayer;

namespace {

// Checks the public calls of Atmosphere and AtmosphericConditions through their effects: a test
// starts the fixture's atmosphere with configuration text, sets something, and reads it back from
// the public getters, the context's sky and cloud parameters, or the call log. Forced bodies and
// light overrides show up only after UpdateEphemeris, so that call stands between setting and
// reading. The tests of copying bring further Atmosphere objects and destroy them in a chosen
// order to show who owns what. The last two tests run without the fixture on plain voxels, clouds
// and a metaball, and the ordering one must put the static sort settings back.
class ComplementTest : public FrameTest
{
protected:
    // Goes through the context at every call, so the tests that use it call Start() first.
    Ephemeris* GetEphemeris() const { return context->GetSky()->GetEphemeris(); }
};

// An Atmosphere that was constructed but not initialized must take calls without failing: setters
// are dropped, getters give fixed defaults, and getters with output parameters leave these alone.
TEST_F(ComplementTest, BeforeInitializeMembersDoNothingAndGettersGiveDefaults)
{
    Atmosphere bare;
    EXPECT_EQ(bare.GetSkyModel(), 1);
    // The 0.2 must not stick: the getter below still gives the default of 1.
    bare.SetSunAlpha(0.2);
    EXPECT_EQ(bare.GetSunAlpha(), 1);
    EXPECT_EQ(bare.GetMoonAlpha(), 1);
    // Marker values that no getter would plausibly give. Untouched, the four add up to -28, the
    // two depths to -14 and the three colour parts to -3.
    int x = -7, y = -7, w = -7, h = -7;
    EXPECT_FALSE(bare.GetViewport(x, y, w, h));
    float nearDepth = -7, farDepth = -7;
    EXPECT_FALSE(bare.GetDepthRange(nearDepth, farDepth));
    EXPECT_EQ(x + y + w + h, -28);
    EXPECT_EQ(nearDepth + farDepth, -14);
    float r = -1, g = -1, b = -1;
    bare.GetZenithColor(&r, &g, &b);
    EXPECT_EQ(r + g + b, -3);
    // Nothing can be read back here; the two calls only have to return without a context to work
    // on.
    bare.ForceSunAndMoon(0.1, 2.0, 0, 1.0, 1.0);
    bare.ClearForcedSunAndMoon();
    EXPECT_EQ(bare.GetBillboardShader(), 0u);
    EXPECT_EQ(bare.GetPrecipitationShader(), 0u);
    EXPECT_TRUE(bare.GetObjects().empty());
    // The conditions object exists before Initialize, but a preset is refused because its layers
    // need an initialized atmosphere.
    EXPECT_FALSE(bare.GetConditions()->SetPresetConditions(AtmosphericConditions::PRESET_CIRRUS, bare));
}

// Both getters report false until the host has given a value, so a caller can tell "not set" from
// a viewport of zeros.
TEST_F(ComplementTest, ViewportAndDepthRangeReadBackOnlyOnceGiven)
{
    Start();
    int x = 0, y = 0, w = 0, h = 0;
    float n = 0, f = 0;
    EXPECT_FALSE(atmosphere->GetViewport(x, y, w, h));
    EXPECT_FALSE(atmosphere->GetDepthRange(n, f));
    atmosphere->SetViewport(1, 2, 640, 480);
    atmosphere->SetDepthRange(0.25f, 0.75f);
    ASSERT_TRUE(atmosphere->GetViewport(x, y, w, h));
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{1, 2, 640, 480}));
    ASSERT_TRUE(atmosphere->GetDepthRange(n, f));
    // 0.25 and 0.75 are exact in binary, so plain equality holds for the floats.
    EXPECT_EQ(n, 0.25f);
    EXPECT_EQ(f, 0.75f);
    // The up vector is stored at unit length: (0, 0, 2) comes back as (0, 0, 1).
    atmosphere->SetUpVector(0, 0, 2);
    double ux = 0, uy = 0, uz = 0;
    atmosphere->GetUpVector(ux, uy, uz);
    EXPECT_EQ(Vector3(ux, uy, uz), Vector3(0, 0, 1));
}

TEST_F(ComplementTest, SkySettingsAndReadOutsGoThroughTheDefaultSky)
{
    Start();
    Sky* sky = context->GetSky();
    atmosphere->SetSkyModel(0);
    EXPECT_EQ(atmosphere->GetSkyModel(), 0);
    atmosphere->SetSunAlpha(0.25);
    atmosphere->SetMoonAlpha(0.5);
    // One alpha is read from the sky and the other from the atmosphere, which shows that both look
    // at the same state.
    EXPECT_EQ(sky->GetSunAlpha(), 0.25);
    EXPECT_EQ(atmosphere->GetMoonAlpha(), 0.5);

    atmosphere->SetHaze(0.25f, 0.5f, 0.75f, 100, 0.01);
    float r = 0, g = 0, b = 0;
    double depth = 0, density = 0;
    atmosphere->GetHaze(r, g, b, depth, density);
    // The colour parts are floats widened to double; they compare equal because 0.25, 0.5 and 0.75
    // are exact in both types. Density goes in and out as a double, so 0.01 survives too.
    EXPECT_EQ((std::vector<double>{r, g, b, depth, density}), (std::vector<double>{0.25, 0.5, 0.75, 100, 0.01}));

    atmosphere->UpdateEphemeris();
    float zr = -1, zg = -1, zb = -1;
    // With one of the three pointers null the call writes nothing at all, so zr keeps its -1
    // although its own pointer is valid.
    atmosphere->GetZenithColor(&zr, nullptr, &zb);
    EXPECT_EQ(zr, -1);
    atmosphere->GetZenithColor(&zr, &zg, &zb);
    // The zenith colour must be the sky's colour straight up, which is +y in this frame.
    const Color up = sky->SkyColorAt(Vector3(0, 1, 0), 0);
    EXPECT_EQ((std::vector<float>{zr, zg, zb}), (std::vector<float>{up.r, up.g, up.b}));

    EXPECT_EQ(sky->GetHorizonToEquatorialMatrix(), GetEphemeris()->GetHorizonToEquatorial());
    EXPECT_EQ(sky->GetHorizonToGeographicMatrix(), GetEphemeris()->GetHorizonToGeographic());

    // The host's ambient light reaches the clouds until the override is cleared.
    atmosphere->OverrideCloudLighting(0.1f, 0.2f, 0.3f, 1, 1, 1);
    // The override is picked up by this update; the cloud parameters are read only after it.
    atmosphere->UpdateEphemeris();
    const Color& ambient = context->GetCloudRenderingParameters()->GetAmbientColor();
    EXPECT_EQ((std::vector<float>{ambient.r, ambient.g, ambient.b}), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    atmosphere->ClearCloudLightingOverride();
    atmosphere->UpdateEphemeris();
    // The computed ambient light is not predicted here; it is enough that the overriding red of
    // 0.1 is gone after the next update.
    EXPECT_NE(context->GetCloudRenderingParameters()->GetAmbientColor().r, 0.1f);
}

// Submits two clouds to the renderer's blended queue by hand and reads them back through the
// atmosphere, which hands them out as untyped pointers in the order of submission.
TEST_F(ComplementTest, QueuedObjectsAreListedPlacedMeasuredAndCleared)
{
    Start();
    // The conditions take the layer over on the next line, so the test does not delete it.
    auto* layer = new TestLayer(atmosphere.get());
    atmosphere->GetConditions()->AddCloudLayer(layer);
    TestCloud* a = layer->Add(context, Vector3(0, 0, 0));
    TestCloud* b = layer->Add(context, Vector3(0, 0, 0));
    a->SetWorldPosition(Vector3(1, 2, 3));
    b->SetWorldPosition(Vector3(0, 0, -40));
    // Added to the distance used for sorting: 40 + 5 gives the 45 expected below.
    b->sortBias = 5;
    // Empties the queue first, so that the size of 2 counts only the clouds submitted here.
    renderer->ClearBlendedObjects();
    renderer->SubmitBlendedObject(a);
    renderer->SubmitBlendedObject(b);
    const NbVector<void*>& objects = atmosphere->GetObjects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], a);
    EXPECT_EQ(objects[1], b);
    float x = 0, y = 0, z = 0;
    atmosphere->GetObjectPosition(a, x, y, z);
    EXPECT_EQ((std::vector<float>{x, y, z}), (std::vector<float>{1, 2, 3}));
    // A null object leaves the outputs alone: x still holds the 1 read from cloud a.
    atmosphere->GetObjectPosition(nullptr, x, y, z);
    EXPECT_EQ(x, 1);
    // Identity camera at the origin: 40 in front of it, plus the sort bias.
    EXPECT_FLOAT_EQ(atmosphere->GetObjectDistance(b, 0, 0, 0, 0, 0, 0), 45.0f);
    // Measured from the object itself when no other is given.
    EXPECT_EQ(atmosphere->GetObjectDistance(b, nullptr, 1, 1, 1), atmosphere->GetObjectDistance(b, 0, 0, -40, 1, 1, 1));
    atmosphere->ClearObjects();
    EXPECT_TRUE(atmosphere->GetObjects().empty());
}

TEST_F(ComplementTest, ReloadingShadersLoadsTheLibrarysProgramsAgainOnTheirNextUse)
{
    Start();
    ASSERT_TRUE(DrawSky());
    ASSERT_TRUE(DrawObjects());
    // The count after the first full frame is the baseline. A second DrawSky must leave it
    // unchanged, and a reload followed by drawing must raise it.
    const size_t loaded = log.Count("LoadShaderFromFile");
    ASSERT_GT(loaded, 0u);
    ASSERT_TRUE(DrawSky());
    EXPECT_EQ(log.Count("LoadShaderFromFile"), loaded) << "kept between frames";
    NbVector<unsigned int> hostShaders;
    hostShaders.push_back(7);
    // Counted as a difference, since the host's shader list may have been handed over before; the
    // reload must add exactly one call.
    const size_t handedOver = log.Count("SetUserShaders");
    atmosphere->ReloadShaders(hostShaders);
    EXPECT_EQ(log.Count("SetUserShaders"), handedOver + 1);
    ASSERT_TRUE(DrawSky());
    ASSERT_TRUE(DrawObjects());
    // Read after both draws, because the programs come back when they are next used.
    EXPECT_GT(log.Count("LoadShaderFromFile"), loaded);
    EXPECT_TRUE(atmosphere->ReloadCumulusTextures());
}

// The arguments are sun latitude, sun longitude, moon latitude, moon longitude and moon phase, in
// radians for the angles. The table below lists longitude before latitude, so the sun's 0.1 and
// 2.0 appear swapped there.
TEST_F(ComplementTest, ForcedSunAndMoonTakeLatitudeFirstAndHoldUntilCleared)
{
    Start("do-refraction = false\n");
    atmosphere->ForceSunAndMoon(0.1, 2.0, 0, 1.0, 1.0);
    atmosphere->UpdateEphemeris();
    struct Case {
        const char* body;
        Vector3 direction;
        double longitude, latitude;
    };
    const Case cases[] = {
        {"sun", GetEphemeris()->GetSunPositionEcliptic(), 2.0, 0.1},
        {"moon", GetEphemeris()->GetMoonPositionEcliptic(), 1.0, 0.0},
    };
    for (const Case& c : cases) {
        // The arcsine below gives the latitude only for a vector of unit length.
        const Vector3 d = c.direction.Normalized();
        // Undoes the spherical coordinates: longitude from x and y, latitude from z. For the sun z
        // is sin(0.1), about 0.0998. Both forced longitudes lie below pi, so atan2 returns them
        // without wrapping.
        EXPECT_NEAR(std::atan2(d.y, d.x), c.longitude, 1e-9) << c.body;
        EXPECT_NEAR(std::asin(d.z), c.latitude, 1e-9) << c.body;
    }
    EXPECT_EQ(GetEphemeris()->GetMoonIllumination(), 1.0);
    // Still forced after the time moves on.
    LocalTime later;
    // The arguments begin with year, month, day and hour. Any other time would do as long as the
    // true sun there is far from longitude 2.0.
    later.Set(2021, 3, 4, 5, 6, 7, 0, false);
    atmosphere->GetConditions()->SetTime(later);
    atmosphere->UpdateEphemeris();
    Vector3 sun = GetEphemeris()->GetSunPositionEcliptic().Normalized();
    EXPECT_NEAR(std::atan2(sun.y, sun.x), 2.0, 1e-9);
    EXPECT_EQ(GetEphemeris()->GetMoonIllumination(), 1.0);
    // The phase and the positions have separate calls to clear them; both are made before the next
    // update.
    atmosphere->ClearForcedMoonPhase();
    atmosphere->ClearForcedSunAndMoon();
    atmosphere->UpdateEphemeris();
    EXPECT_LT(GetEphemeris()->GetMoonIllumination(), 1.0);
    sun = GetEphemeris()->GetSunPositionEcliptic().Normalized();
    // In early March the true sun stands about 0.28 radians short of longitude 0, some 2.3 away
    // from the forced value, so the margin of 0.1 is wide.
    EXPECT_GT(std::fabs(std::atan2(sun.y, sun.x) - 2.0), 0.1);
    // The true sun lies in the plane of the ecliptic, so the forced latitude of 0.1 must have gone
    // as well.
    EXPECT_NEAR(sun.z, 0, 1e-9);
}

// The arguments are altitude then azimuth, for the sun and then the moon. Azimuth runs from north
// through east, so pi/2 is east and pi is south.
TEST_F(ComplementTest, ForcedHorizonPositionsPointTheBodiesWhereTheyAreGiven)
{
    // Refraction lifts a body at the horizon by about half a degree, far more than the tolerance
    // of 1e-9, so it is switched off.
    Start("do-refraction = false\n");
    // Sun due east 30 degrees up, moon due south on the horizon.
    const double up = 0.5235987755982988, half = 1.5707963267948966;
    atmosphere->ForceSunAndMoonHorizon(up, half, 0, 2 * half);
    atmosphere->UpdateEphemeris();
    struct Case {
        const char* body;
        Vector3 direction, expected;
    };
    // Shows the axes of the horizon frame: x east, y up, z south. The sun at 30 degrees in the
    // east is (0.866, 0.5, 0), the moon due south (0, 0, 1).
    const Case cases[] = {
        {"sun", GetEphemeris()->GetSunPositionHorizon(), {std::cos(up), std::sin(up), 0}},
        {"moon", GetEphemeris()->GetMoonPositionHorizon(), {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Vector3 d = c.direction.Normalized();
        EXPECT_NEAR(d.x, c.expected.x, 1e-9) << c.body;
        EXPECT_NEAR(d.y, c.expected.y, 1e-9) << c.body;
        EXPECT_NEAR(d.z, c.expected.z, 1e-9) << c.body;
    }
}

// The bounds come out as the three minima followed by the three maxima, and GetCloudBounds is read
// after ComputeCloudBounds has been called for the current layers.
TEST_F(ComplementTest, CloudBoundsCoverTheCloudsOfEnabledLayers)
{
    Start();
    AtmosphericConditions* conditions = atmosphere->GetConditions();
    // Starts at 1 so that the zeros expected without layers prove that the outputs were written.
    double b[6] = {1, 1, 1, 1, 1, 1};
    atmosphere->ComputeCloudBounds();
    atmosphere->GetCloudBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ((std::vector<double>(b, b + 6)), (std::vector<double>(6, 0.0))) << "no layers";

    auto* hidden = new TestLayer(atmosphere.get());
    conditions->AddCloudLayer(hidden);
    // Placed so far out that it would dominate the box if the disabled layer were counted.
    hidden->Add(context, Vector3(0, 0, 0))->SetWorldPosition(Vector3(1e6, 1e6, 1e6));
    hidden->SetEnabled(false, 0, context);
    atmosphere->ComputeCloudBounds();
    atmosphere->GetCloudBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ((std::vector<double>(b, b + 6)), (std::vector<double>(6, 0.0))) << "disabled layer only";

    auto* shown = new TestLayer(atmosphere.get());
    conditions->AddCloudLayer(shown);
    // The sizes reach out on both sides of the position: x is 100 ± 400, z is -50 ± 300 and y is
    // 2000 ± 200. The third size is therefore the vertical one.
    shown->Add(context, Vector3(0, 0, 0), 0.5, 400, 300, 200)->SetWorldPosition(Vector3(100, 2000, -50));
    atmosphere->ComputeCloudBounds();
    atmosphere->GetCloudBounds(b[0], b[1], b[2], b[3], b[4], b[5]);
    EXPECT_EQ((std::vector<double>(b, b + 6)), (std::vector<double>{-300, 1800, -350, 500, 2200, 250}));
}

// Applying a preset throws the earlier layers away; the exact list of types after each preset
// would show any leftover.
TEST_F(ComplementTest, PresetsReplaceTheLayersUnderNewHandles)
{
    Start();
    AtmosphericConditions* conditions = atmosphere->GetConditions();
    struct Case {
        AtmosphericConditions::ConditionPresets preset;
        std::vector<int> types;
    };
    const Case cases[] = {
        {AtmosphericConditions::PRESET_CIRRUS, {CIRRUS}},
        {AtmosphericConditions::PRESET_OVERCAST, {CIRRUS, STRATUS}},
        {AtmosphericConditions::PRESET_FAIR, {CIRRUS, CUMULUS_CONGESTUS}},
        {AtmosphericConditions::PRESET_PARTLY_CLOUDY, {CIRRUS, CUMULUS_CONGESTUS}},
    };
    // Lives across the presets on purpose: handles must keep rising from one preset to the next,
    // so an old handle cannot come to mean a new layer.
    int lastHandle = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(conditions->SetPresetConditions(c.preset, *atmosphere)) << c.preset;
        std::vector<int> types;
        // Layers are visited by rising handle, so the types also appear in the order in which the
        // preset made them.
        for (const auto& [handle, layer] : conditions->GetCloudLayers()) {
            EXPECT_GT(handle, lastHandle) << c.preset;
            lastHandle = handle;
            types.push_back(layer->GetCloudType());
            EXPECT_TRUE(layer->GetIsInfinite());
        }
        EXPECT_EQ(types, c.types) << c.preset;
        CloudLayer* cirrus = nullptr;
        // The first layer of each preset in the table is the cirrus, so the lowest handle finds
        // it.
        ASSERT_TRUE(conditions->GetCloudLayer(conditions->GetCloudLayers().begin()->first, &cirrus));
        EXPECT_DOUBLE_EQ(cirrus->GetBaseAltitude(context), 8000);
    }
    CloudLayer* none = nullptr;
    // An unknown handle gives false and leaves the output pointer as it was.
    EXPECT_FALSE(conditions->GetCloudLayer(-1, &none));
    // The handle is valid here; the call is refused because there is nowhere to write the layer.
    EXPECT_FALSE(conditions->GetCloudLayer(lastHandle, nullptr));
    EXPECT_EQ(none, nullptr);
}

// Stands for a timer owned by the host; the test compares only its address.
class FixedTimer : public MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 1234; }
};

// Assignment must copy layers, winds and scalar settings deeply, share a timer only when the host
// supplied it, and leave nothing that both sides would delete.
TEST_F(ComplementTest, AssigningConditionsCopiesWithoutSharingWhatEitherDeletes)
{
    Start();
    auto other = std::make_unique<Atmosphere>();
    // Shares the fixture's folder and call log but has its own context, so its layers are built
    // apart from those of the target.
    ASSERT_EQ(other->Initialize(5, folder.Path().c_str(), true, &log), 0);
    AtmosphericConditions* source = other->GetConditions();
    source->SetTurbidity(5.5);
    source->SetFog(0.01, 0.5, 0.5, 0.5);
    const int wind = source->SetWind(WindVolume(0, 1000, 7, 90));
    ASSERT_TRUE(source->SetPresetConditions(AtmosphericConditions::PRESET_OVERCAST, *other));

    AtmosphericConditions* target = atmosphere->GetConditions();
    // Remembered before the assignment, to show that the target goes on using the timer it had.
    const MillisecondTimer* ownTimer = target->GetMillisecondTimer();
    atmosphere->SetConditions(*source);
    EXPECT_EQ(target->GetTurbidity(), 5.5);
    bool fogOn = false;
    double density = 0, r = 0, g = 0, b = 0;
    target->GetFog(fogOn, density, r, g, b);
    EXPECT_TRUE(fogOn);
    // The wind volume keeps the handle it had in the source.
    EXPECT_EQ(target->GetWindVolumes().count(wind), 1u);
    EXPECT_EQ(target->GetMillisecondTimer(), ownTimer) << "the source's own timer stays the source's";
    // Equal sizes plus a lookup of every source handle together show that the target has neither
    // more nor fewer layers.
    ASSERT_EQ(target->GetCloudLayers().size(), source->GetCloudLayers().size());
    for (const auto& [handle, layer] : source->GetCloudLayers()) {
        CloudLayer* copy = nullptr;
        ASSERT_TRUE(target->GetCloudLayer(handle, &copy));
        // A different address means a copy; a shared layer would be deleted by both sides.
        EXPECT_NE(copy, layer);
        EXPECT_EQ(copy->GetCloudType(), layer->GetCloudType());
        EXPECT_EQ(copy->GetHandle(), handle);
        // Each altitude is asked for with the context of the atmosphere that owns the layer.
        EXPECT_DOUBLE_EQ(copy->GetBaseAltitude(context),
                         layer->GetBaseAltitude(other->GetDefaultThreadCameraStreamData()));
    }

    // A host timer is shared; it stays the host's.
    FixedTimer host;
    source->SetMillisecondTimer(&host);
    *target = *source;
    EXPECT_EQ(target->GetMillisecondTimer(), &host);
    // The host timer is a local of this test, while the fixture's atmosphere outlives the test
    // body; the pointer must be dropped before the timer goes.
    target->SetMillisecondTimer(nullptr);

    // Self-assignment keeps everything.
    AtmosphericConditions& alias = *target;
    // An unchanged address shows that assigning to itself did not delete and rebuild the layers.
    const CloudLayer* first = target->GetCloudLayers().begin()->second;
    *target = alias;
    EXPECT_EQ(target->GetCloudLayers().begin()->second, first);

    // Each deletes its own: the source goes first, the copies live on.
    other.reset();
    for (const auto& entry : target->GetCloudLayers())
        EXPECT_GT(entry.second->GetBaseAltitude(context), 0);
    target->ClearWindVolumes();
    EXPECT_TRUE(target->GetWindVolumes().empty());
    // Clearing the volumes does not restart the numbering, and the copy carries on past the
    // handles taken over from the source.
    EXPECT_GT(target->SetWind(WindVolume(0, 1, 1, 1)), wind);
}

// The precipitation settings of every type, as the context's manager holds them.
struct PrecipitationSettings {
    // Whether the manager reports this type as present at all; the fields below are its settings.
    bool set = false;
    double rate = 0, nearClip = 0, farClip = 0;
    bool depth = false;
    // Compared exactly, since a copy must give back the very same numbers.
    bool operator==(const PrecipitationSettings& o) const
    {
        return set == o.set && rate == o.rate && nearClip == o.nearClip && farClip == o.farClip && depth == o.depth;
    }
};
// Indexed by type, 1 to 4; entry 0 stays at its defaults. Reads the default context's manager, so
// the atmosphere must be initialized.
std::vector<PrecipitationSettings> PrecipitationOf(Atmosphere& atmosphere)
{
    std::vector<PrecipitationSettings> all(5);
    const PrecipitationManager* manager = atmosphere.GetDefaultThreadCameraStreamData()->GetPrecipitationManager();
    for (int type = 1; type < 5; ++type) {
        PrecipitationSettings& p = all[type];
        p.set = manager->GetPrecipitation(type, p.rate, p.nearClip, p.farClip, p.depth);
    }
    return all;
}

// What a conditions object is made of besides its scalars: the layers by handle and type, and the
// precipitation settings.
struct Contents {
    std::vector<std::pair<int, int>> layers;
    std::vector<PrecipitationSettings> precipitation;
};
// Holds plain values and no pointers to layers, so a snapshot stays usable after its atmosphere is
// destroyed.
Contents ContentsOf(Atmosphere& atmosphere)
{
    Contents contents;
    for (const auto& [handle, layer] : atmosphere.GetConditions()->GetCloudLayers())
        contents.layers.emplace_back(handle, layer->GetCloudType());
    contents.precipitation = PrecipitationOf(atmosphere);
    return contents;
}

// Covers both ways an assignment can go: into an atmosphere with a context it takes effect at
// once, into one without it is held as a pending copy until Initialize.
TEST_F(ComplementTest, AssignedConditionsCarryThePrecipitationAndWaitForInitializeWhenThereIsNoContext)
{
    Start();
    auto source = std::make_unique<Atmosphere>();
    ASSERT_EQ(source->Initialize(5, folder.Path().c_str(), true, &log), 0);
    AtmosphericConditions* conditions = source->GetConditions();
    ASSERT_TRUE(conditions->SetPresetConditions(AtmosphericConditions::PRESET_OVERCAST, *source));
    conditions->SetPrecipitation(1, 5, 10, 100, true);
    conditions->SetPrecipitation(2, 2, 0, 0, false);
    LocalTime time;
    time.Set(2024, 3, 4, 5, 6, 7, 1, false);
    conditions->SetTime(time);
    // Taken now because the source is destroyed before the last comparisons.
    const Contents expected = ContentsOf(*source);
    ASSERT_EQ(expected.layers.size(), 2u);
    ASSERT_TRUE(expected.precipitation[1].set && expected.precipitation[2].set);

    // Into an initialised atmosphere at once: its own sleet goes, rain and dry snow come.
    atmosphere->GetConditions()->SetPrecipitation(4, 9, 0, 0, false);
    atmosphere->SetConditions(*conditions);
    EXPECT_FALSE(atmosphere->GetConditions()->HasPendingCopy());
    const Contents now = ContentsOf(*atmosphere);
    EXPECT_EQ(now.layers, expected.layers);
    // Type 4 is unset in the source, so equality also proves that the target's own sleet was
    // removed.
    EXPECT_EQ(now.precipitation, expected.precipitation);

    // Into atmospheres not initialised yet: held (and passed on by an assignment from one that
    // holds it), then built by Initialize in the default context.
    auto waiting = std::make_unique<Atmosphere>();
    waiting->SetConditions(*conditions);
    EXPECT_TRUE(waiting->GetConditions()->HasPendingCopy());
    // No layers yet: they need a context, which only Initialize creates.
    EXPECT_TRUE(waiting->GetConditions()->GetCloudLayers().empty());
    auto second = std::make_unique<Atmosphere>();
    // Assigns from an object that itself only holds a pending copy; the held contents must be
    // passed on, not the empty layer list.
    second->SetConditions(*waiting->GetConditions());
    auto dropped = std::make_unique<Atmosphere>();
    dropped->SetConditions(*conditions);
    dropped.reset();  // what it held goes with it
    source.reset();   // the copies do not depend on the source
    // Both must end up like the source, although one got the contents directly and the other at
    // second hand.
    for (Atmosphere* built : {waiting.get(), second.get()}) {
        ASSERT_EQ(built->Initialize(5, folder.Path().c_str(), true, &log), 0);
        EXPECT_FALSE(built->GetConditions()->HasPendingCopy());
        const Contents contents = ContentsOf(*built);
        // The handles are compared too: layers built late still get the source's numbers.
        EXPECT_EQ(contents.layers, expected.layers);
        EXPECT_EQ(contents.precipitation, expected.precipitation);
        // The time is part of what was held, so the date set on the source must reappear here.
        const LocalTime placed = built->GetConditions()->GetTime();
        EXPECT_EQ(placed.GetYear(), 2024);
        EXPECT_EQ(placed.GetMonth(), 3);
        EXPECT_EQ(placed.GetDay(), 4);
        EXPECT_EQ(placed.GetHour(), 5);
        // The key in the map and the handle stored in the layer must agree after the late
        // building.
        for (const auto& entry : built->GetConditions()->GetCloudLayers())
            EXPECT_EQ(entry.second->GetHandle(), entry.first);
    }
    // A later Initialize builds nothing again.
    waiting->GetConditions()->PlacePendingCopy();
    EXPECT_EQ(ContentsOf(*waiting).layers, expected.layers);
}

TEST_F(ComplementTest, ConfigurationReadsAndReloadReportTheMainFile)
{
    Start("name = cirrus\nratio = 0.25\nflag = true\nwords = ten\n");
    struct Case {
        const char* key;
        const char* text;
        double number;
        bool flag;
    };
    // Each key is read as text, number and flag. A text that does not fit the type asked for gives
    // 0 or false: "cirrus" is 0 as a number, "0.25" is false as a flag. Absent and null keys give
    // null, 0 and false.
    const Case cases[] = {
        {"name", "cirrus", 0, false},  {"ratio", "0.25", 0.25, false}, {"flag", "true", 0, true},
        {"absent", nullptr, 0, false}, {nullptr, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        const char* text = atmosphere->GetConfigOptionString(c.key);
        EXPECT_EQ(text == nullptr, c.text == nullptr) << (c.key ? c.key : "null");
        if (text && c.text) {
            EXPECT_STREQ(text, c.text);
        }
        EXPECT_EQ(atmosphere->GetConfigOptionDouble(c.key), c.number) << (c.key ? c.key : "null");
        EXPECT_EQ(atmosphere->GetConfigOptionBoolean(c.key), c.flag) << (c.key ? c.key : "null");
    }

    // Reload: the new main file's values, no override file needed.
    folder.Write("Nimbara.config", "ratio = 0.5\n");
    EXPECT_TRUE(atmosphere->ReloadConfigFile());
    EXPECT_EQ(atmosphere->GetConfigOptionDouble("ratio"), 0.5);
    // A reload starts from nothing instead of merging: a key missing from the new file is gone.
    EXPECT_EQ(atmosphere->GetConfigOptionString("name"), nullptr);
    // An override file over it.
    folder.Write("Nimbara.override", "ratio = 0.75\n");
    EXPECT_TRUE(atmosphere->ReloadConfigFile());
    // The override wins over the main file's 0.5.
    EXPECT_EQ(atmosphere->GetConfigOptionDouble("ratio"), 0.75);
    // Without the main file the reload reports false, though the override loads.
    std::remove((folder.Path() + "/Nimbara.config").c_str());
    EXPECT_FALSE(atmosphere->ReloadConfigFile());
    EXPECT_EQ(atmosphere->GetConfigOptionDouble("ratio"), 0.75);
}

// The texts are held by the class, not by an instance, and are kept as copies so that the host may
// reuse its buffer.
TEST_F(ComplementTest, HostShaderTextsAreCopiedAndNullIsRefused)
{
    Start();
    char text[] = "uniform float x;";
    Atmosphere::SetUserDefinedVertString(text);
    Atmosphere::SetUserDefinedFragString("void f() {}");
    // Changes the caller's buffer after the call; a stored pointer would now show "Xniform".
    text[0] = 'X';
    EXPECT_STREQ(Atmosphere::GetUserDefinedVertString(), "uniform float x;");
    // Null does not clear the text: the one set before stays.
    Atmosphere::SetUserDefinedVertString(nullptr);
    Atmosphere::SetUserDefinedFragString(nullptr);
    EXPECT_STREQ(Atmosphere::GetUserDefinedVertString(), "uniform float x;");
    EXPECT_STREQ(Atmosphere::GetUserDefinedFragString(), "void f() {}");
}

// The test reports the first crossing ahead of the origin, which from inside is the point where
// the ray leaves.
TEST_F(ComplementTest, EllipsoidHitsAheadOfTheOrigin)
{
    Start();
    TestLayer layer(atmosphere.get());
    // Listeners are forgotten, not deleted.
    struct Listener : LightningListener {
        void LightningStruck(double, double, double) override {}
    } listener;
    // The listener is declared after the layer and so destroyed first; clearing the list keeps the
    // layer from holding a dead pointer.
    layer.AddLightningListener(&listener);
    layer.ClearLightningListeners();
    EXPECT_TRUE(layer.GetLightningListeners().empty());
    const Vector3 radii = layer.GetEllipsoidRadii();
    // With a radius of zero the cases below would collapse onto the centre.
    ASSERT_GT(radii.x, 0);
    struct Case {
        const char* what;
        Vector3 origin, direction;
        bool hits;
        Vector3 hit;
    };
    // From (2r, 0, 0) toward -x the line meets the surface after r and after 3r, and the nearer
    // one, (r, 0, 0), counts. From (0.5r, 0, 0) toward +x the crossings are at 0.5r and -1.5r; the
    // negative one lies behind and is skipped.
    const Case cases[] = {
        {"outside toward it", {2 * radii.x, 0, 0}, {-1, 0, 0}, true, {radii.x, 0, 0}},
        {"outside away", {2 * radii.x, 0, 0}, {1, 0, 0}, false, {}},
        {"outside past it", {2 * radii.x, 2 * radii.y, 0}, {-1, 0, 0}, false, {}},
        {"from the centre", {0, 0, 0}, {-1, 0, 0}, true, {-radii.x, 0, 0}},
        {"inside, pointing out", {0.5 * radii.x, 0, 0}, {1, 0, 0}, true, {radii.x, 0, 0}},
        {"inside, pointing in", {0, 0, 0.5 * radii.z}, {0, 0, -1}, true, {0, 0, -radii.z}},
    };
    for (const Case& c : cases) {
        // A marker: on a miss the output must still read (7, 7, 7).
        Vector3 hit(7, 7, 7);
        ASSERT_EQ(layer.IntersectEllipsoid(c.origin, c.direction, hit), c.hits) << c.what;
        const Vector3 expected = c.hits ? c.hit : Vector3(7, 7, 7);
        EXPECT_NEAR(hit.x, expected.x, 1e-6) << c.what;
        EXPECT_NEAR(hit.y, expected.y, 1e-6) << c.what;
        EXPECT_NEAR(hit.z, expected.z, 1e-6) << c.what;
    }
}

// Both orderings are steered by static settings, so the test sets them, reverses them and puts
// them back.
TEST(CloudOrdering, VoxelsAndCloudsByDistance)
{
    Voxel near(1, 1, 1), far(1, 1, 1), same(1, 1, 1);
    near.SetWorldPosition(Vector3f(1, 0, 0));
    far.SetWorldPosition(Vector3f(0, 2, 0));
    same.SetWorldPosition(Vector3f(0, 0, -1));
    // The offset must cancel the sort position, leaving squared distances of 1, 4 and 1. Without
    // the offset they would be 281 for near and 264 for far, and the order would flip.
    Voxel::sortPos = Vector3(10, 10, 10);
    Voxel::offsetPos = Vector3(10, 10, 10);
    Voxel::sortMode = 0;
    EXPECT_TRUE(near < far);
    EXPECT_FALSE(far < near);
    // Equal distances must compare false both ways, as a standard sort requires.
    EXPECT_FALSE(near < same);
    EXPECT_FALSE(same < near);
    EXPECT_TRUE(Nimbara::VoxelPointerLess(&near, &far));
    // The other mode turns the order round, farthest first.
    Voxel::sortMode = 1;
    EXPECT_TRUE(far < near);
    EXPECT_FALSE(near < far);
    // Static members outlive the test and would change the order of voxels sorted later in the
    // same process.
    Voxel::sortPos = Voxel::offsetPos = Vector3();
    Voxel::sortMode = 0;

    // The comparison needs neither a layer nor a context; the clouds lie 5 and 9 from the origin,
    // on opposite sides.
    TestCloud a(nullptr, 0), b(nullptr, 0);
    a.SetWorldPosition(Vector3(0, 0, 5));
    b.SetWorldPosition(Vector3(0, 0, -9));
    EXPECT_TRUE(a < b);
    Cloud::sortOrder = 1;
    EXPECT_TRUE(b < a);
    Cloud::sortOrder = 0;
}

// A ball is culled only when its centre lies more than its radius behind some plane, so one that
// still touches the plane is kept.
TEST(MetaballCull, OutsideOnlyBeyondItsRadiusBehindAPlane)
{
    struct Ball : Metaball {
        explicit Ball(float r) { radius = r; }
    } ball(2.0f);
    ball.SetWorldPosition(Vector3f(0, 0, 0));
    Frustum frustum;
    frustum.numPlanes = 0;
    // Without planes nothing can be outside, however far away the ball is.
    EXPECT_FALSE(ball.Cull(frustum, Vector3(-100, 0, 0)));
    frustum.numPlanes = 1;
    // The plane x = 0 facing +x, so the signed distance of the shifted centre is simply its x: -2
    // is kept, -2.5 is culled, 5 is in front.
    frustum.planes[0].normal = Vector3(1, 0, 0);
    frustum.planes[0].distance = 0;
    EXPECT_FALSE(ball.Cull(frustum, Vector3(-2, 0, 0))) << "exactly its radius behind";
    EXPECT_TRUE(ball.Cull(frustum, Vector3(-2.5, 0, 0)));
    EXPECT_FALSE(ball.Cull(frustum, Vector3(5, 0, 0)));
}

}  // namespace
