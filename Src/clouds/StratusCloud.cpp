/*
 * Builds and draws a flat or curved cloud deck as a textured grid with a bottom and a top sheet.
 * Init sizes the grid, splits a finite deck into nine patches (an infinite one uses a single
 * patch), and creates their textures, vertices and strip indices. Each frame Draw stores the light
 * and submits the deck to the renderer, and DrawBlendedObject later picks the visible sheet and
 * draws it with the stratus shader. GetDistance supplies the sort distance, and LookupScud answers
 * how dense the cloud is at a point. Init must have succeeded before anything is visible, because
 * drawing skips patches that lack a texture or buffers.
 */
#include "clouds/StratusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>
#include <Nimbara/Vector4.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "clouds/StratusCloudLayer.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/ConfigurationValues.h"
#include "core/ThreadCameraStreamData.h"
#include "core/TranslationMatrix.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/StratusShader.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Nimbara {

namespace {

// Vertices per side are limited (about 2 million vertices, 100 MB, per deck) so that no
// configuration value makes the deck exhaust memory or overflow the vertex and index counts.
constexpr int kMaxVerticesPerSide = 1024;

// The rotation part of a 4x4 matrix (no translation).
Matrix4 RotationPart(const Matrix4& m)
{
    // Clears both the fourth row and the fourth column, so the result carries no translation
    // whichever of them the matrix keeps it in.
    Matrix4 r = m;
    r(3, 0) = r(3, 1) = r(3, 2) = 0;
    r(0, 3) = r(1, 3) = r(2, 3) = 0;
    r(3, 3) = 1;
    return r;
}

// x modulo a positive period, in (-period, 0].
double NonPositiveModulo(double x, double period)
{
    // Written as a negated comparison so that a NaN period is rejected along with zero and
    // negative ones.
    if (!(period > 0) || !std::isfinite(x))
        return 0;
    // fmod keeps the sign of x, so positive remainders are shifted down by one period. With period
    // 5, x = 7 gives 2 and then -3, while x = -7 gives -2 directly.
    double r = std::fmod(x, period);
    if (r > 0)
        r -= period;
    return r;
}

}  // namespace

// Tuning values are read once here and kept for the life of the deck. The grid, scale and
// curvature settings are read during Init instead, so they can differ from one Init to the next.
StratusCloud::StratusCloud(StratusCloudLayer* owner, double random) : Cloud(owner, random)
{
    fadeFalloff = ConfigFloat("stratus-fade-falloff", 5);
    skyColorScale[0] = ConfigDouble("stratus-sky-color-scale-r", 1);
    skyColorScale[1] = ConfigDouble("stratus-sky-color-scale-g", 1);
    skyColorScale[2] = ConfigDouble("stratus-sky-color-scale-b", 1);
    groundColorScale[0] = ConfigDouble("stratus-ground-color-scale-r", 1);
    groundColorScale[1] = ConfigDouble("stratus-ground-color-scale-g", 1);
    groundColorScale[2] = ConfigDouble("stratus-ground-color-scale-b", 1);
    deckLightScale = ConfigFloat("stratus-deck-light-scale", 1);
    fogRenderCutoff = ConfigDouble("stratus-fog-render-cutoff", 0.005);
    handleBrokenVisibility = ConfigBool("stratus-handle-broken-visibility", false);
    // Multiplied by unitScale because it is later compared with and added to altitudes and
    // thicknesses in world units.
    scudThickness = ConfigDouble(NB_REQUIRED_KEY("stratus-scud-thickness"), 100) * Atmosphere::unitScale;
    writeDepthDensityTest = ConfigFloat("stratus-write-depth-density-test", 0.9f);
    alwaysWriteDepth = ConfigBool("stratus-always-write-depth", false);
    extinctionFactor = ConfigFloat("stratus-extinction-factor", 1);
    flatTops = ConfigBool("stratus-flat-tops", false);
    forcePlanarSort = ConfigBool("stratus-force-planar-sort", false);
    onlyFadeBottom = ConfigBool("stratus-only-fade-bottom", false);
}

StratusCloud::~StratusCloud()
{
    ReleaseAll();
}

// Frees the textures through the context remembered by Init and deletes the buffers. Every slot is
// nulled afterwards, so calling it again, as Init and then the destructor do, frees nothing twice.
void StratusCloud::ReleaseAll()
{
    Renderer* renderer = deckContext ? deckContext->GetRendererIfCreated() : nullptr;
    for (int i = 0; i < kPatches; ++i) {
        if (textures[i] && renderer)
            renderer->ReleaseTexture(textures[i]);
        textures[i] = nullptr;
        delete vertexBuffers[i];
        vertexBuffers[i] = nullptr;
        delete topIndices[i];
        topIndices[i] = nullptr;
        delete bottomIndices[i];
        bottomIndices[i] = nullptr;
    }
    if (colorTableTexture && renderer)
        renderer->ReleaseTexture(colorTableTexture);
    colorTableTexture = nullptr;
}

// The cast relies on the constructor, which accepts nothing but a StratusCloudLayer as owner.
StratusCloudLayer* StratusCloud::StratusLayer() const
{
    return static_cast<StratusCloudLayer*>(GetLayer());
}

// The deck sorts at the position its layer reports, or at the origin when it has no layer.
Vector3 StratusCloud::GetSortPosition(const Camera* camera, ThreadCameraStreamData* context)
{
    double x = 0, y = 0, z = 0;
    if (GetLayer())
        GetLayer()->GetSortPosition(x, y, z, const_cast<Camera*>(camera), context);
    return Vector3(x, y, z);
}

// Performs no visibility test; the fog check in Draw and the height tests in DrawBlendedObject
// decide whether the deck appears.
bool StratusCloud::Cull(Camera*, ThreadCameraStreamData*)
{
    return false;
}

bool StratusCloud::Update(unsigned long, bool, RandomNumberGenerator*, BillboardBufferProvider*,
                          ThreadCameraStreamData*)
{
    return false;
}

// The second output receives the deck's length and the third its thickness, so callers must keep
// to the order width, depth, height.
void StratusCloud::GetSize(double& width, double& depth, double& height)
{
    width = deckWidth;
    depth = deckLength;
    height = thickness;
}

void StratusCloud::ReservedSlot(void*) {}

// Rebuilds the deck from scratch and returns whether a grid could be laid out. A false return
// comes after the old resources are released and before new ones are made, so the deck then draws
// nothing. Failed texture or buffer creation does not change a true result; the patches concerned
// are skipped when drawing.
bool StratusCloud::Init(double width, double length, double deckThickness, double deckDensity,
                        ThreadCameraStreamData* context)
{
    // Must run before deckContext is replaced, because the old textures have to be released
    // through the renderer of the context they were made with.
    ReleaseAll();
    deckContext = context;
    deckWidth = width;
    deckLength = length;
    thickness = deckThickness;
    // Capped at 1, the value that the rest of the code treats as a solid deck.
    density = std::min(deckDensity, 1.0);
    gridVertices = 0;
    edgeCellsX = edgeCellsZ = 0;
    tileSizeX = tileSizeZ = 0;
    // A solid deck takes its grid resolution from a separate setting; both default to 50.
    gridDimension =
        density >= 1 ? ConfigInt("stratus-grid-dimension-solid", 50) : ConfigInt("stratus-grid-dimension", 50);
    halfWidth = static_cast<float>(width / 2);
    halfLength = static_cast<float>(length / 2);
    if (!context || !(width > 0) || !(length > 0) || !std::isfinite(width) || !std::isfinite(length))
        return false;

    // The reference width that holds gridDimension vertices and ten texture tiles. With the
    // default 50, a deck half as wide as the span gets 25 vertices per side and 5 tiles across.
    const double span = ConfigDouble("stratus-scale-factor", 1) * 200000 * Atmosphere::unitScale;
    if (!(span > 0))
        return false;
    const double perSide = std::trunc(gridDimension / span * width);
    // The cell sizes below divide by n - 1, so at least two vertices per side are needed. The
    // negated test also rejects NaN.
    if (!(perSide >= 2))
        return false;
    // The limit is applied while the value is still a double, so a huge width cannot overflow the
    // conversion to int. The same count serves both axes, even when width and length differ.
    const int n = static_cast<int>(std::min<double>(perSide, kMaxVerticesPerSide));
    gridVertices = n;

    // Rounding up to whole tiles, at least one, makes the texture pattern end exactly at the
    // deck's edges.
    const float tilesX = std::max(1.0f, std::ceil(static_cast<float>(10 / span * width)));
    const float tilesZ = std::max(1.0f, std::ceil(static_cast<float>(10 / span * length)));
    tileSizeX = width / tilesX;
    tileSizeZ = length / tilesZ;
    cellSizeX = static_cast<float>(width / (n - 1));
    cellSizeZ = static_cast<float>(length / (n - 1));
    // Texture tiles covered by one grid cell. With 10 tiles and 50 vertices, rx = 10 / 49, about
    // 0.204.
    const double rx = static_cast<double>(tilesX) / (n - 1), rz = static_cast<double>(tilesZ) / (n - 1);

    const bool infinite = GetLayer() && GetLayer()->GetIsInfinite();
    if (!infinite) {
        // Edge strips at most half the grid, so the centre keeps at least its two border lines.
        edgeCellsX = std::min(1 + static_cast<int>(std::min(1 / rx, 1e6)), (n + 1) / 2);
        edgeCellsZ = std::min(1 + static_cast<int>(std::min(1 / rz, 1e6)), (n + 1) / 2);
    }
    const int ex = edgeCellsX, ez = edgeCellsZ, N = n;
    // Width of the edge strips in texture tiles: 4 cells of 0.204 give u = 0.816. The same values
    // go to CreateTexture, so the generated frames and the patch coordinates agree on where the
    // edge strips end.
    const double u = (ex - 1) * rx, v = (ez - 1) * rz;

    CreateTexture(density, u, v, context);
    CreateMieLookupTexture(context);

    // An infinite deck has no edges to shape, so patch 0 covers everything. It is extended by one
    // cell on each side, from line -1 to line N, with texture coordinates continued at the same
    // rate.
    if (infinite) {
        vertexBuffers[0] = CreateVertices(-1, N + 1, -1, N + 1, -rx, N * rx, -rz, N * rz, width, length, context);
        topIndices[0] = CreateIndices(N + 2, N + 2, true, context);
        bottomIndices[0] = CreateIndices(N + 2, N + 2, false, context);
        return true;
    }
    // The centre's coordinates continue across many tiles. For N = 50 and ex = 5 they run from
    // 0.816 to 45 * 0.204, about 9.18.
    const double sc0 = u, sc1 = (N - ex) * rx, tc0 = v, tc1 = (N - ez) * rz;
    struct PatchRange {
        int x0, x1, z0, z1;
        double s0, s1, t0, t1;
    };
    const PatchRange ranges[kPatches] = {
        {ex - 1, N - ex + 1, ez - 1, N - ez + 1, sc0, sc1, tc0, tc1},
        {0, ex, ez - 1, N - ez + 1, 0, u, (ez - 1) * rz, (N - ez) * rz},
        {N - ex, N, ez - 1, N - ez + 1, 1 - u, 1, (ez - 1) * rz, (N - ez) * rz},
        {ex - 1, N - ex + 1, 0, ez, (ex - 1) * rx, (N - ex) * rx, 0, v},
        {ex - 1, N - ex + 1, N - ez, N, (ex - 1) * rx, (N - ex) * rx, 1 - v, 1},
        {0, ex, 0, ez, 0, u, 0, v},
        {0, ex, N - ez, N, 0, u, 1 - v, 1},
        {N - ex, N, 0, ez, 1 - u, 1, 0, v},
        {N - ex, N, N - ez, N, 1 - u, 1, 1 - v, 1},
    };
    // Vertex counts per patch, which must equal x1 - x0 and z1 - z0 of the same entry in ranges,
    // since the indices address the vertices by these row lengths. For N = 50 and ex = 5 the
    // centre has 42 columns.
    const int counts[kPatches][2] = {{N - 2 * ex + 2, N - 2 * ez + 2},
                                     {ex, N - 2 * ez + 2},
                                     {ex, N - 2 * ez + 2},
                                     {N - 2 * ex + 2, ez},
                                     {N - 2 * ex + 2, ez},
                                     {ex, ez},
                                     {ex, ez},
                                     {ex, ez},
                                     {ex, ez}};
    for (int p = 0; p < kPatches; ++p) {
        const PatchRange& r = ranges[p];
        // A patch one vertex wide or long covers no area; it gets no buffers.
        if (r.x1 - r.x0 < 2 || r.z1 - r.z0 < 2)
            continue;
        vertexBuffers[p] = CreateVertices(r.x0, r.x1, r.z0, r.z1, r.s0, r.s1, r.t0, r.t1, width, length, context);
        topIndices[p] = CreateIndices(counts[p][0], counts[p][1], true, context);
        bottomIndices[p] = CreateIndices(counts[p][0], counts[p][1], false, context);
    }
    return true;
}

// Uploads one frame of the layer's texture data per patch, with frame f going to patch f. A frame
// that is absent, has the wrong size or fails to load leaves its slot null, and that patch is then
// not drawn.
void StratusCloud::CreateTexture(double deckDensity, double u, double v, ThreadCameraStreamData* context)
{
    StratusCloudLayer* layer = StratusLayer();
    StratusTextureData* data = layer ? layer->CreateTextureData(std::min(deckDensity, 1.0), u, v) : nullptr;
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!data || !renderer)
        return;
    const int frames = std::min(data->GetFrameCount(), static_cast<int>(kPatches));
    for (int f = 0; f < frames; ++f) {
        // The size must be exactly two bytes' worth of entries per texel, because the renderer is
        // given only the dimensions and would otherwise read past the data.
        const StratusTextureData::Frame* frame = data->GetFrame(f);
        if (!frame || frame->texels.size() != static_cast<size_t>(data->GetWidth()) * data->GetHeight() * 2)
            continue;
        void* texture = nullptr;
        if (renderer->LoadTexture(frame->texels.data(), data->GetWidth(), data->GetHeight(), &texture,
                                  frame->repeatX != 0, frame->repeatZ != 0,
                                  RendererObjectName("Nimbara::Stratus Cloud Texture")))
            textures[f] = texture;
    }
}

// Uploads the two-row float RGB colour table that DrawBlendedObject binds to texture unit 1. The
// deck is still drawn without that texture if the upload fails.
void StratusCloud::CreateMieLookupTexture(ThreadCameraStreamData* context)
{
    Atmosphere* atmosphere = GetLayer() ? GetLayer()->GetAtmosphere() : nullptr;
    // The table is taken from the atmosphere's default stream data when there is one, else from
    // this context; the texture itself is created by this context's renderer.
    ThreadCameraStreamData* source = atmosphere ? atmosphere->GetDefaultThreadCameraStreamData() : nullptr;
    if (!source)
        source = context;
    Renderer* renderer = context ? context->GetRenderer() : nullptr;
    if (!source || !renderer)
        return;
    int width = 0;
    const float* table = source->GetStratusTextureTable(width);
    if (!table || width <= 0)
        return;
    void* texture = nullptr;
    if (renderer->LoadFloatTextureRGB(table, width, 2, &texture,
                                      RendererObjectName("Nimbara::Stratus Cloud Texture RGB")))
        colorTableTexture = texture;
}

// Fills one buffer with both sheets of a patch: the first cx * cz vertices are the bottom and the
// next cx * cz the top. CreateIndices depends on that layout for its offset. The line ranges may
// start at -1, and texture coordinates are interpolated so that the last line lands exactly on s1
// or t1.
VertexBuffer* StratusCloud::CreateVertices(int x0, int x1, int z0, int z1, double s0, double s1, double t0, double t1,
                                           double width, double length, ThreadCameraStreamData* context)
{
    const int cx = x1 - x0, cz = z1 - z0;
    if (cx <= 0 || cz <= 0 || !context)
        return nullptr;
    CloudLayer* layer = GetLayer();
    const bool infinite = layer && layer->GetIsInfinite();
    const bool curveToward = layer && layer->GetCurveTowardGround();
    const bool curved = (infinite && ConfigBool("stratus-round-earth", true)) || curveToward;
    const bool onlyCurveBottom = ConfigBool("stratus-only-curve-bottom", false);
    const double half = std::min(width, length) / 2;
    double radius = ConfigDouble("earth-radius-meters-polar", 6371000) * Atmosphere::unitScale;
    // Picks the sphere whose surface drops by the base altitude h at distance half, so the deck
    // bends down to the ground at its rim. With h = 1 and half = 3 the radius is (1 + 9) / 2 = 5,
    // and the drop at 3 is 5 - sqrt(25 - 9) = 1. At zero or negative altitude the earth radius
    // stays in use.
    if (curveToward) {
        const double h = layer->GetBaseAltitude(context);
        if (h > 0)
            radius = (h * h + half * half) / (2 * h) * ConfigDouble("curve-toward-ground-radius-scale", 1);
    }
    // Within this distance of the centre the deck stays flat, 1.44 tiles along x.
    const double flat = 1.44 * tileSizeX;

    BufferUsage usage;
    usage.createNow = true;
    VertexBuffer* buffer =
        new (std::nothrow) VertexBuffer(2 * cx * cz, RendererObjectName("StratusCloud::VertexBuffer"), context, usage);
    if (!buffer)
        return nullptr;
    if (!buffer->LockBuffer())
        return buffer;
    Vertex* vertices = buffer->GetVertices();
    if (vertices) {
        for (int surface = 0; surface < 2; ++surface) {
            for (int r = 0; r < cz; ++r) {
                for (int c = 0; c < cx; ++c) {
                    const double x = (c + x0) * static_cast<double>(cellSizeX) - halfWidth;
                    // Row 0 lies at the positive z edge and rows advance towards negative z, while
                    // columns advance towards positive x.
                    const double z = halfLength - (r + z0) * static_cast<double>(cellSizeZ);
                    // A single column or row would make the divisor zero, so it takes the starting
                    // coordinate.
                    const double s = cx > 1 ? s0 + c * (s1 - s0) / (cx - 1) : s0;
                    const double t = cz > 1 ? t0 + r * (t1 - t0) / (cz - 1) : t0;
                    double y = surface == 0 ? 0 : thickness;
                    if (curved && !(surface == 1 && onlyCurveBottom)) {
                        const double d = std::sqrt(x * x + z * z);
                        // Curving distance: zero up to the flat radius, then stretched so that it
                        // reaches half exactly where d does. The curve thus starts without a step
                        // and still has its full drop at the rim.
                        double L = 0;
                        if (d >= flat && half > flat)
                            L = (d - flat) / (half - flat) * half;
                        // Corners lie farther out than half, so L can exceed the radius; the drop
                        // is then held at one radius instead of taking the root of a negative
                        // number.
                        const double inside = radius * radius - L * L;
                        y -= inside > 0 ? radius - std::sqrt(inside) : radius;
                    }
                    Vertex& vertex = vertices[(surface * cz + r) * cx + c];
                    vertex.SetPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1);
                    vertex.r = vertex.g = vertex.b = vertex.a = 1;
                    vertex.u = static_cast<float>(s);
                    vertex.v = static_cast<float>(t);
                    vertex.s = vertex.t = 0;
                }
            }
        }
    }
    buffer->UnlockBuffer();
    return buffer;
}

// Joins all rows of a patch into one triangle strip for the chosen sheet. The cx and cz passed
// must be those of the matching CreateVertices call, because each index is computed as row * cx +
// column.
IndexBuffer* StratusCloud::CreateIndices(int cx, int cz, bool top, ThreadCameraStreamData* context)
{
    if (cx <= 0 || cz <= 0 || !context)
        return nullptr;
    // Each of the cz - 1 row pairs takes 2 * cx vertices plus two joining indices. A 3 by 3 patch
    // needs 8 * 2 = 16; a single row gives 0 and no buffer.
    const int count = (2 * cx + 2) * (cz - 1);
    if (count <= 0)
        return nullptr;
    BufferUsage usage;
    usage.createNow = true;
    IndexBuffer* buffer =
        new (std::nothrow) IndexBuffer(count, RendererObjectName("StratusCloud::IndexBuffer"), context, usage);
    if (!buffer)
        return nullptr;
    if (!buffer->LockBuffer())
        return buffer;
    unsigned int* indices = buffer->GetIndices();
    if (indices) {
        // Skips the bottom sheet's vertices, which come first in the shared vertex buffer.
        const unsigned int offset = top ? static_cast<unsigned int>(cx * cz) : 0;
        int k = 0;
        for (int r = 0; r + 1 < cz; ++r) {
            // Bottom strips run (row r, row r + 1), top strips (row r + 1, row r): opposite faces.
            const int first = top ? r + 1 : r, second = top ? r : r + 1;
            for (int c = 0; c < cx; ++c) {
                indices[k++] = offset + static_cast<unsigned int>(first * cx + c);
                indices[k++] = offset + static_cast<unsigned int>(second * cx + c);
            }
            // Repeating the last index and then the next row's first one yields zero-area
            // triangles that carry the strip to the next row. For a 3 by 3 bottom sheet the first
            // row is 0 3 1 4 2 5 5 3 and the next begins 3 6. Every row adds an even number of
            // indices, so the facing does not flip between rows.
            const unsigned int last = indices[k - 1];
            indices[k++] = last;
            const bool more = r + 2 < cz;
            const int nextFirst = top ? r + 2 : r + 1;
            // After the final row the last index is repeated once more, so the buffer is filled to
            // exactly count entries.
            indices[k++] = more ? offset + static_cast<unsigned int>(nextFirst * cx) : last;
        }
    }
    buffer->UnlockBuffer();
    return buffer;
}

// Records the light and, in pass 1, queues the deck for blended drawing. The light must be stored
// here because DrawBlendedObject is not given it. Every path returns true, including those that
// submit nothing.
bool StratusCloud::Draw(int pass, const Vector3&, const Vector3& lightDirection, const Color& lightColor, bool,
                        const Sky*, bool, Camera*, ThreadCameraStreamData* context)
{
    storedLightDirection = lightDirection;
    storedLightColor[0] = lightColor.r;
    storedLightColor[1] = lightColor.g;
    storedLightColor[2] = lightColor.b;
    if (pass != 1 || !context)
        return true;
    Renderer* renderer = context->GetRendererIfCreated();
    if (!renderer)
        return true;
    // Once the fog density is above the cutoff the deck is not submitted at all.
    if (renderer->GetFogEnabled()) {
        double fogDensity = 0, start = 0, end = 0;
        Color color;
        renderer->GetFog(fogDensity, start, end, color);
        if (fogDensity > fogRenderCutoff)
            return true;
    }
    renderer->SubmitBlendedObject(this);
    return true;
}

// Draws the sheet that faces the camera, patch by patch. It first works out the camera's height in
// the deck's frame, then sets the render state, the transform and the shader constants, and
// finally puts back fog, depth writes and the modelview matrix. It uses the light stored by the
// latest Draw.
void StratusCloud::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* sortCamera, const BillboardMatrix*,
                                     const CameraPosition* cameraPosition, int flag, ThreadCameraStreamData* context)
{
    CloudLayer* layer = GetLayer();
    if (!context || !layer)
        return;
    // The view falls back to the context's camera, and the sorting camera to the view; the order
    // matters because the second fallback uses the result of the first.
    if (!camera)
        camera = context->GetCamera();
    if (!sortCamera)
        sortCamera = camera;
    Renderer* renderer = context->GetRendererIfCreated();
    CloudLayerTcsUserData* record = layer->GetTcsUserData(context);
    if (!camera || !renderer || !record)
        return;
    StratusShader* shaderSet = context->GetStratusShader();
    void* shader = shaderSet ? shaderSet->GetShader() : nullptr;
    if (!shader)
        return;

    const Vector3 cameraWorld = cameraPosition ? cameraPosition->Get() : camera->GetWorldPosition();
    // Turned into the local frame, where y is the height, so that it can be compared directly with
    // the deck's base and top.
    const Vector3 c = cameraWorld * camera->GetInverseBasis3x3();
    const Vector3 deckLocal = GetWorldPosition(context) * camera->GetInverseBasis3x3();
    const bool infinite = layer->GetIsInfinite();

    MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters();
    Vector3 overrideColor;
    bool modulate = true;
    // The override goes into the shared rendering parameters, and the ambient colour read from
    // them further down then gives the deck's sky and ground colours. With modulate, an override
    // of 0.5 on an ambient of 0.8 becomes 0.4.
    if (metaball && layer->GetOverriddenCloudColor(overrideColor, modulate)) {
        const Color ambient = metaball->GetAmbientColor();
        Color color(static_cast<float>(overrideColor.x), static_cast<float>(overrideColor.y),
                    static_cast<float>(overrideColor.z), 1);
        if (modulate)
            color = Color(color.r * ambient.r, color.g * ambient.g, color.b * ambient.b, ambient.a);
        metaball->SetAmbientColor(color);
        if (CloudRenderingParameters* cloudParameters = context->GetCloudRenderingParameters())
            cloudParameters->SetAmbientColor(color);
    }

    // Only a finite deck can have the camera beside it; for an infinite one this stays false and
    // the base comes from the layer's record.
    bool outside = false;
    double base = record->adjustedBaseAltitude;
    if (!infinite) {
        base = deckLocal.y;
        const Vector3 p = layer->GetLocalBasis(record) * cameraWorld;
        const double cx = record->layerPosition[0], cz = record->layerPosition[1];
        outside = p.x < cx - deckWidth / 2 || p.x > cx + deckWidth / 2 || p.z < cz - deckLength / 2 ||
                  p.z > cz + deckLength / 2;
    }
    const double top = base + thickness;
    // Take a base of 1000 and a top of 1300. A camera at 1400 sees the top sheet and one at 500
    // the bottom sheet. At 1100 it draws nothing when within the deck's outline, but the bottom
    // sheet when outside it.
    const bool drawTop = c.y >= top;
    const bool drawBottom = base >= c.y || (outside && c.y < top);
    if (!drawTop && !drawBottom)
        return;

    // Render state is changed only from here on, after the last early return, so the resets at the
    // end are reached whenever this point is.
    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA);
    renderer->EnableDepthReads(true);
    // The top sheet writes depth in all cases; the bottom sheet does so only when the setting asks
    // for it and the density is above the threshold.
    const bool writeDepth = (alwaysWriteDepth && density > writeDepthDensityTest) || drawTop;
    renderer->EnableDepthWrites(writeDepth);
    renderer->EnableTexture2D(true);
    renderer->EnableLighting(false);
    // From beside the deck, between base and top, the bottom sheet is seen from above, which is
    // its back face, so culling must be off there.
    renderer->EnableBackfaceCulling(!outside);
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    const Color fogColor = billboard ? billboard->GetFogColor() : Color();
    const double fogDensity = billboard ? billboard->GetFogDensity() : 0;
    const bool fogWasOn = renderer->GetFogEnabled();
    // The deck needs fog for its own draw; the flag remembers whether it must be switched off
    // again afterwards.
    if (!fogWasOn) {
        renderer->EnableFog(true);
        renderer->ConfigureFog(fogDensity, 1, 100000, fogColor);
    }

    // The drawing transform.
    Camera drawCamera(*sortCamera, true, false);
    const Matrix4 layerBasis4 = layer->GetLocalBasis4(record);
    const Matrix4 invLayerBasis = layerBasis4.Inverse();
    Vector3 modelPos = deckLocal;
    // The infinite sheet travels with the camera but is shifted back by less than one tile, so the
    // pattern appears fixed in the world. With a tile of 1000 and a deck 2300 behind the camera in
    // x, the offset is -300; the two whole tiles dropped make no visible difference because the
    // pattern repeats. Keeping the offset relative to the camera also keeps the numbers small.
    if (infinite) {
        const Vector3 offset(NonPositiveModulo(deckLocal.x - c.x, tileSizeX), base - c.y,
                             NonPositiveModulo(deckLocal.z - c.z, tileSizeZ));
        modelPos = c + offset;
        const Vector3 worldOffset = offset * camera->GetBasis3x3();
        // Local deck vertices to world (the inverse basis as a column-vector matrix), moved by the
        // offset, then turned into the view; the camera stays at the origin.
        drawCamera.SetModelviewMatrix(RotationPart(sortCamera->GetModelviewMatrix()) * TranslationMatrix(worldOffset) *
                                      camera->GetInverseBasis4x4());
    } else {
        // A finite deck stays at its real world position and is oriented by the layer's own basis.
        drawCamera.SetModelviewMatrix(sortCamera->GetModelviewMatrix() * TranslationMatrix(GetWorldPosition(context)) *
                                      invLayerBasis);
    }
    renderer->SetModelviewMatrix(drawCamera.GetModelviewMatrix());

    const bool useLocations = renderer->SupportsConstantLocations();
    StratusShaderConstants* locations = shaderSet->GetConstantLocations();
    // Both helpers set a constant by location where the renderer supports it and by name
    // otherwise, so every call must pass a name and a location for the same constant.
    auto setVector = [&](const char* name, int location, const Vector4& value) {
        if (useLocations)
            renderer->SetConstantVector4AtLocation(shader, location, value);
        else
            renderer->SetConstantVector4(shader, name, value);
    };
    auto setMatrix = [&](const char* name, int location, const Matrix4& value) {
        if (useLocations)
            renderer->SetConstantMatrix4AtLocation(shader, location, value);
        else
            renderer->SetConstantMatrix(shader, name, value);
    };

    const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
    Color tint(deckLightScale, deckLightScale, deckLightScale, 1);
    if (billboard) {
        // A forced constant colour replaces the deck light scale entirely instead of being
        // multiplied with it.
        Color forced;
        if (billboard->GetForceConstantColor(forced))
            tint = forced;
    }
    const Color ambient = metaball ? metaball->GetAmbientColor() : Color(1, 1, 1, 1);
    // Ground light falls as the deck gets denser: the factor is 1 at density 0, about 0.78 at 0.5
    // and about 0.37 at 1.
    const double groundFactor = std::exp(-density * density);
    const Vector3 up = layer->GetLocalUpVector(record);
    // Edge fading applies only to an infinite layer with the option on and a nonzero flag; 0 is
    // sent otherwise.
    const double fadeValue = layer->GetFadeToEdges() && infinite && flag ? fadeFalloff : 0;
    const Vector4 layerSize(deckWidth, deckLength, Atmosphere::unitScale, fadeValue);
    // For a solid deck, the share of the thickness left after the scud: 300 thick with 100 of scud
    // gives 200 / 300, about 0.67. Thinner densities send 0.
    const double extinction = density >= 1 && thickness > 0 ? (thickness - scudThickness) / thickness : 0;
    const Matrix4 modelViewProj = drawCamera.GetModelviewProjectionMatrix();

    // Sends all constants for one patch. Between the two sheets only the edge fade, the scud
    // displacement, the thickness along the up vector and the final thickness vector can differ.
    auto setCommon = [&](bool topPass) {
        setVector("nb_fogColorAndDensity", locations->fogColorAndDensity,
                  Vector4(fogColor.r, fogColor.g, fogColor.b, fogDensity));
        setVector("nb_outputScale", locations->outputScale, Vector4(outputScale, 1));
        setVector("nb_cloudTint", locations->cloudTint, Vector4(tint.r, tint.g, tint.b, tint.a));
        setVector("nb_lightDirection", locations->lightDirection, Vector4(storedLightDirection, 1));
        setVector("nb_sunColor", locations->sunColor,
                  Vector4(storedLightColor[0], storedLightColor[1], storedLightColor[2], 1));
        setVector("nb_skyColor", locations->skyColor,
                  Vector4(ambient.r * skyColorScale[0], ambient.g * skyColorScale[1], ambient.b * skyColorScale[2], 1));
        setVector("nb_groundColor", locations->groundColor,
                  Vector4(ambient.r * groundColorScale[0] * groundFactor,
                          ambient.g * groundColorScale[1] * groundFactor,
                          ambient.b * groundColorScale[2] * groundFactor, 1));
        // Works on a copy so that clearing the fade for the top sheet does not affect the bottom
        // one.
        Vector4 size = layerSize;
        if (onlyFadeBottom && topPass)
            size.w = 0;
        setVector("nb_layerSizeAndUnitScale", locations->layerSizeAndUnitScale, size);
        setMatrix("nb_invBasis", locations->invBasis, camera->GetInverseBasis4x4());
        setMatrix("nb_invBasisLocal", locations->invBasisLocal, invLayerBasis);
        setVector("nb_displacementVectorAndContrast", locations->displacementVectorAndContrast,
                  topPass ? Vector4(up * scudThickness, 1) : Vector4(0, 0, 0, 1));
        setVector("nb_fadeAndDisplacementFactor", locations->fadeAndDisplacementFactor,
                  Vector4(GetAlpha() * GetFade(), 1, density, 0));
        setVector("nb_upVectorAndThickness", locations->upVectorAndThickness,
                  Vector4(up, topPass && !flatTops ? thickness : 0));
        setVector("nb_extinctionFactor", locations->extinctionFactor, Vector4(extinctionFactor, extinction, 0, 1));
        setMatrix("nb_modelViewProj", locations->modelViewProj, modelViewProj);
        setMatrix("nb_modelView", locations->modelView, drawCamera.GetModelviewMatrix());
        setVector("nb_modelPos", locations->modelPos, Vector4(modelPos, 1));
        setVector("nb_cameraPos", locations->cameraPos, Vector4(c, 1));
        // The last component marks the top sheet. For the bottom sheet the third one tells whether
        // the camera is above the base, which happens when it looks in from beside the deck.
        setVector("nb_layerThicknessAndIsTop", locations->layerThicknessAndIsTop,
                  topPass ? Vector4(thickness, scudThickness, thickness, 1)
                          : Vector4(thickness, scudThickness, c.y > base ? 1 : 0, 0));
    };

    // With a positive thickness at most one sheet passes this test, since the top needs a camera
    // at or above the top altitude and the bottom needs one below it.
    for (int surface = 0; surface < 2; ++surface) {
        const bool topPass = surface == 0;
        if ((topPass && !drawTop) || (!topPass && !drawBottom))
            continue;
        for (int p = 0; p < kPatches; ++p) {
            IndexBuffer* indices = topPass ? topIndices[p] : bottomIndices[p];
            // An infinite deck has buffers in patch 0 only, so its other patches are passed over
            // here even if their textures were loaded.
            if (!textures[p] || !vertexBuffers[p] || !indices)
                continue;
            renderer->EnableTexture(textures[p], 0);
            if (colorTableTexture)
                renderer->EnableTexture(colorTableTexture, 1);
            renderer->BindShader(shader);
            setCommon(topPass);
            vertexBuffers[p]->DrawIndexedStrip(*indices, true);
        }
    }

    renderer->UnbindShader();
    renderer->DisableTexture(1);
    renderer->DisableTexture(0);
    renderer->SetCurrentColor(Color(1, 1, 1, 1));
    if (!fogWasOn)
        renderer->EnableFog(false);
    renderer->EnableDepthWrites(true);
    // Replaces the deck's own transform with the plain view, so that whatever is drawn next is not
    // placed relative to the deck.
    renderer->SetModelviewMatrix(sortCamera->GetModelviewMatrix());
}

// Measures how far a ray from origin through target travels before it meets a horizontal plane at
// the given height. It returns 1e6 when the points coincide, the ray is nearly parallel to the
// plane or the plane lies behind. If sorting goes by screen depth, the depth of the hit point is
// returned instead of the length.
double DistanceToPlane(const Vector3& origin, const Vector3& target, double height, const Matrix4& modelview,
                       const Camera* camera, ThreadCameraStreamData* context)
{
    Vector3 direction = target - origin;
    const double length = direction.Length();
    if (!(length > 0))
        return 1e6;
    direction = direction * (1 / length);
    // Local up expressed in world space, because origin and target are world positions.
    const Vector3 up = camera ? Vector3(0, 1, 0) * camera->GetBasis3x3() : Vector3(0, 1, 0);
    // The plane holds the points p with up . p = height; the ray meets it at
    // t = (height - up . origin) / (up . direction) when that is ahead of the origin.
    const double along = up.Dot(direction);
    if (std::fabs(along) < 2.4e-7)
        return 1e6;
    // An origin at height 100, a plane at 1100 and a direction that climbs 0.5 per unit give t =
    // 1000 / 0.5 = 2000.
    const double t = (height - up.Dot(origin)) / along;
    if (!(t >= 0))
        return 1e6;
    const Vector3 hit = origin + direction * t;
    if (Renderable::SortsByScreenDepth(context))
        return Renderable::ScreenDepth(hit, modelview, false);
    return t;
}

// Gives the deck's sort distance relative to another object. A large sheet has no single
// representative point, so infinite or forced planar decks are measured along the ray towards the
// other object's sort position. Other decks use their own sort position plus the sort bias.
double StratusCloud::GetDistance(const Vector3& cameraPosition, const Vector3& otherSortPosition,
                                 const Matrix4& modelview, bool rightHanded, const Camera* camera,
                                 ThreadCameraStreamData* context)
{
    CloudLayer* layer = GetLayer();
    if (layer && (layer->GetIsInfinite() || forcePlanarSort)) {
        CloudLayerTcsUserData* record = layer->GetTcsUserData(context);
        const double base = record ? record->adjustedBaseAltitude : GetWorldPosition(context).y;
        const Vector3 c = camera ? cameraPosition * camera->GetInverseBasis3x3() : cameraPosition;
        // A camera strictly between base and top is inside the deck, so the distance is zero.
        if (c.y > base && c.y < base + layer->GetThickness())
            return 0;
        double toBase = DistanceToPlane(cameraPosition, otherSortPosition, base, modelview, camera, context);
        double toTop = DistanceToPlane(cameraPosition, otherSortPosition, base + layer->GetThickness(), modelview,
                                       camera, context);
        if (rightHanded) {
            toBase = -toBase;
            toTop = -toTop;
        }
        return std::min(toBase, toTop);
    }
    const Vector3 sortPoint = GetSortPosition(camera, context);
    const double distance = Renderable::SortsByScreenDepth(context) ? ScreenDepth(sortPoint, modelview, rightHanded)
                                                                    : StraightDistance(cameraPosition, sortPoint);
    return distance + sortBias;
}

// Returns the cloud density at a world position, from 0 (clear) to 1. Both sheets are surrounded
// by a scud zone in which the density fades linearly to 0. It returns 0 until the layer has
// texture data and a record for this context.
double StratusCloud::LookupScud(const Vector3& worldPosition, ThreadCameraStreamData* context)
{
    StratusCloudLayer* layer = StratusLayer();
    StratusTextureData* data = layer ? layer->GetTextureData() : nullptr;
    CloudLayerTcsUserData* record = layer ? layer->GetTcsUserData(context) : nullptr;
    if (!data || !record)
        return 0;
    const Matrix3 basis = layer->GetLocalBasis(record);
    const Vector3 p = basis * worldPosition;
    const Vector3 deck = basis * GetWorldPosition(context);
    const double base = record->adjustedBaseAltitude, s = scudThickness, top = base + thickness;
    // Beyond the scud zone on either side there is no cloud, so the costlier outline and texture
    // steps are skipped.
    if (p.y < base - s || p.y > top + s)
        return 0;
    const bool infinite = layer->GetIsInfinite();
    if (!infinite && (p.x < deck.x - deckWidth / 2 || p.x > deck.x + deckWidth / 2 || p.z < deck.z - deckLength / 2 ||
                      p.z > deck.z + deckLength / 2))
        return 0;
    // The inside of a solid deck has no gaps, so the texture is not consulted.
    if (density >= 1 && p.y > base && p.y < top)
        return 1;
    // The fraction of the scud zone already crossed, 0 inside the deck. With a base at 1000 and
    // 100 of scud, a point at 950 gives 0.5 and so a density of 0.5. A scud thickness of zero
    // would divide by zero and counts as fully crossed.
    double m = 0;
    if (p.y < base)
        m = s > 0 ? (base - p.y) / s : 1;
    else if (p.y > top)
        m = s > 0 ? (p.y - top) / s : 1;
    const StratusTextureData::Frame* frame = data->GetFrame(0);
    if (handleBrokenVisibility && tileSizeX > 0 && tileSizeZ > 0 && frame && data->GetWidth() > 0 &&
        data->GetHeight() > 0) {
        double x = 0, z = 0;
        if (infinite) {
            x = p.x + deck.x;
            z = p.z + deck.z;
        } else {
            x = p.x - (deck.x - deckWidth / 2);
            z = (deck.z + deckLength / 2) - p.z;
        }
        // fmod keeps the sign of its input, so negative positions are moved up by one to land in
        // the same tile range: -0.25 becomes 0.75.
        double sCoord = std::fmod(x, tileSizeX) / tileSizeX;
        double tCoord = std::fmod(z, tileSizeZ) / tileSizeZ;
        if (sCoord < 0)
            sCoord += 1;
        if (tCoord < 0)
            tCoord += 1;
        const int w = data->GetWidth(), h = data->GetHeight();
        // The clamps catch the ends of the range: with 256 rows, a tCoord of 0 gives row 256,
        // which is limited to 255.
        const int column = std::min(w - 1, std::max(0, static_cast<int>(sCoord * w)));
        const int row = std::min(h - 1, std::max(0, static_cast<int>((1 - tCoord) * h)));
        const size_t index = static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(column);
        // The stored byte is scaled to 0..1 and then reduced by the scud fade: 51 with m = 0.5
        // gives 0.2 * 0.5 = 0.1. An index outside the stored data falls through to the fade alone.
        if (index < frame->density.size())
            return frame->density[index] / 255.0 * (1 - m);
    }
    return 1 - m;
}

}  // namespace Nimbara
