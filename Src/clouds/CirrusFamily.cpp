/*
 * Builds, shades, sorts and draws one thin textured grid sheet, and gives the layers that own such
 * sheets their shared behaviour. A layer seeds through BeginSeeding, BuildSheet and FinishSeeding;
 * the sheet then gets its light colours in pass 0 of Draw and its sky colour in a later pass,
 * which also submits it for blended drawing through DrawSheet and SetConstants. The passes hand
 * their results on through the sheet's own state, so pass 0 has to run first or the colours of the
 * previous shading are used. DrawSheet and ProcessAtmosphericEffects divide the space between
 * them: the mesh is seen from outside the slab, fog from inside.
 */
#include "clouds/CirrusFamily.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector4.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudLayerTcsUserData.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "core/TranslationMatrix.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "shaders/CirrusShader.h"
#include "shaders/ScopedConstantPrep.h"
#include "sky/CrepuscularRays.h"
#include "sky/ShadowMap.h"
#include "sky/Sky.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <new>

namespace Nimbara {

namespace {

// Scale height of the haze (aerosol) in the air, metres: the boundary-layer aerosol thins out
// roughly exponentially with a scale height of 1 to 2 km.
constexpr double kHazeScaleHeight = 1500.0;

// Asymmetry g of the light the sheet's ice crystals scatter (Henyey-Greenstein): hexagonal
// columns and plates scatter with g of 0.75 to 0.85 (Macke, Mueller and Raschke 1996), much of it
// in the narrow diffraction peak round the sun itself; 0.6 keeps the broad forward lobe that makes
// thin cirrus glow round a low sun and dimmer away from it. The value when "cirrus-phase-asymmetry"
// is absent.
constexpr double kIceAsymmetry = 0.6;
// The configured asymmetry is kept short of +-1, where the phase function turns into a spike.
constexpr double kLargestAsymmetry = 0.95;

// The depth reported for a ray that never meets the sheet's plane, world units.
constexpr double kNoHit = 1000000.0;
// |n . r| below this counts as a ray parallel to the plane (single-precision rounding of unit
// vectors).
constexpr double kParallel = 2.4e-7;

// The in-layer fog keys have no fallback of their own (the shipped configuration holds them); a
// configuration without them gets the shipped values: a near-white veil lit by the sun or moon's
// luminance, exponential density per world unit.
constexpr double kFogRed = 0.9, kFogGreen = 0.9, kFogBlue = 0.9;
constexpr double kFogDensity = 0.0005;

// Turns world axes into the layer's axes, where x is east, y is up and z is north, by multiplying
// the row vector with the camera's inverse basis. FinishSeeding goes the other way with
// GetBasis3x3. Without a camera the world axes are taken to be the layer's already.
Vector3 ToLocal(const Vector3& world, const Camera* camera)
{
    return camera ? world * camera->GetInverseBasis3x3() : world;
}

// The camera that places the sheet: the given one, else the context's.
Camera* PlacementCamera(Camera* camera, ThreadCameraStreamData* context)
{
    if (camera)
        return camera;
    return context ? context->GetCamera() : nullptr;
}

}  // namespace

// The sheet ------------------------------------------------------------------------------------------

CirrusFamilyCloud::CirrusFamilyCloud(CloudLayer* layer, double randomValue) : Cloud(layer, randomValue) {}

CirrusFamilyCloud::~CirrusFamilyCloud()
{
    // The sheet owns both buffers; the texture and the context it also points to are not released
    // here.
    delete sheet.vertices;
    delete sheet.indices;
}

Vector3 CirrusFamilyCloud::GetSortPosition(const Camera* camera, ThreadCameraStreamData* context)
{
    double x = 0, y = 0, z = 0;
    if (CloudLayer* owner = GetLayer())
        owner->GetSortPosition(x, y, z, const_cast<Camera*>(camera), context);
    return Vector3(x, y, z);
}

// Intersects the ray with the flat plane through the sheet's position; the bend of the mesh is
// ignored. The plane is n . p + h = 0 with n facing against the ray, so n . r is negative wherever
// the division takes place.
double CirrusFamilyCloud::GetDistance(const Vector3& from, const Vector3& to, const Matrix4& modelview, bool negate,
                                      const Camera* camera, ThreadCameraStreamData* context)
{
    if (!camera && context)
        camera = context->GetCamera();
    if (!camera)
        return kNoHit;
    double h = ToLocal(state.worldPosition, camera).y;
    const Vector3 r = (to - from).Normalized();
    Vector3 n = Vector3(0, -1, 0) * camera->GetBasis3x3();
    // The downward normal serves rising rays. For a falling ray both n and h change sign, which
    // describes the same plane from its other side; if that fails too, the ray runs parallel to
    // it.
    if (n.Dot(r) >= -kParallel) {
        n = Vector3(0, 1, 0) * camera->GetBasis3x3();
        h = -h;
        if (n.Dot(r) >= -kParallel)
            return kNoHit;
    }
    // With the sheet at 8000 and a ray straight up from height 0, n . from is 0 and n . r is -1,
    // so t = 8000. Straight down from 10000, h is -8000 and t = 2000. Straight up from 10000, t is
    // -2000: the sheet lies behind the ray and counts as no hit.
    const double t = -(n.Dot(from) + h) / n.Dot(r);
    if (t < 0)
        return kNoHit;
    const Vector3 hit = from + r * t;
    if (SortsByScreenDepth(context))
        return ScreenDepth(hit, modelview, negate);
    return StraightDistance(from, hit);
}

bool CirrusFamilyCloud::Cull(Camera*, ThreadCameraStreamData*)
{
    return false;
}

bool CirrusFamilyCloud::Draw(int pass, const Vector3&, const Vector3& lightDirection, const Color& lightColor, bool,
                             const Sky* sky, bool, Camera* camera, ThreadCameraStreamData* context)
{
    if (!context)
        return true;
    // Light and ambient are weighted separately: with light 1, extinction 0.5, ambient 0.4 and
    // albedo 0.9, the direct colour is 0.5 and the lit colour 0.5 + 0.36 = 0.86. The direct part
    // is kept on its own because the shader receives it as a separate constant for the forward
    // scattering.
    if (pass == 0) {
        Color direct(lightColor.r * sheet.extinction, lightColor.g * sheet.extinction, lightColor.b * sheet.extinction,
                     1);
        direct.ClampToUnitOrHDR(context->GetHDREnabled());
        sheet.directColor = direct;
        // A zero vector has no direction to normalise, so the last usable light direction stays in
        // place.
        if (lightDirection.Length() > 0)
            sheet.lightDirection = lightDirection.Normalized();
        Color ambient(0, 0, 0, 1);
        if (MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters())
            ambient = metaball->GetAmbientColor();
        Color lit(lightColor.r * sheet.extinction + ambient.r * sheet.albedo,
                  lightColor.g * sheet.extinction + ambient.g * sheet.albedo,
                  lightColor.b * sheet.extinction + ambient.b * sheet.albedo, lightColor.a + ambient.a);
        lit.ClampToUnitOrHDR(context->GetHDREnabled());
        sheet.litColor = lit;
        return true;
    }
    camera = PlacementCamera(camera, context);
    // The colour stored here is what the sheet fades into with distance: DrawSheet passes it on as
    // the fog colour. Without a camera or a sky the previous colour stays.
    if (camera && sky) {
        Vector3 v = state.worldPosition - camera->GetWorldPosition();
        if (v.Length() > 0)
            v = v.Normalized();
        v = v * camera->GetInverseBasis3x3();
        // Seen from above, the sheet lies below the horizon, where there is no sky to look up; the
        // direction is raised to the horizon instead.
        if (v.y < 0)
            v.y = 0;
        state.skyColor = sky->SkyColorAt(v, 0);
    }
    // Nothing is drawn yet. The sheet is blended, so it joins the renderer's translucent list, and
    // the drawing happens when DrawBlendedObject is called for it.
    if (Renderer* renderer = context->GetRendererIfCreated())
        renderer->SubmitBlendedObject(this);
    return true;
}

bool CirrusFamilyCloud::Update(unsigned long, bool, RandomNumberGenerator*, BillboardBufferProvider*,
                               ThreadCameraStreamData*)
{
    return false;
}

void CirrusFamilyCloud::GetSize(double& width, double& depth, double& height)
{
    width = sheet.width;
    depth = sheet.length;
    height = GetLayer() ? GetLayer()->GetThickness() : 0;
}

void CirrusFamilyCloud::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                                          const BillboardMatrix*, const CameraPosition* cameraPosition, int fadeFlag,
                                          ThreadCameraStreamData* context)
{
    DrawSheet(atmosphere, camera, viewCamera, cameraPosition, fadeFlag != 0, ConstantStyle::Cirrus, context);
}

// Can be called again for the same sheet: the old buffers go first, and the size, texture and
// configuration are taken anew. The mesh is centred on the origin with its highest point at y = 0;
// FinishSeeding and DrawSheet put it in its place.
void CirrusFamilyCloud::BuildSheet(double width, double length, void* texture, const char* vertexName,
                                   const char* indexName, ThreadCameraStreamData* context, double tileSize)
{
    delete sheet.vertices;
    delete sheet.indices;
    sheet.vertices = nullptr;
    sheet.indices = nullptr;
    sheet.context = context;
    sheet.width = width;
    sheet.length = length;
    sheet.texture = texture;
    // A sheet 100000 wide with a tile of 25000 gets 4 copies across. The tests on the size also
    // keep a zero or negative width from giving a repeat count of zero or less.
    sheet.repeatsU = tileSize > 0 && width > 0 ? width / tileSize : 1;
    sheet.repeatsV = tileSize > 0 && length > 0 ? length / tileSize : 1;
    Configuration::GetFloatValue("cirrus-extinction", sheet.extinction);
    Configuration::GetFloatValue("cirrus-albedo", sheet.albedo);
    Configuration::GetFloatValue("cirrus-fade-falloff", sheet.fadeFalloff);
    Configuration::GetBoolValue("cirrus-animate", sheet.animate);
    double asymmetry = kIceAsymmetry;
    Configuration::GetDoubleValue("cirrus-phase-asymmetry", asymmetry);
    // NaN needs its own test because std::clamp would hand it back unchanged: every comparison
    // with it is false.
    sheet.asymmetry =
        std::isnan(asymmetry) ? kIceAsymmetry : std::clamp(asymmetry, -kLargestAsymmetry, kLargestAsymmetry);

    int n = 10;
    Configuration::GetIntValue("cirrus-grid-dimension", n);
    // A grid needs two vertices per side; the upper bound keeps the counts far from overflow.
    n = std::clamp(n, 2, kMaxGridDimension);
    bool roundEarth = true;
    Configuration::GetBoolValue("cirrus-round-earth", roundEarth);
    double radius = 6371000;
    Configuration::GetDoubleValue("earth-radius-meters-polar", radius);
    // The radius is configured in metres, while the mesh is built in world units.
    radius *= Atmosphere::unitScale;
    CloudLayer* owner = GetLayer();
    if (owner && owner->GetCurveTowardGround()) {
        // The sphere through the sheet's corners that touches the ground below them: a chord of
        // length s at height a above its lowest point has R = (a^2 + (s/2)^2) / (2a). Without a
        // positive altitude there is no such sphere and the earth's radius stays.
        roundEarth = true;
        // With altitude 8000 and a sheet of 100000 x 100000, s is about 141421 and R = (64000000 +
        // 5000000000) / 16000 = 316500. The corners, about 70711 from the centre, then drop by
        // 316500 - 308500 = 8000, just down to the ground.
        const double a = owner->GetBaseAltitude(context);
        const double s = std::sqrt(width * width + length * length);
        if (a > 0)
            radius = (a * a + 0.25 * s * s) / (2 * a);
    }
    sheet.bendRadius = roundEarth ? radius : 0;
    // A bounded sheet always thins out toward its edges, as a real cirriform sheet does, instead of
    // ending in a straight line across the sky; an infinite one fades only when asked to.
    const bool fadeEdges = owner && (owner->GetIsInfinite() ? owner->GetFadeToEdges() : true);
    bool names = false;
    Configuration::GetBoolValue("enable-renderer-object-names", names);

    sheet.gridDimension = n;
    sheet.appliedColor = Color(0, 0, 0, 0);
    sheet.vertexCount = n * n;
    // Each of the n - 1 strips between two rows takes 2n indices and two joining ones, the last
    // strip included. For n = 10 that is 22 x 9 = 198. The count has to match what the loop below
    // writes, or the buffer is overrun or drawn with unset indices.
    sheet.indexCount = (2 * n + 2) * (n - 1);
    BufferUsage usage;
    usage.createNow = true;
    // A failed allocation leaves a null pointer instead of throwing. DrawSheet tests both buffers,
    // so such a sheet is simply not drawn.
    sheet.vertices = new (std::nothrow) VertexBuffer(sheet.vertexCount, names ? vertexName : nullptr, context, usage);
    if (sheet.vertices && sheet.vertices->LockBuffer()) {
        if (Vertex* vertices = sheet.vertices->GetVertices()) {
            const float w = static_cast<float>(width), l = static_cast<float>(length);
            const float dx = w / static_cast<float>(n - 1), dz = l / static_cast<float>(n - 1);
            const float R = static_cast<float>(radius);
            const int half = n / 2;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    // Row 0 lies on the north edge (+z) and column 0 on the west edge (-x). The
                    // texture's v therefore grows as z falls, which is why the scroll in DrawSheet
                    // negates z.
                    const float x = static_cast<float>(j) * dx - w * 0.5f;
                    const float z = l * 0.5f - static_cast<float>(i) * dz;
                    float y = 0;
                    const float d = std::sqrt(x * x + z * z);
                    // The drop of a sphere of radius R at distance d from its highest point. The
                    // test d < R keeps the value under the root positive.
                    if (roundEarth && d < R)
                        y = -(R - std::sqrt(R * R - d * d));
                    const float alpha = fadeEdges ? EdgeAlpha(i, j, half) : 1.0f;
                    Vertex& vertex = vertices[i * n + j];
                    vertex.SetPosition(x, y, z, 1.0f);
                    vertex.SetColor(Color(1, 1, 1, alpha));
                    vertex.SetUV(static_cast<float>(sheet.repeatsU * j / (n - 1)),
                                 static_cast<float>(sheet.repeatsV * i / (n - 1)));
                    vertex.s = vertex.t = 0;
                }
            }
        }
        sheet.vertices->UnlockBuffer();
    }
    sheet.indices = new (std::nothrow) IndexBuffer(sheet.indexCount, names ? indexName : nullptr, context, usage);
    if (sheet.indices && sheet.indices->LockBuffer()) {
        if (unsigned int* indices = sheet.indices->GetIndices()) {
            // Each strip alternates between a vertex of row r and the one below it in row r + 1.
            // For n = 2 the indices are 0, 2, 1, 3 and then the joining pair 3, 2. The joining
            // index after the last strip still names a real vertex, the first of the last row, so
            // it stays in range.
            int k = 0;
            for (int r = 0; r + 1 < n; ++r) {
                for (int c = 0; c < n; ++c) {
                    indices[k++] = static_cast<unsigned int>(r * n + c);
                    indices[k++] = static_cast<unsigned int>((r + 1) * n + c);
                }
                // Two joining indices make the degenerate triangles into the next row.
                indices[k] = indices[k - 1];
                ++k;
                indices[k++] = static_cast<unsigned int>((r + 1) * n);
            }
        }
        sheet.indices->UnlockBuffer();
    }
    // Asking for the shader now has it made while the sheet is built, not in the middle of the
    // first draw.
    if (context)
        context->GetCirrusShader();
}

void CirrusFamilyCloud::DrawSheet(Atmosphere* atmosphere, Camera* camera, Camera* viewCamera,
                                  const CameraPosition* cameraPosition, bool fadeFlag, ConstantStyle style,
                                  ThreadCameraStreamData* context)
{
    CloudLayer* owner = GetLayer();
    if (!context || !owner || !viewCamera)
        return;
    // The sheet stays out of the occluder pass of the crepuscular rays and out of the shadow map.
    // This and the other early returns come before any render state is changed, so they leave
    // nothing to restore.
    if (atmosphere) {
        const CrepuscularRays* rays = context->GetCrepuscularRays();
        const ShadowMap* shadow = context->GetShadowMap();
        if ((rays && rays->GetDrawingOccluders()) || (shadow && shadow->IsRendering()))
            return;
    }
    Renderer* renderer = context->GetRendererIfCreated();
    camera = PlacementCamera(camera, context);
    if (!renderer || !camera || !sheet.vertices || !sheet.indices)
        return;

    // Only from outside the slab: above its top, below its base, or beyond its rectangle.
    const Vector3 c = ToLocal(camera->GetWorldPosition(), camera);
    const double base = owner->GetAdjustedBaseAltitude(context);
    const double thickness = owner->GetThickness();
    double east = 0, north = 0;
    owner->GetLayerPosition(east, north, context);
    // With a base of 8000 and a thickness of 500, a camera at 8200 inside the rectangle draws
    // nothing here and gets the fog of ProcessAtmosphericEffects; at 8600 it sees the sheet from
    // above. A camera level with the slab but beyond the rectangle sees the sheet at its base.
    const bool above = c.y >= base + thickness;
    const bool below = c.y <= base;
    const bool outside = c.x < east - sheet.width * 0.5 || c.x > east + sheet.width * 0.5 ||
                         c.z < north - sheet.length * 0.5 || c.z > north + sheet.length * 0.5;
    if (!above && !below && !outside)
        return;

    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    // The haze that the fog stands for lies in the lowest kilometre or two of the air; the line of
    // sight to a sheet kilometres above the camera crosses it only over the share H / h of its
    // length (h the height of the sheet above the camera, H the haze's scale height), so a
    // cirriform sheet fades into the sky far less than a cloud at the same distance near the
    // ground does.
    const double sheetHeight = std::fabs((above ? base + thickness : base) - c.y);
    const double haze = kHazeScaleHeight * Atmosphere::unitScale;
    // With a unit scale of 1, a sheet 8000 above the camera gets 1500 / 8000 = 0.1875 of the fog
    // density. Within 1500 the share is 1, which also avoids dividing by a height of zero.
    const double hazeShare = sheetHeight > haze ? haze / sheetHeight : 1.0;
    const double fogDensity = (billboard ? billboard->GetFogDensity() : 0) * hazeShare;
    // Fog that is already on keeps its settings and stays on afterwards; only fog switched on here
    // is switched off at the end. The shader gets its own fog colour and density through the
    // constants in either case.
    const bool fogWasOff = !renderer->GetFogEnabled();
    if (fogWasOff) {
        renderer->EnableFog(true);
        renderer->ConfigureFog(fogDensity, 1.0, 100000.0, state.skyColor);
    }
    // Depth is tested so that nearer solid objects hide the sheet, but not written, so that the
    // sheet does not hide what is blended after it. Culling is off because the same triangles are
    // seen from above and from below.
    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA);
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    renderer->EnableTexture2D(true);
    renderer->EnableLighting(false);
    renderer->EnableBackfaceCulling(false);

    // The placement goes into a copy, as the matrix of viewCamera itself is needed again below for
    // the light direction and for restoring the renderer.
    Camera view(*viewCamera, true, false);
    CloudLayerTcsUserData* record = owner->GetTcsUserData(context);
    const Vector3 up = owner->GetLocalUpVector(record);
    double u = 0, v = 0;
    // An infinite sheet follows the camera: the translation is taken out of the modelview and only
    // the height difference is put back. For a camera at 2000 under a base of 8000, d is 6000; at
    // 10000 over a top of 8500 it is -1500.
    if (owner->GetIsInfinite()) {
        const double d = (above ? base + thickness : base) - c.y;
        Matrix4 modelview = viewCamera->GetModelviewMatrix();
        modelview(0, 3) = modelview(1, 3) = modelview(2, 3) = 0;
        view.SetModelviewMatrix(modelview * TranslationMatrix(up * d) * camera->GetInverseBasis4x4());
        if (sheet.animate && owner->GetFadeToEdges() && fadeFlag && cameraPosition && sheet.width > 0 &&
            sheet.length > 0) {
            const Vector3 p = ToLocal(cameraPosition->Get(), camera);
            // The scroll keeps the pattern fixed over the ground while the sheet follows the camera.
            u = std::fmod(p.x * sheet.repeatsU / sheet.width, 1.0);
            // With 4 copies over a width of 100000, a camera 30000 east gives 30000 x 4 / 100000 =
            // 1.2, so u becomes 0.2. Dropping whole copies does not change a repeating pattern and
            // keeps the offsets small far from the origin.
            v = std::fmod(-p.z * sheet.repeatsV / sheet.length, 1.0);
        }
    } else {
        // A bounded sheet stays at its seeded world position. From above it is raised by the
        // thickness, so that it shows the top of the slab, the same height that the haze share was
        // worked out for.
        const Vector3 offset = above ? up * thickness : Vector3();
        const Matrix4 rotation = style == ConstantStyle::Cirrus ? Matrix4::FromMatrix3(camera->GetInverseBasis3x3())
                                                                : camera->GetInverseBasis4x4();
        view.MultiplyModelviewMatrix(TranslationMatrix(offset + state.worldPosition) * rotation);
    }
    renderer->SetModelviewMatrix(view.GetModelviewMatrix());

    renderer->EnableTexture(sheet.texture, 0);
    CirrusShader* shaders = context->GetCirrusShader();
    void* shader = shaders ? shaders->GetShader() : nullptr;
    renderer->IncrementConstantBuffersOffset(shader);
    if (shader) {
        renderer->BindShader(shader);
        DrawConstants constants;
        constants.fog = Vector4(state.skyColor.r, state.skyColor.g, state.skyColor.b, fogDensity);
        // The fourth components carry scalars: the fog density, the sheet's opacity here, and the
        // asymmetry with the light direction below.
        constants.lighting = Vector4(sheet.litColor.r, sheet.litColor.g, sheet.litColor.b, state.alpha * state.fade);
        constants.textureOffset = Vector4(u, v, 0, 0);
        // The direction toward the light as the view sees it (the rotation of the view camera's
        // modelview, world to eye axes).
        const Matrix4& eye = viewCamera->GetModelviewMatrix();
        const Vector3& l = sheet.lightDirection;
        const Vector3 toLight(eye(0, 0) * l.x + eye(0, 1) * l.y + eye(0, 2) * l.z,
                              eye(1, 0) * l.x + eye(1, 1) * l.y + eye(1, 2) * l.z,
                              eye(2, 0) * l.x + eye(2, 1) * l.y + eye(2, 2) * l.z);
        constants.lightDirection = Vector4(toLight.Length() > 0 ? toLight.Normalized() : toLight, sheet.asymmetry);
        constants.directColor =
            Vector4(sheet.directColor.r, sheet.directColor.g, sheet.directColor.b, context->GetHDREnabled() ? 0 : 1);
        SetConstants(renderer, shader, style, view, constants, context);
    }
    sheet.vertices->DrawIndexedStrip(*sheet.indices, true);
    // The renderer gets the view camera's own matrix back, since the sheet's placement must not
    // carry over to the next object.
    renderer->UnbindShader();
    renderer->SetModelviewMatrix(viewCamera->GetModelviewMatrix());
    renderer->DisableBlending();
    if (fogWasOff)
        renderer->EnableFog(false);
}

// Setting by location needs both the table of locations and a renderer that supports it; otherwise
// the names are used. Both ways set the same eight constants, so a constant added to one has to be
// added to the other.
void CirrusFamilyCloud::SetConstants(Renderer* renderer, void* shader, ConstantStyle style, const Camera& view,
                                     const DrawConstants& constants, ThreadCameraStreamData* context)
{
    const Vector4& fog = constants.fog;
    const Vector4& lighting = constants.lighting;
    const Vector4& textureOffset = constants.textureOffset;
    CirrusShader* shaders = context->GetCirrusShader();
    CirrusShaderConstantLocations* locations = shaders ? shaders->GetConstantLocations() : nullptr;
    const bool byLocation = locations && renderer->SupportsConstantLocations();
    const Vector3 scale =
        GetLayer() && GetLayer()->GetAtmosphere() ? GetLayer()->GetAtmosphere()->GetOutputScale() : Vector3(1, 1, 1);
    const Vector4 outputScale(scale, 1);
    const Matrix4 modelViewProj = view.GetProjectionMatrix() * view.GetModelviewMatrix();
    if (byLocation) {
        // The prep works by scope: it has to stay alive until the last constant is set and ends
        // when the block is left.
        ScopedConstantPrep prep(renderer, shader, true);
        renderer->SetConstantVector4AtLocation(shader, locations->outputScale, outputScale);
        renderer->SetConstantMatrix4AtLocation(shader, locations->modelView, view.GetModelviewMatrix());
        renderer->SetConstantMatrix4AtLocation(shader, locations->modelViewProj, modelViewProj);
        renderer->SetConstantVector4AtLocation(shader, locations->fogColorAndDensity, fog);
        renderer->SetConstantVector4AtLocation(shader, locations->lightingColor, lighting);
        renderer->SetConstantVector4AtLocation(shader, locations->textureOffset, textureOffset);
        renderer->SetConstantVector4AtLocation(shader, locations->lightDirection, constants.lightDirection);
        renderer->SetConstantVector4AtLocation(shader, locations->directColor, constants.directColor);
        return;
    }
    auto byName = [&]() {
        renderer->SetConstantVector4(shader, "nb_outputScale", outputScale);
        renderer->SetConstantMatrix(shader, "nb_modelView", view.GetModelviewMatrix());
        renderer->SetConstantMatrix(shader, "nb_modelViewProj", modelViewProj);
        renderer->SetConstantVector4(shader, "nb_fogColorAndDensity", fog);
        renderer->SetConstantVector4(shader, "nb_lightingColor", lighting);
        renderer->SetConstantVector4(shader, "nb_textureOffset", textureOffset);
        renderer->SetConstantVector4(shader, "nb_lightDirection", constants.lightDirection);
        renderer->SetConstantVector4(shader, "nb_directColor", constants.directColor);
    };
    if (style == ConstantStyle::Cirrus) {
        byName();
    } else {
        ScopedConstantPrep prep(renderer, shader, true);
        byName();
    }
}

// The layer ------------------------------------------------------------------------------------------

CirrusFamilyCloudLayer::CirrusFamilyCloudLayer(Atmosphere* atmosphere) : CloudLayer(atmosphere) {}

CirrusFamilyCloudLayer::~CirrusFamilyCloudLayer() = default;

void CirrusFamilyCloudLayer::WrapClouds(bool, Camera*, CloudLayerTcsUserData* record)
{
    // Only the front cloud is looked at because seeding clears the layer and then adds a single
    // sheet.
    if (GetIsInfinite() && record && !record->clouds.empty() && record->clouds.front())
        record->clouds.front()->SetNeedsPlacement(true);
}

void CirrusFamilyCloudLayer::ProcessAtmosphericEffects(Sky* sky, Atmosphere*, Camera* camera,
                                                       ThreadCameraStreamData* context)
{
    // Written as a negation so that a thickness that is not a number is refused too. A positive
    // thickness is also what makes the division for t below possible.
    if (!context || !GetContextEnabled(context) || !(GetThickness() > 0))
        return;
    camera = PlacementCamera(camera, context);
    if (!camera)
        return;
    const Vector3 c = ToLocal(camera->GetWorldPosition(), camera);
    double east = 0, north = 0;
    GetLayerPosition(east, north, context);
    if (c.x < east - GetBaseWidth() * 0.5 || c.x > east + GetBaseWidth() * 0.5 || c.z < north - GetBaseLength() * 0.5 ||
        c.z > north + GetBaseLength() * 0.5)
        return;
    const double base = GetAdjustedBaseAltitude(context);
    const double top = base + GetThickness();
    if (c.y < base || c.y > top)
        return;
    // These are the fallbacks: each lookup starts from the shipped value.
    double red = kFogRed, green = kFogGreen, blue = kFogBlue, density = kFogDensity;
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("cirrus-fog-red"), red);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("cirrus-fog-green"), green);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("cirrus-fog-blue"), blue);
    Configuration::GetDoubleValue(NB_REQUIRED_KEY("cirrus-fog-density"), density);

    // From the configured veil, lit by the light's luminance (Rec. 601 weights), at the top of the
    // slab to the billboard fog colour at its base.
    const double t = std::clamp((top - c.y) / GetThickness(), 0.0, 1.0);
    // With a base of 8000, a thickness of 500 and the camera at 8125, t is 375 / 500 = 0.75. A
    // luminance of 0.5 and a red of 0.9 then give 0.25 x 0.45 + 0.75 x f.r. Without a sky the
    // light is white and the luminance 1.
    Color light = sky ? sky->GetSunOrMoonColor() : Color(1, 1, 1, 1);
    light.ScaleToUnitOrHDR(context->GetHDREnabled());
    const double lum = 0.299 * light.r + 0.587 * light.g + 0.114 * light.b;
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    const Color f = billboard ? billboard->GetFogColor() : Color(0, 0, 0, 1);
    const Color color(static_cast<float>((1 - t) * red * lum + t * f.r),
                      static_cast<float>((1 - t) * green * lum + t * f.g),
                      static_cast<float>((1 - t) * blue * lum + t * f.b), 1.0f);
    if (sky)
        sky->SetFogVolumeDistance(top - c.y);
    if (Renderer* renderer = context->GetRendererIfCreated()) {
        renderer->EnableFog(true);
        renderer->ConfigureFog(density, 1.0, 100000.0, color);
    }
    // Stored only now because the colour above was mixed from the previous billboard fog colour.
    // The density set here is also the one DrawSheet reads for its fog.
    if (billboard) {
        billboard->SetFogColor(color);
        billboard->SetFogDensity(density);
    }
}

double CirrusFamilyCloudLayer::ComputeWrapFade(Cloud*, const Vector3&, bool, CloudLayerTcsUserData*)
{
    return 1;
}

double CirrusFamilyCloudLayer::ComputeSkyCoverage(Camera*, ThreadCameraStreamData*)
{
    return 0;
}

void* CirrusFamilyCloudLayer::GetShader(ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* resolved = ResolveContext(context);
    CirrusShader* shaders = resolved ? resolved->GetCirrusShader() : nullptr;
    return shaders ? shaders->GetShader() : nullptr;
}

void CirrusFamilyCloudLayer::ReloadShaders(ThreadCameraStreamData* context)
{
    // Only releases the shader; the next call of GetCirrusShader makes it again.
    if (ThreadCameraStreamData* resolved = ResolveContext(context))
        resolved->ReleaseCirrusShader();
}

bool CirrusFamilyCloudLayer::DrawSetup(int, const Vector3*, const Color*, ThreadCameraStreamData*)
{
    // There is nothing to prepare for the layer as a whole, as DrawSheet sets and restores the
    // state it needs when the sheet's turn in the translucent list comes.
    return true;
}

bool CirrusFamilyCloudLayer::EndDraw(int)
{
    return true;
}

bool CirrusFamilyCloudLayer::RestoreClouds(const Atmosphere& atmosphere, std::istream& stream,
                                           ThreadCameraStreamData* context)
{
    std::int32_t count = 0;
    // Only these four bytes are taken from the stream, in the machine's own byte order. The test
    // comes before the seeding, so a bad count leaves the existing sheet untouched.
    if (!stream.read(reinterpret_cast<char*>(&count), sizeof(count)) || count != 1)
        return false;
    return SeedClouds(atmosphere, context);
}

void CirrusFamilyCloudLayer::AdjustForCurvature(bool, Atmosphere*, Camera*, CloudLayerTcsUserData*) {}

// All checks come before immediate mode is turned on, so a null result leaves nothing to undo.
// After any other result FinishSeeding has to follow, even with a null cloud, because it is what
// turns immediate mode off again.
ThreadCameraStreamData* CirrusFamilyCloudLayer::BeginSeeding(ThreadCameraStreamData* context)
{
    Atmosphere* owner = GetAtmosphere();
    if (!owner || !owner->IsInitialized(context))
        return nullptr;
    ThreadCameraStreamData* resolved = ResolveContext(context);
    if (!resolved)
        return nullptr;
    resolved->SetForceImmediate(true);
    ClearClouds(resolved);
    return resolved;
}

// Expects the context that BeginSeeding returned, not the caller's, which may be null: it is used
// here without a test.
bool CirrusFamilyCloudLayer::FinishSeeding(CirrusFamilyCloud* cloud, ThreadCameraStreamData* context)
{
    if (cloud) {
        double east = 0, north = 0;
        GetLayerPosition(east, north, context);
        const Vector3 local(east, GetBaseAltitude(context), north);
        Camera* camera = context->GetCamera();
        // The inverse of ToLocal: the position is put together in layer axes and turned into world
        // axes. It is set before the cloud is added to the layer.
        cloud->SetWorldPosition(camera ? local * camera->GetBasis3x3() : local);
        AddCloud(cloud, context);
    }
    context->SetForceImmediate(false);
    return cloud != nullptr;
}

double CirrusFamilyCloudLayer::NextRandom() const
{
    Atmosphere* owner = GetAtmosphere();
    RandomNumberGenerator* generator = owner ? owner->GetRandomNumberGenerator() : nullptr;
    return generator ? generator->UniformRandomDouble() : 0;
}

// The cubed distance keeps the middle dense and makes the edge fall off quickly. With a falloff of
// 5, alpha is 1 at the centre, about 0.54 at r = 0.5 and about 0.007 at r = 1. The division needs
// half to be at least 1, which the lower grid limit of 2 ensures.
float CirrusFamilyCloud::EdgeAlpha(int row, int column, int half) const
{
    const float u = static_cast<float>(column - half) / static_cast<float>(half);
    const float v = static_cast<float>(row - half) / static_cast<float>(half);
    const float r = std::sqrt(u * u + v * v);
    return std::exp(-sheet.fadeFalloff * r * r * r);
}

void CirrusFamilyCloud::ApplyColor(const Color& colour)
{
    const Color& last = sheet.appliedColor;
    // Skips locking and rewriting all n x n vertices when the colour has not changed.
    if (colour.r == last.r && colour.g == last.g && colour.b == last.b)
        return;
    if (!sheet.vertices || !sheet.vertices->LockBuffer())
        return;
    CloudLayer* owner = GetLayer();
    const bool fadeEdges = owner && owner->GetFadeToEdges() && owner->GetIsInfinite();
    Vertex* vertices = sheet.vertices->GetVertices();
    if (vertices) {
        const int n = sheet.gridDimension;
        const int half = n / 2;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // A fresh copy for each vertex, so that the fade of one is not multiplied into the
                // next.
                Color c = colour;
                if (fadeEdges)
                    c.a *= EdgeAlpha(i, j, half);
                vertices[j + i * n].SetColor(c);
            }
    }
    sheet.vertices->UnlockBuffer();
    // Remembered only once written, so a colour that could not be applied is tried again.
    if (vertices)
        sheet.appliedColor = colour;
}

}  // namespace Nimbara
