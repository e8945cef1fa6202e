// Saving and restoring a cloud layer: the byte layout of the layer record, round trips through
// streams and files into a fresh layer of the same type, records refused with the layer left as
// it was, and the export of a layer's clouds as numbered VRML files.
#include "../frame/FrameFixture.h"
#include "RecordBytes.h"
#include "TempFolder.h"
#include "TestLayer.h"

#include <Nimbara/CloudLayerFactory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Nimbara;
using NimbaraTest::DoubleAt;
using NimbaraTest::Int32At;
using NimbaraTest::PutInt32At;
using NimbaraTest::TestLayer;

namespace {

// Everything the record carries, as the layer reports it in one context.
struct LayerState {
    std::vector<double> values;
    std::map<int, double> precipitation;
    bool operator==(const LayerState& other) const
    {
        return values == other.values && precipitation == other.precipitation;
    }
};

LayerState StateOf(CloudLayer& layer, ThreadCameraStreamData* context)
{
    LayerState state;
    double east = 0, north = 0, windX = 0, windZ = 0;
    layer.GetLayerPosition(east, north, context);
    layer.GetLayerWind(windX, windZ);
    state.values = {east,
                    north,
                    layer.GetBaseWidth(),
                    layer.GetBaseLength(),
                    layer.GetBaseAltitude(context),
                    layer.GetAdjustedBaseAltitude(context),
                    layer.GetThickness(),
                    layer.GetDensity(),
                    double(layer.GetEnabled()),
                    double(layer.GetContextEnabled(context)),
                    double(layer.GetIsInfinite()),
                    windX,
                    windZ,
                    double(layer.GetWrapping()),
                    double(layer.GetFadeToEdges()),
                    layer.GetDensityMultiplier(context),
                    double(layer.GetCurveTowardGround()),
                    layer.GetAlpha(),
                    double(layer.GetHighResolution())};
    for (const auto& entry : layer.GetPrecipitationIntensities())
        state.precipitation[entry.first] = entry.second;
    return state;
}

// Gives every recorded setting a value unlike the defaults.
void Configure(CloudLayer& layer, ThreadCameraStreamData* context)
{
    layer.SetBaseWidth(31000);
    layer.SetBaseLength(27000);
    layer.SetBaseAltitude(2500.25, false, context);
    layer.SetThickness(640);
    layer.SetDensity(0.35);
    layer.SetLayerPosition(-1200.5, 3400.75, context);
    layer.SetEnabled(false, 0, context);
    layer.SetIsInfinite(true);
    layer.SetLayerWind(4.5, -2.25);
    layer.SetWrapping(true);
    layer.SetFadeToEdges(true);
    layer.SetDensityMultiplier(0.6, context);
    layer.SetCurveTowardGround(true);
    layer.SetAlpha(0.55);
    layer.SetHighResolution(true);
}

std::string Saved(CloudLayer& layer, ThreadCameraStreamData* context)
{
    std::ostringstream out;
    EXPECT_TRUE(layer.Serialize(out, context));
    return out.str();
}

class PersistenceTest : public NimbaraTest::FrameTest
{
protected:
    // A scripted layer handed to the conditions, which delete it.
    TestLayer* NewLayer()
    {
        auto* layer = new TestLayer(atmosphere.get());
        atmosphere->GetConditions()->AddCloudLayer(layer);
        return layer;
    }
};

TEST_F(PersistenceTest, RecordHoldsEachFieldAtItsOffsetThenTheClouds)
{
    Start();
    TestLayer* layer = NewLayer();
    Configure(*layer, context);
    for (int i = 0; i < 3; ++i)
        layer->Add(context, Vector3(100.0 * i, 0, 0));

    std::string record = Saved(*layer, context);
    ASSERT_EQ(record.size(), 103u + 4u);  // no precipitation: 103 bytes, then the cloud count
    EXPECT_EQ(Int32At(record, 0), 15);
    EXPECT_EQ(DoubleAt(record, 4), -1200.5);
    EXPECT_EQ(DoubleAt(record, 12), 3400.75);
    EXPECT_EQ(DoubleAt(record, 20), 31000);
    EXPECT_EQ(DoubleAt(record, 28), 27000);
    EXPECT_EQ(DoubleAt(record, 36), 2500.25);
    EXPECT_EQ(DoubleAt(record, 44), 640);
    EXPECT_EQ(DoubleAt(record, 52), 0.35);
    // SetEnabled(false) turns off the layer-wide flag and the context's.
    EXPECT_EQ(record.substr(60, 3), std::string("\x00\x00\x01", 3));
    EXPECT_EQ(DoubleAt(record, 63), 4.5);
    EXPECT_EQ(DoubleAt(record, 71), -2.25);
    EXPECT_EQ(record.substr(79, 2), std::string("\x01\x01", 2));
    EXPECT_EQ(DoubleAt(record, 81), 0.6);
    EXPECT_EQ(Int32At(record, 89), 0);
    EXPECT_EQ(record[93], 1);
    EXPECT_EQ(DoubleAt(record, 94), 0.55);
    EXPECT_EQ(record[102], 1);
    EXPECT_EQ(Int32At(record, 103), 3);

    // Two precipitation entries of 12 bytes each move the tail by 24.
    layer->SetPrecipitation(1, 2.5, 0, 0, false);
    layer->SetPrecipitation(3, 7.0, 0, 0, false);
    record = Saved(*layer, context);
    ASSERT_EQ(record.size(), 103u + 24u + 4u);
    EXPECT_EQ(Int32At(record, 89), 2);
    std::map<int, double> entries;
    for (size_t at = 93; at < 93 + 24; at += 12)
        entries[Int32At(record, at)] = DoubleAt(record, at + 4);
    EXPECT_EQ(entries, (std::map<int, double>{{1, 2.5}, {3, 7.0}}));
    EXPECT_EQ(DoubleAt(record, 94 + 24), 0.55);
    EXPECT_EQ(Int32At(record, 103 + 24), 3);
}

TEST_F(PersistenceTest, RoundTripThroughStreamAndFileRestoresTheContextsSettings)
{
    Start();
    TestLayer* source = NewLayer();
    Configure(*source, context);
    source->SetPrecipitation(2, 4.0, 0, 0, false);
    source->SetPrecipitation(4, 1.5, 0, 0, false);
    source->Add(context, Vector3());
    source->Add(context, Vector3(50, 0, 0));
    const LayerState saved = StateOf(*source, context);

    // The restoring layer's own precipitation is replaced, its clip settings kept.
    TestLayer* fresh = NewLayer();
    fresh->SetPrecipitation(3, 9.0, 10, 20, true);
    std::istringstream in(Saved(*source, context));
    ASSERT_TRUE(fresh->Unserialize(*atmosphere, in, nullptr));
    EXPECT_EQ(StateOf(*fresh, context), saved);
    EXPECT_EQ(fresh->restoredCount, 2);
    ASSERT_EQ(fresh->GetPrecipitationClips().count(3), 1u);
    EXPECT_EQ(fresh->GetPrecipitationClips().at(3).farClip, 20);

    NimbaraTest::TempFolder files;
    const std::string file = files.Path() + "layer.bin";
    ASSERT_TRUE(source->Save(file.c_str(), context));
    TestLayer* fromFile = NewLayer();
    ASSERT_TRUE(fromFile->Restore(*atmosphere, file.c_str(), context));
    EXPECT_EQ(StateOf(*fromFile, context), saved);
    EXPECT_EQ(fromFile->restoredCount, 2);

    // Names that give no file.
    EXPECT_FALSE(source->Save(nullptr, context));
    EXPECT_FALSE(fromFile->Restore(*atmosphere, nullptr, context));
    EXPECT_FALSE(source->Save((files.Path() + "missing/layer.bin").c_str(), context));
    EXPECT_FALSE(fromFile->Restore(*atmosphere, (files.Path() + "absent.bin").c_str(), context));
    EXPECT_EQ(StateOf(*fromFile, context), saved);
}

TEST_F(PersistenceTest, CirriformLayerComesBackIntoAFreshLayerOfItsType)
{
    Start();
    for (CloudTypes type : {CIRRUS, CIRROCUMULUS, CIRROSTRATUS}) {
        SCOPED_TRACE(type);
        CloudLayer* source = CloudLayerFactory::Create(type, atmosphere.get());
        ASSERT_NE(source, nullptr);
        atmosphere->GetConditions()->AddCloudLayer(source);
        source->SetBaseWidth(20000);
        source->SetBaseLength(10000);
        source->SetThickness(500);
        source->SetBaseAltitude(8000, false, context);
        source->SetLayerPosition(300, -700, context);
        source->SetDensityMultiplier(0.7, context);
        source->SetPrecipitation(2, 3.0, 0, 0, false);
        ASSERT_TRUE(source->SeedClouds(*atmosphere, context));
        const std::string record = Saved(*source, context);
        EXPECT_EQ(Int32At(record, 103 + 12), 1);  // the one sheet

        CloudLayer* fresh = CloudLayerFactory::Create(type, atmosphere.get());
        atmosphere->GetConditions()->AddCloudLayer(fresh);
        std::istringstream in(record);
        ASSERT_TRUE(fresh->Unserialize(*atmosphere, in, context));
        EXPECT_EQ(StateOf(*fresh, context), StateOf(*source, context));
        EXPECT_EQ(fresh->GetClouds(context).size(), 1u);
    }
}

TEST_F(PersistenceTest, BadRecordsAreRefusedWithTheLayerUnchanged)
{
    Start();
    TestLayer* source = NewLayer();
    Configure(*source, context);
    source->SetPrecipitation(1, 2.0, 0, 0, false);
    source->SetPrecipitation(2, 5.0, 0, 0, false);
    source->Add(context, Vector3());
    const std::string good = Saved(*source, context);  // 103 + 24 + 4 bytes

    TestLayer* target = NewLayer();
    target->SetBaseWidth(111);
    target->SetBaseAltitude(222, false, context);
    target->SetLayerPosition(5, 6, context);
    target->SetPrecipitation(3, 1.0, 0, 0, false);
    const LayerState before = StateOf(*target, context);

    std::vector<std::pair<std::string, std::string>> cases;
    std::string v14 = good;
    PutInt32At(v14, 0, 14);
    cases.emplace_back("version 14", v14);
    // Cut inside the version, a double, the entry count, an entry, and the tail fields.
    for (size_t length : {0u, 3u, 4u, 50u, 60u, 92u, 93u, 100u, 105u, 117u, 118u, 125u, 126u})
        cases.emplace_back("cut at " + std::to_string(length), good.substr(0, length));
    // Counts no layer writes: a huge one must neither allocate nor hang.
    for (std::int32_t n : {-1, 5, 0x7fffffff, static_cast<std::int32_t>(0x80000000u)}) {
        std::string bad = good;
        PutInt32At(bad, 89, n);
        cases.emplace_back("count " + std::to_string(n), bad);
    }
    std::string badType = good;
    PutInt32At(badType, 93, 9);
    cases.emplace_back("type 9", badType);
    // Each number of the record (both precipitation entries included) as a NaN and an infinity.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
        for (size_t at : {4u, 12u, 20u, 28u, 36u, 44u, 52u, 63u, 71u, 81u, 97u, 109u, 118u}) {
            std::string bytes = good;
            NimbaraTest::PutDoubleAt(bytes, at, bad);
            cases.emplace_back(std::to_string(bad) + " at " + std::to_string(at), bytes);
        }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::istringstream in(c.second);
        EXPECT_FALSE(target->Unserialize(*atmosphere, in, context));
        EXPECT_EQ(StateOf(*target, context), before);
        EXPECT_EQ(target->restoredCount, -2);  // the clouds were never read
    }

    // A record complete up to its clouds is judged by the layer type, which refuses the missing
    // clouds: the settings read before them are put back.
    std::istringstream noClouds(good.substr(0, 103 + 24));
    EXPECT_FALSE(target->Unserialize(*atmosphere, noClouds, context));
    EXPECT_EQ(target->restoredCount, -1);
    EXPECT_EQ(StateOf(*target, context), before);
    std::istringstream whole(good);
    EXPECT_TRUE(target->Unserialize(*atmosphere, whole, context));
    EXPECT_EQ(StateOf(*target, context), StateOf(*source, context));
}

TEST_F(PersistenceTest, ExportNamesOneNumberedFilePerCloudInListOrder)
{
    Start();
    TestLayer* layer = NewLayer();
    std::vector<NimbaraTest::TestCloud*> clouds;
    for (int i = 0; i < 3; ++i)
        clouds.push_back(layer->Add(context, Vector3(10.0 * i, 0, 0)));
    NimbaraTest::TempFolder temp;
    const std::string target = temp.Path().substr(0, temp.Path().size() - 1);

    EXPECT_FALSE(layer->ExportToVRML(nullptr, context));
    ASSERT_TRUE(layer->ExportToVRML(target.c_str(), nullptr));
    const char* names[] = {"/000.wrl", "/001.wrl", "/002.wrl"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clouds[static_cast<size_t>(i)]->exportedFiles, std::vector<std::string>{target + names[i]});

    // A cloud that cannot be written fails the export; the others are still written.
    clouds[1]->exportResult = false;
    EXPECT_FALSE(layer->ExportToVRML(target.c_str(), context));
    for (NimbaraTest::TestCloud* cloud : clouds)
        EXPECT_EQ(cloud->exportedFiles.size(), 2u);
    clouds[1]->exportResult = true;

    // A folder whose names would not fit 1023 characters exports nothing.
    const std::string longFolder(1020, 'a');
    EXPECT_FALSE(layer->ExportToVRML(longFolder.c_str(), context));
    EXPECT_EQ(clouds[0]->exportedFiles.size(), 2u);
}

}  // namespace
