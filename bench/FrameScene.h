// The frame the frame benchmarks draw, whatever renderer library they draw through: 1424 x 704,
// 47 N 8 E on 21 June 2026 at 15:00 (central European summer time), the OpenGL example's camera
// (100 m up, 10 degrees up, looking toward the layers' -z) and projection, no wind, the example's
// visibility and test-mode options, and a clock that stands still (no growth steps between frames,
// so every frame after the first draws the same compiled clouds).
#pragma once

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/LocalTime.h>
#include <Nimbara/Location.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector3.h>

#include "DemoCamera.h"
#include "DemoInput.h"
#include "DemoScene.h"

#include <algorithm>
#include <cmath>

namespace NimbaraBench {

constexpr int kFrameWidth = 1424;
constexpr int kFrameHeight = 704;

class StillTimer : public Nimbara::MillisecondTimer
{
public:
    unsigned int GetMilliseconds() const override { return 10000; }
};

// Everything of the frame but the layers, on an initialised atmosphere; `timer` must outlive it.
inline void SetUpFrameScene(Nimbara::Atmosphere& atmosphere, Nimbara::MillisecondTimer& timer)
{
    NimbaraDemo::ApplyTestModeOptions(atmosphere);
    atmosphere.SetUpVector(0, 1, 0);
    atmosphere.SetRightVector(1, 0, 0);
    atmosphere.SetViewport(0, 0, kFrameWidth, kFrameHeight);
    Nimbara::AtmosphericConditions* conditions = atmosphere.GetConditions();
    conditions->SetMillisecondTimer(&timer);
    NimbaraDemo::SetDemoWind(atmosphere, 0);
    conditions->SetVisibility(NimbaraDemo::kDemoVisibility);
    Nimbara::Location place;
    place.SetLatitude(47);
    place.SetLongitude(8);
    Nimbara::LocalTime time;
    time.Set(2026, 6, 21, 15, 0, 0, 1.0, true);
    conditions->SetTime(time, nullptr);
    conditions->SetLocation(place, nullptr);
    atmosphere.GetRandomNumberGenerator()->SetSeed(1);
}

// One frame as the OpenGL example draws it: camera, projection, DrawSky, DrawObjects.
inline void DrawFrame(Nimbara::Atmosphere& atmosphere)
{
    const NimbaraDemo::DemoInput input(nullptr);
    double projection[16];
    NimbaraDemo::DemoProjection(static_cast<float>(kFrameWidth) / kFrameHeight, projection);
    atmosphere.SetProjectionMatrix(projection);
    double camera[16];
    NimbaraDemo::DemoCameraMatrix(input.yaw, input.pitch, input.forward, camera);
    atmosphere.SetCameraMatrix(camera);
    atmosphere.DrawSky(true, false, 0.0, true, true, true, nullptr, 0.0, 0.0, nullptr);
    atmosphere.DrawObjects(true, true, true, 0.9f, false, nullptr, true, true, false, false, nullptr);
}

// A cumulus mediocris layer of `clouds` clouds of 1500 x 750 x 1500 m (15 x 7 x 15 cells) in view,
// handed to the conditions: rows of up to ten 3 km ahead of the camera and every 1.5 km beyond,
// each row spread over nine tenths of the view's width at its distance. False when the layer or a
// cloud cannot be made.
inline bool AddMediocrisClouds(Nimbara::Atmosphere& atmosphere, int clouds)
{
    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_MEDIOCRIS, &atmosphere);
    if (!layer)
        return false;
    layer->SetBaseAltitude(1000, true, nullptr);
    layer->SetThickness(750);
    layer->SetBaseWidth(40000);
    layer->SetBaseLength(40000);
    layer->SetLayerPosition(0, 0, nullptr);
    atmosphere.GetConditions()->AddCloudLayer(layer);
    const int columns = std::min(clouds, 10);
    // Half the horizontal field of view (the tangent) of the example's 30-degree vertical one.
    const double halfWidth = std::tan(0.26179938750000004) * kFrameWidth / kFrameHeight;
    for (int n = 0; n < clouds; ++n) {
        const double ahead = 3000 + (n / columns) * 1500.0;
        const double east = ((n % columns + 0.5) / columns - 0.5) * 2 * 0.9 * halfWidth * ahead;
        if (!layer->AddCloudAt(atmosphere, Nimbara::Vector3(east, 0, -ahead), Nimbara::Vector3(1500, 750, 1500),
                               nullptr))
            return false;
    }
    return true;
}

// A 20 x 20 km cumulus mediocris layer centred on the camera, seeded at `density` from seed 1 and
// handed to the conditions; the number of its clouds, or -1 when it cannot be made or seeded.
inline int AddSeededMediocrisLayer(Nimbara::Atmosphere& atmosphere, double density)
{
    Nimbara::CloudLayer* layer = Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_MEDIOCRIS, &atmosphere);
    if (!layer)
        return -1;
    layer->SetBaseAltitude(1000, true, nullptr);
    layer->SetThickness(100);
    layer->SetBaseWidth(20000);
    layer->SetBaseLength(20000);
    layer->SetDensity(density);
    layer->SetLayerPosition(0, 0, nullptr);
    atmosphere.GetRandomNumberGenerator()->SetSeed(1);
    if (!layer->SeedClouds(atmosphere, nullptr)) {
        delete layer;
        return -1;
    }
    atmosphere.GetConditions()->AddCloudLayer(layer);
    return static_cast<int>(layer->GetClouds(nullptr).size());
}

}  // namespace NimbaraBench
