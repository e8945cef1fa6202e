// The per-context shadow map: a square render texture, with its own camera and layer sorter, into
// which cloud shadows are rendered from the sun.
//
//     context->CreateShadowMap(atmosphere);             // when shadow maps are enabled
//     ShadowMap* shadow = context->GetShadowMap();
//     shadow->SetRendering(true);  ... draw the shadow casters ...  shadow->SetRendering(false);
//
// Atmosphere::GetShadowMap runs the pass: SetupShadowMap fits an orthographic light view around the
// points to cover (the camera's view frustum, or the cloud layers' boxes), StartDrawing makes the
// texture current (cleared to white) with the light's camera, DrawToRenderTexture draws what the
// layers queued with the shadow colour, EndDrawing puts everything back. Cloud types that cast no shadow (cirriform
// sheets, particle stratocumulus, virga, lightning) skip their drawing while IsRendering is true.
//
// Threads: the thread that draws the owning context.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Atmosphere;
class Camera;
class CloudLayer;
class CloudLayerSorter;
class Renderer;
class ThreadCameraStreamData;

class ShadowMap : public MemObject
{
public:
    // Makes the size x size render texture through the context's Renderer (named
    // "Nimbara::ShadowMap::Texture" with "enable-renderer-object-names"; null when it cannot be
    // made), a camera with the renderer's handedness and an empty layer sorter.
    ShadowMap(Atmosphere* atmosphere, int size, ThreadCameraStreamData* context);
    // Releases the render texture when there is one; deletes the sorter and the camera.
    virtual ~ShadowMap();
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    // True while the shadow map itself is being rendered.
    bool IsRendering() const { return rendering; }
    void SetRendering(bool value) { rendering = value; }

    // Edge length of the texture, texels.
    int GetSize() const { return size; }
    void* GetRenderTexture() const { return renderTexture; }
    Camera* GetCamera() const { return camera; }
    CloudLayerSorter* GetSorter() const { return sorter; }
    Atmosphere* GetAtmosphere() const { return atmosphere; }
    ThreadCameraStreamData* GetContext() const { return context; }

    // The pass ----------------------------------------------------------------------------------------

    // FindFrustumWorldSpace, then ComputeLightMatrix, then clears the drawing flag; false (there is
    // nothing to report).
    bool SetupShadowMap(const Vector3& lightDirection, const NbVector<CloudLayer*>& layers, bool cloudsOnly,
                        double maxDistance);
    // The points to cover: with cloudsOnly the corners of every layer that is not culled and not a
    // cirriform sheet (cirrocumulus, cirrus, cirrostratus); otherwise the eight corners of the
    // context camera's view frustum between the clip depths "opengl-near-clip-plane" and
    // "opengl-far-clip-plane" (-1, 1; "directx-..." 0, 1 on Direct3D), kept as the frustum
    // corners. With maxDistance > 0 no point lies farther than it from the camera. Centre and
    // radius of the points; the valid flag is set only when there was a point (none for an empty
    // layer list).
    void FindFrustumWorldSpace(const NbVector<CloudLayer*>& layers, bool cloudsOnly, double maxDistance);
    // The light's view from centre + light direction (local Y-up frame, turned into world axes by
    // the camera's basis) x radius, its rotation for camera-facing quads, and the orthographic
    // projection around the points (the square of the radius with cloudsOnly, else the frustum
    // corners' extent in the light's view).
    void ComputeLightMatrix(const Vector3& lightDirection, bool cloudsOnly);
    // Row-major orthographic projection for the renderer family and handedness.
    static Matrix4 MakeOrthoMatrix(double left, double right, double top, double bottom, double nearPlane,
                                   double farPlane, bool direct3D, bool rightHanded);
    // Gives the light's camera the light view and projection.
    void SetLightMatrices();
    // Shadows are drawn in `shadowColour` faded toward white as the light (the sun or moon with
    // useSunOrMoon, else the sun) sinks below 0.1 above the horizon. False without a render texture
    // or when it cannot be made current; otherwise the texture is current, cleared to white, with
    // the viewport of its size.
    bool StartDrawing(const Color& shadowColour, bool useSunOrMoon);
    // Draws the queued translucent objects from the light; false without a render texture. Nothing
    // is drawn unless points were covered and the light is above the horizon.
    bool DrawToRenderTexture();
    // Ends the constant colour and drawing into the texture, restoring the viewport.
    void EndDrawing();

    // The render texture's colour texture (null without one).
    void* GetTextureHandle() const;
    const Matrix4& GetLightModelviewProjectionMatrix() const { return lightModelviewProjection; }
    // Bias x light modelview-projection: world positions to texture coordinates 0 .. 1 and depth.
    Matrix4 GetWorldToShadowTexCoordMatrix() const;
    // The bias from clip space (x, y and depth) to texture coordinates 0 .. 1 and depth: v runs down
    // the texture on Direct3D renderers, whose clip depth already lies in 0 .. 1.
    static Matrix4 TextureCoordinateBias(bool direct3D);
    // The component-wise extent of the eight frustum corners transformed by `m` (as points).
    void GetFrustumBounds(const Matrix4& m, Vector3& minimum, Vector3& maximum) const;

    const Vector3& GetCentre() const { return centre; }
    double GetRadius() const { return radius; }
    const Vector3& GetEyePosition() const { return eyePosition; }
    const Matrix4& GetLightView() const { return lightView; }
    const Matrix4& GetLightProjection() const { return lightProjection; }
    const Matrix4& GetLightRotation() const { return lightRotation; }
    const Vector3* GetFrustumCorners() const { return frustumCorners; }
    float GetLightFade() const { return lightFade; }
    // The colour shadows are drawn in by the current pass.
    const Color& GetDrawingColor() const { return drawingColor; }

    // World to light space of the last pass (identity until one ran).
    Matrix4 lightMatrix;
    // The light's projection (16 values, row-major) and the pass's bounds (8 values), 0 until set.
    double projectionAndBounds[24] = {};
    // Light direction, and the lower and upper corner of the shadowed volume, world units.
    Vector3 lightDirection;
    Vector3 boundsMin;
    Vector3 boundsMax;
    // Two switches of the pass: shadows wanted this frame, and the texture holds a valid pass.
    bool enabled = false;
    bool valid = false;
    // Scale of the shadow darkness, dimensionless.
    float factor = 1.0f;

private:
    Renderer* GetRenderer() const;
    bool IsDirect3D() const;

    Matrix4 lightView;
    Matrix4 lightProjection;
    Matrix4 lightModelviewProjection;
    Matrix4 lightRotation;
    Vector3 frustumCorners[8];
    Vector3 centre;
    double radius = 0;
    Vector3 eyePosition;
    int savedViewport[4] = {0, 0, 0, 0};
    double savedFogDensity = 0;
    float lightFade = 1;
    Color drawingColor{1, 1, 1, 1};
    void* renderTexture = nullptr;
    int size = 0;
    bool rendering = false;
    Camera* camera = nullptr;
    CloudLayerSorter* sorter = nullptr;
    Atmosphere* atmosphere = nullptr;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
