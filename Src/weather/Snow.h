// Falling snow around the camera: small textured quads in six flake sizes, each flake with its own
// random orientation (or all of them turned toward the camera), falling at one speed and drifting
// with the wind in proportion to its size.
//
//     Snow* snow = new Snow(atmosphere, camera->GetWorldPosition(), context);  // by the manager
//     snow->SetWet(true);          // wet or dry snow, before every SetIntensity
//     snow->SetIntensity(rate);    // rate: millimetres of water per hour
//     snow->Render(dt, lightColor, camera);
//
// The rate model follows the exponential flake-size distribution N(D) = N0 exp(-lambda D) with a
// liquid-equivalent rate Rm (m/s), a fall speed v (m/s) and a snow density rho (g/cm^3, 0.072 wet,
// 0.017 dry); the visibility is the extinction-coefficient estimate rho 1.3 (100 v) / Rm in
// hundredths, and the fog density the 2% contrast threshold 3.91 / visibility (Koschmieder) over
// 1.3. Flake sizes 1 to 6 mm.
//
// Threads: used by the thread that draws with the owning context; no lock.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector3.h>

#include "weather/Precipitation.h"

namespace Nimbara {

class Buffer;
class Frustum;
class IndexBuffer;
class VertexBuffer;

class Snow : public Precipitation
{
public:
    static constexpr int kSizeClasses = 6;
    static constexpr int kOffsetCount = 65536;

    // Reads the snow keys (see the members), makes the quad and the flake volume around
    // cameraPosition (world units), and, where the renderer draws particles on the GPU, the matrix
    // buffer of the instanced path; loads "snow/Snowflake.TGA".
    Snow(Atmosphere* atmosphere, const Vector3& cameraPosition, ThreadCameraStreamData* context);
    ~Snow() override;

    // rate: millimetres of water per hour, clamped to 0 .. "snow-max-intensity".
    void SetIntensity(double rate) override;
    void Render(double dt, const float lightColor[4], Camera* camera) override;
    // Stores a valid new range (0 < near < radius, something changed) and refills the flakes
    // around the camera's world position.
    void SetEffectRange(double nearClip, double volumeRadius, bool useDepthBuffer, Camera* camera) override;

    // Wet or dry snow for the following SetIntensity (the manager sets it before each one).
    void SetWet(bool isWet) { wet = isWet; }
    bool GetWet() const { return wet; }

    int GetMaxParticles() const { return maxParticles; }
    int GetMaxRenderedParticles() const { return maxRenderedParticles; }
    double GetMaxIntensity() const { return maxIntensity; }
    // Flakes of size class i (fractional), diameter in world units (i + 1 mm times the unit scale).
    double GetCount(int i) const { return count[i]; }
    double GetDiameter(int i) const { return diameter[i]; }
    // Fall speed of every flake, world units per second.
    double GetSpeed() const { return speed; }
    bool GetUsesGPUParticles() const { return gpuParticles; }
    void* GetSnowflakeTexture() const { return snowflakeTexture; }
    const float* GetColor() const { return color; }
    const NbVector<Matrix4>& GetParticles() const { return particles; }
    const Vector3& GetLastCameraPosition() const { return lastCameraPosition; }
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer; }
    Buffer* GetMatricesBuffer() const { return matricesBuffer; }

    // This effect's offset table (kOffsetCount entries, three floats each), refilled with the
    // flakes.
    const float* GetOffsetTable() const;

private:
    void InitializeBuffers();
    void InitializeParticles(const Vector3& cameraPosition);
    void CreateMatricesBuffer();
    void UpdateParticles(const Vector3& displacement, const Vector3& spawnShift, int first, int end, Camera* camera);
    void DrawParticles(int first, int end, const Matrix4& cameraModelview, const Matrix4& projection,
                       const Matrix4& scale, const Frustum& frustum, double margin, const Matrix4& orientation,
                       void* shader);
    void DrawParticlesInstanced(int sizeClass, int first, int end, const Matrix4& cameraModelview,
                                const Matrix4& projection, const Matrix4& scale, const Matrix4& orientation,
                                void* shader);
    // The shared orientation (upper 3x3 of `orientation`) into the flake's upper 3x3.
    static void CopyRotation(Matrix4& flake, const Matrix4& orientation);
    // m as 16 floats, column by column.
    static void WriteInstanceMatrix(float* destination, const Matrix4& m);
    // Entry `index` of the offset table (wrapping).
    Vector3 Offset(int index) const;

    IndexBuffer* indexBuffer = nullptr;
    VertexBuffer* vertexBuffer = nullptr;
    bool wet = false;
    int maxParticles = 100000;
    int maxRenderedParticles = 3000;  // per size class and draw
    double maxIntensity = 3.0;        // mm/h of water
    double visibilityMultiplier = 1.0;
    double lambda = 1.6;  // slope of the flake-size distribution, per mm
    double sizeMultiplier = 1.0;
    Buffer* matricesBuffer = nullptr;
    NbVector<Matrix4> particles;  // rotation in the upper 3x3, world position in the translation
    NbVector<float> offsets = NbVector<float>(3 * static_cast<size_t>(kOffsetCount));
    double count[kSizeClasses] = {};
    double diameter[kSizeClasses] = {};
    double speed = 0;  // world units per second
    double minimumPixels = 5.0;
    void* snowflakeTexture = nullptr;
    Vector3 lastCameraPosition;
    bool hasLastCameraPosition = false;  // set by the first Render
    bool cachedWet = false;
    double cachedRate = -1;
    double cachedFogDensity = -1;
    double wetVelocity = 2.0;  // m/s
    double dryVelocity = 1.0;  // m/s
    bool rotateParticles = true;
    float color[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    bool gpuParticles = false;
};

}  // namespace Nimbara
