/*
 * Keeps a textured quad as four vertices in a slot of a vertex buffer shared with other quads, and
 * draws it alone or as part of a batch. Initialize or AttachSlot supplies the slot and takes a
 * reference on the buffer; without one, nothing is written or drawn. The vertices have two
 * encodings. The fixed one stores turned corners around the origin and places them with a matrix,
 * while the shader one stores the world position four times and packs size, spin and fade into the
 * remaining fields. Setters rewrite the slot when a stored value changes, and the deferred
 * variants hand the corners to the caller to write.
 */
#include "Billboard.h"

#include <Nimbara/RandomNumberGenerator.h>

#include "BillboardRenderer.h"
#include "BillboardShader.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ScopedConstantPrep.h"

#include <cmath>

namespace Nimbara {

namespace {

constexpr double kPi = 3.14159265;
constexpr float kSmallestSpin = 1e-6f;

// Corner signs in the quad's own x and y: (-, +), (-, -), (+, -), (+, +).
constexpr float kCornerX[4] = {-1, -1, 1, 1};
constexpr float kCornerY[4] = {1, -1, -1, 1};
// Fixed-encoding texture coordinates of the corners.
constexpr float kCornerU[4] = {0, 0, 1, 1};
constexpr float kCornerV[4] = {1, 0, 0, 1};

// The context's billboard shader when its program loaded, else null.
BillboardShader* UsableShader(ThreadCameraStreamData* context)
{
    // A shader object can exist without a loaded program. Both cases give null, which sends Draw
    // and DrawInBatch to DrawFixed.
    BillboardShader* shader = context ? context->GetBillboardShader() : nullptr;
    return shader && shader->GetShader() ? shader : nullptr;
}

// Counts on a default Matrix4 being the identity. The offset sits in the last column, which suits
// the right-to-left product in DrawFixed.
Matrix4 Translation(const Vector3f& position)
{
    Matrix4 m;
    m(0, 3) = position.x;
    m(1, 3) = position.y;
    m(2, 3) = position.z;
    return m;
}

}  // namespace

// Gives back the reference taken by Initialize or AttachSlotDeferred. The pointer is null for a
// quad that got no buffer.
Billboard::~Billboard()
{
    if (sharedVertexBuffer)
        sharedVertexBuffer->RemoveReference();
    sharedVertexBuffer = nullptr;
}

bool Billboard::Cull(const Frustum&)
{
    return false;
}

// Turns the corners about the quad's centre; the world position is not included, since DrawFixed
// adds it. With half 2 and a quarter turn (c = 0, s = 1), corner 0 moves from (-2, 2) to (-2, -2).
void Billboard::MakeFixedCorners(Vertex* corners, float half, bool rotate) const
{
    const float c = rotate ? std::cos(angle) : 1.0f;
    const float s = rotate ? std::sin(angle) : 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float x = kCornerX[i] * half;
        const float y = kCornerY[i] * half;
        Vertex& v = corners[i];
        v.SetPosition(x * c - y * s, x * s + y * c, 0, 0);
        v.SetColor(Color(1, 1, 1, 1));
        v.u = kCornerU[i];
        v.v = kCornerV[i];
        v.s = 0;
        v.t = 0;
    }
}

// The four vertices share one position and differ in the signs of v and s: negative v means left,
// positive s means top. With spin magnitude 0.2 and angle 1, corner 0 gets v = -0.2, s = 1 and
// corner 2 gets v = 0.2, s = -1. This works while the angle is positive and the spin is not zero.
// The sign of u carries the spin direction, which the magnitude has lost.
void Billboard::MakeShaderCorners(Vertex* corners, float u, float fade) const
{
    for (int i = 0; i < 4; ++i) {
        Vertex& v = corners[i];
        v.SetPosition(worldPosition.x, worldPosition.y, worldPosition.z, static_cast<float>(atlasCell));
        v.SetColor(Color(1, 1, 1, 1));
        v.u = u;
        // The corner is read back from the signs of v and s.
        v.v = i < 2 ? -spinMagnitude : spinMagnitude;
        v.s = (i == 0 || i == 3) ? angle : -angle;
        v.t = fade;
    }
}

bool Billboard::WriteVertices(const Vertex* corners)
{
    if (!sharedVertexBuffer || firstVertex < 0 || !sharedVertexBuffer->GetVertexBuffer())
        return false;
    return sharedVertexBuffer->GetVertexBuffer()->Update(firstVertex, corners, 4, false);
}

void Billboard::Initialize(float quadAngle, float quadSpinRate, float size, bool useShaderEncoding,
                           BillboardVertexAllocation& allocation)
{
    // A second initialisation gives back the reference on the earlier slot's buffer.
    SharedVertexBuffer* previous = sharedVertexBuffer;
    // The new reference is taken before the old one is given back, so that a buffer which is both
    // old and new does not lose its last reference in between.
    sharedVertexBuffer = allocation.buffer;
    if (sharedVertexBuffer)
        sharedVertexBuffer->AddReference();
    if (previous)
        previous->RemoveReference();
    firstVertex = allocation.firstVertex;
    shaderMode = useShaderEncoding;
    angle = quadAngle;
    spinRate = quadSpinRate;
    spinMagnitude = std::fabs(quadSpinRate);
    // The mode and spin are stored by now, so a quad that got neither buffer nor slot can still
    // receive them later through AttachSlot.
    if (firstVertex < 0)
        return;

    Vertex corners[4];
    // Without a positive size the quad is written one unit wide and halfSize is left as it was.
    if (size <= 0) {
        MakeFixedCorners(corners, 0.5f, true);
    } else {
        halfSize = size / 2;
        if (shaderMode)
            // A provisional u; the owner's SetWorldPosition writes the real half size.
            MakeShaderCorners(corners, halfSize * spinRate > 1 ? 1.0f : -1.0f, 0);
        else
            MakeFixedCorners(corners, halfSize, true);
    }
    WriteVertices(corners);
}

void Billboard::AttachSlot(BillboardVertexAllocation& allocation)
{
    Vertex corners[4];
    if (AttachSlotDeferred(allocation, corners))
        WriteVertices(corners);
}

// Gives a slot to a quad that has no buffer yet, and refuses one that has. On true the caller must
// write the four corners at firstVertex, as AttachSlot does; on false the corners are not filled
// and nothing has changed.
bool Billboard::AttachSlotDeferred(BillboardVertexAllocation& allocation, Vertex* corners)
{
    if (sharedVertexBuffer || allocation.firstVertex < 0 || !allocation.buffer)
        return false;
    sharedVertexBuffer = allocation.buffer;
    sharedVertexBuffer->AddReference();
    firstVertex = allocation.firstVertex;
    // Size and spin direction share one number: a half size of 3 with a negative spin rate is
    // written as -3.
    if (shaderMode)
        MakeShaderCorners(corners, spinRate < 0 ? -halfSize : halfSize, fadeRate);
    else
        MakeFixedCorners(corners, halfSize > 0 ? halfSize : 0.5f, true);
    return true;
}

// In shader mode the vertices are rebuilt from the members, so `fade` has to be passed even when
// only the size changes, and `rotate` has no effect. In the fixed encoding `fade` has no effect,
// and x and y change only when `setSize` is true.
void Billboard::UpdateQuadVertices(bool setSize, double size, bool rotate, float fade)
{
    if (!sharedVertexBuffer || !sharedVertexBuffer->GetVertexBuffer() || firstVertex < 0)
        return;
    Vertex corners[4];
    if (shaderMode) {
        if (setSize)
            halfSize = static_cast<float>(size / 2);
        MakeShaderCorners(corners, spinRate < 0 ? -halfSize : halfSize, fade);
        WriteVertices(corners);
        return;
    }
    // Read back first, so that the colours and texture coordinates already in the slot survive the
    // rewrite.
    if (!sharedVertexBuffer->GetVertexBuffer()->Get(firstVertex, corners, 4))
        return;
    if (setSize) {
        const float half = static_cast<float>(size / 2);
        const float c = rotate ? std::cos(angle) : 1.0f;
        const float s = rotate ? std::sin(angle) : 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float x = kCornerX[i] * half;
            const float y = kCornerY[i] * half;
            corners[i].x = x * c - y * s;
            corners[i].y = x * s + y * c;
        }
    }
    WriteVertices(corners);
}

// In the fixed encoding, storing the position is enough, because DrawFixed puts it into the
// matrix. In shader mode it is part of the vertices, which are rewritten with a fade of 0.
void Billboard::SetWorldPosition(const Vector3f& position)
{
    worldPosition = position;
    if (sharedVertexBuffer && shaderMode)
        UpdateQuadVertices(false, 0, true, 0);
}

// The position is stored even when the result is false. True means that the corners are filled and
// the caller has to write them to the slot.
bool Billboard::SetWorldPositionDeferred(const Vector3f& position, Vertex* corners)
{
    worldPosition = position;
    // What UpdateQuadVertices (false, 0, true, 0) writes in shader mode.
    if (!sharedVertexBuffer || !shaderMode || !sharedVertexBuffer->GetVertexBuffer() || firstVertex < 0)
        return false;
    MakeShaderCorners(corners, spinRate < 0 ? -halfSize : halfSize, 0);
    return true;
}

// Measures the distance from the world origin, not from a camera. An angle of 90 degrees at
// distance 10 gives 2 * tan(45 degrees) * 10 = 20 units. The world position must be set first, and
// a later move does not adjust the size.
void Billboard::SetAngularSize(double degrees)
{
    const double distance = std::sqrt(static_cast<double>(worldPosition.x) * worldPosition.x +
                                      static_cast<double>(worldPosition.y) * worldPosition.y +
                                      static_cast<double>(worldPosition.z) * worldPosition.z);
    const double size = 2.0 * std::tan(degrees * kPi / 180.0 / 2.0) * distance;
    UpdateQuadVertices(true, size, false, 0);
}

// Converts pixels to world units at the quad's present distance from the camera, so it has to be
// called again when either moves. If the camera, renderer, field of view or viewport is not
// available, the size stays as it was.
void Billboard::SetScreenSize(double pixels, ThreadCameraStreamData* context)
{
    Camera* camera = context ? context->GetCamera() : nullptr;
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    double fovY = 0;
    int x = 0, y = 0, width = 0, height = 0;
    if (!camera || !renderer || !renderer->GetFOV(fovY) || !renderer->GetViewport(x, y, width, height) || width <= 0 ||
        height <= 0 || !(fovY > 0))
        return;
    // Subtracted in double and narrowed afterwards, so that a small distance between two large
    // coordinates keeps its precision.
    const float distance = static_cast<float>((worldPosition.ToDouble() - camera->GetWorldPosition()).Length());
    // The view spans 2 distance tan(fovX / 2) across `width` pixels, tan(fovX / 2) being the
    // aspect ratio times tan(fovY / 2).
    const double aspect = static_cast<double>(width) / height;
    // For 100 pixels at distance 50, a viewport of 800 x 400 and a vertical field of 90 degrees,
    // the view is 200 units wide, so the size is 100 * 50 * 2 * 2 * 1 / 800 = 25.
    const double size = pixels * distance * 2.0 * aspect * std::tan(fovY * 0.5) / width;
    UpdateQuadVertices(true, size, true, 0);
}

// An unchanged rate costs no buffer write. Without a buffer, or in the fixed encoding, the call
// changes nothing, not even fadeRate.
void Billboard::SetFadeRate(float rate)
{
    if (rate != fadeRate && sharedVertexBuffer && shaderMode) {
        UpdateQuadVertices(false, 0, true, rate);
        fadeRate = rate;
    }
}

// The callers have checked sharedVertexBuffer, which is used here without a test. A buffer with
// indices is drawn as a strip, one without as plain quads.
bool Billboard::DrawVertices(Renderer* renderer, bool useShader)
{
    VertexBuffer* vertices = sharedVertexBuffer->GetVertexBuffer();
    if (!vertices || firstVertex < 0)
        return false;
    if (IndexBuffer* indices = sharedVertexBuffer->GetIndexBuffer())
        return renderer->DrawStrip(vertices->GetHandle(), indices->GetHandle(), firstVertex, 4, vertices->GetCount(),
                                   useShader, true);
    return renderer->DrawQuads(vertices->GetHandle(), firstVertex, 4, useShader);
}

bool Billboard::DrawFixed(Renderer* renderer, Camera* camera, const BillboardMatrix* billboardMatrix)
{
    const Matrix4 cameraModelview = camera ? camera->GetModelviewMatrix() : Matrix4();
    const Matrix4 orientation = billboardMatrix ? billboardMatrix->Get() : Matrix4();
    renderer->SetCurrentColor(color);
    // Read from right to left: the quad is oriented about its own centre, moved to its world
    // position, then taken into camera space. The camera's matrix is put back after the draw, so
    // that the quad's placement does not leak into later draws.
    renderer->SetModelviewMatrix(cameraModelview * Translation(worldPosition) * orientation);
    const bool drawn = DrawVertices(renderer, false);
    renderer->SetModelviewMatrix(cameraModelview);
    return drawn;
}

// True means that buffer, texture and renderer were present; the results of the draw calls
// themselves are not passed on.
bool Billboard::Draw(void* texture, int, double fade, const Vector3* outputScale, bool useCameraBasis,
                     unsigned int timeMs, Camera* camera, const BillboardMatrix* billboardMatrix,
                     ThreadCameraStreamData* context, bool forceDepth)
{
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!sharedVertexBuffer || !texture || !renderer)
        return false;
    renderer->EnableBackfaceCulling(false);
    renderer->EnableTexture(texture, 0);
    if (BillboardShader* shader = UsableShader(context)) {
        {
            // The inner block ends the lifetime of `prep` and `utilities` before the texture is
            // disabled.
            ScopedConstantPrep prep(renderer, shader->GetShader(), false);
            BillboardShadingUtilities utilities(shader->GetShader(), shader->GetConstantLocations(), context);
            // Filled in by the setup and handed back to the teardown after the draw.
            bool savedFog = false;
            utilities.SetupBillboardShader(fade, outputScale, useCameraBasis, timeMs, camera, billboardMatrix,
                                           &savedFog, forceDepth);
            utilities.SetShaderColor(color);
            DrawVertices(renderer, true);
            if (!renderer->GetIsVulkan())
                utilities.UnsetShaderColor();
            utilities.TeardownBillboardShader(savedFog);
        }
    } else {
        DrawFixed(renderer, camera, billboardMatrix);
    }
    renderer->DisableTexture(0);
    return true;
}

// Unlike Draw, this binds no texture and does not run the shader setup, so the caller must have
// done both. With a usable shader the quad is drawn at once if `immediate` is true and queued
// otherwise; without one it is drawn at once through DrawFixed. A missing renderer still gives
// true.
bool Billboard::DrawInBatch(bool immediate, Camera* camera, const BillboardMatrix* billboardMatrix,
                            ThreadCameraStreamData* context)
{
    if (!sharedVertexBuffer)
        return false;
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!renderer)
        return true;
    BillboardShader* shader = UsableShader(context);
    if (shader && immediate) {
        BillboardShadingUtilities utilities(shader->GetShader(), shader->GetConstantLocations(), context);
        utilities.SetShaderColor(color);
        DrawVertices(renderer, true);
        utilities.UnsetShaderColor();
    } else if (shader) {
        // The queued quad takes the colour as it is now. No reference is added here, so the vertex
        // buffer has to live until the batch is drawn.
        if (BillboardRenderer* batches = context->GetBillboardRenderer()) {
            BillboardQuad quad;
            quad.firstVertex = firstVertex;
            quad.color = color;
            quad.vertexBuffer = sharedVertexBuffer->GetVertexBuffer();
            batches->AddQuad(quad);
        }
    } else {
        DrawFixed(renderer, camera, billboardMatrix);
    }
    return true;
}

// The spin rate is spread evenly around zero: a draw of 0.75 with maxSpin 0.2 gives 0.75 * 0.4 -
// 0.2 = 0.1. The angle is drawn first, and swapping the two draws would change the result for a
// given seed.
void RandomSpin(RandomNumberGenerator& random, float maxSpin, float& angle, float& spinRate)
{
    angle = static_cast<float>(random.UniformRandomFloat() * 2.0 * kPi);
    spinRate = random.UniformRandomFloat() * maxSpin * 2 - maxSpin;
    // An exact zero has no usable sign, and MakeShaderCorners tells the corners apart by the signs
    // of angle and spin, so a tiny positive value takes its place.
    if (angle == 0)
        angle = kSmallestSpin;
    if (spinRate == 0)
        spinRate = kSmallestSpin;
}

}  // namespace Nimbara
