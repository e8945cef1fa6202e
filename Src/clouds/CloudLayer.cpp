#include <Nimbara/CloudLayer.h>

namespace Nimbara {

CloudLayer::CloudLayer(Atmosphere* owner) : atmosphere(owner) {}

CloudLayer::~CloudLayer() = default;

void CloudLayer::ClearClouds(ThreadCameraStreamData*) {}

void CloudLayer::SetBaseAltitude(double altitude, bool, ThreadCameraStreamData*)
{
    baseAltitude = altitude;
}

void CloudLayer::MoveClouds(double, double, double, ThreadCameraStreamData*) {}

Atmosphere* CloudLayer::GetAtmosphere() const
{
    return atmosphere;
}

void CloudLayer::DestroyContextUserData(ThreadCameraStreamData*) {}

void CloudLayer::DestroyContextTcsUserData(ThreadCameraStreamData*) {}

double CloudLayer::GetBaseAltitude(ThreadCameraStreamData*) const
{
    return baseAltitude;
}

}  // namespace Nimbara
