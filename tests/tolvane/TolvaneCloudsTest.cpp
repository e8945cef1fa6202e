// Clouds, layers and their identifiers through the exports: numbering, the records of the noise
// generators against the independent reference (tests/data/simplex-noise.tsv), the points and
// voxels of cumulus clouds, and the exception texts of refused descriptors.

#include "NoiseTable.h"
#include "TolvaneModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

class TolvaneClouds : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sdk.Initialize()) << sdk.LastError(); }

    // The points (3 floats each) of a cloud, stratus cloud or fog volume.
    std::vector<float> Points(uint64_t id)
    {
        HostBuffer<float> points;
        EXPECT_TRUE(sdk.SDK_GetCloudSpatialPoints(id, &points.data, &points.count)) << sdk.LastError();
        return points.Values();
    }
    std::vector<float> Voxels(uint64_t id)
    {
        HostBuffer<float> voxels;
        EXPECT_TRUE(sdk.SDK_GetCloudVoxelData(id, &voxels.data, &voxels.count)) << sdk.LastError();
        return voxels.Values();
    }
    std::vector<uint64_t> Children(uint64_t layer)
    {
        HostBuffer<unsigned> ids;
        EXPECT_TRUE(sdk.SDK_GetLayerCloudIDs(layer, &ids.data, &ids.count));
        std::vector<uint64_t> out;
        for (unsigned id : ids.Values())
            out.push_back(id);
        return out;
    }

    const TolvaneModule& sdk = TolvaneModule::Get();
};

TEST_F(TolvaneClouds, IdentifiersAreNumberedFromTwoAndALayerTakesOnePerCloud)
{
    EXPECT_EQ(sdk.SDK_GetNewUID(), 2u);
    const uint64_t layer = sdk.SDK_AddCloudLayer(1, 100, true, 0.3f, 20000, 1000, 20000, 0, 1500, 0);
    ASSERT_EQ(layer, 3u) << sdk.LastError();
    const unsigned n = sdk.SDK_GetLayerCloudsCount(layer);
    ASSERT_GT(n, 1u);
    const std::vector<uint64_t> children = Children(layer);
    ASSERT_EQ(children.size(), n);
    for (unsigned i = 0; i < n; ++i)
        EXPECT_EQ(children[i], layer + 1 + i);
    EXPECT_EQ(sdk.SDK_GetNewUID(), layer + n + 1);

    // Free clouds count alone; a layer child is not removed as a free cloud.
    const uint64_t free = sdk.SDK_AddCloud(5, 0, 10, 10, 10, 0, 0, 0);
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedClouds(), 1u);
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedLayers(), 1u);
    EXPECT_FALSE(sdk.SDK_RemoveCloud(children[0]));
    EXPECT_TRUE(sdk.SDK_GetCloudDescriptor(children[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr));
    EXPECT_TRUE(sdk.SDK_RemoveCloud(free));
    EXPECT_FALSE(sdk.SDK_RemoveCloud(free));
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedClouds(), 0u);

    // Removing the layer removes its children.
    EXPECT_TRUE(sdk.SDK_RemoveCloudLayer(layer));
    EXPECT_FALSE(sdk.SDK_RemoveCloudLayer(layer));
    EXPECT_FALSE(sdk.SDK_GetCloudDescriptor(children[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr));
    EXPECT_EQ(sdk.SDK_GetLayerCloudsCount(layer), 0u);
    EXPECT_EQ(sdk.LastError(), "Failed to find layer with specified UID");

    // A new initialisation releases everything and numbers from 2 again.
    ASSERT_TRUE(sdk.Initialize());
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedLayers(), 0u);
    EXPECT_EQ(sdk.SDK_GetNewUID(), 2u);
}

TEST_F(TolvaneClouds, DescriptorsReportWhatWasGivenAndUnknownIdentifiersZeroTheOutputs)
{
    const uint64_t layer = sdk.SDK_AddCloudLayer(1, 77, true, 0.3f, 20000, 1000, 16000, 100, 1500, -200);
    ASSERT_NE(layer, 0u);
    int type = -1, resolution = -1;
    float density = -1, width = -1, height = -1, depth = -1, x = -1, y = -1, z = -1;
    bool user = false;
    ASSERT_TRUE(sdk.SDK_GetCloudLayerDescriptor(layer, &type, &resolution, &density, &user, &width, &height, &depth, &x,
                                                &y, &z));
    EXPECT_EQ(std::make_tuple(type, resolution, density, user), std::make_tuple(1, 77, 0.3f, true));
    EXPECT_EQ(std::make_tuple(width, height, depth, x, y, z),
              std::make_tuple(20000.0f, 1000.0f, 16000.0f, 100.0f, 1500.0f, -200.0f));

    // Each child carries the layer's type and lies in the layer: the layer's position plus the
    // cloud's place within half the layer's width and length, at or above the base.
    for (uint64_t child : Children(layer)) {
        float cw = 0, ch = 0, cd = 0;
        ASSERT_TRUE(sdk.SDK_GetCloudDescriptor(child, &type, &resolution, &cw, &ch, &cd, &x, &y, &z));
        EXPECT_EQ(type, 1);
        EXPECT_EQ(resolution, 77);
        EXPECT_LE(std::fabs(x - 100), 10000 + cw);
        EXPECT_LE(std::fabs(z + 200), 8000 + cd);
        EXPECT_GE(y, 1500.0f);
        EXPECT_GT(cw, 0);
        EXPECT_GT(ch, 0);
    }

    sdk.SDK_GetLayerCloudsCount(999999);  // records a text
    const std::string before = sdk.LastError();
    type = resolution = 5;
    width = x = 5;
    EXPECT_FALSE(sdk.SDK_GetCloudDescriptor(999999, &type, &resolution, &width, &height, &depth, &x, &y, &z));
    EXPECT_EQ(std::make_tuple(type, resolution, width, x), std::make_tuple(0, 0, 0.0f, 0.0f));
    EXPECT_EQ(sdk.LastError(), before);
}

TEST_F(TolvaneClouds, PointsAndVoxelsOfOneCloudComeInTheSameOrderAndScaleByType)
{
    struct Case {
        int type;
        float scale;
    };
    for (const Case c : {Case{0, 4.5f}, Case{1, 0.5f}, Case{2, 1.5f}}) {
        SCOPED_TRACE(c.type);
        const uint64_t cloud = sdk.SDK_AddCloud(c.type, 100, 1200, 800, 1000, 0, 1500, 0);
        ASSERT_NE(cloud, 0u) << sdk.LastError();
        const std::vector<float> points = Points(cloud);
        const std::vector<float> voxels = Voxels(cloud);
        ASSERT_GT(points.size(), 0u);
        ASSERT_EQ(points.size() % 3, 0u);
        ASSERT_EQ(voxels.size() / 7, points.size() / 3);
        ASSERT_EQ(voxels.size() % 7, 0u);
        for (size_t i = 0; i < points.size() / 3; ++i) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(voxels[7 * i + k], points[3 * i + k]);
            // Library colours lie in 0 .. 1 (no HDR) before the type scale; alpha is not scaled.
            for (int k = 3; k < 6; ++k) {
                EXPECT_GE(voxels[7 * i + k], 0.0f);
                EXPECT_LE(voxels[7 * i + k], c.scale);
            }
            EXPECT_GT(voxels[7 * i + 6], 0.0f);
            EXPECT_LE(voxels[7 * i + 6], 1.0f);
            // Positions relative to the cloud: within its extents round the centre of its base,
            // with two puff radii of margin (a voxel edge is at most a twentieth of the extent
            // here).
            EXPECT_LE(std::fabs(points[3 * i]), 600 + 200);
            EXPECT_LE(std::fabs(points[3 * i + 2]), 500 + 200);
            EXPECT_GE(points[3 * i + 1], -200);
            EXPECT_LE(points[3 * i + 1], 800 + 200);
        }
    }
    // A congestus brighter than white after the scale: some voxel channel above 1.
    const uint64_t congestus = sdk.SDK_AddCloud(0, 100, 1200, 800, 1000, 0, 1500, 0);
    const std::vector<float> voxels = Voxels(congestus);
    float brightest = 0;
    for (size_t i = 0; i < voxels.size() / 7; ++i)
        for (int k = 3; k < 6; ++k)
            brightest = std::max(brightest, voxels[7 * i + k]);
    EXPECT_GT(brightest, 1.0f);
}

TEST_F(TolvaneClouds, CloudsWithoutACumulusCloudHaveNoPoints)
{
    const uint64_t none = sdk.SDK_AddCloud(5, 0, 100, 100, 100, 0, 0, 0);
    ASSERT_NE(none, 0u);
    HostBuffer<float> out;
    EXPECT_FALSE(sdk.SDK_GetCloudSpatialPoints(none, &out.data, &out.count));
    EXPECT_EQ(sdk.LastError(), "Failed to retrieve raw Cloud");
    EXPECT_FALSE(sdk.SDK_GetCloudVoxelData(none, &out.data, &out.count));
    EXPECT_EQ(sdk.LastError(), "Failed to retrieve raw Cloud");
    EXPECT_EQ(out.data, nullptr);

    // Stratocumulus children are not cumulus clouds: no points, no voxels.
    const uint64_t layer = sdk.SDK_AddCloudLayer(3, 100, false, 0.5f, 20000, 500, 20000, 0, 1500, 0);
    ASSERT_NE(layer, 0u) << sdk.LastError();
    for (uint64_t child : Children(layer))
        EXPECT_FALSE(sdk.SDK_GetCloudVoxelData(child, &out.data, &out.count));

    EXPECT_FALSE(sdk.SDK_GetCloudSpatialPoints(987654, &out.data, &out.count));
    EXPECT_EQ(sdk.LastError(), "Failed to retrieve Cloud with specified UID");
}

// The reference rows of one generator area, as the script printed them.
struct Record {
    float x, y, z;
    bool filled;
};
std::map<std::string, std::vector<Record>> ReferenceAreas(const char* kind)
{
    // Fields: the area (three), the record's x, y, z, its noise value and filled flag.
    std::map<std::string, std::vector<Record>> areas;
    for (const std::vector<std::string>& f : NoiseTableRows(kind)) {
        EXPECT_EQ(f.size(), 8u);
        if (f.size() != 8)
            continue;
        areas[f[0] + " " + f[1] + " " + f[2]].push_back(
            {std::stof(f[3]), std::stof(f[4]), std::stof(f[5]), f[7] != "0"});
    }
    return areas;
}

TEST_F(TolvaneClouds, StratusPointsAreTheFilledRecordsOfTheReference)
{
    const auto areas = ReferenceAreas("stratus");
    ASSERT_EQ(areas.size(), 4u);
    // The record counts the reference enumerates: 5 x 5 at spacing 10 over 50 x 50, 6 x 4 over
    // 55 x 32 (the last grid value below each extent), 4 x 3 at spacing 25, 6 x 4 at spacing 1.
    const std::map<std::string, size_t> counts = {
        {"100 50.0 50.0", 25}, {"100 55.0 32.0", 24}, {"250 100.0 75.0", 12}, {"10 6.0 4.0", 24}};
    for (const auto& [key, records] : areas) {
        SCOPED_TRACE(key);
        EXPECT_EQ(records.size(), counts.at(key));
        int resolution = 0;
        float width = 0, depth = 0;
        std::istringstream(key) >> resolution >> width >> depth;
        const uint64_t id = sdk.SDK_AddCloud(4, resolution, width, 300, depth, 500, 1000, 500);
        ASSERT_NE(id, 0u) << sdk.LastError();
        std::vector<float> expected;
        for (const Record& r : records)
            if (r.filled)
                expected.insert(expected.end(), {r.x, r.y, r.z});
        EXPECT_EQ(Points(id), expected);
        // A stratus cloud is neither a free cloud nor removable as one.
        EXPECT_FALSE(sdk.SDK_RemoveCloud(id));
    }
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedClouds(), 0u);
}

TEST_F(TolvaneClouds, FogPointsAreTheFilledRecordsOfTheReference)
{
    const auto areas = ReferenceAreas("fog");
    ASSERT_EQ(areas.size(), 2u);
    // x in {0, 25, 50, 75}, y in {0, 25}, z in {0, 25, 50}: 24; then 3 x 2 x 6: 36.
    const std::map<std::string, size_t> counts = {{"100.0 50.0 75.0", 24}, {"60.0 30.0 130.0", 36}};
    for (const auto& [key, records] : areas) {
        SCOPED_TRACE(key);
        EXPECT_EQ(records.size(), counts.at(key));
        float width = 0, height = 0, depth = 0;
        std::istringstream(key) >> width >> height >> depth;
        const uint64_t id = sdk.SDK_AddCloud(6, 0, width, height, depth, -40, 20, 70);
        ASSERT_NE(id, 0u) << sdk.LastError();
        std::vector<float> expected;
        size_t unfilled = 0;
        for (const Record& r : records) {
            if (r.filled)
                expected.insert(expected.end(), {r.x, r.y, r.z});
            unfilled += r.filled ? 0 : 1;
        }
        EXPECT_EQ(Points(id), expected);
        EXPECT_GT(unfilled + expected.size(), 0u);
    }
}

TEST_F(TolvaneClouds, EmptyAreasSampleNothing)
{
    struct Case {
        int type;
        float width, height, depth;
    };
    for (const Case c : {Case{4, 0, 10, 100}, Case{4, 100, 10, -5}, Case{6, 100, 0, 100}, Case{6, -1, 50, 50}}) {
        SCOPED_TRACE(c.type);
        const uint64_t id = sdk.SDK_AddCloud(c.type, 100, c.width, c.height, c.depth, 0, 0, 0);
        ASSERT_NE(id, 0u) << sdk.LastError();
        HostBuffer<float> points;
        EXPECT_TRUE(sdk.SDK_GetCloudSpatialPoints(id, &points.data, &points.count));
        EXPECT_EQ(points.count, 0);
    }
}

TEST_F(TolvaneClouds, RefusedDescriptorsRecordTheirExceptionText)
{
    const std::string where = R"(Exception in \[TolvaneNative/src/Clouds/[A-Za-z]+\.cpp @ [0-9]+\] )";
    struct Case {
        int type, resolution;
        float width, height, depth, y;
        const char* titleAndMessage;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        // A stratocumulus layer adds no cloud at a position: the message keeps its trailing blank.
        {3, 100, 1000, 500, 1000, 1500, "Layer is not supported by this method: Will fail to add Cloud to new layer "},
        // Stratus spacing below one unit could not advance.
        {4, 9, 100, 10, 100, 0, "Cloud Generation Error: Stratus resolution must be at least 10 .*"},
        {4, -20, 100, 10, 100, 0, "Cloud Generation Error: Stratus resolution must be at least 10 .*"},
        {4, 10, 1e7f, 10, 10, 0, "Cloud Generation Error: Stratus cloud extents must be finite .*"},
        {4, 10, 4000, 10, 4000, 0, "Cloud Generation Error: Stratus cloud of more than 4194304 points .*"},
        {6, 0, inf, 10, 10, 0, "Cloud Generation Error: Volumetric fog extents must be finite .*"},
        {6, 0, 1e5f, 1e4f, 1e5f, 0, "Cloud Generation Error: Volumetric fog of more than 4194304 points .*"},
        {0, 100, NAN, 500, 500, 1500, "Cloud Generation Error: Cloud extents, position and density must be finite .*"},
        {2, 100, 500, 500, 500, -inf, "Cloud Generation Error: Cloud extents, position and density must be finite .*"},
        // The library refuses to seed a footprint of more cells than it builds.
        {1, 100, 1e6f, 1e6f, 1e6f, 1500, "Cloud Generation Error: Failed to seed new Cumulus Mediocris Cloud Layer"},
        // A one-cloud layer whose cloud the library cannot place.
        {0, 100, 1000, 500, 0.001f, 1500, "Cloud Generation Error: Failed to add Cumulus Congestus Cloud to new Layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titleAndMessage);
        EXPECT_EQ(sdk.SDK_AddCloud(c.type, c.resolution, c.width, c.height, c.depth, 0, c.y, 0), 0u);
        EXPECT_TRUE(std::regex_match(sdk.LastError(), std::regex(where + c.titleAndMessage))) << sdk.LastError();
    }
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedClouds(), 0u);

    // A refused layer leaves the title alone as the text.
    EXPECT_EQ(sdk.SDK_AddCloudLayer(0, 100, false, NAN, 1000, 500, 1000, 0, 1500, 0), 0u);
    EXPECT_EQ(sdk.LastError(), "Cloud Generation Error");
    EXPECT_EQ(sdk.SDK_AddCloudLayer(1, 100, false, 0.5f, 1e30f, 500, 1e30f, 0, 1500, 0), 0u);
    EXPECT_EQ(sdk.LastError(), "Cloud Generation Error");
    EXPECT_EQ(sdk.SDK_GetSizeOfManagedLayers(), 0u);
}

TEST_F(TolvaneClouds, LayerTypesOutsideTheBuildersAreEmptyWrappers)
{
    for (int type : {4, 6, 9, -1}) {
        const uint64_t layer = sdk.SDK_AddCloudLayer(type, 100, false, 0.5f, 1000, 100, 1000, 0, 0, 0);
        ASSERT_NE(layer, 0u);
        EXPECT_EQ(sdk.SDK_GetLayerCloudsCount(layer), 0u);
        HostBuffer<unsigned> ids;
        EXPECT_TRUE(sdk.SDK_GetLayerCloudIDs(layer, &ids.data, &ids.count));
        EXPECT_EQ(ids.count, 0);
    }
    // A cumulonimbus layer holds its one seeded cloud.
    const uint64_t storm = sdk.SDK_AddCloudLayer(2, 100, false, 0.5f, 5000, 4000, 5000, 0, 1000, 0);
    ASSERT_NE(storm, 0u) << sdk.LastError();
    EXPECT_EQ(sdk.SDK_GetLayerCloudsCount(storm), 1u);
}

}  // namespace
