// Lighting of a cumulus cloud's voxels by reading back the light's view (ShadeCloud) and the choice
// between it and the geometric estimate (ShadeCloudFast, CumulusCloudDrawing.cpp).
#include "clouds/CumulusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/MillisecondTimer.h>
#include <Nimbara/RendererInterface.h>

#include "billboards/BillboardRenderer.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "core/TranslationMatrix.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Nimbara {

namespace {

// The pixel under a screen position, read from the current target: false when the position is not
// a pixel address (negative, beyond an int, not a number) or the renderer library does not read
// pixels back.
bool ReadPixel(Renderer& renderer, const Vector3& screen, unsigned char rgba[4])
{
    constexpr double kLargest = 2147483647.0;
    if (!(screen.x >= 0 && screen.x < kLargest && screen.y >= 0 && screen.y < kLargest))
        return false;
    uint32_t pixel = 0;
    if (!renderer.GetPixels(static_cast<int>(screen.x), static_cast<int>(screen.y), 1, 1, &pixel, true))
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&pixel);
    std::copy(bytes, bytes + 4, rgba);
    return true;
}

}  // namespace

bool CumulusCloud::UseQuickLighting()
{
    // Asked for every cloud in every lighting pass: the key is looked up again only after the
    // configuration changed. Each drawing thread keeps its own copy.
    thread_local unsigned readAt = 0;
    thread_local bool quick = false;
    const unsigned revision = Configuration::GetRevision();
    if (readAt != revision) {
        quick = false;
        Configuration::GetBoolValue("cumulus-lighting-quick-and-dirty", quick);
        readAt = revision;
    }
    return quick;
}

void CumulusCloud::ShadeCloud(const Vector3& lightPosition, const Color& lightColor, ThreadCameraStreamData* context)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    Camera* camera = context ? context->GetCamera() : nullptr;
    BillboardRenderer* billboards = context ? context->GetBillboardRenderer() : nullptr;
    if (cumulus.visibleVoxels.empty() || !renderer || !camera || !billboards) {
        cumulus.visibleVoxels.clear();
        cumulus.voxelsChanged = true;
        return;
    }
    const bool hdr = context->GetHDREnabled();

    // The voxels are relative to the cloud's position, in the camera's local frame.
    Matrix4 saved;
    renderer->GetModelviewMatrix(&saved);
    const Vector3 position = GetWorldPosition(context);
    renderer->MultiplyModelviewMatrix(TranslationMatrix(position));
    Matrix4 modelview, projection;
    renderer->GetModelviewMatrix(&modelview);
    renderer->GetProjectionMatrix(&projection);

    // Nearest to the light first. The distances are those of the voxels' world positions: the
    // light is taken into the cloud's local frame, so the order holds whatever the camera basis.
    const Matrix3& basis = camera->GetBasis3x3();
    Voxel::offsetPos = position;
    Voxel::sortPos = position + (lightPosition - position) * camera->GetInverseBasis3x3();
    Voxel::sortMode = 0;
    std::sort(cumulus.visibleVoxels.begin(), cumulus.visibleVoxels.end(), VoxelPointerLess);

    // The billboards face the view that is current (the light's during the layer's lighting pass):
    // the columns of their orientation are the view's side, up and backward axes. (Taken from the
    // screen, as for the camera, they would lie edge-on in an orthographic view.)
    Camera view(*camera, true, false);
    view.SetModelviewMatrix(modelview);
    view.SetProjectionMatrix(projection);
    Matrix4 facing;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            facing(row, column) = modelview(column, row);
    if (!renderer->GetRightHanded())
        for (int column = 0; column < 3; ++column)
            facing(2, column) = -facing(2, column);
    const BillboardMatrix orientation(facing);
    TextureManager* textures = context->GetTextureManager();
    Atmosphere* atmosphere = LayerAtmosphere();
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        textures = atmosphere->GetDefaultThreadCameraStreamData()->GetTextureManager();
    const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
    void* texture = textures ? textures->GetMetaballTexture() : nullptr;
    const unsigned int now = CurrentTime();
    bool savedFog = false;
    const auto startBatch = [&]() {
        billboards->StartBatchDraw(texture, 1.0, &outputScale, true, now, &view, &orientation, &savedFog);
        renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
    };
    startBatch();
    const double phase = cumulus.albedo / (4 * kPi);
    for (Voxel* voxel : cumulus.visibleVoxels) {
        const Vector3 q = voxel->GetWorldPosition().ToDouble() * basis;
        Vector3 screen;
        unsigned char rgba[4] = {0, 0, 0, 0};
        if (!renderer->ProjectToScreen(q, &screen) || !ReadPixel(*renderer, screen, rgba))
            continue;
        const double lum = 0.2126 * rgba[0] / 256 + 0.7152 * rgba[1] / 256 + 0.0722 * rgba[2] / 256;
        const double k = lum * voxel->GetOpticalDepth() * phase;
        voxel->SetMetaballColor(Color(static_cast<float>(lightColor.r * k), static_cast<float>(lightColor.g * k),
                                      static_cast<float>(lightColor.b * k), 1),
                                hdr);
        // Drawn into the light's view with the light it scatters and its opacity, so the voxels
        // behind it read what it lets through. (Scaled by the phase function toward the viewer, as
        // the cloud is drawn for the camera, the colour would saturate to white and the view would
        // never darken.)
        Color passed = voxel->GetMetaballColor();
        passed.ClampToUnitOrHDR(hdr);
        voxel->SetColor(passed);
        // Drawn at once, as a batch of its own: a quad of a shared vertex buffer has no strip of
        // its own, and renderer libraries without quads draw strips only.
        voxel->DrawInBatch(false, &view, &orientation, context);
        delete billboards->EndBatchDraw(0, savedFog, true, nullptr);
        startBatch();
    }

    delete billboards->EndBatchDraw(0, savedFog, false, nullptr);
    renderer->SetModelviewMatrix(saved);
    // The list is collected again by the next pass.
    cumulus.visibleVoxels.clear();
    cumulus.voxelsChanged = true;
}

}  // namespace Nimbara
