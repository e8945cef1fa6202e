/*
 * Fits an orthographic view from the light around a set of world points and draws blended objects
 * through it into a square texture. SetupShadowMap reduces the points to a centre and radius and
 * derives the light matrices from them. SetLightMatrices must then hand those matrices to the
 * light's own camera before DrawToRenderTexture sorts and draws with it. StartDrawing and
 * EndDrawing bracket the drawing: the first saves the viewport and fog density and the second puts
 * them back. The valid flag and the light fade carry over between the steps and decide whether
 * anything is drawn.
 */
#include "ShadowMap.h"

#include <Nimbara/Configuration.h>

#include <Nimbara/CloudLayer.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerSorter.h"
#include "core/BillboardMatrix.h"
#include "sky/Sky.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Nimbara {

// Works without a renderer too: the texture then stays null and the camera is right-handed. A
// failed texture creation also leaves null, which is the value the pass methods test before they
// touch the texture.
ShadowMap::ShadowMap(Atmosphere* owner, int textureSize, ThreadCameraStreamData* ownerContext)
    : size(textureSize), atmosphere(owner), context(ownerContext)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderer) {
        if (!renderer->InitRenderTexture(size, size, &renderTexture, RendererObjectName("Nimbara::ShadowMap::Texture")))
            renderTexture = nullptr;
    }
    camera = new (std::nothrow) Camera(renderer ? renderer->GetRightHanded() : true);
    sorter = new (std::nothrow) CloudLayerSorter();
}

// The texture is given back through the renderer that made it rather than deleted here; the sorter
// and camera are owned outright.
ShadowMap::~ShadowMap()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (renderTexture && renderer)
        renderer->ReleaseRenderTexture(renderTexture);
    renderTexture = nullptr;
    delete sorter;
    sorter = nullptr;
    delete camera;
    camera = nullptr;
}

Renderer* ShadowMap::GetRenderer() const
{
    return context ? context->GetRendererIfCreated() : nullptr;
}

// Without a renderer this is false, so the clip depths, projection and bias then follow the OpenGL
// conventions.
bool ShadowMap::IsDirect3D() const
{
    const Renderer* renderer = GetRenderer();
    return renderer && renderer->GetIsDirectX();
}

bool ShadowMap::SetupShadowMap(const Vector3& direction, const NbVector<CloudLayer*>& layers, bool cloudsOnly,
                               double maxDistance)
{
    // The order matters: the light matrices are built from the centre, radius and frustum corners
    // that this call leaves behind.
    FindFrustumWorldSpace(layers, cloudsOnly, maxDistance);
    ComputeLightMatrix(direction, cloudsOnly);
    rendering = false;
    return false;
}

void ShadowMap::FindFrustumWorldSpace(const NbVector<CloudLayer*>& layers, bool cloudsOnly, double maxDistance)
{
    // Cleared first, so that an early return for no layers, no camera or no points leaves the pass
    // marked as having nothing to cover. Centre and radius keep their former values in that case.
    valid = false;
    Camera* view = context ? context->GetCamera() : nullptr;
    if (layers.empty() || !view)
        return;
    NbVector<Vector3> points;
    if (cloudsOnly) {
        for (CloudLayer* layer : layers) {
            const int type = layer->GetCloudType();
            if (type == CIRROCUMULUS || type == CIRRUS || type == CIRROSTRATUS ||
                layer->IsCulled(atmosphere, view, view, context))
                continue;
            Vector3 corners[8];
            layer->ComputeBounds(corners, view, context);
            points.insert(points.end(), corners, corners + 8);
        }
    } else {
        float nearDepth = IsDirect3D() ? 0.0f : -1.0f, farDepth = 1.0f;
        Configuration::GetFloatValue(IsDirect3D() ? "directx-near-clip-plane" : "opengl-near-clip-plane", nearDepth);
        Configuration::GetFloatValue(IsDirect3D() ? "directx-far-clip-plane" : "opengl-far-clip-plane", farDepth);
        // The inverse of projection times modelview takes clip-space corners back to world space.
        // With the loops nested x, y, z, corner i has x = 1 when bit 4 is set, y = 1 for bit 2 and
        // the far depth for bit 1: corner 5 is x = 1, y = -1, far.
        const Matrix4 inverse = (view->GetProjectionMatrix() * view->GetModelviewMatrix()).Inverse();
        int i = 0;
        for (double x : {-1.0, 1.0})
            for (double y : {-1.0, 1.0})
                for (double z : {double(nearDepth), double(farDepth)})
                    frustumCorners[i++] = inverse * Vector3(x, y, z);
        points.assign(frustumCorners, frustumCorners + 8);
    }
    if (points.empty())
        return;
    if (maxDistance > 0) {
        const Vector3& eye = view->GetWorldPosition();
        for (Vector3& point : points) {
            const Vector3 offset = point - eye;
            const double distance = offset.Length();
            // The division cannot meet a zero distance, since this branch needs a distance above a
            // positive maxDistance. A point 5000 from the eye with a limit of 1000 is scaled by
            // 0.2 along its own line of sight.
            if (distance > maxDistance)
                point = eye + offset * (maxDistance / distance);
        }
        // ComputeLightMatrix measures its box from frustumCorners, so the shortened points have to
        // be written back or the box would still span the full frustum.
        if (!cloudsOnly)
            std::copy(points.begin(), points.end(), frustumCorners);
    }
    Vector3 sum;
    for (const Vector3& point : points)
        sum = sum + point;
    // The centre is the mean of the points, not that of the smallest enclosing sphere; the radius
    // is the distance to the farthest point, so the sphere still holds them all.
    centre = sum * (1.0 / points.size());
    radius = 0;
    for (const Vector3& point : points)
        radius = std::max(radius, (point - centre).Length());
    valid = true;
}

void ShadowMap::ComputeLightMatrix(const Vector3& direction, bool cloudsOnly)
{
    Camera* view = context ? context->GetCamera() : nullptr;
    Renderer* renderer = GetRenderer();
    const bool rightHanded = renderer ? renderer->GetRightHanded() : true;
    const Vector3 light = view ? direction * view->GetBasis3x3() : direction;
    const Vector3 up = view ? view->GetUpVector() : Vector3(0, 1, 0);
    // The eye sits on the covering sphere, on the side of the light.
    eyePosition = centre + light * radius;
    // A right-handed view looks down its negative z axis, so f points back toward the light; a
    // left-handed one looks down positive z, so f points away from it.
    const Vector3 f = (rightHanded ? eyePosition - centre : centre - eyePosition).Normalized();
    Vector3 side = up.Cross(f);
    // A light straight overhead looks along the up vector, which then gives no side direction:
    // the light's view is turned about the local north axis instead.
    if (side.Length() < 1e-9 * std::max(1.0, f.Length())) {
        const Vector3 north = view ? Vector3(0, 0, 1) * view->GetBasis3x3() : Vector3(0, 0, 1);
        side = north.Cross(f);
    }
    side.Normalize();
    const Vector3 u = f.Cross(side);
    // The rows are the light's axes and the last column is minus each axis dotted with the eye,
    // which moves the eye to the origin.
    lightView = Matrix4();
    const Vector3 rows[3] = {side, u, f};
    for (int r = 0; r < 3; ++r) {
        lightView(r, 0) = rows[r].x;
        lightView(r, 1) = rows[r].y;
        lightView(r, 2) = rows[r].z;
        lightView(r, 3) = -rows[r].Dot(eyePosition);
    }
    // Here the axes are columns instead of rows, the transpose of the view's rotation, so that it
    // turns light-view axes back to world axes. The third row changes sign for a left-handed
    // renderer.
    lightRotation = Matrix4();
    for (int c = 0; c < 3; ++c) {
        lightRotation(0, c) = c == 0 ? side.x : c == 1 ? u.x : f.x;
        lightRotation(1, c) = c == 0 ? side.y : c == 1 ? u.y : f.y;
        lightRotation(2, c) = (c == 0 ? side.z : c == 1 ? u.z : f.z) * (rightHanded ? 1 : -1);
    }
    double left = -radius, right = radius, top = radius, bottom = -radius;
    if (!cloudsOnly) {
        Vector3 minimum, maximum;
        GetFrustumBounds(lightView, minimum, maximum);
        left = minimum.x;
        right = maximum.x;
        top = maximum.y;
        bottom = minimum.y;
    }
    // Seen from the eye, the covered points lie between depth 0 and 2 * radius, so these planes
    // hold them all and also keep objects up to 2 * radius behind the eye, toward the light. With
    // radius 100 the centre is at depth 100 in a range of -200 to 200.
    lightProjection = MakeOrthoMatrix(left, right, top, bottom, -2 * radius, 2 * radius, IsDirect3D(), rightHanded);
    lightModelviewProjection = lightProjection * lightView;
}

Matrix4 ShadowMap::MakeOrthoMatrix(double l, double r, double t, double b, double n, double f, bool direct3D,
                                   bool rightHanded)
{
    // The renderer's own form serves the other renderers (its left-handed form also centres an
    // off-centre box); Direct3D maps depth onto 0 .. 1 in both handednesses.
    if (!direct3D)
        return Renderer::MakeOrthoMatrix(l, r, b, t, n, f, rightHanded);
    Matrix4 m;
    m(0, 0) = 2 / (r - l);
    m(1, 1) = 2 / (t - b);
    m(0, 3) = (l + r) / (l - r);
    m(1, 3) = (t + b) / (b - t);
    // With n = -200 and f = 200, right-handed, the scale is -1/400 and the offset below is 0.5.
    // The centre at z = -100 gets depth 0.75, and z = 200 and z = -200 map to 0 and 1.
    m(2, 2) = rightHanded ? 1 / (n - f) : 1 / (f - n);
    m(2, 3) = n / (n - f);
    return m;
}

void ShadowMap::SetLightMatrices()
{
    if (camera) {
        camera->SetModelviewMatrix(lightView);
        camera->SetProjectionMatrix(lightProjection);
    }
}

// A light height of 0.05 gives a fade of 0.5, which turns a shadow channel of 0.4 into 0.4 * 0.5 +
// 0.5 = 0.7. The constant colour is forced before the texture is checked, so EndDrawing must
// follow even when this returns false.
bool ShadowMap::StartDrawing(const Color& shadowColour, bool useSunOrMoon)
{
    drawingColor = shadowColour;
    lightFade = 1;
    if (Sky* sky = context ? context->GetSky() : nullptr) {
        const Vector3 light = (useSunOrMoon ? sky->GetSunOrMoonPosition() : sky->GetSunPosition()).Normalized();
        if (light.y < 0.1)
            lightFade = static_cast<float>(std::max(0.0, light.y / 0.1));
        drawingColor = Color(shadowColour.r * lightFade + (1 - lightFade), shadowColour.g * lightFade + (1 - lightFade),
                             shadowColour.b * lightFade + (1 - lightFade), 1);
    }
    BillboardRenderingParameters* billboards = context ? context->GetBillboardRenderingParameters() : nullptr;
    if (billboards)
        billboards->SetForceConstantColor(true, drawingColor);
    Renderer* renderer = GetRenderer();
    if (!renderTexture || !renderer)
        return false;
    renderer->GetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    renderer->SetViewport(0, 0, size, size);
    if (billboards) {
        savedFogDensity = billboards->GetFogDensity();
        billboards->SetFogDensity(1e-9);
    }
    if (!renderer->MakeRenderTextureCurrent(renderTexture, false))
        return false;
    renderer->ClearScreen(Color(1, 1, 1, 1));
    return true;
}

bool ShadowMap::DrawToRenderTexture()
{
    Renderer* renderer = GetRenderer();
    if (!renderTexture || !renderer)
        return false;
    // At a fade of 0 the drawing colour is pure white, the same as the cleared texture, so drawing
    // would change nothing.
    if (valid && lightFade > 0 && camera) {
        rendering = true;
        const BillboardMatrix orientation(lightRotation);
        const CameraPosition position(eyePosition);
        renderer->SortBlendedObjects(camera, camera, context);
        renderer->DrawBlendedObjects(false, false, atmosphere, camera, camera, &orientation, &position, 0, context);
        rendering = false;
    }
    return true;
}

void ShadowMap::EndDrawing()
{
    BillboardRenderingParameters* billboards = context ? context->GetBillboardRenderingParameters() : nullptr;
    if (billboards)
        billboards->SetForceConstantColor(false, Color(1, 1, 1, 1));
    Renderer* renderer = GetRenderer();
    // The same test as in StartDrawing: viewport and fog density were saved only when it passed,
    // so only then is there something to restore.
    if (!renderTexture || !renderer)
        return;
    renderer->SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    if (billboards)
        billboards->SetFogDensity(savedFogDensity);
    renderer->BindRenderTexture(renderTexture, context);
}

void* ShadowMap::GetTextureHandle() const
{
    Renderer* renderer = GetRenderer();
    void* texture = nullptr;
    if (!renderTexture || !renderer || !renderer->GetRenderTextureTextureHandle(renderTexture, &texture))
        return nullptr;
    return texture;
}

Matrix4 ShadowMap::GetWorldToShadowTexCoordMatrix() const
{
    return TextureCoordinateBias(IsDirect3D()) * lightModelviewProjection;
}

Matrix4 ShadowMap::TextureCoordinateBias(bool direct3D)
{
    Matrix4 bias;
    // Scale and offset of one half take clip -1 .. 1 to 0 .. 1. On Direct3D y is negated as well,
    // so clip y = 1 lands on v = 0.
    bias(0, 0) = 0.5;
    bias(0, 3) = 0.5;
    bias(1, 1) = direct3D ? -0.5 : 0.5;
    bias(1, 3) = 0.5;
    bias(2, 2) = direct3D ? 0 : 0.5;
    bias(2, 3) = direct3D ? 1 : 0.5;
    return bias;
}

void ShadowMap::GetFrustumBounds(const Matrix4& m, Vector3& minimum, Vector3& maximum) const
{
    // Starting from the first transformed corner avoids made-up extreme values as the initial
    // bounds.
    minimum = maximum = m * frustumCorners[0];
    for (const Vector3& corner : frustumCorners) {
        const Vector3 p = m * corner;
        minimum = Vector3(std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z));
        maximum = Vector3(std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z));
    }
}

}  // namespace Nimbara
