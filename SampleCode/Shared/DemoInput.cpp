/*
 * Turns keys into action numbers and applies them to the camera or the cloud layers. Both mapping
 * functions yield numbers for HandleKey, which takes any integer, so a caller such as the
 * screenshot test can act without a key. The camera fields change here directly; the layers and
 * the time of day are reached through the layer list.
 */
#include "DemoInput.h"

#include "DemoCloudLayers.h"
#include "DemoScene.h"

namespace NimbaraDemo {

DemoAction CharacterToAction(int character)
{
    switch (character) {
    case 'f':
        return kForward;
    case 'b':
        return kBackward;
    case 'n':
        return kNextLayer;
    case 'a':
        return kLater;
    case 'd':
        return kEarlier;
    case 'p':
        return kCyclePrecipitation;
    default:
        return kNoAction;
    }
}

DemoAction ArrowToAction(DemoArrow arrow)
{
    switch (arrow) {
    case DemoArrow::Up:
        return kPitchUp;
    case DemoArrow::Down:
        return kPitchDown;
    case DemoArrow::Left:
        return kYawLeft;
    case DemoArrow::Right:
        return kYawRight;
    }
    // Reached only by a value outside the four enumerators.
    return kNoAction;
}

void DemoInput::HandleKey(int action)
{
    switch (action) {
    case kPitchUp:
        pitch -= 1;
        break;
    case kPitchDown:
        pitch += 1;
        break;
    case kYawLeft:
        yaw -= 1;
        break;
    case kYawRight:
        yaw += 1;
        break;
    case kForward:
        forward += 100;
        break;
    case kBackward:
        forward -= 100;
        break;
    case kNextLayer:
        if (layers)
            layers->NextLayer();
        break;
    case kLater:
    case kEarlier:
        // From 06:30, kLater gives 06:40 and kEarlier 06:20.
        if (layers)
            ShiftLocalTime(layers->GetAtmosphere(), action == kLater ? 600 : -600);
        break;
    case kCyclePrecipitation:
        if (layers)
            layers->CyclePrecipitation();
        break;
    default:
        break;
    }
}

}  // namespace NimbaraDemo
