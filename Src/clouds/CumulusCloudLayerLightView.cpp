// The light's view of a cumulus layer, in which the read-back lighting draws the clouds.
//
// The lighting pass of a layer (CloudLayer::Draw with pass 0) brackets its clouds with DrawSetup and
// EndDraw. For read-back lighting DrawSetup opens the view here: the clouds' voxels are then drawn
// one by one, nearest to the light first, into a surface cleared to white, and each voxel's light is
// the pixel under its centre just before it is drawn (CumulusCloud::ShadeCloud). A voxel behind
// others therefore reads what they let through.
#include "clouds/CumulusCloudLayer.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/RendererInterface.h>

#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "sky/ShadowMap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace Nimbara {

namespace {

// Makes the context's light surface of side `size`, replacing one of another side: a render target
// where the renderer library makes them, else a render texture. False when neither can be made.
bool PrepareLightSurface(CumulusCloudLayerTcsUserData& record, Renderer& renderer, int size)
{
    if ((record.lightTarget || record.lightTexture) && record.lightSurfaceSize == size)
        return true;
    if (record.lightTarget)
        renderer.ReleaseRenderTarget(record.lightTarget);
    if (record.lightTexture)
        renderer.ReleaseRenderTexture(record.lightTexture);
    record.lightTarget = nullptr;
    record.lightTexture = nullptr;
    record.lightSurfaceSize = 0;
    void* surface = nullptr;
    if (renderer.InitRenderTarget(size, size, &surface) && surface) {
        record.lightTarget = surface;
    } else {
        surface = nullptr;
        if (renderer.InitRenderTexture(size, size, &surface, RendererObjectName("Nimbara::Cumulus Cloud Light View")) &&
            surface)
            record.lightTexture = surface;
    }
    if (!record.lightTarget && !record.lightTexture)
        return false;
    record.lightSurfaceSize = size;
    return true;
}

// The grey of shadowed texels, 0 .. 255, read once per process.
unsigned char ShadowGrey()
{
    static const unsigned char grey = [] {
        double darkness = 0.5;
        Configuration::GetDoubleValue("shadow-map-darkness", darkness);
        if (!std::isfinite(darkness))
            darkness = 0.5;
        return static_cast<unsigned char>(std::lround(std::clamp(darkness, 0.0, 1.0) * 255));
    }();
    return grey;
}

// The largest luminance texture read back, texels on a side (64 MB of RGBA).
constexpr int kMaxShadowTextureSide = 4096;

}  // namespace

bool CumulusCloudLayer::OpenLightView(const Vector3& lightPosition, ThreadCameraStreamData* context)
{
    CloseLightView();
    CumulusCloudLayerTcsUserData* record = GetCumulusTcsUserData(context);
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    Camera* camera = context ? context->GetCamera() : nullptr;
    if (!record || !renderer || !camera)
        return false;

    int x = 0, y = 0, width = 0, height = 0;
    renderer->GetViewport(x, y, width, height);
    int size = 512;
    Configuration::GetIntValue("shadow-map-dimension", size);
    if (size < 1)
        return false;

    record->savedViewport[0] = x;
    record->savedViewport[1] = y;
    record->savedViewport[2] = width;
    record->savedViewport[3] = height;
    renderer->PushTransforms();
    record->lightViewOpen = true;
    openLightView = record;

    // The surface, white where no cloud has been drawn yet.
    record->lightSurfaceCurrent = false;
    if (PrepareLightSurface(*record, *renderer, size)) {
        record->lightSurfaceCurrent = record->lightTarget
                                          ? renderer->MakeRenderTargetCurrent(record->lightTarget)
                                          : renderer->MakeRenderTextureCurrent(record->lightTexture, false);
    }
    if (record->lightSurfaceCurrent) {
        renderer->SetViewport(0, 0, size, size);
        renderer->ClearScreen(Color(1, 1, 1, 1));
    } else {
        // The corner of the current target, no larger than its viewport.
        if (width > 0 && height > 0)
            size = std::min(size, std::min(width, height));
        renderer->SetViewport(x, y, size, size);
    }
    record->lightViewSize = size;

    // From the light toward the layer's centre, half way up its clouds. The up hint is the local
    // vertical unless the light is nearly overhead (or underneath); then it is north.
    double east = 0, north = 0;
    GetLayerPosition(east, north, context);
    const double base = GetBaseAltitude(context);
    const double height3 = std::max(GetThickness(), GetMaxHeight());
    const Matrix3& basis = camera->GetBasis3x3();
    const Vector3 centre = Vector3(east, base + 0.5 * height3, north) * basis;
    Vector3 toLight = lightPosition - centre;
    const double distance = toLight.Length();
    if (distance > 0)
        toLight = toLight * (1.0 / distance);
    const Vector3 localToLight = toLight * camera->GetInverseBasis3x3();
    const Vector3 up = (std::fabs(localToLight.y) > 0.9 ? Vector3(0, 0, -1) : Vector3(0, 1, 0)) * basis;
    renderer->SetModelviewLookat(lightPosition, centre, up);

    // Orthographic around the layer: every cloud lies within half the layer's diagonal of the
    // centre across, and its height above and below.
    const double w = GetBaseWidth(), l = GetBaseLength();
    const double across = std::max(0.5 * std::sqrt(w * w + l * l), 1.0);
    const double depth = across + height3;
    renderer->SetOrthoMatrix(-across, across, -across, across, distance - depth, distance + depth);

    renderer->EnableDepthReads(false);
    renderer->EnableDepthWrites(false);
    renderer->EnableLighting(false);
    return true;
}

bool CumulusCloudLayer::CopyShadowTexture()
{
    CumulusCloudLayerTcsUserData* record = openLightView;
    if (!generateShadowMaps || !record || !record->lightViewOpen || !record->luminanceTexture)
        return false;
    Renderer* renderer = record->context ? record->context->GetRendererIfCreated() : nullptr;
    const int n = record->luminanceTextureSize;
    if (!renderer || n < 1 || n > kMaxShadowTextureSide || record->lightViewSize != n)
        return false;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(n) * 4;
    std::unique_ptr<unsigned char[]> texels(new (std::nothrow) unsigned char[bytes]);
    if (!texels)
        return false;
    // The light surface is drawn from its origin; without one the view sat at the viewport's.
    const int x = record->lightSurfaceCurrent ? 0 : record->savedViewport[0];
    const int y = record->lightSurfaceCurrent ? 0 : record->savedViewport[1];
    std::fill(texels.get(), texels.get() + bytes, static_cast<unsigned char>(255));
    if (!renderer->CopyLuminanceFromScreen(x, y, n, n, texels.get()))
        return false;

    // Any cloud in the way shades the ground by the same amount; the frame stays lit, so that
    // ground beyond the texture's edge (where it clamps) is never shaded.
    const unsigned char grey = ShadowGrey();
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            unsigned char* texel = texels.get() + (static_cast<size_t>(row) * n + column) * 4;
            const bool frame = row == 0 || row == n - 1 || column == 0 || column == n - 1;
            const bool lit = frame || (texel[0] == 255 && texel[1] == 255 && texel[2] == 255);
            texel[0] = texel[1] = texel[2] = lit ? 255 : grey;
            texel[3] = 255;
        }
    }
    if (!renderer->CopyLuminanceIntoTexture(record->luminanceTexture, n, n, texels.get()))
        return false;

    Matrix4 modelview, projection;
    renderer->GetModelviewMatrix(&modelview);
    renderer->GetProjectionMatrix(&projection);
    double east = 0, north = 0;
    GetLayerPosition(east, north, record->context);
    SetShadowTransform(ShadowMap::TextureCoordinateBias(renderer->GetIsDirectX()) * projection * modelview,
                       Vector3(east, 0, north));
    movedOffset = Vector3();
    return true;
}

bool CumulusCloudLayer::CloseLightView()
{
    CumulusCloudLayerTcsUserData* record = openLightView;
    openLightView = nullptr;
    if (!record || !record->lightViewOpen)
        return false;
    record->lightViewOpen = false;
    Renderer* renderer = record->context ? record->context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return false;
    if (record->lightSurfaceCurrent) {
        if (record->lightTarget)
            renderer->RestoreRenderTarget(record->lightTarget);
        else
            renderer->BindRenderTexture(record->lightTexture, record->context);
    }
    record->lightSurfaceCurrent = false;
    renderer->SetViewport(record->savedViewport[0], record->savedViewport[1], record->savedViewport[2],
                          record->savedViewport[3]);
    renderer->PopTransforms();
    renderer->EnableDepthReads(true);
    renderer->DisableBlending();
    renderer->EnableTexture2D(false);
    return true;
}

}  // namespace Nimbara
