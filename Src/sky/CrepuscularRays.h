// Crepuscular rays: light shafts from the sun through gaps in the clouds, as a screen-space pass.
//
// The frame's clouds are drawn a second time into a small render texture cleared to white (the
// occluders); a full-screen quad then marches from each pixel toward the sun's position on screen,
// summing the texture with a per-step decay, and adds the result to the frame. Each context owns
// one, made by ThreadCameraStreamData::Initialize; Atmosphere::DrawObjects drives it:
//
//     rays->SetStrength(strength);                                   // the host's value, > 0
//     rays->UpdateLightSource(ephemeris, sunColor, geocentric, coverage, camera, context);
//     ... after the clouds of a group were submitted and drawn ...
//     rays->DrawToRenderTexture(atmosphere, camera, camera);         // clouds as occluders
//     rays->DrawRays(&outputScale, context);                         // the full-screen pass
//
// Model (after the post-process light-scattering approximation of volumetric shadows): for a pixel
// at texture position p and the sun at L on screen, with N samples and step delta = (p - L) x
// density / N, the added colour is exposure x sum_i decay^i x weight x occlusion(p - i delta)
// times the light colour. It is an image-space approximation: it assumes the sun near the view
// direction and fades out as the sun leaves the screen (see UpdateLightSource).
//
// Threads: the thread that draws the owning context.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Vector3.h>

namespace Nimbara {

class Atmosphere;
class Camera;
class Ephemeris;
class IndexBuffer;
class Renderer;
class ThreadCameraStreamData;
class VertexBuffer;

// The locations of the rays shader's constants; -1 = unknown.
class CrepuscularRaysConstantLocations
{
public:
    // All four to -1.
    void Reset();
    // Resets, then asks the renderer for each location by name (renderer or shader null: stays -1).
    void Fetch(Renderer* renderer, void* shader);

    int lightPositionOnScreen = -1;  // nb_lightPositionOnScreen
    int parameters = -1;             // nb_parameters
    int lightColor = -1;             // nb_lightColor
    int outputScale = -1;            // nb_outputScale
};

class CrepuscularRays : public MemObject
{
public:
    // Reads the settings, makes the render texture, loads "Shaders/VolumetricLighting.cg" and the
    // full-screen quad through the context's Renderer (any of them may stay null on failure).
    explicit CrepuscularRays(ThreadCameraStreamData* context);
    // Releases the render texture and deletes the quad's buffers (and the shader).
    virtual ~CrepuscularRays();
    CrepuscularRays(const CrepuscularRays&) = delete;
    CrepuscularRays& operator=(const CrepuscularRays&) = delete;

    // The light of this frame: colour (red, green, blue of `lightColor`), the sun's position on
    // screen and the intensity, which is skyCoverage (0..1) times a fade from 1 at a clip-space
    // distance |clip| of 1.5 to 0 at 2.5 (smoothstep), 0 when the sun is off screen (or, with
    // "crepuscular-rays-always-on", behind the camera). `geocentric` picks the ephemeris' sun
    // direction in the geographic frame (else the horizon frame in world axes).
    void UpdateLightSource(const Ephemeris* ephemeris, const Color& lightColor, bool geocentric, double skyCoverage,
                           Camera* camera, ThreadCameraStreamData* context);
    // Normalised device coordinates of `position` (a direction times the light distance, world
    // units) seen with the camera's rotation only (and its inverse basis unless geocentric).
    // behind: clip.z <= 0 or > 1 (or the point lies in the camera's plane); offScreen: x or y
    // outside (-1, 1], or behind.
    void ComputeSunPosClip(Vector3& out, const Vector3& position, bool geocentric, bool& offScreen, bool& behind,
                           Camera* camera, ThreadCameraStreamData* context);
    // Draws the renderer's blended objects into the render texture as occluders; the first call
    // of a frame clears it to white, later ones add to it. True when nothing needed drawing or
    // it was drawn; false without a render texture or when it cannot be made current.
    bool DrawToRenderTexture(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera);
    // The full-screen pass, added with (source alpha, one) blending; `outputScale` scales the
    // colour (null: 1, 1, 1). Ends the frame of the render texture. True when drawn.
    bool DrawRays(const Vector3* outputScale, ThreadCameraStreamData* context);

    // The host's ray strength of the frame (0 or less: no rays).
    void SetStrength(float value) { strength = value; }
    float GetStrength() const { return strength; }
    // Visibility factor of the frame, 0..1.
    float GetIntensity() const { return intensity; }
    // True while the clouds are drawn into the render texture: cloud types that do not block the
    // sun leave themselves out.
    bool GetDrawingOccluders() const { return drawingOccluders; }
    // True once the render texture was cleared this frame (until DrawRays).
    bool GetTextureBegun() const { return textureBegun; }
    // The sun in normalised device coordinates and on screen (0..1, z 0.5).
    const Vector3& GetClipPosition() const { return clipPosition; }
    const Vector3& GetScreenPosition() const { return screenPosition; }
    const Vector3& GetLightColor() const { return lightColor; }
    float GetExposure() const { return exposure; }
    float GetDecay() const { return decay; }
    float GetDensity() const { return density; }
    float GetWeight() const { return weight; }
    int GetTextureSize() const { return textureSize; }
    // Distance of the light source from the camera, world units (half the sky box size).
    double GetLightDistance() const { return lightDistance; }
    void* GetRenderTexture() const { return renderTexture; }
    // The renderer library's own object of the render texture's colour texture (the clouds as the
    // rays see them), for a host that draws with it; null without a render texture.
    void* GetNativeCloudTexture() const;
    void* GetShader() const { return shader; }
    const CrepuscularRaysConstantLocations& GetConstantLocations() const { return locations; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }

    // t^2 (3 - 2t) with t = (x - a)/(b - a) clamped to 0..1.
    static double SmoothStep(double a, double b, double x);

private:
    Renderer* GetRenderer() const;

    void* renderTexture = nullptr;
    void* shader = nullptr;
    CrepuscularRaysConstantLocations locations;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    bool textureBegun = false;
    Vector3 clipPosition;
    Vector3 screenPosition;
    Vector3 lightColor;
    float intensity = 1.0f;
    // "crepuscular-rays-exposure", "-decay", "-density", "-weight": the march's overall scale,
    // per-sample falloff, fraction of the way to the sun covered, per-sample weight.
    float exposure = 0.0034f;
    float decay = 1.0f;
    float density = 0.84f;
    float weight = 1.5f;
    float strength = 1.0f;
    // "crepuscular-rays-texsize": render texture edge, texels.
    int textureSize = 512;
    bool drawingOccluders = false;
    double lightDistance = 500.0;
    ThreadCameraStreamData* context = nullptr;
};

}  // namespace Nimbara
