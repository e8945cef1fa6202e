// The camera and key state of the example programs: key actions move the camera, step through the
// cloud layers, shift the time of day and cycle the precipitation.
//
//     NimbaraDemo::DemoInput input(&layers);
//     input.HandleKey(NimbaraDemo::CharacterToAction('n'));    // the next cloud layer
//     ... view from input.yaw, input.pitch, input.forward
#pragma once

namespace NimbaraDemo {

class DemoCloudLayers;

// The action numbers of the keys.
enum DemoAction : int {
    kPitchUp = 0,             // up arrow: pitch -= 1 degree
    kPitchDown = 1,           // down arrow: pitch += 1 degree
    kYawLeft = 2,             // left arrow: yaw -= 1 degree
    kYawRight = 3,            // right arrow: yaw += 1 degree
    kForward = 4,             // 'f': forward += 100
    kBackward = 5,            // 'b': forward -= 100
    kNextLayer = 6,           // 'n': DemoCloudLayers::NextLayer
    kLater = 7,               // 'a': the time of day 600 s later
    kEarlier = 8,             // 'd': the time of day 600 s earlier
    kCyclePrecipitation = 9,  // 'p': DemoCloudLayers::CyclePrecipitation
    kNoAction = 15
};

enum class DemoArrow { Up, Down, Left, Right };

// The action of a lower-case letter key ('f', 'b', 'n', 'a', 'd', 'p'); kNoAction for any other
// character (upper case included).
DemoAction CharacterToAction(int character);
DemoAction ArrowToAction(DemoArrow arrow);

class DemoInput
{
public:
    // `layers` may be null: the layer, time and precipitation actions then do nothing.
    explicit DemoInput(DemoCloudLayers* driven) : layers(driven) {}

    // Performs an action number; numbers without an action are ignored.
    void HandleKey(int action);

    DemoCloudLayers* GetLayers() const { return layers; }

    float yaw = 0;      // degrees, about the up axis
    float pitch = -10;  // degrees; negative looks up (the view turns by -pitch)
    float forward = 0;  // world units the camera has moved along its view

private:
    DemoCloudLayers* layers;
};

}  // namespace NimbaraDemo
