/*
 * Paints distant cumulus clouds into a texture and shows it on a flat panel that keeps a fixed
 * offset from the camera. Initialize must succeed before Update or Draw does anything. Update
 * decides whether the picture is stale, renders the clouds through a camera aimed at the panel and
 * swaps the roles of two textures. Draw then works out the cross-fade between them and queues the
 * panel, and DrawBlendedObject paints it when the renderer reaches it in the blended list. The
 * count of clouds in the last picture links these steps: at zero, no panel is shown.
 */
#include "CloudBackdrop.h"

#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix3.h>
#include <Nimbara/Vector4.h>

#include "clouds/Cloud.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ScopedConstantPrep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace Nimbara {

bool CloudBackdrop::ShowsLayerType(int type)
{
    return type == CUMULUS_MEDIOCRIS || type == CUMULUS_CONGESTUS;
}

unsigned long CloudBackdrop::Now()
{
    // The clock starts at the first call, which therefore returns about 0. Only differences
    // between two results mean anything.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

CloudBackdrop::CloudBackdrop(double panelAzimuth, double panelAzimuthWidth, double panelDistance,
                             ThreadCameraStreamData* ownerContext)
    : Renderable(false), context(ownerContext), azimuth(panelAzimuth), azimuthWidth(panelAzimuthWidth),
      distance(panelDistance)
{
    Configuration::GetDoubleValue("cloud-backdrop-horizontal-threshold", horizontalThreshold);
    Configuration::GetDoubleValue("cloud-backdrop-vertical-threshold", verticalThreshold);
    Configuration::GetFloatValue("cloud-backdrop-texture-transition-time", transitionTime);
    double degrees = 45;
    Configuration::GetDoubleValue("cloud-backdrop-angular-height", degrees);
    angularHeight = DegreesToRadians(degrees);
    // The panel exactly fills its angles as seen from the camera. With a distance of 1000, a 90
    // degree azimuth width gives a width of 2000, a 45 degree angular height gives a height of
    // about 828, and the bounding radius is about 1082.
    width = 2 * distance * std::tan(azimuthWidth / 2);
    height = 2 * distance * std::tan(angularHeight / 2);
    boundingRadius = 0.5 * std::sqrt(width * width + height * height);
    // Azimuth 0 puts the panel along local +z and 90 degrees along +x, always level with the
    // camera.
    localOffset = Vector3(std::sin(azimuth) * distance, 0, std::cos(azimuth) * distance);
}

CloudBackdrop::~CloudBackdrop()
{
    delete vertexBuffer;
    delete indexBuffer;
    // Textures can only be released through a renderer that still exists. The panel must also
    // leave the blended list, which would otherwise keep a pointer to a destroyed object.
    if (Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr) {
        for (void* texture : textures)
            if (texture)
                renderer->ReleaseRenderTexture(texture);
        renderer->RemoveBlendedObject(this);
    }
}

bool CloudBackdrop::Initialize(void* backdropShader)
{
    shader = backdropShader;
    // Stays false until every step has succeeded, so after a failure Update and Draw return at
    // once.
    valid = false;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer || !SetupGeometry())
        return false;
    if (shader) {
        textureBlendLocation = renderer->GetConstantLocation(shader, "nb_textureBlend");
        modelViewProjLocation = renderer->GetConstantLocation(shader, "nb_modelViewProj");
    }
    Configuration::GetIntValue("cloud-backdrop-texture-dimension-x", textureWidth);
    Configuration::GetIntValue("cloud-backdrop-texture-dimension-y", textureHeight);
    if (textureWidth <= 0 || textureHeight <= 0)
        return false;
    for (void*& texture : textures)
        if (!renderer->InitRenderTexture(textureWidth, textureHeight, &texture,
                                         RendererObjectName("Nimbara::CloudBackdrop"))) {
            // The destructor releases each non-null handle, so a failed one must not keep a
            // leftover value.
            texture = nullptr;
            return false;
        }
    // Gives Cull and GetWorldPosition a usable position before the first Update.
    PlaceInWorld();
    valid = true;
    return true;
}

bool CloudBackdrop::SetupGeometry()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return false;
    BufferUsage usage;
    usage.createNow = true;
    // Buffers that exist are kept, so a repeated call only refills them.
    if (!vertexBuffer)
        vertexBuffer =
            new (std::nothrow) VertexBuffer(4, RendererObjectName("CloudBackdrop::VertexBuffer"), context, usage);
    if (!indexBuffer)
        indexBuffer =
            new (std::nothrow) IndexBuffer(4, RendererObjectName("CloudBackdrop::IndexBuffer"), context, usage);
    if (!vertexBuffer || !indexBuffer || !vertexBuffer->LockBuffer())
        return false;
    Vertex* v = vertexBuffer->GetVertices();
    const bool fromTop = renderer->GetTexturesStartAtTop();
    if (v) {
        const float w = static_cast<float>(width / 2), h = static_cast<float>(height / 2);
        const float corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
        // The u coordinate runs against local x: the corners at -w get 1 and those at +w get 0.
        const float u[4] = {1, 0, 0, 1};
        const float vTop[4] = {1, 1, 0, 0};  // rows of the picture run down
        for (int i = 0; i < 4; ++i) {
            v[i].SetPosition(corners[i][0], corners[i][1], 0, 1);
            v[i].SetColor(Color(1, 1, 1, 1));
            // The top edge gets v = 0 when texture rows start at the top, and v = 1 otherwise, so
            // the picture stands upright either way.
            v[i].SetUV(u[i], fromTop ? vTop[i] : 1 - vTop[i]);
            v[i].s = v[i].t = 0;
        }
    }
    vertexBuffer->UnlockBuffer();
    // A successful lock is always paired with an unlock, so the null check on the vertices waits
    // until after it.
    if (!v || !indexBuffer->LockBuffer())
        return false;
    unsigned int* indices = indexBuffer->GetIndices();
    if (indices) {
        // The strip forms triangles 1-2-0 and 2-0-3, which share the diagonal from lower left to
        // upper right and cover the quad.
        const unsigned int strip[4] = {1, 2, 0, 3};
        std::copy(strip, strip + 4, indices);
    }
    indexBuffer->UnlockBuffer();
    return indices != nullptr;
}

// Turns the local offset into world axes and adds it to the camera position, so the panel travels
// with the camera. Without a camera the last position stays.
void CloudBackdrop::PlaceInWorld()
{
    Camera* camera = context ? context->GetCamera() : nullptr;
    if (camera)
        worldPosition = camera->GetWorldPosition() + localOffset * camera->GetBasis3x3();
}

Vector3 CloudBackdrop::GetWorldPosition(ThreadCameraStreamData*)
{
    return worldPosition;
}

bool CloudBackdrop::Update(const Frustum& frustum, const NbVector<CloudLayer*>& layers, unsigned long, const Sky* sky,
                           const Vector3& lightDirection, const Color& lightColour, bool force)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    Camera* camera = context ? context->GetCamera() : nullptr;
    if (!valid || !renderer || !camera)
        return false;
    // The inverse basis takes the camera into the local frame, where y is height. Horizontal and
    // vertical movement can then have separate limits.
    const Vector3 p = camera->GetWorldPosition() * camera->GetInverseBasis3x3();
    if (!force) {
        const double moved =
            std::sqrt((p.x - lastCamera.x) * (p.x - lastCamera.x) + (p.z - lastCamera.z) * (p.z - lastCamera.z));
        // The limits scale with the panel distance: a threshold of 0.1 at distance 1000 allows 100
        // units of movement. Light direction and colour are compared exactly, so the smallest
        // change there redraws the picture.
        if (moved <= horizontalThreshold * distance && std::fabs(p.y - lastCamera.y) <= verticalThreshold * distance &&
            lightDirection == lastLightDirection && lightColour.r == lastLightColour.r &&
            lightColour.g == lastLightColour.g && lightColour.b == lastLightColour.b)
            return false;
    }
    // Stored only when a redraw goes ahead, so slow movement adds up until it passes a threshold.
    lastCamera = p;
    lastLightColour = lightColour;
    lastLightDirection = lightDirection;
    PlaceInWorld();

    // The backdrop's own camera: from the camera toward the panel, its field of view the panel's.
    Matrix4 savedProjection;
    renderer->GetProjectionMatrix(&savedProjection);
    renderer->PushTransforms();
    double farthest = distance;
    if (frustum.numPlanes > Frustum::kFar)
        farthest =
            std::max(distance, std::fabs(frustum.planes[Frustum::kFar].SignedDistance(camera->GetWorldPosition())));
    renderer->SetModelviewLookat(camera->GetWorldPosition(), worldPosition, camera->GetUpVector());
    // The near plane lies at the panel, which leaves closer clouds to their layers. With the panel
    // at 10000 and the camera's far plane 50000 away, the depth range runs from 10000 to 60000.
    renderer->SetProjectionMatrix(distance, 1.2 * farthest, azimuthWidth, angularHeight);
    Matrix4 modelview, projection;
    renderer->GetModelviewMatrix(&modelview);
    renderer->GetProjectionMatrix(&projection);
    Camera view(*camera, false, true);
    view.SetModelviewMatrix(modelview);
    view.SetProjectionMatrix(projection);
    Frustum backdropFrustum(projection * modelview);
    if (frustum.numPlanes == 5)
        backdropFrustum.numPlanes = 5;

    // The puffs face the backdrop camera.
    const Vector3 v(modelview(2, 0), modelview(2, 1), modelview(2, 2));
    const Vector3 s = camera->GetUpVector().Cross(v), u = v.Cross(s);
    const double sign = renderer->GetRightHanded() ? 1 : -1;
    Matrix4 facing;
    const Vector3 columns[3] = {s, u, v * sign};
    for (int c = 0; c < 3; ++c) {
        facing(0, c) = columns[c].x;
        facing(1, c) = columns[c].y;
        facing(2, c) = columns[c].z;
    }
    const BillboardMatrix orientation(facing);

    float depthNear = 0, depthFar = 1;
    renderer->GetDepthRange(depthNear, depthFar);
    renderer->SetDepthRange(0, 1);
    cloudsDrawn = 0;
    // The clouds go through the renderer's shared blended list, so it has to be empty or other
    // objects would end up in the picture. Anything queued before Update is lost, so Update must
    // come before the scene submits its own objects.
    renderer->ClearBlendedObjects();
    for (CloudLayer* layer : layers) {
        if (!layer->GetContextEnabled(context) || !ShowsLayerType(layer->GetCloudType()))
            continue;
        if (layer->Cull(camera, &view, context))
            continue;
        double east = 0, north = 0;
        layer->GetLayerPosition(east, north, context);
        const Vector3 centre = layer->GetWrapping() ? Vector3(east, layer->GetAdjustedBaseAltitude(context), north) : p;
        CloudLayerTcsUserData* record = layer->GetTcsUserData(context);
        for (Cloud* cloud : layer->GetClouds(context)) {
            // The clouds read their fade and alpha while drawing, and no layer Draw has set them
            // for this view, so both must be written first.
            cloud->SetFade(layer->GetFadeAlpha(context));
            cloud->SetAlpha(layer->ComputeWrapFade(cloud, centre, layer->GetFadeToEdges(), record) * layer->GetAlpha());
            if (CullCloudInside(backdropFrustum, cloud, context))
                continue;
            // Pass 1 draws without lighting, so the clouds appear with the lighting they already
            // have.
            cloud->Draw(1, Vector3(0, 1, 0), lightDirection, lightColour, false, sky, false, &view, context);
            ++cloudsDrawn;
        }
    }

    bool drawn = true;
    if (cloudsDrawn > 0) {
        const CameraPosition eye(camera->GetWorldPosition());
        const auto render = [&](int index) {
            int x = 0, y = 0, w = 0, h = 0;
            // The viewport is read before the target changes, because it must be put back once the
            // picture is finished.
            renderer->GetViewport(x, y, w, h);
            if (!renderer->MakeRenderTextureCurrent(textures[index], true))
                return false;
            renderer->SetViewport(0, 0, textureWidth, textureHeight);
            renderer->SortBlendedObjects(&view, &view, context);
            renderer->DrawBlendedObjects(false, false, nullptr, &view, &view, &orientation, &eye, 0, context);
            renderer->BindRenderTexture(textures[index], context);
            renderer->SetViewport(x, y, w, h);
            return true;
        };
        // The first picture goes into both textures, so the first cross-fade never shows one that
        // was not yet drawn.
        if (firstUpdate) {
            drawn = render(0) && render(1);
            if (drawn)
                firstUpdate = false;
        } else {
            drawn = render(nextTexture);
        }
        if (drawn) {
            // From here nextTexture names the older picture, which the next update overwrites, and
            // the newest is in the other texture. Draw relies on this when it picks the blend
            // direction.
            nextTexture = 1 - nextTexture;
            transitionStart = Now();
        }
    }
    // Removes the backdrop's clouds from the shared list so that they are not drawn again with the
    // scene. This and the restores below also run when rendering failed.
    renderer->ClearBlendedObjects();
    renderer->SetDepthRange(depthNear, depthFar);
    renderer->DisableBlending();
    renderer->PopTransforms();
    renderer->SetProjectionMatrix(savedProjection);
    if (!drawn)
        return false;
    // Also set when no cloud was drawn. Draw then reports success without queuing a panel.
    hasPicture = true;
    return true;
}

// Returns true when the cloud should be left out of the picture. The box is projected onto each
// plane normal: a cloud 200 wide, 300 deep and 100 high has r = 150 against a normal along z, so s
// = -200 is outside and s = 40 crosses. Crossing plane 0 rejects the cloud and crossing another
// plane keeps it, so plane 0 must be the near plane.
bool CloudBackdrop::CullCloudInside(const Frustum& frustum, Cloud* cloud, ThreadCameraStreamData* context)
{
    double a = 0, b = 0, c = 0;
    cloud->GetSize(a, b, c);
    // Height enters in full while width and depth are halved, so the box reaches the whole cloud
    // height above and below the position.
    const double ex = a / 2, ey = c, ez = b / 2;
    const Vector3 p = cloud->GetWorldPosition(context);
    for (int i = 0; i < frustum.numPlanes; ++i) {
        const Plane& plane = frustum.planes[i];
        const double r =
            std::fabs(plane.normal.x * ex) + std::fabs(plane.normal.y * ey) + std::fabs(plane.normal.z * ez);
        const double s = plane.SignedDistance(p);
        if (s < -r)
            return true;
        // A cloud across the near plane stands between the camera and the panel: it is drawn
        // by its layer.
        if (std::fabs(s) < r)
            return i == 0;
    }
    return false;
}

bool CloudBackdrop::Cull(const Frustum& frustum) const
{
    for (int i = 0; i < frustum.numPlanes; ++i) {
        const double s = frustum.planes[i].SignedDistance(worldPosition);
        if (s < -boundingRadius)
            return true;
        // A panel that crosses a plane is kept without testing the rest. This can keep a hidden
        // panel but never drops a visible one.
        if (std::fabs(s) < boundingRadius)
            return false;
    }
    return false;
}

bool CloudBackdrop::Draw(int)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!valid || !hasPicture || !renderer)
        return false;
    if (cloudsDrawn == 0)
        return true;
    // The camera may have moved since the last Update without passing a threshold, so the position
    // is refreshed before the panel is queued.
    PlaceInWorld();
    const double seconds = (Now() - transitionStart) / 1000.0;
    // A transition time of 0 shows the new picture at once.
    const double t = transitionTime > 0 ? std::min(1.0, seconds / transitionTime) : 1.0;
    // The blend is the share of texture 1. With a 2 second transition, t is 0.25 after 500 ms: if
    // texture 1 is the newest the blend is 0.25, and if texture 0 is the newest it is 0.75,
    // falling to 0.
    blend = static_cast<float>(nextTexture == 0 ? t : 1 - t);
    renderer->SubmitBlendedObject(this);
    return true;
}

void CloudBackdrop::DrawBlendedObject(Atmosphere*, Camera* camera, Camera*, const BillboardMatrix*,
                                      const CameraPosition*, int, ThreadCameraStreamData*)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!camera)
        camera = context ? context->GetCamera() : nullptr;
    if (cloudsDrawn == 0 || !renderer || !camera)
        return;
    renderer->PushTransforms();
    Matrix4 rotation = camera->GetModelviewMatrix();
    // Dropping the translation puts the camera at the origin, so the panel needs only its own
    // offset and keeps its place however far the camera travels.
    rotation(0, 3) = rotation(1, 3) = rotation(2, 3) = 0;
    Matrix4 translate;
    translate(0, 3) = localOffset.x;
    translate(1, 3) = localOffset.y;
    translate(2, 3) = localOffset.z;
    Matrix4 turn;
    // Turns the quad about the vertical so that its z axis points along the offset from the
    // camera. At azimuth 90 degrees local z becomes +x, the direction in which the panel lies.
    turn(0, 0) = std::cos(azimuth);
    turn(0, 2) = std::sin(azimuth);
    turn(2, 0) = -std::sin(azimuth);
    turn(2, 2) = std::cos(azimuth);
    const Matrix4 modelview = rotation * (camera->GetBasis4x4() * translate * turn);
    renderer->SetModelviewMatrix(modelview);
    renderer->EnableBackfaceCulling(false);
    renderer->EnableLighting(false);
    renderer->EnableTexture2D(true);
    // The source colour is added unscaled, so it must already be multiplied by alpha: 0.3 with
    // alpha 0.4 over 0.5 gives 0.3 + 0.5 * 0.6 = 0.6.
    renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
    // Nearer solid objects hide the panel, but without depth writes the panel cannot hide what is
    // drawn after it.
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    // Each texture keeps its own unit, whichever is newer. Only the blend value changes direction.
    for (int i = 0; i < 2; ++i) {
        void* texture = nullptr;
        if (renderer->GetRenderTextureTextureHandle(textures[i], &texture))
            renderer->EnableTexture(texture, i);
    }
    if (shader) {
        // Each panel's draw has constants of its own (a slot of its own where the renderer keeps
        // them per draw).
        renderer->IncrementConstantBuffersOffset(shader);
        renderer->BindShader(shader);
        {
            // The inner block ends the constant preparation before the strip is drawn.
            ScopedConstantPrep prep(renderer, shader, true);
            renderer->SetConstant(shader, textureBlendLocation, "nb_textureBlend", Vector4(blend, blend, blend, 1));
            renderer->SetConstant(shader, modelViewProjLocation, "nb_modelViewProj",
                                  camera->GetProjectionMatrix() * modelview);
        }
    }
    renderer->DrawStrip(vertexBuffer->GetHandle(), indexBuffer->GetHandle(), 0, 4, 4, false, true);
    if (shader)
        renderer->UnbindShader();
    renderer->DisableTexture(0);
    renderer->DisableTexture(1);
    renderer->PopTransforms();
}

}  // namespace Nimbara
