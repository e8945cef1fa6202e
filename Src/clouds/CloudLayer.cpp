#include <Nimbara/CloudLayer.h>

namespace Nimbara {

CloudLayer::CloudLayer(Atmosphere* owner) : atmosphere(owner) {}

CloudLayer::~CloudLayer() = default;

void CloudLayer::ClearClouds(ThreadCameraStreamData*) {}

void CloudLayer::SetBaseAltitude(double altitude, bool, ThreadCameraStreamData*)
{
    baseAltitude = altitude;
}

void CloudLayer::DoCulling(Camera*, Camera*, ThreadCameraStreamData*) {}

void CloudLayer::DoUpdates(bool, Atmosphere*, unsigned long, Camera*, ThreadCameraStreamData*) {}

void CloudLayer::MoveClouds(double, double, double, ThreadCameraStreamData*) {}

double CloudLayer::ComputeSkyCoverage(Camera*, ThreadCameraStreamData*)
{
    return 0;
}

bool CloudLayer::IsCulled(Atmosphere*, Camera*, Camera*, ThreadCameraStreamData*)
{
    return false;
}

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
