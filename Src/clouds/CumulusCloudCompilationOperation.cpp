/*
 * Turns the inputs stored by Fill into quad batches on the cloud when Execute runs; DrawCloud
 * calls the two back to back, after sorting and colouring the visible voxels.
 */
#include "clouds/CumulusCloudCompilationOperation.h"

#include "billboards/BillboardRenderer.h"
#include "clouds/CumulusCloud.h"
#include "core/ThreadCameraStreamData.h"

namespace Nimbara {

// The billboard matrix is built from the camera's address, so camera must stay declared before
// billboardMatrix in the class.
CumulusCloudCompilationOperation::CumulusCloudCompilationOperation(bool rightHanded)
    : camera(rightHanded), billboardMatrix(&camera)
{
}

CumulusCloudCompilationOperation::~CumulusCloudCompilationOperation() = default;

void CumulusCloudCompilationOperation::Fill(CumulusCloud* target, void* puffTexture, double drawingAlpha,
                                            const Vector3& scale, unsigned int timeMs, const Camera& translatedCamera,
                                            const BillboardMatrix& orientation)
{
    cloud = target;
    texture = puffTexture;
    alpha = drawingAlpha;
    outputScale = scale;
    time = timeMs;
    // The camera cannot be assigned; it takes the translated camera's vectors and matrices.
    camera.SetUpVector(translatedCamera.GetUpVector());
    camera.SetRightVector(translatedCamera.GetRightVector());
    camera.SetModelviewMatrix(translatedCamera.GetModelviewMatrix());
    camera.SetProjectionMatrix(translatedCamera.GetProjectionMatrix());
    // Copied rather than derived from the camera, since DrawCloud may pass one orientation shared
    // by the whole cloud or that of its imposter.
    billboardMatrix = orientation;
}

void CumulusCloudCompilationOperation::Execute(ThreadCameraStreamData* context)
{
    BillboardRenderer* billboardRenderer = context ? context->GetBillboardRenderer() : nullptr;
    if (!cloud || !billboardRenderer)
        return;
    // Passed by address to StartBatchDraw and then by value to EndBatchDraw, so both calls must
    // share this variable.
    bool savedFog = false;
    billboardRenderer->StartBatchDraw(texture, alpha, &outputScale, true, time, &camera, &billboardMatrix, &savedFog);
    for (Voxel* voxel : cloud->GetVisibleVoxels())
        voxel->DrawInBatch(false, &camera, &billboardMatrix, context);
    QuadBatches* previous = cloud->GetQuadBatches();
    QuadBatches* batches = billboardRenderer->EndBatchDraw(0, savedFog, false, previous);
    // Without the billboard shader nothing was compiled and the old batches are not handed back.
    if (!batches && previous)
        delete previous;
    // Stored even when null, so the cloud does not keep the deleted batches; DrawCloud then skips
    // drawing and compiles again next time.
    cloud->SetQuadBatches(batches);

    // Reused batches that are already prepared skip this step.
    if (cloud->GetCanDrawBindlessIndirect() && batches && !batches->IsIndirectDrawPrepared()) {
        batches->PrepareIndirectDraw(context);
        cloud->SetMarked(true);
    }
}

}  // namespace Nimbara
