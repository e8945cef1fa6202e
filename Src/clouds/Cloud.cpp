/*
 * Keeps the state common to clouds and gives the optional operations defaults that do nothing or
 * report false. Lighting runs in a cycle: LightingChanged compares a new direction with the one
 * stored by UpdateLightPos, while InvalidateLighting raises a separate flag that UpdateLightPos
 * leaves standing.
 */
#include "clouds/Cloud.h"

#include "clouds/CloudImposter.h"
#include "clouds/CloudRenderingParameters.h"
#include "core/ThreadCameraStreamData.h"

#include <new>

namespace Nimbara {

Cloud::Cloud(CloudLayer* owner, double random) : Renderable(false)
{
    state.randomValue = random;
    state.layer = owner;
}

Cloud::~Cloud()
{
    delete state.imposter;
}

void Cloud::CreateImposter(ThreadCameraStreamData* context)
{
    // Deleting null does nothing, so the first call needs no test. If the allocation below fails,
    // the pointer becomes null and the destructor stays correct.
    delete state.imposter;
    state.imposter = new (std::nothrow) CloudImposter(this, context);
}

void Cloud::SetWorldPosition(const Vector3& position)
{
    state.worldPosition = position;
}

Vector3 Cloud::sortFromPosition;
int Cloud::sortOrder = 0;

// Squared distances give the same order without square roots. Both static members must stay
// unchanged during a sort, or the comparisons contradict each other.
bool Cloud::operator<(const Cloud& other) const
{
    const double mine = (state.worldPosition - sortFromPosition).SquaredLength();
    const double theirs = (other.state.worldPosition - sortFromPosition).SquaredLength();
    return sortOrder == 0 ? mine < theirs : mine > theirs;
}

Vector3 Cloud::GetWorldPosition(ThreadCameraStreamData*)
{
    return state.worldPosition;
}

bool Cloud::LightingChanged(const Vector3& direction, ThreadCameraStreamData* context)
{
    // cos of "cloud-light-change-angle" (1 degree unless configured) when the context has no
    // rendering parameters.
    double cosAngle = 0.9998476951563913;
    if (context)
        if (const CloudRenderingParameters* parameters = context->GetCloudRenderingParameters())
            cosAngle = parameters->GetCosLightChangeAngle();
    // A wider angle has a smaller cosine: at a 1 degree limit, a 2 degree turn gives about 0.9994,
    // below 0.9998, so true. Small turns add up, because the stored direction moves only in
    // UpdateLightPos.
    return state.lightDirection.Dot(direction) < cosAngle;
}

void Cloud::UpdateLightPos(const Vector3& direction)
{
    state.lightDirection = direction;
    state.litPosition = state.worldPosition;
}

void Cloud::Visit(int, ThreadCameraStreamData*) {}

bool Cloud::Draw(int)
{
    return false;
}

void Cloud::ApplyWindShear(const Vector3&) {}

void Cloud::CloudPlaced(const Atmosphere&, ThreadCameraStreamData*) {}

bool Cloud::Serialize(std::ostream&, ThreadCameraStreamData*)
{
    return false;
}

bool Cloud::Unserialize(std::istream&, ThreadCameraStreamData*)
{
    return false;
}

bool Cloud::ExportToVRML(const char*)
{
    return false;
}

bool Cloud::ImportFromVRML(const char*)
{
    return false;
}

void Cloud::FadeIn(const MillisecondTimer*) {}

void Cloud::FadeOut(const MillisecondTimer*) {}

int Cloud::GetFadeState()
{
    return state.fadeState;
}

void Cloud::ReloadShaders(ThreadCameraStreamData*) {}

void Cloud::InvalidateLighting(ThreadCameraStreamData*)
{
    state.lightingInvalid = true;
}

bool Cloud::IsLightingInvalid(ThreadCameraStreamData*) const
{
    return state.lightingInvalid;
}

}  // namespace Nimbara
