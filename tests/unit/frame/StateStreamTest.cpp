// The atmosphere state stream: the record of a default atmosphere byte by byte, round trips of
// every field and every layer type, streams cut short or corrupted (refused with the atmosphere
// left as it was), and the handle counters after a restore.
#include "FrameFixture.h"
#include "RecordBytes.h"

#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/MillisecondTimer.h>

#include "weather/PrecipitationManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraTest::DoubleAt;
using NimbaraTest::Int32At;
using NimbaraTest::PutDoubleAt;
using NimbaraTest::PutInt32At;

namespace {

// A clock the test sets.
class HandTimer : public MillisecondTimer
{
public:
    // The clock moves only when a test changes `now`, so elapsed time is exact and the time checks
    // can compare with whole seconds.
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 5000;
};

// Byte offsets of the atmosphere record with no wind volume and no layer.
constexpr size_t kUnitScale = 6, kUp = 14, kRight = 38, kLocation = 62, kSetTime = 86, kCurrentTime = 123,
                 kTurbidity = 160, kWindCount = 184, kLayerCount = 188, kPrecipitationCount = 192,
                 kPrecipitationWind = 196, kTimePassage = 212, kFogDensity = 213, kFogColor = 221;

// Saves and restores the fixture's atmosphere as plain strings, so a test can patch a byte at a
// known offset and feed the result back. Configure gives the atmosphere a state that differs from
// the defaults, which makes a field that fails to come back visible.
class StateStreamTest : public NimbaraTest::FrameTest
{
protected:
    void TearDown() override
    {
        // The HDR switch is static, so a value left on here would carry over into the next test's
        // atmosphere.
        Atmosphere::enableHDR = false;
        FrameTest::TearDown();
    }

    AtmosphericConditions& Conditions() { return *atmosphere->GetConditions(); }

    // Saving doubles as the way to compare states: two equal strings mean that nothing the record
    // holds has changed.
    std::string Saved()
    {
        std::ostringstream out;
        EXPECT_TRUE(atmosphere->Serialize(out));
        return out.str();
    }

    // Hands back the result without expecting success, because many callers feed it damaged
    // streams and want false.
    bool Restore(const std::string& bytes)
    {
        std::istringstream in(bytes);
        return atmosphere->Unserialize(in);
    }

    // The layer's own fields (its record without the clouds).
    std::string LayerHead(CloudLayer& layer)
    {
        // The base record takes 103 bytes plus 12 for each precipitation entry of the layer, so a
        // layer with two entries yields 127 bytes. What follows is cut off, since the cloud data
        // is not expected to match byte for byte after a restore.
        std::ostringstream out;
        EXPECT_TRUE(layer.Serialize(out, context));
        return out.str().substr(0, 103 + 12 * layer.GetPrecipitationIntensities().size());
    }

    // The particle stratocumulus layer seeds from the shipped "stratus.tga".
    void StartWithTextures()
    {
        // The link has to be in the resource folder before Start and the later seeding look for
        // the texture. Both paths are joined by plain concatenation, so each must end in a
        // separator. This overload throws if the link cannot be made.
        std::filesystem::create_symlink(std::string(NIMBARA_RESOURCE_DIR) + "stratus.tga",
                                        folder.Path() + "stratus.tga");
        Start();
    }

    // Gives every field of the record a value unlike its default, and a small layer of `types`.
    void Configure(const std::vector<CloudTypes>& types)
    {
        atmosphere->EnableLensFlare(true);
        atmosphere->EnableSunOcclusionTest(false);
        atmosphere->SetFarCullingDisabled(true);
        atmosphere->SetInfraRedMode(true);
        // The length of 2 is deliberate: the round trip expects the unit vector (0, 0, 1) back.
        atmosphere->SetUpVector(0, 0, 2);
        atmosphere->SetRightVector(1, 0, 0);
        Atmosphere::enableHDR = true;
        // The hand-set clock goes in before the time is set and time passage is switched on, so
        // that the passage is measured on it from 5000 ms.
        Conditions().SetMillisecondTimer(&timer);
        Location place;
        place.SetLatitude(47.25);
        place.SetLongitude(-122.5);
        place.SetAltitude(350.5);
        Conditions().SetLocation(place);
        LocalTime time;
        // With the 65 s added to the clock below, 18:30:12 becomes a current time of 18:31:17, so
        // the set time and the current time in the record differ.
        time.Set(2024, 6, 21, 18, 30, 12.0, 2.0, false);
        Conditions().SetTime(time);
        Conditions().EnableTimePassage(true, -1);
        timer.now += 65000;  // the current time is 65 s past the set time
        Conditions().SetTurbidity(3.5);
        Conditions().SetVisibility(12000);
        Conditions().SetLightPollution(0.25);
        Conditions().SetWind(WindVolume(0, 2000, 5, 90));
        Conditions().SetWind(WindVolume(2000, 8000, 12.5, 270));
        Conditions().SetPrecipitationWind(1.5, -2.5);
        Conditions().SetFog(0.002, 0.25, 0.5, 0.75);
        // Two entries, so the record's precipitation part is a count of 4 bytes and 2 * 12 bytes,
        // each entry being a 4-byte type and an 8-byte rate. The distances and the depth flag
        // passed here have no place in it.
        Conditions().SetPrecipitation(1, 3.0, 10, 200, true);
        Conditions().SetPrecipitation(4, 0.5, -1, -1, false);
        for (CloudTypes type : types) {
            CloudLayer* layer = CloudLayerFactory::Create(type, atmosphere.get());
            // A failed assertion leaves only this helper, not the calling test, which would go on
            // with fewer layers.
            ASSERT_NE(layer, nullptr) << type;
            layer->SetBaseWidth(1500);
            layer->SetBaseLength(1200);
            layer->SetThickness(400);
            layer->SetDensity(0.3);
            // Altitude and position depend on the type, so layers of different types cannot be
            // mistaken for one another: type 2 gets altitude 2000 and x position -200.
            layer->SetBaseAltitude(1000 + 500.0 * type, false, context);
            layer->SetLayerPosition(-100.0 * type, 50, context);
            layer->SeedClouds(*atmosphere, context);
            Conditions().AddCloudLayer(layer);
        }
    }

    // The conditions are given this object's address, so it lives in the fixture and is still
    // there when the clock is read after Configure has returned.
    HandTimer timer;
};

// Pins the layout itself. A round trip alone would still pass if writer and reader changed
// together, while streams saved earlier could no longer be read.
TEST_F(StateStreamTest, DefaultRecordHoldsEachFieldAtItsOffset)
{
    Start("default-latitude = 10\ndefault-longitude = 20\ndefault-altitude = 30\n"
          "default-year = 2020\ndefault-month = 3\ndefault-day = 4\ndefault-hour = 5\ndefault-minute = 6\n"
          "default-second = 7\ndefault-timezone = 1\ndefault-dst = no\n");
    const std::string record = Saved();
    // 184 bytes up to the wind count, 12 for three empty counts, 16 for the precipitation wind, 1
    // for time passage and 32 for the fog.
    ASSERT_EQ(record.size(), 245u);
    // Sky drawn, no infrared, far culling on, no flare, occlusion test on, no HDR.
    EXPECT_EQ(record.substr(0, 6), std::string("\0\0\0\0\1\0", 6));
    EXPECT_EQ(DoubleAt(record, kUnitScale), 1.0);
    // The default up vector is (0, 1, 0), so its one sits in the second double; the right vector
    // (1, 0, 0) has it in the first.
    EXPECT_EQ(DoubleAt(record, kUp + 8), 1.0);
    EXPECT_EQ(DoubleAt(record, kRight), 1.0);
    EXPECT_EQ(DoubleAt(record, kLocation), 10.0);
    EXPECT_EQ(DoubleAt(record, kLocation + 8), 20.0);
    EXPECT_EQ(DoubleAt(record, kLocation + 16), 30.0);
    // Time does not pass by default, so both records hold the same moment. A time takes 37 bytes:
    // five 4-byte integers, the zone and the seconds as doubles, and one byte for daylight saving.
    for (size_t time : {kSetTime, kCurrentTime}) {
        EXPECT_EQ(Int32At(record, time), 2020);
        EXPECT_EQ(Int32At(record, time + 4), 3);
        EXPECT_EQ(Int32At(record, time + 8), 4);
        EXPECT_EQ(Int32At(record, time + 12), 5);
        EXPECT_EQ(Int32At(record, time + 16), 6);
        EXPECT_EQ(DoubleAt(record, time + 20), 1.0);
        EXPECT_EQ(DoubleAt(record, time + 28), 7.0);
        EXPECT_EQ(record.at(time + 36), 0);
    }
    EXPECT_EQ(DoubleAt(record, kTurbidity), 2.0);
    EXPECT_EQ(DoubleAt(record, kTurbidity + 8), 30000.0);
    EXPECT_EQ(DoubleAt(record, kTurbidity + 16), 0.0);
    // The fixed offsets past this count hold only while the lists are empty. Two wind volumes of
    // 36 bytes, for instance, move the layer count from 188 to 260.
    EXPECT_EQ(Int32At(record, kWindCount), 0);
    EXPECT_EQ(Int32At(record, kLayerCount), 0);
    EXPECT_EQ(Int32At(record, kPrecipitationCount), 0);
    EXPECT_EQ(DoubleAt(record, kPrecipitationWind), 0.0);
    EXPECT_EQ(record.at(kTimePassage), 0);
    EXPECT_EQ(DoubleAt(record, kFogDensity), 0.001);
    EXPECT_EQ(DoubleAt(record, kFogColor + 16), 1.0);
}

TEST_F(StateStreamTest, EveryFieldAndLayerTypeComesBack)
{
    // The loop below takes in every cloud type, including the one that needs the texture to seed.
    StartWithTextures();
    std::vector<CloudTypes> types;
    for (int type = 0; type < NUM_CLOUD_TYPES; ++type)
        types.push_back(static_cast<CloudTypes>(type));
    Configure(types);
    // The handles are noted along with the types because a restore must bring back the same
    // handles, which a host may still be holding.
    std::vector<std::pair<int, int>> handlesAndTypes;
    std::vector<std::string> layerHeads;
    for (const auto& entry : Conditions().GetCloudLayers()) {
        handlesAndTypes.emplace_back(entry.first, entry.second->GetCloudType());
        layerHeads.push_back(LayerHead(*entry.second));
    }
    // There are exactly two volumes, so the first and the last entry cover both.
    const std::vector<int> windHandles = {Conditions().GetWindVolumes().begin()->first,
                                          Conditions().GetWindVolumes().rbegin()->first};
    const std::string saved = Saved();
    EXPECT_EQ(Int32At(saved, kWindCount), 2);
    EXPECT_EQ(Int32At(saved, kWindCount + 4), windHandles[0]);
    // The second volume's handle lies past the count (4 bytes) and the first volume (a 4-byte
    // handle and four doubles, 36 bytes): 184 + 40 = 224.
    EXPECT_EQ(Int32At(saved, kWindCount + 40), windHandles[1]);

    // Everything changed back, then restored.
    Atmosphere::enableHDR = false;
    atmosphere->EnableLensFlare(false);
    atmosphere->SetInfraRedMode(false);
    atmosphere->SetUpVector(0, 1, 0);
    Conditions().RemoveAllCloudLayers(context, true, true);
    Conditions().ClearWindVolumes();
    Conditions().SetTurbidity(2);
    Conditions().EnableTimePassage(false, -1);
    Conditions().SetPrecipitation(0, 0, 0, 0, false);
    // This leaves the fog switched off. The restore brings back density and colour but not the
    // switch, which is why it is expected to be off further down.
    Conditions().ClearFog();
    ASSERT_TRUE(Restore(saved));

    EXPECT_TRUE(Atmosphere::enableHDR);
    EXPECT_TRUE(atmosphere->GetLensFlareEnabled());
    EXPECT_FALSE(atmosphere->GetSunOcclusionTestEnabled());
    EXPECT_TRUE(atmosphere->GetFarCullingDisabled());
    EXPECT_TRUE(atmosphere->GetInfraRedMode());
    double x = 0, y = 0, z = 0;
    atmosphere->GetUpVector(x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(0, 0, 1));
    EXPECT_EQ(Conditions().GetLocation().GetAltitude(), 350.5);
    // The clock has not moved since Configure, so the restored current time must be exactly
    // 18:30:12 plus 65 s.
    EXPECT_EQ(Conditions().GetTime().GetSeconds(), 17.0);  // 18:31:17, time still passing
    EXPECT_EQ(Conditions().GetTime().GetMinutes(), 31);
    EXPECT_EQ(Conditions().GetTurbidity(), 3.5);
    std::vector<std::pair<int, int>> restored;
    std::vector<std::string> restoredHeads;
    for (const auto& entry : Conditions().GetCloudLayers()) {
        restored.emplace_back(entry.first, entry.second->GetCloudType());
        restoredHeads.push_back(LayerHead(*entry.second));
        // The map key and the handle stored in the layer are separate copies, and the restore has
        // to set both.
        EXPECT_EQ(entry.second->GetHandle(), entry.first);
    }
    EXPECT_EQ(restored, handlesAndTypes);
    // Compared inside EXPECT_TRUE, so that a failure does not print the binary records.
    EXPECT_TRUE(restoredHeads == layerHeads);
    ASSERT_EQ(Conditions().GetWindVolumes().size(), 2u);
    EXPECT_EQ(Conditions().GetWindVolumes().rbegin()->first, windHandles[1]);
    EXPECT_EQ(Conditions().GetWindVolumes().rbegin()->second.GetWindSpeed(), 12.5);
    double rate = 0, nearClip = 0, farClip = 0;
    bool depth = false;
    // Read from the context's precipitation manager, so this also shows that the restored rates
    // reach the object that handles the effects.
    ASSERT_TRUE(context->GetPrecipitationManager()->GetPrecipitation(4, rate, nearClip, farClip, depth));
    EXPECT_EQ(rate, 0.5);
    bool fogOn = true;
    double density = 0, r = 0, g = 0, b = 0;
    Conditions().GetFog(fogOn, density, r, g, b);
    EXPECT_FALSE(fogOn);  // not part of the record
    EXPECT_EQ(density, 0.002);
    EXPECT_EQ(b, 0.75);
    // Written again, the fields outside the layers are the same byte for byte (the clouds' own
    // records are the cloud types' business).
    const std::string again = Saved();
    // The head runs through the layer count: 184 + 4 + 72 + 4 = 264 bytes. The tail starts at the
    // precipitation count: 4 + 24 + 16 + 1 + 32 = 77 bytes, measured from the end because the
    // layers between them vary in length.
    const size_t head = kWindCount + 4 + 2 * 36 + 4, tail = 4 + 2 * 12 + 16 + 1 + 32;
    ASSERT_EQ(again.size(), saved.size());
    EXPECT_TRUE(again.compare(0, head, saved, 0, head) == 0);
    EXPECT_TRUE(again.compare(again.size() - tail, tail, saved, saved.size() - tail, tail) == 0);
}

// Restoring must be all or nothing. One sound stream is damaged in many ways, and after each
// refusal the atmosphere is saved again and compared with its state before the attempts.
TEST_F(StateStreamTest, CutAndCorruptStreamsAreRefusedWithNothingChanged)
{
    Start();
    Configure({STRATUS, CUMULUS_MEDIOCRIS});
    const std::string good = Saved();
    const size_t afterWind = kWindCount + 4 + 2 * 36;  // the layer count after the two wind volumes
    ASSERT_EQ(Int32At(good, afterWind), 2);
    const size_t firstLayer = afterWind + 4;  // its handle, then its type
    // Moves the live state away from the saved one. Without this, a restore that stopped halfway
    // would write back values already there and go unnoticed.
    Conditions().SetTurbidity(6);
    Conditions().SetWind(WindVolume(0, 1, 2, 3));
    Atmosphere::enableHDR = false;
    const std::string before = Saved();

    std::vector<std::pair<std::string, std::string>> cases;
    // Every cut: inside each field of the atmosphere and conditions, inside both layers and their
    // clouds, and in the fields after them.
    for (size_t length = 0; length < good.size(); ++length)
        cases.emplace_back("cut at " + std::to_string(length), good.substr(0, length));
    // Every case starts from a fresh copy of the sound stream, so exactly one field is wrong in
    // each and the case name tells which.
    const auto patched = [&](const std::string& what, size_t at, std::int32_t value) {
        std::string bytes = good;
        PutInt32At(bytes, at, value);
        cases.emplace_back(what, bytes);
    };
    patched("negative wind count", kWindCount, -1);
    // The largest 32-bit count: the reader must refuse it, since the stream holds nowhere near
    // that many volumes.
    patched("huge wind count", kWindCount, 0x7fffffff);
    patched("wind handle 0", kWindCount + 4, 0);
    patched("negative layer count", afterWind, -3);
    patched("huge layer count", afterWind, 0x7fffffff);
    patched("layer handle 0", firstLayer, 0);
    patched("unknown layer type", firstLayer + 4, 12);
    patched("negative layer type", firstLayer + 4, -1);
    // The version is the first integer of a layer's record, right after its handle and type. The
    // layers written here carry 15, as the search in the next test relies on.
    patched("layer record version", firstLayer + 8, 14);
    // Position of the precipitation count, reckoned back from the end (77 bytes) because the two
    // layers before it have no fixed length. The first type is at +4, its rate at +8, and the
    // second rate at +20.
    const size_t precipitation = good.size() - 16 - 1 - 32 - 4 - 2 * 12;
    patched("five precipitation entries", precipitation, 5);
    patched("precipitation type 0", precipitation + 4, 0);
    patched("precipitation type 7", precipitation + 4, 7);
    std::string negativeRate = good;
    PutDoubleAt(negativeRate, precipitation + 8, -1.0);
    cases.emplace_back("negative rate", negativeRate);
    std::string zeroScale = good;
    // Zero is finite, so a check for NaN and infinity alone would let it through.
    PutDoubleAt(zeroScale, kUnitScale, 0.0);
    cases.emplace_back("unit scale 0", zeroScale);
    // Each number of the atmosphere and conditions records as a NaN and an infinity: the camera
    // vectors, the place, both times' zone and seconds, the sky values, both wind volumes, the
    // precipitation rates and wind, and the fog.
    std::vector<size_t> numbers = {kUnitScale,
                                   kUp,
                                   kUp + 8,
                                   kUp + 16,
                                   kRight,
                                   kRight + 8,
                                   kRight + 16,
                                   kLocation,
                                   kLocation + 8,
                                   kLocation + 16,
                                   kSetTime + 20,
                                   kSetTime + 28,
                                   kCurrentTime + 20,
                                   kCurrentTime + 28,
                                   kTurbidity,
                                   kTurbidity + 8,
                                   kTurbidity + 16,
                                   precipitation + 8,
                                   precipitation + 20};
    // Steps over the count, the earlier volume and the volume's own handle to reach its four
    // doubles: 192, 200, 208 and 216 for the first, and from 228 on for the second.
    for (size_t volume = 0; volume < 2; ++volume)
        for (size_t field = 0; field < 4; ++field)
            numbers.push_back(kWindCount + 4 + 36 * volume + 4 + 8 * field);
    // 49 and 41 bytes from the end are the two precipitation wind values, 32 is the fog density,
    // and 24, 16 and 8 are its colour. The single byte 33 from the end is the time passage flag,
    // which is not a number to spoil.
    for (size_t fromEnd : {49u, 41u, 32u, 24u, 16u, 8u})
        numbers.push_back(good.size() - fromEnd);
    // 33 positions with two bad values each add 66 cases.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        for (size_t at : numbers) {
            std::string bytes = good;
            PutDoubleAt(bytes, at, bad);
            cases.emplace_back(std::to_string(bad) + " at " + std::to_string(at), bytes);
        }
    // Both layers under one handle.
    std::string twice = good;
    // The second layer's start is not known, so it is searched for byte by byte as a handle one
    // above the first, followed by its type. This relies on the two layers having been added one
    // after the other.
    const std::int32_t firstHandle = Int32At(good, firstLayer);
    for (size_t at = firstLayer + 8; at + 4 <= precipitation; ++at)
        if (Int32At(good, at) == firstHandle + 1 && Int32At(good, at + 4) == CUMULUS_MEDIOCRIS) {
            PutInt32At(twice, at, firstHandle);
            break;
        }
    // If the search found nothing, the string would still be the sound stream and its case would
    // fail for the wrong reason.
    ASSERT_NE(twice, good);
    cases.emplace_back("one handle twice", twice);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(Restore(c.second));
        // The HDR switch and the unit scale are static members, so a refused stream that had
        // already written them would affect other atmospheres too.
        EXPECT_FALSE(Atmosphere::enableHDR);
        EXPECT_EQ(Atmosphere::unitScale, 1.0);
        // Fatal, because once the state has changed the comparisons of all later cases would fail
        // as well.
        ASSERT_EQ(Saved(), before);
    }
    // The stream itself was good.
    EXPECT_TRUE(Restore(good));
}

// The layers' own data inside the stream: a NaN or an infinity in the volume stratocumulus block
// or the cumulus layer's cloud parameters refuses the whole stream.
TEST_F(StateStreamTest, NonFiniteLayerDataIsRefusedWithNothingChanged)
{
    Start();
    Configure({STRATOCUMULUS, CUMULUS_MEDIOCRIS});
    const std::string good = Saved();
    // 184 + 4 + 72 + 4 + 8 = 272, the first byte of the first layer's record. The type just before
    // it is checked next, so a change in the layout stops the test here.
    const size_t stratocumulus = kWindCount + 4 + 2 * 36 + 4 + 8;  // past the handle and the type
    ASSERT_EQ(Int32At(good, stratocumulus - 4), STRATOCUMULUS);
    size_t cumulus = 0;  // the cumulus layer's cloud parameters, after its 103-byte base record
    // Looks for the second layer by three integers in a row: the handle after the first layer's,
    // the type and the version 15. The parameters then start after 8 bytes of handle and type and
    // a base record of 103 bytes, which holds only for a layer without precipitation entries of
    // its own.
    for (size_t at = stratocumulus; at + 8 <= good.size() && !cumulus; ++at)
        if (Int32At(good, at) == Int32At(good, stratocumulus - 8) + 1 && Int32At(good, at + 4) == CUMULUS_MEDIOCRIS &&
            Int32At(good, at + 8) == 15)
            cumulus = at + 8 + 103;
    ASSERT_NE(cumulus, 0u);
    // A positive voxel size suggests the offset is right; otherwise the patches below would hit
    // unrelated bytes.
    ASSERT_GT(DoubleAt(good, cumulus + 56), 0);  // the voxel size
    Conditions().SetTurbidity(6);
    const std::string before = Saved();

    std::vector<std::pair<std::string, std::string>> cases;
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        // `single` picks a 4-byte float over an 8-byte double. Writing a double over a float field
        // would spoil the four bytes after it too.
        const auto patched = [&](const std::string& what, size_t at, bool single) {
            std::string bytes = good;
            if (single)
                NimbaraTest::PutFloatAt(bytes, at, static_cast<float>(bad));
            else
                PutDoubleAt(bytes, at, bad);
            cases.emplace_back(what + " " + std::to_string(bad), bytes);
        };
        for (size_t field = 1; field < 12; ++field)
            patched("stratocumulus value " + std::to_string(field), stratocumulus + 8 * field, false);
        patched("stratocumulus inscattering", stratocumulus + 112, false);
        patched("stratocumulus offset", stratocumulus + 120, false);
        patched("stratocumulus noise", stratocumulus + 144 + 16, false);
        patched("stratocumulus light colour", stratocumulus + 168 + 12, true);
        patched("stratocumulus light", stratocumulus + 184 + 24, false);
        patched("stratocumulus texture origin", stratocumulus + 184 + 48 + 16, false);
        // The vertices start at +260, behind their count at +256. With a count of zero those bytes
        // belong to whatever comes next, so there is no vertex to patch.
        if (Int32At(good, stratocumulus + 256) > 0)
            patched("stratocumulus vertex", stratocumulus + 260 + 4, true);
        for (size_t at : {0, 8, 16, 24, 56, 72, 88, 104, 120, 136, 144})
            patched("cumulus parameter at " + std::to_string(at), cumulus + at, false);
        patched("cumulus ambient scattering", cumulus + 112, true);
        // A single byte at +152 precedes the spin rate, so the double starts at the odd offset
        // 153.
        patched("cumulus spin rate", cumulus + 152 + 1, false);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(Restore(c.second));
        ASSERT_EQ(Saved(), before);
    }
    // Shows that the refusals came from the patched numbers, not from something else in the
    // stream.
    EXPECT_TRUE(Restore(good));
}

// Such a time is accepted, unlike a NaN or a bad handle, so the code that advances the clock has
// to cope with it.
TEST_F(StateStreamTest, ARestoredTimeOutsideTheCalendarStaysPutWhileTimePasses)
{
    Start();
    Conditions().SetMillisecondTimer(&timer);
    Conditions().EnableTimePassage(true, -1);
    std::string saved = Saved();
    // Confirms that the fixed offsets apply, as this atmosphere has no wind volume and no layer.
    ASSERT_EQ(saved.at(kTimePassage), 1);
    // A month no calendar has, in the set and the current time (found by the fuzzer: the clock
    // then overflowed turning it into a calendar month).
    PutInt32At(saved, kSetTime + 4, INT32_MIN);
    // The month is the second integer of a time, hence +4. Both times are patched so that neither
    // offers a valid month to fall back on.
    PutInt32At(saved, kCurrentTime + 4, INT32_MIN);
    ASSERT_TRUE(Restore(saved));
    timer.now += 10000;
    // Ten seconds have passed on the clock, yet the month must come back as it was restored.
    EXPECT_EQ(Conditions().GetTime().GetMonth(), INT32_MIN);
    EXPECT_EQ(Saved().size(), 245u);
}

// Writing works without Initialize, but reading is refused, even for a stream that is sound.
TEST_F(StateStreamTest, RefusedWhileTheAtmosphereIsNotInitialised)
{
    Start();
    Configure({CIRRUS});
    const std::string saved = Saved();
    Atmosphere bare;
    std::ostringstream out;
    EXPECT_TRUE(bare.Serialize(out));
    EXPECT_EQ(out.str().size(), 245u);
    EXPECT_EQ(DoubleAt(out.str(), kUp + 8), 0.0);  // no camera yet
    // Configure switched HDR on, so it is cleared here; otherwise the check after the refusal
    // could not tell whether the stream had set it.
    Atmosphere::enableHDR = false;
    std::istringstream in(saved);
    EXPECT_FALSE(bare.Unserialize(in));
    EXPECT_FALSE(Atmosphere::enableHDR);
    EXPECT_TRUE(bare.GetConditions()->GetCloudLayers().empty());
}

// The handle counters must move past restored handles. If they did not, a later addition could be
// given a handle already in use and displace that entry.
TEST_F(StateStreamTest, LaterAdditionsGetHandlesPastTheRestoredOnes)
{
    Start();
    Configure({CIRRUS});
    std::string saved = Saved();
    const size_t firstLayer = kWindCount + 4 + 2 * 36 + 4;
    // Raising the handles by 1000 puts them well beyond what the counters have reached, so they
    // can only be passed if the restore advances the counters.
    const std::int32_t layerHandle = Int32At(saved, firstLayer) + 1000;
    const std::int32_t windHandle = Int32At(saved, kWindCount + 40) + 1000;
    PutInt32At(saved, firstLayer, layerHandle);
    PutInt32At(saved, kWindCount + 40, windHandle);
    ASSERT_TRUE(Restore(saved));
    ASSERT_EQ(Conditions().GetCloudLayers().count(layerHandle), 1u);

    EXPECT_GT(Conditions().AddCloudLayer(CloudLayerFactory::Create(STRATUS, atmosphere.get())), layerHandle);
    EXPECT_GT(Conditions().SetWind(WindVolume()), windHandle);
    // One restored layer plus one new, and two restored volumes plus one new: nothing was
    // overwritten.
    EXPECT_EQ(Conditions().GetCloudLayers().size(), 2u);
    EXPECT_EQ(Conditions().GetWindVolumes().size(), 3u);
}

// These records need no atmosphere or renderer, so the test runs without the fixture.
TEST(StateStreamRecords, TimeAndPlaceRoundTripAndRefuseShortRecords)
{
    LocalTime time;
    // Half a second and a half-hour zone would be lost if either were stored as an integer.
    time.Set(1999, 12, 31, 23, 59, 59.5, -3.5, true);
    std::ostringstream out;
    ASSERT_TRUE(time.Serialize(out));
    Location place;
    place.SetLatitude(-33.9);
    place.SetLongitude(151.2);
    place.SetAltitude(12.0);
    ASSERT_TRUE(place.Serialize(out));
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 37u + 24u);

    LocalTime readTime;
    Location readPlace;
    // Both records are read from one stream, so the time must consume exactly its 37 bytes for the
    // place to start correctly.
    std::istringstream in(bytes);
    ASSERT_TRUE(readTime.Unserialize(in));
    ASSERT_TRUE(readPlace.Unserialize(in));
    EXPECT_EQ(readTime.GetJulianDate(false), time.GetJulianDate(false));
    EXPECT_TRUE(readTime.GetDaylightSavingTime());
    EXPECT_EQ(readPlace.GetLongitude(), 151.2);

    // Cut before anything, after the five integers, and one byte short of the daylight saving
    // flag. The last case shows that values already read are not kept when the final byte is
    // absent.
    for (size_t length : {0u, 20u, 36u}) {
        LocalTime untouched;
        untouched.Set(2000, 1, 1, 0, 0, 0, 0, false);
        std::istringstream cut(bytes.substr(0, length));
        EXPECT_FALSE(untouched.Unserialize(cut));
        EXPECT_EQ(untouched.GetYear(), 2000);
    }
    Location untouchedPlace;
    // The place starts at byte 37 and takes 24 bytes, so 23 leaves its last double incomplete. The
    // latitude before it is whole, yet it must not be taken over.
    std::istringstream cutPlace(bytes.substr(37, 23));
    EXPECT_FALSE(untouchedPlace.Unserialize(cutPlace));
    EXPECT_EQ(untouchedPlace.GetLatitude(), Location().GetLatitude());
}

}  // namespace
