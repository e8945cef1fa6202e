#include "CloudImposter.h"

#include <Nimbara/Configuration.h>

#include "billboards/Billboard.h"
#include "billboards/BillboardBufferProvider.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/Cloud.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Nimbara {

int CloudImposter::maxUpdatesPerFrame = 1;
int CloudImposter::updatesThisFrame = 0;

CloudImposter::CloudImposter(Cloud* owner, ThreadCameraStreamData* ownerContext) : cloud(owner), context(ownerContext)
{
    double slop = 1;
    Configuration::GetDoubleValue("imposter-slop-value", slop);
    Configuration::GetIntValue("max-imposter-updates-per-frame", maxUpdatesPerFrame);
    Configuration::GetIntValue("imposter-texture-dimension", dimension);
    Configuration::GetBoolValue("disable-imposters", disabled);
    double width = 0, depth = 0, height = 0;
    if (cloud)
        cloud->GetSize(width, depth, height);
    radius = std::sqrt(width * width + depth * depth + height * height) * 0.5 * slop;

    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (disabled || !renderer || dimension <= 0 || !cloud)
        return;
    if (!renderer->InitRenderTexture(dimension, dimension, &renderTexture,
                                     RendererObjectName("Nimbara::CloudImposter"))) {
        renderTexture = nullptr;
        return;
    }
    BillboardVertexAllocation allocation;
    BillboardBufferProvider* provider = context->GetBillboardBufferProvider();
    billboard = new (std::nothrow) Billboard();
    if (billboard && provider && provider->CreateObject(allocation)) {
        BillboardShader* shader = context->GetBillboardShader();
        billboard->Initialize(1e-6f, 1e-6f, static_cast<float>(2 * radius), shader && shader->GetShader(), allocation);
    }
    const Vector3 position = cloud->GetWorldPosition(context);
    if (billboard)
        billboard->SetWorldPosition(Vector3f(position));
    lastBillboardPosition = position;
}

CloudImposter::~CloudImposter()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderTexture && renderer)
        renderer->ReleaseRenderTexture(renderTexture);
    delete billboard;
    delete drawingCamera;
}

void CloudImposter::SetContext(bool* used, bool* updated, Camera* camera, ThreadCameraStreamData* drawContext)
{
    bool show = false, draw = false;
    updating = false;
    if (drawContext != context)
        camera = nullptr;  // the texture belongs to the context the imposter was made in
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    double fov = 0;
    if (!renderer || !renderTexture || !billboard || disabled || !camera || !cloud ||
        !renderer->GetViewport(x, y, width, height) || width <= 0 || !renderer->GetFOV(fov)) {
        if (used)
            *used = false;
        if (updated)
            *updated = needsFirstUpdate;
        return;
    }
    const Vector3 eye = camera->GetWorldPosition();
    const Vector3 position = cloud->GetWorldPosition(context);
    const double pixelAngle = fov / width;
    const double angle = 2 * std::atan2(radius, (position - eye).Length());
    if (pixelAngle < angle / dimension) {
        // A texel would be larger than a pixel: the cloud is drawn as it is.
        show = false;
        draw = needsFirstUpdate;
    } else {
        const Vector3 toFar = (farPoint - eye).Normalized(), toNear = (nearPoint - eye).Normalized();
        const double dot = toFar.Dot(toNear);
        const double turn = dot <= -1 ? 3.14159265358979 : dot >= 1 ? 0 : std::acos(dot);
        show = true;
        if (needsFirstUpdate && updatesThisFrame >= maxUpdatesPerFrame) {
            // The texture holds nothing yet and its turn is a later frame: the cloud itself is
            // drawn meanwhile, not an empty quad.
            show = false;
            draw = true;
        } else if ((turn >= pixelAngle || needsFirstUpdate) && updatesThisFrame < maxUpdatesPerFrame) {
            ++updatesThisFrame;
            draw = true;
            needsFirstUpdate = false;
            const Vector3 d = (renderer->GetRightHanded() ? position - eye : eye - position).Normalized();
            farPoint = position + d * radius;
            nearPoint = position - d * radius;
            if (!renderer->MakeRenderTextureCurrent(renderTexture, true)) {
                show = false;
            } else {
                updating = true;
                if (!drawingCamera)
                    drawingCamera = new (std::nothrow) Camera(*camera, false, true);
                const Matrix4& before = camera->GetModelviewMatrix();
                const Vector3 up(before(0, 1), before(1, 1), before(2, 1));
                renderer->PushTransforms();
                renderer->SetModelviewLookat(eye, position, up);
                // A field of view just holding the cloud; far as the camera's.
                double nearPlane = 10, farPlane = 100000;
                renderer->GetNearFarClip(nearPlane, farPlane);
                renderer->SetProjectionMatrix(10, farPlane > 10 ? farPlane : 100000, angle, angle);
                Matrix4 modelview, projection;
                renderer->GetModelviewMatrix(&modelview);
                renderer->GetProjectionMatrix(&projection);
                if (drawingCamera) {
                    drawingCamera->SetModelviewMatrix(modelview);
                    drawingCamera->SetProjectionMatrix(projection);
                }
                // The puffs face the imposter's camera.
                const Vector3 v(modelview(2, 0), modelview(2, 1), modelview(2, 2));
                const Vector3 s = up.Cross(v), u = v.Cross(s);
                const double sign = renderer->GetRightHanded() ? 1 : -1;
                Matrix4 facing;
                const double columns[3][3] = {{s.x, s.y, s.z}, {u.x, u.y, u.z}, {v.x * sign, v.y * sign, v.z * sign}};
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 3; ++r)
                        facing(r, c) = columns[c][r];
                drawingOrientation.Override(facing);
            }
        }
    }
    if (used)
        *used = show;
    if (updated)
        *updated = draw;
}

void CloudImposter::RestoreContext()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !renderTexture || !updating)
        return;
    renderer->PopTransforms();
    updating = false;
    renderer->BindRenderTexture(renderTexture, context);
}

double CloudImposter::ShownFade(double opacity, double picture)
{
    if (!(opacity > 0) || !(picture > 0))
        return 0;
    return std::min(opacity / picture, 1.0);
}

void CloudImposter::Render(const Vector3& position, double opacity, Camera* camera)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !renderTexture || !billboard || !camera)
        return;
    renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
    if (position.x != lastBillboardPosition.x || position.y != lastBillboardPosition.y ||
        position.z != lastBillboardPosition.z) {
        billboard->SetWorldPosition(Vector3f(position));
        lastBillboardPosition = position;
    }
    void* texture = nullptr;
    if (!renderer->GetRenderTextureTextureHandle(renderTexture, &texture))
        return;
    BillboardRenderingParameters* parameters = context->GetBillboardRenderingParameters();
    const double fogDensity = parameters ? parameters->GetFogDensity() : 0;
    if (parameters)
        parameters->SetFogDensity(1e-9);
    const BillboardMatrix orientation(camera);
    billboard->Draw(texture, 0, ShownFade(opacity, pictureOpacity), nullptr, false, 0, camera, &orientation, context,
                    false);
    if (parameters)
        parameters->SetFogDensity(fogDensity);
}

}  // namespace Nimbara
