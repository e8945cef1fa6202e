/*
 * Renders the atmosphere's sky and objects into the faces of a cube render target, seen from the
 * camera position. The constructor reads the settings and may make the cube at once; otherwise the
 * first Create that finds a renderer makes it. Create borrows the atmosphere's and camera's state,
 * points it through one face after another and puts it back. The index of the last face persists
 * between calls, so a full cube can be spread over several frames.
 */
#include "EnvironmentMap.h"

#include <Nimbara/Configuration.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Matrix4.h>

#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

namespace Nimbara {

EnvironmentMap::EnvironmentMap(ThreadCameraStreamData* ownerContext, int mode)
    : context(ownerContext), objectName("Nimbara::EnvironmentMap::CubeMap Texture")
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    Configuration::GetIntValue("environment-map-size", size);
    Configuration::GetBoolValue("environment-map-enable-stars", enableStars);
    Configuration::GetBoolValue("environment-map-never-draw-clouds", neverDrawClouds);
    Configuration::GetBoolValue("environment-map-generate-mipmaps", generateMipmaps);
    if (renderer && renderer->GetIsDirectX())
        Configuration::GetBoolValue("flip-dx-cube-map-faces", flipDirect3DFaces);
    // Settings are already read at this point, so a later Create can still make the cube with
    // them.
    if (mode == 0 || !renderer)
        return;
    floatingPoint = mode == 2;
    if (!renderer->InitRenderTextureCube(size, size, &cubeTexture, floatingPoint, generateMipmaps, objectName.c_str()))
        cubeTexture = nullptr;
}

EnvironmentMap::~EnvironmentMap()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (cubeTexture && renderer)
        renderer->ReleaseRenderTextureCube(cubeTexture);
    cubeTexture = nullptr;
}

namespace {

// `offset` is added to the eye to get the look-at target, so only its direction matters; `up` must
// not be parallel to it, hence the z axis for the two y faces.
struct Face {
    Vector3 offset, up;
};
// Indexed by the face number handed to the renderer, in the order +x, -x, +y, -y, +z, -z;
// reordering the rows would put views on the wrong faces.
const Face kFaces[6] = {
    {{100000, 0, 0}, {0, -1, 0}},  {{-100000, 0, 0}, {0, -1, 0}}, {{0, 100000, 0}, {0, 0, 1}},
    {{0, -100000, 0}, {0, 0, -1}}, {{0, 0, 100000}, {0, -1, 0}},  {{0, 0, -100000}, {0, -1, 0}},
};

}  // namespace

bool EnvironmentMap::Create(Atmosphere* atmosphere, int facesToDraw, bool floatingPointTexels, bool drawClouds,
                            bool drawSunAndMoon)
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return false;
    // The texel format is fixed when the cube is made, so a change of format means releasing it
    // and making another.
    if (cubeTexture && floatingPoint != floatingPointTexels) {
        renderer->ReleaseRenderTextureCube(cubeTexture);
        cubeTexture = nullptr;
    }
    if (!cubeTexture) {
        floatingPoint = floatingPointTexels;
        if (!renderer->InitRenderTextureCube(size, size, &cubeTexture, floatingPoint, generateMipmaps,
                                             objectName.c_str())) {
            // Left null so that the next call tries again.
            cubeTexture = nullptr;
            return false;
        }
    }
    Camera* camera = context->GetCamera();
    if (!atmosphere || !camera)
        return false;

    // Set only after the last early return, so that no failure leaves the context flagged.
    context->SetIsEnvironmentMap(true);
    // Copies, because the loop overwrites the camera's matrices through the atmosphere.
    const Matrix4 savedModelview = camera->GetModelviewMatrix();
    const Matrix4 savedProjection = camera->GetProjectionMatrix();
    int viewport[4] = {0, 0, 0, 0};
    // Whichever side supplies the viewport here, atmosphere or renderer, also gets the face
    // viewport and the restore below.
    const bool hostViewport = atmosphere->GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (!hostViewport)
        renderer->GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    float depthNear = 0, depthFar = 1;
    renderer->GetDepthRange(depthNear, depthFar);
    renderer->SetDepthRange(0, 1);
    const Vector3 eye = camera->GetWorldPosition();
    renderer->PushTransforms();

    double nearPlane = 0, farPlane = 0;
    renderer->GetNearFarClip(nearPlane, farPlane);
    // A negative near distance is treated as no usable clip range, and 10 to 100000 is used
    // instead.
    if (nearPlane < 0) {
        nearPlane = 10;
        farPlane = 100000;
    }
    // Both angles are a quarter turn in radians, so six views meet at their edges without gap or
    // overlap.
    renderer->SetProjectionMatrix(nearPlane, farPlane, 1.570796325, 1.570796325);
    Matrix4 projection;
    renderer->GetProjectionMatrix(&projection);
    // The atmosphere takes matrices as 16 doubles column by column: the transpose's elements.
    const Matrix4 projectionColumns = projection.Transpose();

    for (int i = 0; i < facesToDraw; ++i) {
        // Advances before the face is made current, so a failing face is passed over and not
        // retried until the cycle returns to it. With lastFace 4 and two faces to draw, this call
        // draws 5 and 0, and the next starts at 1.
        lastFace = lastFace >= 5 ? 0 : lastFace + 1;
        if (!renderer->MakeRenderTextureCubeCurrent(cubeTexture, true, lastFace))
            continue;
        if (hostViewport)
            atmosphere->SetViewport(0, 0, size, size);
        else
            renderer->SetViewport(0, 0, size, size);
        renderer->SetModelviewLookat(eye, eye + kFaces[lastFace].offset, kFaces[lastFace].up);
        Matrix4 modelview;
        renderer->GetModelviewMatrix(&modelview);
        // The renderer builds the look-at matrix, which is read back so that the atmosphere draws
        // with the same view.
        atmosphere->SetCameraMatrix(modelview.Transpose().Data());
        atmosphere->SetProjectionMatrix(projectionColumns.Data());
        atmosphere->DrawSky(true, geocentric, 0, enableStars, true, drawSunAndMoon, nullptr, 0, 0);
        atmosphere->DrawObjects(drawClouds && !neverDrawClouds, false, true, 0, false, nullptr, true, false, true,
                                false);
        renderer->BindRenderTextureCube(cubeTexture);
    }

    renderer->SetDepthRange(depthNear, depthFar);
    if (hostViewport)
        atmosphere->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    else
        renderer->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    renderer->PopTransforms();
    atmosphere->SetCameraMatrix(savedModelview.Transpose().Data());
    atmosphere->SetProjectionMatrix(savedProjection.Transpose().Data());
    context->SetIsEnvironmentMap(false);
    return true;
}

void* EnvironmentMap::GetNativeTexture() const
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    void* texture = nullptr;
    // Two steps: the cube target yields its texture handle, which the renderer then turns into the
    // native one.
    if (!cubeTexture || !renderer || !renderer->GetRenderTextureCubeTextureHandle(cubeTexture, &texture))
        return nullptr;
    return renderer->GetNativeTexture(texture);
}

}  // namespace Nimbara
