// The screenshot test of the example programs: once per frame, after the frame is drawn, Step
// counts frames; every ten frames it has a shot of the frame saved, then shows the next cloud
// layer. After the last shot the test is finished.
//
//     NimbaraDemo::DemoAutoTest autoTest(10, "../../autotest/gl32/", ".tga", options.savingGoldenImages);
//     ... every frame, after drawing:
//     switch (autoTest.Step(input, [](const std::string& file) { return SaveShot(file); })) { ... }
//
// The first frame only starts the count, so shot n is taken at frame 10 n + 1; its file is the
// folder, n, ".1" for a golden image, ".", the names of the layers it shows, and the extension:
// "../../autotest/gl32/1.CirrusCloudLayerAndCumulusCongestusCloudLayer.tga".
#pragma once

#include <functional>
#include <string>

namespace NimbaraDemo {

class DemoInput;

class DemoAutoTest
{
public:
    enum class Result {
        Running,   // more frames to come
        Finished,  // the last shot was saved
        Failed     // a shot could not be saved
    };
    static constexpr int kFramesPerShot = 10;

    DemoAutoTest(int shotCount, std::string folder, std::string extension, bool goldenImages);

    // The file of shot `number` (1 for the first) showing `layerNames`.
    std::string ShotFileName(int number, const std::string& layerNames) const;

    // One frame's step. When a shot is due, `saveShot` is called with its file name; when it
    // returns true the input steps to the next layer (kNextLayer), else the test has failed and
    // stops there.
    Result Step(DemoInput& input, const std::function<bool(const std::string& fileName)>& saveShot);

    // Shots saved so far.
    int GetShotsTaken() const { return shotIndex < 0 ? 0 : shotIndex; }

private:
    int shotCount;
    std::string folder;
    std::string extension;
    bool goldenImages;
    int shotIndex = -1;
    int frameCounter = 0;
};

}  // namespace NimbaraDemo
