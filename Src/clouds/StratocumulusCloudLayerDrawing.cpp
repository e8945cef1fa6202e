// StratocumulusCloudLayer: the box, the light sweep through the volume and the draw.
#include "clouds/StratocumulusCloudLayer.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector4.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/ShaderConstantLocations.h"
#include "shaders/StratocumulusShaders.h"

#include <algorithm>
#include <cmath>

namespace Nimbara {

namespace {

// The view camera's modelview, with its translation cleared for an infinite layer: that box is
// centred on the camera and rotates with the view only.
Matrix4 BoxModelview(const Camera* view, bool infinite)
{
    // Without a view camera the matrix is a default-constructed one. Both the box and its texture
    // coordinates start from this helper, so ComputeTexCoords can undo exactly the transform that
    // ComputeBoundingBox applied.
    Matrix4 modelview = view ? view->GetModelviewMatrix() : Matrix4();
    // Entries 3, 7 and 11 are the fourth column, the translation, so the rotation stays as it was.
    if (infinite)
        modelview.elem[3] = modelview.elem[7] = modelview.elem[11] = 0;
    return modelview;
}

// a modulo n in 0 .. n - 1 (n > 0).
int Wrap(int a, int n)
{
    // The C++ remainder takes the sign of the dividend: -1 % 8 is -1, which the next line turns
    // into 7, the last cell of a row of 8.
    const int r = a % n;
    return r < 0 ? r + n : r;
}

// Holds a level index within 0 .. n - 1. The volume tiles horizontally through Wrap but not
// vertically, so a sample above the top or below the bottom reads the edge level: with n = 8,
// level 8 becomes 7.
int ClampLevel(int k, int n)
{
    return k < 0 ? 0 : (k >= n ? n - 1 : k);
}

}  // namespace

// With a droplet size of 0.00001 and 100 droplets per cubic centimetre this gives about 0.0314 per
// unit, so light falls to 1/e after roughly 32 units.
double StratocumulusCloudLayer::GetExtinctionCoefficient() const
{
    // Geometric cross-section of the droplets times their number per cubic metre (100³ cubic
    // centimetres), per world unit.
    return GetPi() * dropletSize * dropletSize * dropletsPerCubicCm * 100.0 * 100.0 * 100.0;
}

// Prepares the per-context record for one frame and submits the layer as a blended object; the
// strips themselves are drawn in DrawBlendedObject, which reads the light colour, directions and
// texture origin stored here. Each path returns true, also when the record is absent or the pass
// is not 1.
bool StratocumulusCloudLayer::Draw(int pass, const Vector3* lightDirection, const Color* lightColor, bool invalid, bool,
                                   unsigned long, const Sky*, bool, Atmosphere* atmosphere, Camera* camera,
                                   Camera* sortCamera, CameraPosition* cameraPosition, bool,
                                   ThreadCameraStreamData* context)
{
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(context);
    if (!record)
        return true;
    // The request is noted before the pass test, so an invalidation that arrives in another pass
    // is kept until ComputeVolumeLighting consumes it.
    if (invalid)
        record->relightNow = true;
    if (pass != 1)
        return true;

    // The camera argument places the box and the sort camera gives its view transform.
    // DrawBlendedObject uses the same pairing, so the eye and the corners end up in one texture
    // space.
    ComputeBoundingBox(atmosphere, camera, sortCamera, cameraPosition, context);

    const Color light = lightColor ? *lightColor : Color(1, 1, 1, 1);
    Color colour = light;
    Vector3 overrideColour;
    bool modulate = true;
    // An override replaces the light colour outright with alpha 1, or, when modulating, tints it:
    // override red 0.5 with light red 0.8 gives 0.4, and alpha is then the light's.
    if (GetOverriddenCloudColor(overrideColour, modulate)) {
        colour = Color(static_cast<float>(overrideColour.x), static_cast<float>(overrideColour.y),
                       static_cast<float>(overrideColour.z), 1.0f);
        if (modulate) {
            colour.r *= light.r;
            colour.g *= light.g;
            colour.b *= light.b;
            colour.a = light.a;
        }
    }
    // The exponent is applied after the override, so overridden and ordinary colours follow the
    // same curve. Scaling comes last because it has to act on the raised values that the shader
    // will receive.
    colour.r = static_cast<float>(std::pow(static_cast<double>(colour.r), lightExponent));
    colour.g = static_cast<float>(std::pow(static_cast<double>(colour.g), lightExponent));
    colour.b = static_cast<float>(std::pow(static_cast<double>(colour.b), lightExponent));
    colour.ScaleToUnitOrHDR(context->GetHDREnabled());
    record->lightColor = colour;

    record->lightDirection = lightDirection ? *lightDirection : Vector3();
    const Camera* contextCamera = context->GetCamera();
    record->worldLightDirection =
        contextCamera ? record->lightDirection * contextCamera->GetBasis3x3() : record->lightDirection;

    if (Renderer* renderer = context->GetRendererIfCreated())
        renderer->SubmitBlendedObject(static_cast<Renderable*>(this));
    return true;
}

// Rebuilds the eight corners of the layer in eye space and, for an infinite layer, advances the
// texture origin by the camera's movement since the previous call. Without a vertex buffer, or
// when the lock fails, the travel is still updated and only the vertices keep their old contents.
void StratocumulusCloudLayer::ComputeBoundingBox(Atmosphere* atmosphere, Camera* placement, Camera* view,
                                                 const CameraPosition* cameraPosition, ThreadCameraStreamData* context)
{
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(context);
    CloudLayerTcsUserData* layerRecord = GetTcsUserData(context);
    if (!record || !layerRecord)
        return;
    double cx = 0, cz = 0;
    GetLayerPosition(cx, cz, context);
    const double base = GetAdjustedBaseAltitude(context);
    const double W = GetBaseWidth(), L = GetBaseLength(), T = GetThickness();
    const bool infinite = GetIsInfinite();

    Vector3 o(cx, base, cz);
    if (!infinite) {
        record->originTexCoords = Vector3();
    } else {
        const Vector3 c = placement ? placement->GetWorldPosition() : Vector3();
        const Vector3 p = cameraPosition ? cameraPosition->Get() : c;
        // The movement is measured in the basis saved at the previous call, against the position
        // saved in that same basis. Replacing the snapshot first would mix two bases and make the
        // clouds jump whenever the local basis turns. This step therefore has to precede the two
        // assignments below.
        record->cameraTravel += record->basisSnapshot * c - record->lastCameraPosition;
        record->basisSnapshot = placement ? placement->GetBasis3x3() : Matrix3();
        record->lastCameraPosition = record->basisSnapshot * c;
        const Matrix3 inverse = placement ? placement->GetInverseBasis3x3() : Matrix3();
        const Vector3 m = moveOffset * inverse;
        const Vector3 q = p * inverse;
        const Vector3 d = (p - c) * inverse;
        // An infinite box stays with the camera, so the clouds appear to stand still only because
        // the texture origin moves instead. A travel of 10 units along x with a width of 1000
        // shifts it by 0.01.
        record->originTexCoords =
            Vector3((record->cameraTravel.x - m.x) / W, m.y / T, (record->cameraTravel.z - m.z) / L);
        // The origin is relative to the camera, matching the modelview without translation. A base
        // at 1000 seen from a height of 200 puts the bottom of the box 800 above the eye.
        o = Vector3(-d.x, base - q.y, -d.z);
    }

    // Multiplying a vector by this basis on its right takes it from the layer's axes to world
    // axes; ComputeTexCoords puts the basis on the left to go back.
    const Matrix3 basis = GetLocalBasis(layerRecord);
    const Vector3 origin = o * basis;
    const Vector3 halfWidth = Vector3(W, 0, 0) * basis * 0.5;
    const Vector3 halfLength = Vector3(0, 0, -L) * basis * 0.5;
    const Vector3 up = Vector3(0, T, 0) * basis;
    const Vector3 nearSide = origin - halfLength, farSide = origin + halfLength;
    // The index buffer addresses corners by position in this array, so the order must not change:
    // bottom left, top left, top right, bottom right on the near side, then the same four on the
    // far side. Since halfLength points along -z, the near side is at +L/2.
    const Vector3 corners[8] = {nearSide - halfWidth,     nearSide - halfWidth + up, nearSide + halfWidth + up,
                                nearSide + halfWidth,     farSide - halfWidth,       farSide - halfWidth + up,
                                farSide + halfWidth + up, farSide + halfWidth};

    const Matrix4 modelview = BoxModelview(view, infinite);
    Renderer* renderer = context->GetRendererIfCreated();
    VertexBuffer* vertices = record->vertexBuffer;
    if (!vertices)
        return;
    if (renderer && renderer->GetIsVulkan())
        vertices->IncrementOffsetIndex();
    if (!vertices->LockBuffer())
        return;
    if (Vertex* out = vertices->GetVertices()) {
        // Fade and opacity go equally into all four channels, which suits the premultiplied blend
        // set in DrawBlendedObject, where colour and alpha have to shrink together.
        const float a = static_cast<float>(GetFadeAlpha(context) * GetAlpha());
        for (int i = 0; i < 8 && i < vertices->GetCount(); ++i) {
            const Vector3 eye = modelview * corners[i];
            Vertex& vertex = out[i];
            vertex.SetPosition(static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z), 1.0f);
            vertex.r = vertex.g = vertex.b = vertex.a = a;
            // The position has to be set first, because the texture coordinates are derived from
            // the eye-space position already in the vertex.
            ComputeTexCoords(vertex, atmosphere, placement, view, cameraPosition, context);
        }
    }
    // The unlock stands outside the pointer test so that a successful lock is released even when
    // no vertex memory was returned.
    vertices->UnlockBuffer();
}

// Maps an eye-space position to the unit cube of the box: the modelview is inverted, the result
// turned into the layer's axes and divided by the box size. It serves both the corners and the eye
// itself. Width, length and thickness must be non-zero; without a layer record the vertex keeps
// its coordinates.
void StratocumulusCloudLayer::ComputeTexCoords(Vertex& vertex, Atmosphere*, Camera* placement, Camera* view,
                                               const CameraPosition* cameraPosition, ThreadCameraStreamData* context)
{
    CloudLayerTcsUserData* layerRecord = GetTcsUserData(context);
    if (!layerRecord)
        return;
    double cx = 0, cz = 0;
    GetLayerPosition(cx, cz, context);
    const double W = GetBaseWidth(), L = GetBaseLength(), T = GetThickness();
    const double x0 = cx - W / 2, z0 = cz - L / 2;
    const double b = GetAdjustedBaseAltitude(context);
    const bool infinite = GetIsInfinite();

    const Matrix4 inverse = BoxModelview(view, infinite).Inverse();
    Vector3 p = inverse * Vector3(vertex.x, vertex.y, vertex.z);
    // A finite layer takes the move offset here, in its own coordinates; an infinite one takes it
    // through originTexCoords, so it must not be applied a second time.
    if (!infinite)
        p -= moveOffset;
    const Vector3 local = GetLocalBasis(layerRecord) * p;
    double u = 0, v = 0, s = 0;
    if (!infinite) {
        // With the centre at 0 and a width of 1000, x0 is -500: a local x of -500 gives 0, and 250
        // gives 0.75.
        u = (local.x - x0) / W;
        v = (local.y - b) / T;
        s = (local.z - z0) / L;
    } else {
        const Vector3 c = placement ? placement->GetWorldPosition() : Vector3();
        const Vector3 P = cameraPosition ? cameraPosition->Get() : c;
        const Matrix3 viewInverse = view ? view->GetInverseBasis3x3() : Matrix3();
        const Vector3 q = P * viewInverse;
        const Vector3 d = (P - c) * viewInverse;
        // Here local is relative to the camera. The corner at -d.x - W/2 comes out as 0 and the
        // one at -d.x + W/2 as 1, provided that view and placement share a basis, since the box
        // was offset using the placement camera's.
        u = (d.x + local.x) / W + 0.5;
        v = (local.y - b + q.y) / T;
        s = (d.z + local.z) / L + 0.5;
    }
    vertex.u = static_cast<float>(u);
    vertex.v = static_cast<float>(v);
    vertex.s = static_cast<float>(s);
}

// Relights the cells on the CPU by walking away from the light, each cell taking interpolated
// light from one step nearer to it. The levels changed are firstLevel up to but excluding
// endLevel, and their number is returned; 0 means there is nothing to upload. Each cell has two
// bytes: the first is 255 for cloud, the second holds its light.
int StratocumulusCloudLayer::ComputeVolumeLighting(int& firstLevel, int& endLevel, ThreadCameraStreamData* context)
{
    firstLevel = endLevel = 0;
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(context);
    if (!record)
        return 0;
    const int gx = record->nx, gz = record->nz, gy = record->ny;
    const size_t count = static_cast<size_t>(gx) * static_cast<size_t>(gz) * static_cast<size_t>(gy);
    if (count == 0 || record->volumeBytes.size() != 2 * count || record->cellDensities.size() != count)
        return 0;

    const Vector3 L = record->lightDirection;
    const double n = L.Length();
    // A zero light direction falls back to a fixed unit vector, which avoids dividing by zero; n
    // then stays 0, so the step length is 0 and the transmittance 1.
    const Vector3 D = n > 0 ? L / n : Vector3(0, 0, 1);
    double dot = D.Dot(record->litLightDirection);
    if (record->relightNow) {
        // A cosine of 0 stands for a right-angle turn, which sends a requested relight down the
        // same full path as a large change of direction. The flag is cleared so that it acts once.
        dot = 0;
        record->relightNow = false;
    }
    // A nearly unmoved light needs no work, but only between rounds. Once a round has begun it
    // runs to its end, or the levels would stay lit from two different directions.
    if (dot > fineRelightCosine && record->sliceCounter == 0)
        return 0;

    // A turn above 1 degree relights every level now; a smaller one spreads a round of one level
    // per frame over ny frames, all with the direction captured when the round began.
    bool full = false;
    int level = 0;
    if (dot <= coarseRelightCosine) {
        record->litLightDirection = D;
        // A full sweep supersedes a round in progress, so the next small turn starts again from
        // level 0.
        record->sliceCounter = 0;
        full = true;
    } else {
        // With 8 levels the counter gives 0 to 7 over eight calls and then returns to 0. The
        // direction is captured at 0 alone, so later levels agree with those already relit.
        level = ClampLevel(record->sliceCounter, gy);
        if (record->sliceCounter == 0)
            record->litLightDirection = D;
        if (++record->sliceCounter >= gy)
            record->sliceCounter = 0;
    }

    // The step from a cell toward the light's side, in texture axes (x, z, y), with
    // its largest component 1.
    const float ex = static_cast<float>(record->litLightDirection.x);
    const float ey = static_cast<float>(record->litLightDirection.y);
    const float ez = static_cast<float>(record->litLightDirection.z);
    const float ax = std::fabs(ex), ay = std::fabs(ey), az = std::fabs(ez);
    float m = ax > az ? ax : az;
    if (ay > m)
        m = ay;
    // Written as a negated comparison so that NaN is turned away as well as zero, before m is used
    // as a divisor.
    if (!(m > 0))
        return 0;
    // The order x, z, y follows the storage order of the cells. A direction with x 0.6, y 0 and z
    // 0.8 gives the step 0.75, 1, 0.
    const float step[3] = {ex / m, ez / m, ey / m};
    const bool xMajor = ax > az;

    // Transmittance over one step: Beer-Lambert exp(-e l) with e the extinction coefficient and
    // l = n v / m the step length; cloud cells add back the scattering albedo x inscattering term.
    const double e = GetExtinctionCoefficient();
    // For that direction at unit length and a voxel of 100, the step covers 100 / 0.8 = 125 units,
    // the length of the offset (75, 0, 100).
    const float exponent = static_cast<float>(-(n * voxelDimension / m) * e);
    const double t = std::exp(static_cast<double>(exponent));
    const float f = static_cast<float>(t + albedo * inscatteringTerm);

    // The walk enters the volume on the light's side and goes away from the light, so that each
    // cell samples cells already lit in this sweep: with the light overhead the top level first,
    // each level then sampling the one above it.
    const int startX = step[0] >= 0 ? gx - 1 : 0, dirX = step[0] >= 0 ? -1 : 1;
    const int startZ = step[1] >= 0 ? gz - 1 : 0, dirZ = step[1] >= 0 ? -1 : 1;
    // A single-level call follows the same order as a full sweep. With 8 levels and the light
    // above, counter 0 relights level 7 and counter 1 level 6, which samples the level just
    // finished.
    const int startY = step[2] >= 0 ? gy - 1 - level : level, dirY = step[2] >= 0 ? -1 : 1;
    const int levels = full ? gy : 1;
    firstLevel = full ? 0 : startY;
    endLevel = full ? gy : startY + 1;

    unsigned char* bytes = record->volumeBytes.data();
    const float* densities = record->cellDensities.data();
    auto at = [gx, gz](int i, int j, int k) {
        return (static_cast<size_t>(k) * static_cast<size_t>(gz) + static_cast<size_t>(j)) * static_cast<size_t>(gx) +
               static_cast<size_t>(i);
    };
    auto lightAt = [&](int i, int j, int k) -> float {
        // Horizontal neighbours wrap, so light carries over the tile border. A cell on the light's
        // edge may therefore read the opposite edge of its own level, which still holds the
        // previous sweep's light.
        return bytes[2 * at(Wrap(i, gx), Wrap(j, gz), ClampLevel(k, gy)) + 1];
    };
    // The outer loop runs along the horizontal axis where the light is stronger, so a whole line
    // nearer the light is complete before the next line samples it.
    const int majorCount = xMajor ? gx : gz, minorCount = xMajor ? gz : gx;
    for (int yl = 0; yl < levels; ++yl) {
        const int k = startY + dirY * yl;
        for (int a = 0; a < majorCount; ++a) {
            for (int b = 0; b < minorCount; ++b) {
                const int i = xMajor ? startX + dirX * a : startX + dirX * b;
                const int j = xMajor ? startZ + dirZ * b : startZ + dirZ * a;
                const size_t cell = at(i, j, k);
                // The cell starts fully lit because it can sample itself: with the light straight
                // overhead, a top-level cell steps above the volume, is clamped back to its own
                // level and must find 255 there, not its old value.
                bytes[2 * cell + 1] = 255;
                // Trilinear light at the sample point one step toward the light's side.
                const float sx = static_cast<float>(i) + step[0];
                const float sz = static_cast<float>(j) + step[1];
                const float sy = static_cast<float>(k) + step[2];
                // Floor is needed, not truncation, for negative positions: -0.25 must give cell -1
                // with fraction 0.75. For i = 2 and a step of 0.75, sx is 2.75, so cell 2 weighs
                // 0.25 and cell 3 weighs 0.75; light of 100 and 200 there gives 175.
                const int x0 = static_cast<int>(std::floor(sx)), z0 = static_cast<int>(std::floor(sz));
                const int y0 = static_cast<int>(std::floor(sy));
                const float fx = sx - x0, fz = sz - z0, fy = sy - y0;
                const float c00 = lightAt(x0, z0, y0) * (1 - fx) + lightAt(x0 + 1, z0, y0) * fx;
                const float c10 = lightAt(x0, z0 + 1, y0) * (1 - fx) + lightAt(x0 + 1, z0 + 1, y0) * fx;
                const float c01 = lightAt(x0, z0, y0 + 1) * (1 - fx) + lightAt(x0 + 1, z0, y0 + 1) * fx;
                const float c11 = lightAt(x0, z0 + 1, y0 + 1) * (1 - fx) + lightAt(x0 + 1, z0 + 1, y0 + 1) * fx;
                const float interpolated = (c00 * (1 - fz) + c10 * fz) * (1 - fy) + (c01 * (1 - fz) + c11 * fz) * fy;
                // Unlike the light, the density comes from the single cell nearest the sample
                // point: 2.75 rounds to cell 3.
                const int rx = Wrap(static_cast<int>(std::floor(sx + 0.5f)), gx);
                const int rz = Wrap(static_cast<int>(std::floor(sz + 0.5f)), gz);
                const int ry = ClampLevel(static_cast<int>(std::floor(sy + 0.5f)), gy);
                const float density = densities[at(rx, rz, ry)];
                // The first byte of the cell being lit decides whether the transmittance applies.
                // A cloud cell with f 0.75, density 0.5 and interpolated light 200 stores 75; a
                // clear cell stores 100.
                const float factor = bytes[2 * cell] == 255 ? f : 1.0f;
                // Settings with f above 1 could push the product past a byte (or past an int); it
                // is held at 255 before it is truncated.
                const float product = factor * density * interpolated;
                // A negative or NaN product fails both comparisons and becomes 0, so the
                // conversion to int sees only values between 0 and 255.
                const int value = product >= 255.0f ? 255 : (product > 0.0f ? static_cast<int>(product) : 0);
                bytes[2 * cell + 1] = static_cast<unsigned char>(value);
            }
        }
    }
    return endLevel - firstLevel;
}

// Relights and then uploads just the levels that changed, so a frame within a round sends one
// slice of the 3D texture.
void StratocumulusCloudLayer::UpdateVolumeLighting(ThreadCameraStreamData* context)
{
    int first = 0, end = 0;
    if (ComputeVolumeLighting(first, end, context) == 0)
        return;
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(context);
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!record || !renderer)
        return;
    // Levels are the texture's depth slices, each nx by nz cells of two bytes. A 64 by 64 level
    // takes 8192 bytes, so level 7 starts at byte 57344.
    const size_t slice = 2 * static_cast<size_t>(record->nx) * static_cast<size_t>(record->nz);
    renderer->SubLoad3DTextureLA(record->volumeBytes.data() + slice * static_cast<size_t>(first), record->nx,
                                 record->nz, end - first, 0, 0, first, 2 * record->nx, static_cast<int>(slice),
                                 record->volumeTexture);
}

// Draws the box prepared by Draw with the volume shader: it brings the volume's light up to date,
// sets state and constants, then draws the faces turned towards the eye.
void StratocumulusCloudLayer::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera,
                                                const BillboardMatrix*, const CameraPosition* cameraPosition, int flag,
                                                ThreadCameraStreamData* context)
{
    StratocumulusCloudLayerTcsUserData* record = GetStratocumulusUserData(context);
    if (!record || !record->vertexBuffer || !record->indexBuffer)
        return;
    // The strips read 48 indices into 8 vertices; buffers restored with fewer are not drawn.
    if (record->vertexBuffer->GetCount() < 8 || record->indexBuffer->GetCount() < 48)
        return;
    Renderer* renderer = context->GetRendererIfCreated();
    StratocumulusShaders* shaders = context->GetStratocumulusShaders();
    if (!renderer || !shaders)
        return;
    const bool hdr = Atmosphere::enableHDR;
    void* shader = hdr ? shaders->GetHDRShader() : shaders->GetShader();
    StratocumulusShaderConstantLocations* locations =
        hdr ? shaders->GetHDRConstantLocations() : shaders->GetConstantLocations();
    if (!shader)
        return;
    if (!camera)
        camera = context->GetCamera();
    if (!sortCamera)
        sortCamera = camera;

    // The volume has to be relit and uploaded before its texture is bound for drawing. The returns
    // above come earlier, so a pending relight request survives a call that cannot draw.
    UpdateVolumeLighting(context);

    renderer->IncrementConstantBuffersOffset(shader);
    bool readDepth = true;
    Configuration::GetBoolValue("stratocumulus-read-depth", readDepth);
    renderer->EnableDepthReads(readDepth);
    // The box is translucent, and writing its depth would hide blended objects drawn behind it
    // later.
    renderer->EnableDepthWrites(false);
    renderer->EnableTexture2D(false);
    renderer->EnableTexture3D(true);
    renderer->EnableLighting(false);
    renderer->EnableBackfaceCulling(true);
    // Source colour counts as already multiplied by its alpha: source 0.3 with alpha 0.4 over a
    // background of 0.5 gives 0.3 + 0.5 * 0.6 = 0.6.
    renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA, false);
    renderer->Enable3DTexture(record->volumeTexture, 0);
    renderer->Enable3DTexture(record->noiseTexture, 1);
    renderer->BindShader(shader);

    const bool byLocation = renderer->SupportsConstantLocations();
    // Each constant is set by location or by name, depending on the renderer, so the two given in
    // a call must denote the same constant.
    auto setVector = [&](const char* name, int location, const Vector4& value) {
        if (byLocation)
            renderer->SetConstantVector4AtLocation(shader, location, value);
        else
            renderer->SetConstantVector4(shader, name, value);
    };
    auto setColour = [&](const char* name, int location, const Color& c, double scale) {
        setVector(name, location, Vector4(c.r * scale, c.g * scale, c.b * scale, c.a));
    };

    const int gx = record->nx, gy = record->ny, gz = record->nz;
    const double v = voxelDimension;
    // World size of one volume tile in x, y, z order. perDimension divides by it to get texture
    // fractions: 64 cells of 100 make 6400, so a length of 200 becomes 0.03125. An empty dimension
    // gives 0 instead of a division by zero.
    const Vector3 dims(gx * v, gy * v, gz * v);
    auto perDimension = [&dims](const Vector3& value) {
        return Vector4(dims.x > 0 ? value.x / dims.x : 0, dims.y > 0 ? value.y / dims.y : 0,
                       dims.z > 0 ? value.z / dims.z : 0, 1);
    };
    const double e = GetExtinctionCoefficient();
    const double lsd = lightSamplingDistance;
    const Vector3& light = record->lightDirection;
    const Vector3& worldLight = record->worldLightDirection;
    const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);

    setVector("nb_outputScale", locations->outputScale, Vector4(outputScale, 1));
    const Matrix4 projection = sortCamera ? sortCamera->GetProjectionMatrix() : Matrix4();
    if (byLocation)
        renderer->SetConstantMatrix4AtLocation(shader, locations->projectionMatrix, projection);
    else
        renderer->SetConstantMatrix(shader, "nb_projectionMatrix", projection);
    setVector("nb_extinctionCoefficient", locations->extinctionCoefficient, Vector4(e, e, e, 1));
    // The fourth component is the light scattered over one light sampling distance, spread evenly
    // over the 4 pi of the full sphere.
    setVector("nb_lightObjectDirAndConstTerm", locations->lightObjectDirAndConstTerm,
              Vector4(light, e * lsd * albedo / (4 * GetPi())));
    // The fourth component is the share of light lost over the same distance: an optical depth of
    // 0.5 gives about 0.39.
    setVector("nb_lightWorldDirAndExtinction", locations->lightWorldDirAndExtinction,
              Vector4(worldLight, 1 - std::exp(-e * lsd)));
    // The eye is the origin of eye space, so the corner mapping also yields the camera's own
    // texture coordinates. Value initialization leaves them 0, which counts as outside the box, if
    // ComputeTexCoords returns early.
    Vertex eye{};
    eye.SetPosition(0, 0, 0, 1);
    ComputeTexCoords(eye, atmosphere, camera, sortCamera, cameraPosition, context);
    setVector("nb_cameraTexCoords", locations->cameraTexCoords, Vector4(eye.u, eye.v, eye.s, 1));
    const Vector3 lightTexCoords = Vector3(gx * light.x, gy * light.y, gz * light.z).Normalized();
    setVector("nb_lightTexCoords", locations->lightTexCoords, Vector4(lightTexCoords, 1));
    setVector("nb_roundCenter", locations->roundCenter, Vector4(0.5, 0.5, 4, 1));

    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    Color forced;
    // A forced colour takes the place of sunlight, sky light and multiple scattering alike, each
    // keeping its own scale.
    if (billboard && billboard->GetForceConstantColor(forced)) {
        setColour("nb_lightColor", locations->lightColor, forced, 1);
        setColour("nb_skyLightColor", locations->skyLightColor, forced, skylightTerm);
        setColour("nb_multipleScatteringTerm", locations->multipleScatteringTerm, forced, multipleScatteringTerm);
    } else {
        MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters();
        Color ambient = metaball ? metaball->GetAmbientColor() : Color(0, 0, 0, 1);
        const float exponent = static_cast<float>(lightExponent);
        // The ambient colour gets the same exponent that Draw has already applied to the stored
        // light colour, which must not be raised again here.
        ambient.r = std::pow(ambient.r, exponent);
        ambient.g = std::pow(ambient.g, exponent);
        ambient.b = std::pow(ambient.b, exponent);
        setColour("nb_lightColor", locations->lightColor, record->lightColor, 1);
        setColour("nb_skyLightColor", locations->skyLightColor, ambient, skylightTerm);
        setColour("nb_multipleScatteringTerm", locations->multipleScatteringTerm, record->lightColor,
                  multipleScatteringTerm);
    }
    const double fade = GetFadeToEdges() && flag ? 1 : 0;
    setVector("nb_fadeFlag", locations->fadeFlag, Vector4(fade, fade, fadeFalloff, 1));
    setVector("nb_voxelDimensions", locations->voxelDimensions, Vector4(dims, 1));
    setVector("nb_viewSampleDimensions", locations->viewSampleDimensions, perDimension(Vector3(1, 1, 1)));
    setVector("nb_lightSampleDimensions", locations->lightSampleDimensions, perDimension(Vector3(lsd, lsd, lsd)));
    setVector("nb_noiseOffset", locations->noiseOffset, perDimension(noiseOffset));
    setVector("nb_jitter", locations->jitter, perDimension(Vector3(jitter, jitter, jitter)));
    setVector("nb_originTexCoords", locations->originTexCoords, Vector4(record->originTexCoords, 1));
    // Without billboard parameters the density is 0 and the fog colour black.
    const Color fogColour = billboard ? billboard->GetFogColor() : Color(0, 0, 0, 1);
    setVector("nb_fogColorAndDensity", locations->fogColorAndDensity,
              Vector4(fogColour.r, fogColour.g, fogColour.b, billboard ? billboard->GetFogDensity() : 0));
    setVector("nb_unitScale", locations->unitScale, Vector4(Atmosphere::unitScale, 0, 0, 1));

    // From inside the box its faces are seen from behind: the strips of the opposite winding.
    const bool inside = eye.u > 0 && eye.u < 1 && eye.v > 0 && eye.v < 1 && eye.s > 0 && eye.s < 1;
    // The 48 indices hold two sets of six strips with four indices each. From inside, strip 2
    // starts at 24 + 8 = 32, and the last strip ends at index 47.
    const int start = inside ? 24 : 0;
    // An orthographic projection (fourth row 0, 0, 0, 1) looks along the layer's axis: only the
    // bottom and top faces can be seen.
    const bool orthographic =
        projection(3, 0) == 0 && projection(3, 1) == 0 && projection(3, 2) == 0 && projection(3, 3) == 1;
    // This relies on the bottom and top faces being the first two strips of either set.
    const int strips = orthographic ? 2 : 6;
    for (int i = 0; i < strips; ++i)
        renderer->DrawStrip(record->vertexBuffer->GetHandle(), record->indexBuffer->GetHandle(), start + 4 * i, 4, 8,
                            true, true);

    // Depth writes come back on, and 3D texturing, both texture units and culling are switched
    // off, so that the next object does not inherit the volume's settings.
    renderer->UnbindShader();
    renderer->EnableTexture3D(false);
    renderer->EnableDepthWrites(true);
    renderer->DisableTexture(0);
    renderer->DisableTexture(1);
    renderer->EnableBackfaceCulling(false);
}

}  // namespace Nimbara
