// A camera-facing textured quad: the sun and moon discs, glares, cloud puffs, virga.
//
//     BillboardVertexAllocation allocation;
//     context->GetBillboardBufferProvider()->CreateObject(allocation);
//     Billboard* b = new Billboard;
//     bool shaderMode = context->GetBillboardShader() && context->GetBillboardShader()->GetShader();
//     b->Initialize(1e-6f, 1e-6f, 0, shaderMode, allocation);
//     b->SetWorldPosition(position);          // world units, relative to the camera's origin
//     b->SetAngularSize(0.53);                // degrees
//     b->SetColor(color);
//     ... per frame: b->Draw(texture, 0, fade, &outputScale, true, ms, camera, &matrix, context, false);
//     delete b;                               // gives back its reference on the shared buffer
//
// Its four vertices live in a shared vertex buffer (SharedVertexBuffer.h). Corners 0 to 3 lie at
// (-, +), (-, -), (+, -), (+, +) in the quad's own x and y. Two vertex encodings exist:
// - fixed (drawn without the billboard shader): each corner holds its offset from the centre in x
//   and y (z, w 0), turned in the view plane by the angle a (x' = x cos a - y sin a,
//   y' = x sin a + y cos a), colour white, (u, v) = (0, 1), (0, 0), (1, 0), (1, 1); the modelview
//   places the quad;
// - shader (shaderMode): every corner holds the centre (x, y, z), the atlas cell (w), white, the
//   half size in u (negative for a negative spin rate), -spin magnitude in v for corners 0 and 1 and
//   +spin magnitude for 2 and 3, +angle in s for corners 0 and 3 and -angle for 1 and 2, and the fade
//   rate in t. The shader reads the corner from the signs of v and s, so owners give non-zero angles
//   and spin rates (RandomSpin, or 1e-6 for both).
//
// Threads: used by the thread that draws its context.
#pragma once

#include <Nimbara/Allocator.h>
#include <Nimbara/Color.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector3.h>

#include "SharedVertexBuffer.h"
#include "core/BillboardMatrix.h"

namespace Nimbara {

class Camera;
class Renderer;
class RandomNumberGenerator;
class ThreadCameraStreamData;

class Billboard : public MemObject
{
public:
    Billboard() = default;
    // Gives back the reference on the shared buffer (which may delete it).
    virtual ~Billboard();
    Billboard(const Billboard&) = delete;
    Billboard& operator=(const Billboard&) = delete;

    // Draws the quad with `texture`: through the context's billboard shader when it has one, else
    // with the current colour and modelview = camera modelview x translation(position) x
    // billboardMatrix. `fade` 0..1, `outputScale` (may be null: 1, 1, 1) scales the colour,
    // `useCameraBasis` orients the quad in the camera's local frame, `timeMs` is the conditions'
    // timer, `forceDepth` draws at the far depth (Vulkan). The int is ignored. False, drawing
    // nothing and changing no state, without a texture or a shared buffer.
    virtual bool Draw(void* texture, int ignored, double fade, const Vector3* outputScale, bool useCameraBasis,
                      unsigned int timeMs, Camera* camera, const BillboardMatrix* billboardMatrix,
                      ThreadCameraStreamData* context, bool forceDepth);
    // Never culled: false.
    virtual bool Cull(const Frustum& frustum);

    // Takes the slot of `allocation` (and a reference on its buffer) and writes the four vertices.
    // `angle` radians in the view plane, `spinRate` signed radians per second, `size` the full edge
    // length in world units (0 or less writes the fixed-encoding unit quad), `shaderMode` selects
    // the shader encoding. A first vertex below 0 stores the values and writes nothing.
    void Initialize(float angle, float spinRate, float size, bool shaderMode, BillboardVertexAllocation& allocation);
    // Rewrites the vertices. Shader mode: `setSize` makes half size = size / 2; all four corners in
    // the shader encoding with t = fade. Fixed mode: the corners are read back; `setSize` sets the
    // offsets to +-size / 2, `rotate` turns them by the angle. Nothing without a buffer.
    void UpdateQuadVertices(bool setSize, double size, bool rotate, float fade);

    // World position of the centre, world units relative to the camera's origin.
    void SetWorldPosition(const Vector3f& position);
    // SetWorldPosition without the write, for an owner that moves many quads of one buffer and
    // writes them in one update: stores the position and, when SetWorldPosition would rewrite the
    // quad, leaves the four vertices it would write in `corners` and returns true.
    bool SetWorldPositionDeferred(const Vector3f& position, Vertex* corners);
    const Vector3f& GetWorldPosition() const { return worldPosition; }
    // Size = 2 tan(degrees / 2) x distance of the world position from the origin.
    void SetAngularSize(double degrees);
    // Sizes the quad to span `pixels` pixels across the context's viewport at its distance from
    // the context's camera (horizontal field of view from the vertical one and the viewport's
    // aspect ratio); turned by its angle. Nothing without a camera, a renderer or a viewport.
    void SetScreenSize(double pixels, ThreadCameraStreamData* context);
    // Fade rate (shader encoding t); only a changed value in shader mode with a buffer is taken.
    void SetFadeRate(float rate);
    // Colour of the quad (linear RGBA, alpha 0..1).
    void SetColor(const Color& value) { color = value; }
    Color GetColor() const { return color; }

    // Draws or queues the quad inside a BillboardRenderer batch. With the billboard shader:
    // `immediate` draws now with the colour, else queues the quad in the context's billboard
    // renderer. Without the shader: draws now with the fixed-function modelview. False without a
    // shared buffer.
    bool DrawInBatch(bool immediate, Camera* camera, const BillboardMatrix* billboardMatrix,
                     ThreadCameraStreamData* context);

    SharedVertexBuffer* GetSharedVertexBuffer() const { return sharedVertexBuffer; }
    int GetFirstVertex() const { return firstVertex; }
    float GetAngle() const { return angle; }
    float GetSpinRate() const { return spinRate; }
    float GetHalfSize() const { return halfSize; }
    float GetFadeRate() const { return fadeRate; }
    unsigned char GetAtlasCell() const { return atlasCell; }
    bool GetShaderMode() const { return shaderMode; }

protected:
    // For a billboard initialised without a slot: takes the slot of `allocation` (and a reference
    // on its buffer) and writes its current quad there in one update, the one Initialize and the
    // later setters would have left: the shader encoding at the current position, half size and
    // fade rate, or the fixed corners of the half size (the unit quad without one). Nothing when
    // it holds a slot already or the allocation is empty.
    void AttachSlot(BillboardVertexAllocation& allocation);
    // AttachSlot without the write: takes the slot and its buffer reference and leaves the four
    // corners it would have written in `corners`, for an owner that writes many quads of one buffer
    // in one update. False (nothing taken, `corners` untouched) when AttachSlot would do nothing.
    bool AttachSlotDeferred(BillboardVertexAllocation& allocation, Vertex* corners);
    // Writes the four corners to the shared buffer; false when nothing was written.
    bool WriteVertices(const Vertex* corners);
    void MakeFixedCorners(Vertex* corners, float half, bool rotate) const;
    void MakeShaderCorners(Vertex* corners, float u, float fade) const;
    // Draws the four vertices as a strip (with an index buffer) or one quad.
    bool DrawVertices(Renderer* renderer, bool useShader);
    // Draws with the fixed-function modelview around the draw.
    bool DrawFixed(Renderer* renderer, Camera* camera, const BillboardMatrix* billboardMatrix);

    SharedVertexBuffer* sharedVertexBuffer = nullptr;
    int firstVertex = -1;
    Vector3f worldPosition;
    Color color{1, 1, 1, 1};
    float angle = 0;
    float spinRate = 0;
    float halfSize = 0;
    float fadeRate = 0;
    float spinMagnitude = 0;
    unsigned char atlasCell = 0;
    bool shaderMode = false;
};

// A random view-plane angle in [0, 2 pi) and spin rate in [-maxSpin, maxSpin] (radians and radians
// per second), two UniformRandomFloat draws in that order; a result of exactly 0 becomes 1e-6 so the
// shader can read the corner signs.
void RandomSpin(RandomNumberGenerator& random, float maxSpin, float& angle, float& spinRate);

}  // namespace Nimbara
