// Falling rain around the camera, drawn as short camera-facing streaks.
//
//     Rain* rain = new Rain(atmosphere, camera->GetWorldPosition(), context);  // by the manager
//     rain->SetIntensity(rate);                  // rate: millimetres per hour
//     rain->Render(dt, lightColor, camera);      // once per frame while the intensity is above 0
//
// Drop-size model (Marshall and Palmer, 1948): N(D) = 8000 exp(-Lambda D) per m^3 per mm, with
// Lambda = 41 R^-0.21 per cm and R the rate in mm/h; nine size classes D = 1 .. 5 mm in steps of
// 0.5 mm. Fall speed (3.778 D)^0.67 m/s for D in mm, an empirical power law of terminal velocity.
// Visibility 11.6 R^-0.63 km (empirical); the fog density is the 2% contrast threshold
// 3.91 / visibility (Koschmieder) over 1.3. Drop shape oscillation of the fundamental mode: period
// 1 / sqrt(0.5824 / (4 pi^2 rho D^3)) seconds with D in metres and rho = 1000 kg/m^3 (about 8 ms
// for 1 mm drops, 92 ms for 5 mm).
//
// Up to "rain-max-particles" drops live in the shell between the near clip and the volume radius
// around the camera; a drop that leaves the shell is put back at an entry of a precomputed table of
// random offsets. Each size class picks one of 50 streak textures by the angle between the fall
// and the view direction (five views) and by the drop's oscillation phase (ten phases), tinted by
// the brightness table "rain/normalized_env_max.txt".
//
// Where the renderer draws particles on the GPU, each size class is one instanced draw from a
// buffer of 32-byte instance records instead of one draw per drop.
//
// Threads: used by the thread that draws with the owning context; no lock. Each effect has its own
// offset table, refilled whenever its volume is.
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

class Rain : public Precipitation
{
public:
    static constexpr int kSizeClasses = 9;
    static constexpr int kViews = 5;
    static constexpr int kOscillations = 10;
    static constexpr int kTextureCount = kViews * kOscillations;
    static constexpr int kOffsetCount = 65536;
    static constexpr int kRingSize = PrecipitationParticles::CameraMotionRing::kSize;
    // Bytes of one instance record of the GPU path: position relative to the camera (three
    // floats), texture index (int32), colour (four floats).
    static constexpr int kInstanceRecordBytes = 32;
    // Resource file of the streak brightnesses: five lines of up to ten numbers.
    static constexpr const char* kStreakColorFile = "rain/normalized_env_max.txt";

    // Reads the rain keys, makes the quad, fills the drop volume around cameraPosition (world
    // units), loads the 50 streak textures and their brightnesses and, on the GPU path, makes the
    // texture and instance buffers.
    Rain(Atmosphere* atmosphere, const Vector3& cameraPosition, ThreadCameraStreamData* context);
    // Releases the buffers through the renderer only (the camera and the texture manager may be
    // gone already).
    ~Rain() override;

    // rate: millimetres per hour, clamped to 0 .. "rain-max-intensity".
    void SetIntensity(double rate) override;
    void Render(double dt, const float lightColor[4], Camera* camera) override;
    // Stores a valid new range (0 < near < radius, something changed) and refills the drops around
    // the camera's world position.
    void SetEffectRange(double nearClip, double volumeRadius, bool useDepthBuffer, Camera* camera) override;

    int GetMaxParticles() const { return maxParticles; }
    int GetMaxRenderedParticles() const { return maxRenderedParticles; }
    double GetMaxIntensity() const { return maxIntensity; }
    int GetCount(int i) const { return count[i]; }
    // Drop diameter (1 + 0.5 i mm times the unit scale) and fall speed (world units per second).
    double GetDiameter(int i) const { return diameter[i]; }
    double GetSpeed(int i) const { return speed[i]; }
    // Oscillation period of size class i, seconds.
    double GetOscillationPeriod(int i) const { return oscillationPeriod[i]; }
    double GetViewCosine(int i) const { return viewCosine[i]; }
    const float* GetStreakColor(int index) const { return streakColor[index]; }
    void* GetStreakTexture(int index) const { return streakTexture[index]; }
    bool GetUsesGPUParticles() const { return gpuParticles; }
    const NbVector<Vector3>& GetParticles() const { return particles; }
    const Vector3& GetLastCameraPosition() const { return cameraRing.last; }
    const Vector3& GetCameraMotion() const { return cameraRing.motion; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }
    Buffer* GetParticlesBuffer() const { return particlesBuffer; }
    Buffer* GetTexturesBuffer() const { return texturesBuffer; }
    // The colour (r, g, b, alpha) of the last size class Render handled.
    const float* GetCurrentColor() const { return currentColor; }

    // This effect's offset table (kOffsetCount entries, three floats each), refilled with the drops.
    const float* GetOffsetTable() const;

    // Parses the streak brightness text into `colors` (kTextureCount entries of r, g, b, a): line r
    // (0 .. 4), number c (0 .. 9) sets entry r * 10 + c to (v, v, v, 1); further numbers on a line
    // are ignored, missing ones leave their entries as they are. Reads at most `size` bytes and
    // stops at a zero byte. Numbers in the "C" locale. Returns the count of numbers taken.
    static int ParseStreakColors(const char* text, unsigned int size, float colors[][4]);

    // True when `position` lies more than `margin` outside the left, right, bottom, top or near
    // plane of `frustum` (the far plane is not tested).
    static bool IsParticleCulled(const Vector3& position, const Frustum& frustum, double margin);

private:
    // What one size class draws with, worked out once per class in Render.
    struct ClassDraw {
        int sizeClass = 0;
        int first = 0;
        int end = 0;
        int viewIndex = 0;
        float alpha = 0;
        const float* lightColor = nullptr;
        void* shader = nullptr;
        Matrix4 cameraModelview;
        Matrix4 projection;
        Matrix4 rotation;
        Matrix4 scale;
        const Frustum* frustum = nullptr;
        double margin = 0;
    };

    void InitializeBuffers();
    void InitializePositions(const Vector3& cameraPosition);
    void LoadStreakTextures();
    void LoadStreakColors();
    void ComputeOscillationTimes();
    void CreateTexturesBuffer();
    void CreateParticlesBuffer();
    void UpdateParticles(const Vector3& displacement, const Vector3& spawnShift, int first, int end, Camera* camera);
    // The oscillation index of drop `n` (0-based within its class) in groups of `groupSize`; when
    // it differs from `group`, stores it there and sets `currentColor` for it.
    int StepOscillation(int n, int groupSize, int& group, const ClassDraw& draw);
    void DrawParticles(const ClassDraw& draw, int classCount);
    void DrawParticlesInstanced(const ClassDraw& draw, int classCount, const Vector3& cameraPosition);

    int maxParticles = 100000;
    double maxIntensity = 30;  // mm/h
    double constantAlpha = 0;
    double streakFrameTime = 0;  // seconds; 0: the exposure is the frame time step
    bool streakCameraCoords = false;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    NbVector<Vector3> particles;  // world positions
    NbVector<float> offsets = NbVector<float>(3 * static_cast<size_t>(kOffsetCount));
    Buffer* texturesBuffer = nullptr;
    Buffer* particlesBuffer = nullptr;
    int count[kSizeClasses] = {};
    double diameter[kSizeClasses] = {};           // world units
    double speed[kSizeClasses] = {};              // world units per second
    double oscillationPeriod[kSizeClasses] = {};  // seconds
    void* streakTexture[kTextureCount] = {};
    float streakColor[kTextureCount][4] = {};
    double viewCosine[kViews] = {};
    double visibilityMultiplier = 1.0;
    double minimumPixels = 5.0;
    int maxRenderedParticles = 3000;  // per size class and draw
    float alphaThreshold = 0.01f;
    float streakWidthMultiplier = 1.0f;
    double cachedRate = -1;
    double cachedFogDensity = -1;
    double velocityFactor = 1.0;
    float currentColor[4] = {0, 0, 0, 1};
    PrecipitationParticles::CameraMotionRing cameraRing;
    bool gpuParticles = false;
};

}  // namespace Nimbara
