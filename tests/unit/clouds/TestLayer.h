// A cloud and a cloud layer with scripted results for the layer tests: the cloud reports a fixed
// size and the culling, update and drawing results a test sets, and counts what the layer asked
// of it; the layer lets every cloud draw (DrawSetup true) and counts its setups.
#pragma once

#include <Nimbara/CloudLayer.h>

#include "clouds/Cloud.h"
#include "clouds/CloudLayerTcsUserData.h"

#include <cstdint>
#include <deque>
#include <istream>
#include <string>
#include <vector>

namespace NimbaraTest {

class TestCloud : public Nimbara::Cloud
{
public:
    // Width along x, depth along z, height along y, world units.
    TestCloud(Nimbara::CloudLayer* owner, double random, double width = 100, double depth = 100, double height = 100)
        : Cloud(owner, random), size{width, depth, height}
    {
    }
    ~TestCloud() override
    {
        if (deleted)
            ++*deleted;
    }

    void DrawBlendedObject(Nimbara::Atmosphere*, Nimbara::Camera*, Nimbara::Camera*, const Nimbara::BillboardMatrix*,
                           const Nimbara::CameraPosition*, int, Nimbara::ThreadCameraStreamData*) override
    {
    }
    bool Cull(Nimbara::Camera*, Nimbara::ThreadCameraStreamData*) override { return culled; }
    void Visit(int, Nimbara::ThreadCameraStreamData*) override { ++visits; }
    bool Draw(int pass, const Nimbara::Vector3&, const Nimbara::Vector3&, const Nimbara::Color& lightColor, bool,
              const Nimbara::Sky*, bool drawLightning, Nimbara::Camera*, Nimbara::ThreadCameraStreamData*) override
    {
        draws.push_back(pass);
        lastLightning = drawLightning;
        lastColor = lightColor;
        return drawResult;
    }
    // Each Update takes the next scripted result; true once the script is used up.
    bool Update(unsigned long, bool, Nimbara::RandomNumberGenerator*, Nimbara::BillboardBufferProvider*,
                Nimbara::ThreadCameraStreamData*) override
    {
        ++updates;
        if (updateScript.empty())
            return true;
        const bool result = updateScript.front();
        updateScript.pop_front();
        return result;
    }
    void GetSize(double& width, double& depth, double& height) override
    {
        width = size[0];
        depth = size[1];
        height = size[2];
    }
    // Records the file name, writes nothing and reports exportResult.
    bool ExportToVRML(const char* fileName) override
    {
        exportedFiles.push_back(fileName);
        return exportResult;
    }
    void FadeIn(const Nimbara::MillisecondTimer*) override { SetFadeState(2); }
    void FadeOut(const Nimbara::MillisecondTimer*) override { SetFadeState(3); }

    double size[3];
    bool culled = false;
    bool drawResult = true;
    std::deque<bool> updateScript;
    int updates = 0;
    int visits = 0;
    std::vector<int> draws;
    bool lastLightning = false;
    Nimbara::Color lastColor;
    int* deleted = nullptr;
    std::vector<std::string> exportedFiles;
    bool exportResult = true;
};

class TestLayer : public Nimbara::CloudLayer
{
public:
    using CloudLayer::CloudLayer;
    ~TestLayer() override = default;

    bool DrawSetup(int, const Nimbara::Vector3*, const Nimbara::Color*, Nimbara::ThreadCameraStreamData*) override
    {
        ++setups;
        return true;
    }
    bool EndDraw(int) override
    {
        ++ends;
        return true;
    }
    bool CullsAsWhole() override { return wholeOnly; }
    // Reads the cloud count of a saved layer into restoredCount (-1 when it is missing; -2 until
    // asked) and makes no clouds.
    bool RestoreClouds(const Nimbara::Atmosphere&, std::istream& stream, Nimbara::ThreadCameraStreamData*) override
    {
        unsigned char bytes[4] = {};
        restoredCount = -1;
        if (!stream.read(reinterpret_cast<char*>(bytes), 4))
            return false;
        std::uint32_t count = 0;
        for (int i = 3; i >= 0; --i)
            count = count << 8 | bytes[i];
        restoredCount = static_cast<int>(count);
        return true;
    }

    // Adds a cloud at `offset` from the layer centre (local frame) and places it as the layer
    // would: at the layer position plus the offset, on the base altitude.
    TestCloud* Add(Nimbara::ThreadCameraStreamData* context, const Nimbara::Vector3& offset, double random = 0.5,
                   double width = 100, double depth = 100, double height = 100)
    {
        auto* cloud = new TestCloud(this, random, width, depth, height);
        cloud->SetLocalOffset(offset);
        AddCloud(cloud, context);
        double east = 0, north = 0;
        GetLayerPosition(east, north, context);
        SetLayerPosition(east, north, context);
        return cloud;
    }

    int setups = 0;
    int ends = 0;
    bool wholeOnly = false;
    int restoredCount = -2;
};

}  // namespace NimbaraTest
