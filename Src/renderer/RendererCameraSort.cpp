// The parts of Renderer that read a Camera: sorting the blended objects from a camera's view.

#include "Renderer.h"

#include "core/Camera.h"

namespace Nimbara {

void Renderer::SortBlendedObjects(const Camera* cullingCamera, const Camera* sortCamera,
                                  ThreadCameraStreamData* context)
{
    if (!sortCamera)
        return;
    const Matrix4& view = sortCamera->GetModelviewMatrix();
    // The view axis in world space: the third row of the modelview's rotation, pointing out of
    // the screen in a right-handed frame and into it in a left-handed one.
    Vector3 axis(view(2, 0), view(2, 1), view(2, 2));
    if (rightHanded)
        axis = -axis;
    SortBlendedObjects(sortCamera->GetWorldPosition(), view, axis.Normalized(), cullingCamera, context);
}

void Renderer::SortAndDrawBlendedObjects(bool depthReads, bool depthWrites, Atmosphere* atmosphere, Camera* camera,
                                         Camera* sortCamera, const BillboardMatrix* billboardMatrix,
                                         const CameraPosition* cameraPosition, int flag,
                                         ThreadCameraStreamData* context)
{
    SortBlendedObjects(camera, sortCamera, context);
    DrawBlendedObjects(depthReads, depthWrites, atmosphere, camera, sortCamera, billboardMatrix, cameraPosition, flag,
                       context);
}

}  // namespace Nimbara
