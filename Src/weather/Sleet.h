// Falling sleet around the camera: streaks in six drop sizes (0.5 to 3 mm), drawn like rain with
// the rain drop-size distribution, fall speeds and visibility, but with ten oscillation textures
// ("sleet/cv0_osc<j>.TGA") and one constant alpha ("sleet-alpha") for every drop.
//
//     Sleet* sleet = new Sleet(atmosphere, camera->GetWorldPosition(), context);  // by the manager
//     sleet->SetIntensity(rate);   // rate: millimetres per hour
//     sleet->Render(dt, lightColor, camera);
//
// Drop-size model (Marshall-Palmer): N(D) = 8000 exp(-Lambda D), Lambda = 41 R^-0.21 per cm;
// terminal velocity (3.778 D)^0.67 m/s for D in mm; visibility 11.6 R^-0.63 km, fog density the 2%
// contrast threshold 3.91 / visibility (Koschmieder) over 1.3.
//
// Threads: used by the thread that draws with the owning context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "weather/Precipitation.h"
#include "weather/PrecipitationParticles.h"

namespace Nimbara {

class Buffer;
class Frustum;
class IndexBuffer;
class VertexBuffer;

class Sleet : public Precipitation
{
public:
    static constexpr int kSizeClasses = 6;
    static constexpr int kTextureCount = 10;
    static constexpr int kOffsetCount = 65536;
    static constexpr int kRingSize = PrecipitationParticles::CameraMotionRing::kSize;

    // Reads the sleet keys (see the members), makes the quad, the drop volume around cameraPosition
    // (world units) and the ten streak textures, and, where the renderer draws particles on the GPU,
    // the texture and instance buffers of the instanced path.
    Sleet(Atmosphere* atmosphere, const Vector3& cameraPosition, ThreadCameraStreamData* context);
    ~Sleet() override;

    // rate: millimetres per hour, clamped to 0 .. "sleet-max-intensity".
    void SetIntensity(double rate) override;
    void Render(double dt, const float lightColor[4], Camera* camera) override;
    // Stores a valid new range (0 < near < radius, something changed) and refills the drops around
    // the camera's world position.
    void SetEffectRange(double nearClip, double volumeRadius, bool useDepthBuffer, Camera* camera) override;

    int GetMaxParticles() const { return static_cast<int>(particles.size()); }
    int GetMaxRenderedParticles() const { return maxRenderedParticles; }
    double GetMaxIntensity() const { return maxIntensity; }
    int GetCount(int i) const { return count[i]; }
    // Drop diameter (0.5 + 0.5 i mm times the unit scale) and fall speed (world units per second).
    double GetDiameter(int i) const { return diameter[i]; }
    double GetSpeed(int i) const { return speed[i]; }
    float GetAlpha() const { return alpha; }
    bool GetUsesGPUParticles() const { return gpuParticles; }
    void* GetStreakTexture(int j) const { return streakTexture[j]; }
    const NbVector<Vector3>& GetParticles() const { return particles; }
    const Vector3& GetLastCameraPosition() const { return cameraRing.last; }
    const Vector3& GetCameraMotion() const { return cameraRing.motion; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }
    Buffer* GetParticlesBuffer() const { return particlesBuffer; }
    Buffer* GetTexturesBuffer() const { return texturesBuffer; }

    // This effect's offset table (kOffsetCount entries, three floats each), refilled with the
    // drops.
    const float* GetOffsetTable() const;

private:
    void InitializeBuffers();
    void InitializePositions(const Vector3& cameraPosition);
    void LoadStreakTextures();
    void CreateTexturesBuffer();
    void CreateParticlesBuffer();
    void UpdateParticles(const Vector3& displacement, const Vector3& spawnShift, int first, int end, Camera* camera);
    void DrawParticles(int first, int end, const float classColor[4], const Matrix4& cameraModelview,
                       const Matrix4& projection, const Matrix4& rotation, const Matrix4& scale, const Frustum& frustum,
                       double margin, void* shader);
    void DrawParticlesInstanced(int sizeClass, int first, int end, const float classColor[4], const Vector3& cameraPos,
                                const Matrix4& cameraModelview, const Matrix4& projection, const Matrix4& rotation,
                                const Matrix4& scale, void* shader);

    bool streakCameraCoords = false;
    bool gpuParticles = false;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    NbVector<Vector3> particles;  // world positions
    NbVector<float> offsets = NbVector<float>(3 * static_cast<size_t>(kOffsetCount));
    Buffer* particlesBuffer = nullptr;
    Buffer* texturesBuffer = nullptr;
    int count[kSizeClasses] = {};
    double diameter[kSizeClasses] = {};
    double speed[kSizeClasses] = {};
    void* streakTexture[kTextureCount] = {};
    double visibilityMultiplier = 1.0;
    double minimumPixels = 5.0;
    int maxRenderedParticles = 3000;  // per size class and draw
    float streakWidthMultiplier = 1.0f;
    double cachedRate = -1;
    double cachedFogDensity = -1;
    float alpha = 0.7f;
    double streakFrameTime = 0;  // seconds; 0: the streak is only the camera motion
    PrecipitationParticles::CameraMotionRing cameraRing;
    // Not among the listed members of a sleet record but needed by its rate model.
    int maxParticles = 100000;
    double maxIntensity = 30;  // mm/h
};

}  // namespace Nimbara
