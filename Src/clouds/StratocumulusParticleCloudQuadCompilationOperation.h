// The compile step of a stratocumulus particle cloud: turns the cloud's sorted puffs into quad
// batches through the context's billboard renderer and draws them at once. Each particle cloud keeps
// one operation, made on its first compile with the view camera's handedness, and fills it before
// every compile (StratocumulusParticleCloud::Draw).
//
// Threads: used by the thread that draws its context.
#pragma once

#include <Nimbara/Vector3.h>

#include "clouds/CloudCompilationOperation.h"
#include "core/BillboardMatrix.h"

namespace Nimbara {

class Camera;
class StratocumulusParticleCloud;
class ThreadCameraStreamData;

// Compiles a particle cloud's sorted puffs into quad batches, drawing them at once. The cloud fills
// it before each compile; it keeps its own copy of the camera the compile draws from.
class StratocumulusParticleCloudQuadCompilationOperation : public CloudCompilationOperation
{
public:
    // The camera starts with this handedness and the billboard matrix comes from it.
    explicit StratocumulusParticleCloudQuadCompilationOperation(bool rightHanded);
    ~StratocumulusParticleCloudQuadCompilationOperation() override;

    // Deletes the cloud's quad batches, queues every puff in its order between StartBatchDraw and
    // EndBatchDraw of the context's billboard renderer and hands the cloud the new batches (drawn
    // at once). Nothing without a cloud, a context or its billboard renderer.
    void Execute(ThreadCameraStreamData* context) override;

    // What the next Execute compiles: the cloud, the puff texture, its alpha 0..1, the
    // atmosphere's output scale, the conditions' timer (milliseconds), a copy of `view` and the
    // billboard orientation.
    void Prepare(StratocumulusParticleCloud* target, void* puffTexture, double puffAlpha, const Vector3& scale,
                 unsigned int milliseconds, const Camera& view, const BillboardMatrix& orientation);

    StratocumulusParticleCloud* GetCloud() const { return cloud; }
    void* GetTexture() const { return texture; }
    double GetAlpha() const { return alpha; }
    const Vector3& GetOutputScale() const { return outputScale; }
    unsigned int GetTime() const { return timeMs; }
    // Null only when no camera could be allocated.
    const Camera* GetCamera() const { return camera; }
    const BillboardMatrix& GetBillboardMatrix() const { return billboardMatrix; }

private:
    StratocumulusParticleCloud* cloud = nullptr;
    void* texture = nullptr;
    double alpha = 1;
    Vector3 outputScale{1, 1, 1};
    unsigned int timeMs = 0;
    Camera* camera = nullptr;
    BillboardMatrix billboardMatrix;
};

}  // namespace Nimbara
