/*
 * Counts frames and, when a shot is due, has the caller save it before driving the input to the
 * next layer.
 */
#include "DemoAutoTest.h"

#include "DemoCloudLayers.h"
#include "DemoInput.h"

#include <utility>

namespace NimbaraDemo {

DemoAutoTest::DemoAutoTest(int shots, std::string shotFolder, std::string fileExtension, bool golden)
    : shotCount(shots), folder(std::move(shotFolder)), extension(std::move(fileExtension)), goldenImages(golden)
{
}

std::string DemoAutoTest::ShotFileName(int number, const std::string& layerNames) const
{
    return folder + std::to_string(number) + (goldenImages ? ".1" : "") + "." + layerNames + extension;
}

DemoAutoTest::Result DemoAutoTest::Step(DemoInput& input,
                                        const std::function<bool(const std::string& fileName)>& saveShot)
{
    // The first call falls through to the increment, so the counter reads 10 after the tenth call
    // and the eleventh saves shot 1.
    if (shotIndex == -1) {
        shotIndex = 0;
    } else if (shotIndex < shotCount && frameCounter == kFramesPerShot) {
        // Read before the key below changes which layers are enabled.
        const std::string names = input.GetLayers() ? input.GetLayers()->GetEnabledLayerNames() : std::string();
        // A failed save changes neither counter, so a further call would try the same shot again.
        if (!saveShot(ShotFileName(shotIndex + 1, names)))
            return Result::Failed;
        input.HandleKey(kNextLayer);
        ++shotIndex;
        frameCounter = 0;
        if (shotIndex == shotCount)
            return Result::Finished;
    }
    ++frameCounter;
    return Result::Running;
}

}  // namespace NimbaraDemo
