#include "PrecipitationManager.h"

namespace Nimbara {

PrecipitationManager::PrecipitationManager(Atmosphere* owner, ThreadCameraStreamData* ownerContext)
    : atmosphere(owner), context(ownerContext)
{
}

PrecipitationManager::~PrecipitationManager() = default;

void PrecipitationManager::SetPrecipitation(int type, double intensity, double nearClip, double farClip,
                                            bool userDefinedClip)
{
    if (intensity < 0)
        intensity = 0;
    if (type < kNone || type >= kTypeCount)
        type = kNone;
    if (type == kNone) {
        for (Settings& s : settings)
            s = Settings();
        return;
    }
    Settings& s = settings[type];
    s.set = true;
    s.intensity = intensity;
    s.nearClip = nearClip;
    s.farClip = farClip;
    s.userDefinedClip = userDefinedClip;
}

bool PrecipitationManager::GetPrecipitation(int type, double& intensity, double& nearClip, double& farClip,
                                            bool& userDefinedClip) const
{
    if (type <= kNone || type >= kTypeCount || !settings[type].set)
        return false;
    const Settings& s = settings[type];
    intensity = s.intensity;
    nearClip = s.nearClip;
    farClip = s.farClip;
    userDefinedClip = s.userDefinedClip;
    return true;
}

}  // namespace Nimbara
