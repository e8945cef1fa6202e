// The compile of one cumulus cloud's visible voxels into quad batches. The cloud makes it on its
// first compile, owns it, and fills it again before every later compile:
//
//     op->Fill(cloud, texture, alpha, outputScale, now, translatedCamera, billboardMatrix);
//     op->Execute(context);      // cloud->quadBatches now holds the voxels' quads, back to front
//
// Execute queues the voxels in the order of the cloud's visible list (which the cloud sorted
// farthest first) between BillboardRenderer::StartBatchDraw and EndBatchDraw, so the batches draw
// back to front; the cloud's previous batches are reused. Where the cloud draws bindless indirect,
// the batches also get their indirect draw records and the cloud is marked for indirect drawing.
//
// Threads: used by the thread that draws the context.
#pragma once

#include <Nimbara/Matrix3.h>
#include <Nimbara/Vector3.h>

#include "clouds/CloudCompilationOperation.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"

namespace Nimbara {

class CumulusCloud;
class ThreadCameraStreamData;
class Voxel;

// Orders a cloud's voxels by their squared distance from the camera, for an unstable sort: a
// voxel's world point is offsetPosition + basis x (its cloud-relative position). Equal distances
// compare false both ways.
struct VoxelSorter {
    enum Mode { kNearestFirst = 0, kFarthestFirst = 1 };

    ThreadCameraStreamData* context = nullptr;
    // Camera position and the cloud position it offsets the voxels by, world units.
    Vector3 cameraPosition;
    Vector3 offsetPosition;
    // The camera basis: the cloud's local y-up frame to the world axes (row-vector product).
    Matrix3 basis;
    int mode = kFarthestFirst;

    double SquaredDistance(const Voxel* voxel) const;
    bool operator()(const Voxel* a, const Voxel* b) const;
};

class CumulusCloudCompilationOperation : public CloudCompilationOperation
{
public:
    // A camera of the given handedness and a billboard matrix built from it; nothing to compile yet.
    explicit CumulusCloudCompilationOperation(bool rightHanded);
    ~CumulusCloudCompilationOperation() override;

    // Takes what the next Execute compiles with: the cloud, the puff texture or atlas, the cloud's
    // drawing alpha (0..1), the atmosphere's output scale, the conditions' time in milliseconds, the
    // draw camera translated to the cloud (matrices and vectors copied) and the billboard orientation.
    void Fill(CumulusCloud* cloud, void* texture, double alpha, const Vector3& outputScale, unsigned int timeMs,
              const Camera& translatedCamera, const BillboardMatrix& billboardMatrix);

    // Compiles the cloud's visible voxels into its quadBatches in the context's billboard renderer.
    // Nothing without a cloud or a billboard renderer.
    void Execute(ThreadCameraStreamData* context) override;

    CumulusCloud* GetCloud() const { return cloud; }
    void* GetTexture() const { return texture; }
    double GetAlpha() const { return alpha; }
    const Vector3& GetOutputScale() const { return outputScale; }
    unsigned int GetTime() const { return time; }
    const Camera& GetCamera() const { return camera; }
    const BillboardMatrix& GetBillboardMatrix() const { return billboardMatrix; }

private:
    CumulusCloud* cloud = nullptr;
    void* texture = nullptr;
    double alpha = 1;
    Vector3 outputScale{1, 1, 1};
    unsigned int time = 0;
    Camera camera;
    BillboardMatrix billboardMatrix;
};

}  // namespace Nimbara
