/*
 * Compiles a particle cloud's puffs into quad batches in two steps: Prepare records the inputs,
 * then Execute draws the puffs between StartBatchDraw and EndBatchDraw and gives the resulting
 * batches to the cloud. The camera is the one object deleted here; the cloud and texture are plain
 * pointers that must stay valid until Execute has run.
 */
#include "clouds/StratocumulusParticleCloudQuadCompilationOperation.h"

#include "billboards/BillboardRenderer.h"
#include "clouds/StratocumulusParticleCloud.h"
#include "clouds/StratocumulusPuff.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"

#include <new>

namespace Nimbara {

// The matrix is built from the camera, which works because camera is declared before
// billboardMatrix in the class and is therefore initialised first.
StratocumulusParticleCloudQuadCompilationOperation::StratocumulusParticleCloudQuadCompilationOperation(bool rightHanded)
    : camera(new (std::nothrow) Camera(rightHanded)), billboardMatrix(camera)
{
}

StratocumulusParticleCloudQuadCompilationOperation::~StratocumulusParticleCloudQuadCompilationOperation()
{
    delete camera;
}

void StratocumulusParticleCloudQuadCompilationOperation::Prepare(StratocumulusParticleCloud* target, void* puffTexture,
                                                                 double puffAlpha, const Vector3& scale,
                                                                 unsigned int milliseconds, const Camera& view,
                                                                 const BillboardMatrix& orientation)
{
    cloud = target;
    texture = puffTexture;
    alpha = puffAlpha;
    outputScale = scale;
    timeMs = milliseconds;
    // The copy is allocated before the old camera is deleted, so a failed allocation leaves the
    // previous camera in place.
    if (Camera* copy = new (std::nothrow) Camera(view, true, true)) {
        delete camera;
        camera = copy;
    }
    billboardMatrix = orientation;
}

void StratocumulusParticleCloudQuadCompilationOperation::Execute(ThreadCameraStreamData* context)
{
    BillboardRenderer* billboardRenderer = context ? context->GetBillboardRenderer() : nullptr;
    if (!cloud || !billboardRenderer)
        return;
    // The pointer is cleared straight after the delete, so the cloud holds no dangling batches
    // while its puffs are drawn.
    delete cloud->GetQuadBatches();
    cloud->SetQuadBatches(nullptr);
    // Filled by StartBatchDraw and handed back to EndBatchDraw, so both calls must share this
    // variable.
    bool savedFog = false;
    billboardRenderer->StartBatchDraw(texture, alpha, &outputScale, true, timeMs, camera, &billboardMatrix, &savedFog);
    for (StratocumulusPuff* puff : cloud->GetPuffs())
        if (puff)
            puff->DrawInBatch(false, nullptr, nullptr, context);
    // Drawn now: a cloud that recompiles needs no replay in the same frame.
    cloud->SetQuadBatches(billboardRenderer->EndBatchDraw(0, savedFog, true, nullptr));
}

}  // namespace Nimbara
