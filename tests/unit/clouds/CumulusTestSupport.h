// What the cumulus cloud tests share: a generator with fixed draws, a timer the test sets, a cumulus
// layer that makes mediocris clouds, and a fixture that builds clouds of any type on a grid of
// known size in an atmosphere initialised on the recording fake renderer.
#pragma once

#include "../frame/FrameFixture.h"

#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/CumulonimbusCloud.h"
#include "clouds/CumulusCloudLayer.h"
#include "clouds/CumulusCongestusCloud.h"
#include "clouds/CumulusMediocrisCloud.h"
#include "clouds/ToweringCumulusCloud.h"

#include <memory>
#include <string>

namespace NimbaraTest {

// Every draw returns the value set: doubles and floats `value`, integer ranges `index` (clamped to
// the range), so that a rule's outcome is certain.
class ConstantRandom : public Nimbara::RandomNumberGenerator
{
public:
    explicit ConstantRandom(double draw = 0.5, unsigned int pick = 0) : value(draw), index(pick) {}
    float UniformRandomFloat() override
    {
        ++draws;
        return static_cast<float>(value);
    }
    double UniformRandomDouble() override
    {
        ++draws;
        return value;
    }
    unsigned int UniformRandomIntRange(unsigned int a, unsigned int b) override
    {
        ++draws;
        return index < a ? a : (index > b ? b : index);
    }
    void SetSeed(int) override {}

    double value;
    unsigned int index;
    int draws = 0;
};

// The conditions' time, set by the test.
class ManualTimer : public Nimbara::MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return now; }
    unsigned int now = 0;
};

// A cumulus layer whose clouds are mediocris clouds; the tests make their clouds themselves.
class GrowthLayer : public Nimbara::CumulusCloudLayer
{
public:
    using CumulusCloudLayer::CumulusCloudLayer;
    Nimbara::Cloud* CreateCloud(Nimbara::CloudLayer* layer, double randomValue, bool billboardShader, bool bindless,
                                Nimbara::ThreadCameraStreamData* context) override
    {
        return new Nimbara::CumulusMediocrisCloud(layer, randomValue, billboardShader, bindless, context);
    }
    using CumulusCloudLayer::CreateCloud;
};

// Configuration of the cumulus tests: growth fades on, and a factor of 1 so that a grid can be one
// cell wide.
inline std::string CumulusConfig(const std::string& extra = "")
{
    return "disable-cloud-growth = false\n"
           "cumulus-minimum-voxel-size-factor = 1\n" +
           extra;
}

class CumulusTest : public FrameTest
{
protected:
    void TearDown() override
    {
        layer.reset();
        FrameTest::TearDown();
    }

    // An atmosphere with `config`, the manual timer on its conditions and a growth layer.
    void StartCumulus(const std::string& config = CumulusConfig())
    {
        Start(config);
        atmosphere->GetConditions()->SetMillisecondTimer(&timer);
        layer = std::make_unique<GrowthLayer>(atmosphere.get());
    }

    // A record for a grid of nx x ny x nz cells of edge `voxelSize` (with the factor 1 of
    // CumulusConfig), every probability 0 and a 10 s step interval.
    static Nimbara::CumulusCloudInit_S Record(int nx, int ny, int nz, double voxelSize = 1)
    {
        Nimbara::CumulusCloudInit_S record;
        record.width = nx * voxelSize;
        record.height = ny * voxelSize;
        record.depth = nz * voxelSize;
        record.voxelSize = voxelSize;
        record.timeStepInterval = 10;
        record.dropletSize = 0.00001;
        record.dropletsPerCubicCm = 100;
        record.albedo = 0.9;
        return record;
    }

    // A cloud of type T on `record`, initialised in the default context (or not, with `init` false).
    template <typename T> std::unique_ptr<T> Make(const Nimbara::CumulusCloudInit_S& record, bool init = true)
    {
        auto cloud = std::make_unique<T>(layer.get(), 0.5, true, false, context);
        if (init) {
            EXPECT_TRUE(cloud->Init(record, *atmosphere, context));
        }
        return cloud;
    }

    // Clears every state bit of every voxel.
    static void ClearBits(Nimbara::CumulusCloud& cloud)
    {
        for (int x = 0; x < cloud.GetCellsX(); ++x)
            for (int z = 0; z < cloud.GetCellsZ(); ++z)
                for (int y = 0; y < cloud.GetCellsY(); ++y)
                    cloud.GetVoxel(x, z, y)->SetFlags(0);
    }

    ManualTimer timer;
    std::unique_ptr<GrowthLayer> layer;
};

}  // namespace NimbaraTest
