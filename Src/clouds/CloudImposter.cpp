#include "CloudImposter.h"

#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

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
    pictures[0] = renderTexture;
    pictureSide = dimension;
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
    if (renderer)
        for (void* picture : pictures)
            if (picture)
                renderer->ReleaseRenderTexture(picture);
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
    // A renderer handed the host's matrices may know no field of view: the camera's projection
    // holds it then.
    if (renderer && !(renderer->GetFOV(fov) && fov > 0) && camera && camera->IsProjectionMatrixSet())
        fov = camera->GetFOV();
    if (!renderer || !renderTexture || !billboard || disabled || !camera || !cloud ||
        !renderer->GetViewport(x, y, width, height) || width <= 0 || !(fov > 0)) {
        if (used)
            *used = false;
        if (updated)
            *updated = needsFirstUpdate;
        return;
    }
    const Vector3 eye = camera->GetWorldPosition();
    const Vector3 position = cloud->GetWorldPosition(context);
    const double distance = (position - eye).Length();
    const double pixelAngle = fov / width;
    const double angle = 2 * std::atan2(radius, distance);
    // The pixels the bounding diameter spans at most: seen straight on at its distance over the
    // viewport's height and vertical field of view, stretched by up to 1 / cos^2 of its angle off
    // the view's axis (the screen is flat), within twice that.
    const Matrix4& view = camera->GetModelviewMatrix();
    const double depth = std::fabs((position - eye).Dot(Vector3(view(2, 0), view(2, 1), view(2, 2)).Normalized()));
    const double stretch = depth * 2 > distance ? distance / depth : 2;
    const double across = height > 0 && fov > 0 && distance > 0
                              ? 2 * radius * height / (2 * std::tan(fov / 2) * distance) * stretch * stretch
                              : std::nan("");
    if (pixelAngle < angle / dimension) {
        // A texel would be larger than a pixel: the cloud is drawn as it is.
        show = false;
        draw = needsFirstUpdate;
    } else {
        const Vector3 toFar = (farPoint - eye).Normalized(), toNear = (nearPoint - eye).Normalized();
        const double dot = toFar.Dot(toNear);
        const double turn = dot <= -1 ? kPi : dot >= 1 ? 0 : std::acos(dot);
        // The picture shown a pixel larger or smaller than it was drawn.
        const bool resized = std::isfinite(across) && !(std::fabs(across - pictureAcross) < 1);
        show = true;
        if (needsFirstUpdate && updatesThisFrame >= maxUpdatesPerFrame) {
            // The texture holds nothing yet and its turn is a later frame: the cloud itself is
            // drawn meanwhile, not an empty quad.
            show = false;
            draw = true;
        } else if ((turn >= pixelAngle || resized || stale || needsFirstUpdate) &&
                   updatesThisFrame < maxUpdatesPerFrame) {
            ++updatesThisFrame;
            draw = true;
            const bool first = needsFirstUpdate, wasStale = stale;
            needsFirstUpdate = false;
            stale = false;
            const Vector3 d = (renderer->GetRightHanded() ? position - eye : eye - position).Normalized();
            farPoint = position + d * radius;
            nearPoint = position - d * radius;
            int side = pictureSide;
            void* picture = PictureOfSide(PictureSide(across, dimension), side);
            if (!renderer->MakeRenderTextureCurrent(picture, true)) {
                // A texture never drawn into is never shown: the first picture is tried again, as
                // is a stale one.
                show = false;
                needsFirstUpdate = first;
                stale = wasStale;
            } else {
                updating = true;
                renderTexture = picture;
                pictureSide = side;
                pictureAcross = across;
                // A quad of as many pixels as the picture has texels; the cloud fills its middle.
                const double quad = 2 * radius * (across > 0 && side > across ? side / across : 1);
                billboard->UpdateQuadVertices(true, quad, true, 0);
                // The drawing camera is the camera's copy (its up vector and upright-quad rule)
                // looking at the cloud.
                delete drawingCamera;
                drawingCamera = new (std::nothrow) Camera(*camera, false, true);
                // The picture's up is the up of the quad it is shown on, so it is shown unturned.
                const Matrix4& shown = camera->GetBillboardMatrix();
                const Vector3 up(shown(0, 1), shown(1, 1), shown(2, 1));
                renderer->PushTransforms();
                renderer->SetModelviewLookat(eye, position, up);
                // A field of view just holding the quad at the cloud; far as the camera's.
                const double field = 2 * std::atan2(quad / 2, distance);
                double nearPlane = 10, farPlane = 100000;
                renderer->GetNearFarClip(nearPlane, farPlane);
                renderer->SetProjectionMatrix(10, farPlane > 10 ? farPlane : 100000, field, field);
                Matrix4 modelview, projection;
                renderer->GetModelviewMatrix(&modelview);
                renderer->GetProjectionMatrix(&projection);
                if (drawingCamera) {
                    drawingCamera->SetModelviewMatrix(modelview);
                    drawingCamera->SetProjectionMatrix(projection);
                    // The puffs face the drawing camera as they face the camera when drawn
                    // directly: full size, upright as the camera keeps them.
                    drawingOrientation.Override(drawingCamera->GetBillboardMatrix());
                }
                // The quad is shown in the picture's own plane, square to the line of sight to the
                // cloud: seen from the eye it then covers the pixels the cloud covers, also off
                // the view's centre, where a quad parallel to the screen would look squeezed.
                const Vector3 right(modelview(0, 0), modelview(0, 1), modelview(0, 2));
                const Vector3 top(modelview(1, 0), modelview(1, 1), modelview(1, 2));
                const Vector3 back = right.Cross(top);
                // A renderer whose render textures hold their rows from the top shows the picture
                // with the quad's up turned over.
                const Vector3 shownUp = renderer->GetTexturesStartAtTop() ? -top : top;
                pictureOrientation =
                    Matrix4::FromRows(Vector3(right.x, shownUp.x, back.x), Vector3(right.y, shownUp.y, back.y),
                                      Vector3(right.z, shownUp.z, back.z));
            }
        }
    }
    if (used)
        *used = show;
    if (updated)
        *updated = draw;
}

int CloudImposter::PictureSide(double across, int dimension)
{
    int side = dimension;
    for (int i = 1; i < kSides && side / 2 >= kSmallestSide && side / 2 >= across; ++i)
        side /= 2;
    return side;
}

void* CloudImposter::PictureOfSide(int side, int& madeSide)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    int index = 0;
    for (int s = dimension; s > side && index + 1 < kSides; s /= 2)
        ++index;
    if (!pictures[index] && renderer && !(unmadeSides & (1u << index)) &&
        !renderer->InitRenderTexture(side, side, &pictures[index], RendererObjectName("Nimbara::CloudImposter"))) {
        pictures[index] = nullptr;
        unmadeSides |= 1u << index;  // not asked for again
    }
    if (!pictures[index])
        return renderTexture;
    madeSide = side;
    return pictures[index];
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
    if (position != lastBillboardPosition) {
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
    const BillboardMatrix orientation(pictureOrientation);
    billboard->Draw(texture, 0, ShownFade(opacity, pictureOpacity), nullptr, false, 0, camera, &orientation, context,
                    false);
    if (parameters)
        parameters->SetFogDensity(fogDensity);
}

}  // namespace Nimbara
