// The record an Atmosphere keeps in every context it has been used in (found or made by
// Atmosphere::GetTcsUserData, stored in the context's user-data map under the Atmosphere's address):
// the bookkeeping of that context's frames.
#pragma once

#include "TcsUserData.h"

namespace Nimbara {

class CloudLayerSorter;

class AtmosphereTcsUserData : public TcsUserData
{
public:
    AtmosphereTcsUserData() = default;
    // Deletes the layer sorter.
    ~AtmosphereTcsUserData() override;

    // The host's camera argument of the last DrawSky or DrawObjects in the default context (null
    // for other contexts): the key of the precipitation drawn for it.
    void* hostCamera = nullptr;
    // Frames per second, refreshed at most once per wall-clock second (Atmosphere::CalculateFramerate).
    double frameRate = 0;
    // The renderer's fog as the last DrawObjects left it: on, density per world unit, colour 0 .. 1.
    bool fogEnabled = false;
    double fogDensity = 1e-9;
    double fogColor[3] = {1, 1, 1};
    // Orders the cloud layers for drawing; owned. Null until the layer sorting code provides one.
    CloudLayerSorter* layerSorter = nullptr;
    // Millisecond timer readings of the last two updates and the seconds between them.
    unsigned int currentMilliseconds = 0;
    unsigned int lastMilliseconds = 0;
    double elapsedSeconds = 0;
    // An update (culling pass) ran in this context since DrawSky last cleared the flag. Set by a host
    // that runs the pass itself, which DrawSky then leaves to the host.
    bool updated = false;
    bool culled = false;
    // DrawSky has run in this context at least once; before that the update and culling do nothing.
    bool frameStarted = false;
    // Handed to every layer's shading pass as its invalid flag, then cleared.
    bool relightForced = false;
};

}  // namespace Nimbara
