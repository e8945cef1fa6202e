#include "clouds/CloudDistributor.h"

#include "clouds/Cloud.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"

namespace Nimbara {

CloudDistributor::CloudDistributor() = default;

CloudDistributor::~CloudDistributor() = default;

void CloudDistributor::SetCloudPosition(Cloud* cloud, const Vector3& local, double floor,
                                        ThreadCameraStreamData* context) const
{
    // Local to world: the local point as a row vector times the camera's basis.
    const Camera* camera = context ? context->GetCamera() : nullptr;
    cloud->SetWorldPosition(camera ? local * camera->GetBasis3x3() : local);
    cloud->SetLocalOffset(Vector3(local.x - centerX, local.y - floor, local.z - centerZ));
}

}  // namespace Nimbara
