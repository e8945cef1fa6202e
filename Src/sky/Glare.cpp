#include "Glare.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Matrix4.h>

#include "GlareManager.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "shaders/ScopedConstantPrep.h"
#include "sky/LuminanceMapper.h"

#include <algorithm>

namespace Nimbara {

namespace {

constexpr float kTinyAngle = 1e-6f;

Matrix4 Translation(const Vector3f& p)
{
    Matrix4 m;
    m.elem[3] = p.x;
    m.elem[7] = p.y;
    m.elem[11] = p.z;
    return m;
}

}  // namespace

Glare::Glare(GlareManager* glareManager, bool useShaderEncoding, BillboardVertexAllocation& allocation,
             ThreadCameraStreamData* streamData)
    : manager(glareManager), context(streamData)
{
    Initialize(kTinyAngle, kTinyAngle, 0, useShaderEncoding, allocation);
}

Glare::~Glare() = default;

void Glare::SetIntensity(double luminance, ThreadCameraStreamData* streamData)
{
    double x = kWhiteX;
    double y = kWhiteY;
    double mapped = luminance;
    if (LuminanceMapper* mapper = streamData ? streamData->GetLuminanceMapper() : nullptr)
        mapper->DurandMapper(&x, &y, &mapped);
    double cap = kDefaultLuminanceCap;
    Configuration::GetDoubleValue("glare-luminance-cap", cap);
    const double value = std::min(mapped, cap) - 1.0;
    // NaN (a NaN luminance or cap) fails the comparison and gives 0: no glare.
    intensity = value > 0 ? static_cast<float>(value) : 0.0f;
}

void Glare::SetAbsoluteIntensity(double value)
{
    intensity = static_cast<float>(value);
}

bool Glare::Cull(const Frustum& frustum)
{
    const Vector3 p(worldPosition.x, worldPosition.y, worldPosition.z);
    const int planes = std::min<int>(frustum.numPlanes, Frustum::kPlaneCount);
    for (int i = 0; i < planes; ++i)
        if (frustum.planes[i].SignedDistance(p) < 0)
            return true;
    return false;
}

bool Glare::Draw(bool skip, const Vector3* outputScale, unsigned int timeMs, Camera* camera,
                 const BillboardMatrix* billboardMatrix, ThreadCameraStreamData* streamData, bool forceDepth)
{
    if (!sharedVertexBuffer || skip || !(intensity > 0))
        return false;
    void* texture = manager ? manager->GetTexture(GlareManager::kCurrentRegime) : nullptr;
    if (!texture)
        return true;

    double minimumAltitude = 0;
    Configuration::GetDoubleValue("glare-minimum-altitude", minimumAltitude);
    if (minimumAltitude != 0 && camera) {
        const Vector3 direction =
            Vector3(worldPosition.x, worldPosition.y, worldPosition.z).Normalized() * camera->GetInverseBasis3x3();
        if (minimumAltitude > direction.y)
            return true;
    }

    SetAngularSize(GlareManager::GetGlareDiameter());

    Renderer* renderer = streamData ? streamData->GetRenderer() : nullptr;
    if (!renderer)
        return false;
    if (void* program = manager->GetShader(streamData)) {
        // Vertices in the shader encoding hold world positions: the camera's modelview-projection
        // places them. Vertices in the fixed encoding hold offsets from the centre, which the glare
        // program turns into place with the modelview the fixed path would use (camera modelview x
        // translation(position) x billboard orientation).
        Matrix4 modelViewProj;
        if (camera) {
            modelViewProj = camera->GetModelviewProjectionMatrix();
            if (!shaderMode) {
                const Matrix4 orientation = billboardMatrix ? billboardMatrix->Get() : Matrix4();
                modelViewProj = modelViewProj * Translation(worldPosition) * orientation;
            }
        }
        ScopedConstantPrep prep(renderer, program, false);
        renderer->SetConstantMatrix(program, "nb_modelViewProj", modelViewProj);
        renderer->SetConstantVector(program, "nb_intensity", Vector3(intensity, intensity, intensity));
    }
    renderer->EnableBlending(BlendFactor::SRC_COLOR, BlendFactor::ONE, false);
    // When the context's billboard program draws the quad in place of the glare program, the
    // intensity reaches it as the billboard colour.
    SetColor(Color(intensity, intensity, intensity, 1.0f));
    return Billboard::Draw(texture, 0, 1.0, outputScale, false, timeMs, camera, billboardMatrix, streamData,
                           forceDepth);
}

}  // namespace Nimbara
