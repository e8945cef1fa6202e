// Culling, lighting, sorting and drawing of a cumulus cloud's voxels.
//
// Per frame and context the layer culls the cloud (Cull), lights it (Draw, pass 0) and submits it
// to the renderer's translucent list (Draw, pass 1); the renderer then calls DrawBlendedObject in
// back-to-front order, which sorts the visible voxels farthest first, colours them and compiles
// them into quad batches when something changed, and draws the batches.
#include "clouds/CumulusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RendererInterface.h>

#include "billboards/BillboardRenderer.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CloudImposter.h"
#include "clouds/CloudRenderingParameters.h"
#include "clouds/CumulusCloudCompilationOperation.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/BillboardMatrix.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "core/TranslationMatrix.h"
#include "renderer/Renderer.h"
#include "sky/Sky.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Nimbara {

namespace {

TextureManager* TexturesFor(Atmosphere* atmosphere, ThreadCameraStreamData* context)
{
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        return atmosphere->GetDefaultThreadCameraStreamData()->GetTextureManager();
    return context ? context->GetTextureManager() : nullptr;
}

// A voxel strictly inside the grid whose six face neighbours are all cloud.
bool IsInterior(const CumulusCloud& cloud, int x, int z, int y)
{
    if (x <= 0 || x >= cloud.GetCellsX() - 1 || z <= 0 || z >= cloud.GetCellsZ() - 1 || y <= 0 ||
        y >= cloud.GetCellsY() - 1)
        return false;
    static const int kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
    for (const auto& face : kFaces) {
        const Voxel* neighbour = cloud.GetVoxel(x + face[0], z + face[2], y + face[1]);
        if (!neighbour || !neighbour->HasFlag(Voxel::kCloud))
            return false;
    }
    return true;
}

}  // namespace

// VoxelSorter --------------------------------------------------------------------------------------------

double VoxelSorter::SquaredDistance(const Voxel* voxel) const
{
    const Vector3f& p = voxel->GetWorldPosition();
    const Vector3 q = offsetPosition + Vector3(p.x, p.y, p.z) * basis;
    return (cameraPosition - q).SquaredLength();
}

bool VoxelSorter::operator()(const Voxel* a, const Voxel* b) const
{
    const double da = SquaredDistance(a);
    const double db = SquaredDistance(b);
    return mode == kNearestFirst ? da < db : da > db;
}

// Cull -----------------------------------------------------------------------------------------------------

bool CumulusCloud::Cull(Camera* camera, ThreadCameraStreamData* context)
{
    if (!camera && context)
        camera = context->GetCamera();
    // The grid's box: the position is the centre of its bottom face, so the vertical half extent
    // is the full height.
    return CullBox(camera, LayerAtmosphere(), cumulus.extentX / 2, cumulus.extentY, cumulus.extentZ / 2, context);
}

bool CumulusCloud::CullBox(Camera* camera, const Atmosphere* atmosphere, double halfX, double height, double halfZ,
                           ThreadCameraStreamData* context)
{
    if (camera) {
        const Vector3 centre = GetWorldPosition(context);
        const Frustum& frustum = camera->GetViewFrustum();
        const int planes = atmosphere && atmosphere->GetFarCullingDisabled() ? 5 : Frustum::kPlaneCount;
        for (int i = 0; i < planes; ++i) {
            const Plane& plane = frustum.planes[i];
            const double r = std::fabs(plane.normal.x * halfX) + std::fabs(plane.normal.y * height) +
                             std::fabs(plane.normal.z * halfZ);
            if (plane.SignedDistance(centre) < -r)
                return true;
        }
    }

    // A cloud that faded out for a whole step interval is gone.
    if (GetFadeState() == 3) {
        const uint32_t elapsed = static_cast<uint32_t>(CurrentTime() - cumulus.fadeStartTime);
        if (elapsed > cumulus.timeStepIntervalMs)
            return true;
    }

    // Lost in the fog.
    BillboardRenderingParameters* billboard = context ? context->GetBillboardRenderingParameters() : nullptr;
    CumulusCloudRenderingParameters* parameters = context ? context->GetCumulusCloudRenderingParameters() : nullptr;
    if (billboard && parameters) {
        const double f = billboard->ComputeFogFactor(GetWorldPosition(context), camera);
        if (parameters->GetCullFadeThreshold() >= f)
            return true;
    }
    return false;
}

// Draw -----------------------------------------------------------------------------------------------------

bool CumulusCloud::Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection, const Color& lightColor,
                        bool invalid, const Sky* sky, bool, Camera* camera, ThreadCameraStreamData* context)
{
    if (!context)
        return false;
    if (!camera)
        camera = context->GetCamera();
    if (cumulus.voxelsChanged)
        cumulus.visibleVoxels.clear();

    // Sky colour, sampled round-robin over the frames when the fog refresh is spread out.
    CumulusCloudRenderingParameters* parameters = context->GetCumulusCloudRenderingParameters();
    bool sample = true;
    if (parameters && parameters->GetSpreadOutFog()) {
        if (pass == 1) {
            ++cumulus.fogRefreshCounter;
            if (cumulus.fogRefreshCounter >= parameters->GetFogRefreshFrequency())
                cumulus.fogRefreshCounter = 0;
        }
        if (cumulus.fogRefreshCounter != cumulus.fogRefreshSlot && !IsLightingInvalid(context) && !invalid && pass != 0)
            sample = false;
    }
    if (sample && sky && camera) {
        const Vector3 p = GetWorldPosition(context) + camera->GetUpVector() * (cumulus.extentY * 0.5);
        Vector3 v = p - camera->GetWorldPosition();
        v.Normalize();
        SetSkyColor(sky->SkyColorAt(v * camera->GetInverseBasis3x3(), 0));
    }

    if (pass == 0) {
        if (!LightingChanged(lightDirection, context) && !IsLightingInvalid(context) && !invalid)
            return false;
        if (cumulus.quadBatches)
            cumulus.quadBatches->SetRebuildRequested(true);
        ClearLightingInvalid();
    }

    // The voxels to light and draw, in grid order: cloud or still fading out, without the ones
    // enclosed on all six faces when interior voxels are culled.
    if (cumulus.voxelsChanged && cumulus.voxels) {
        TakeDeferredVertexSlots(context ? context->GetBillboardBufferProvider() : nullptr);
        const bool cullInterior = parameters && parameters->GetCullInteriorVoxels();
        for (int x = 0; x < cumulus.cellsX; ++x) {
            for (int z = 0; z < cumulus.cellsZ; ++z) {
                for (int y = 0; y < cumulus.cellsY; ++y) {
                    Voxel* voxel = cumulus.voxels[x][z][y];
                    if (!voxel || !(voxel->HasFlag(Voxel::kCloud) || voxel->HasFlag(Voxel::kFadingOut)))
                        continue;
                    if (cullInterior && IsInterior(*this, x, z, y))
                        continue;
                    if (!voxel->HasQuad())
                        GiveMissingSlot(voxel, context ? context->GetBillboardBufferProvider() : nullptr);
                    Submit(voxel);
                }
            }
        }
    }
    if (cumulus.visibleVoxels.empty())
        return true;

    if (pass == 0) {
        Color light = lightColor;
        light.ScaleToUnitOrHDR(context->GetHDREnabled());
        if (UseQuickLighting()) {
            const Vector3 local = camera ? lightDirection * camera->GetInverseBasis3x3() : lightDirection;
            ShadeCloudFast(local, light, context);
        } else {
            ShadeCloud(lightPosition, light, context);
        }
    } else if (pass == 1) {
        if (Renderer* renderer = context->GetRendererIfCreated())
            renderer->SubmitBlendedObject(this);
    }
    return true;
}

// ShadeCloudFast -------------------------------------------------------------------------------------------

double CumulusCloud::DiffusedLight(double depth, double attenuation)
{
    if (!(depth > 0))
        return 1;
    // A zero attenuation length (from the configuration) darkens every voxel with a path through
    // the cloud: the limit of a vanishing length, instead of a division by zero.
    if (!(attenuation > 0))
        return 0;
    return std::exp(-kAttenuationFoldings * depth / attenuation);
}

double CumulusCloud::ScatteredShare(double opticalDepth)
{
    return opticalDepth > 0 ? 1 - std::exp(-opticalDepth) : 0;
}

namespace {

// Whether `toLight` gives a direction to walk.
bool Walkable(const Vector3& toLight)
{
    return std::isfinite(toLight.x) && std::isfinite(toLight.y) && std::isfinite(toLight.z) &&
           !(toLight.x == 0 && toLight.y == 0 && toLight.z == 0);
}

// The walk of SunwardOpticalDepth from cell (x, y, z) through the box of cells from `lo` to `hi`
// (x, y, z, both included; the box holds the start cell), whose optical depths `depthOf(x, y, z)`
// gives; beyond the box there is no cloud. Along each axis the path length between two crossings
// of a cell face (`across`) and the length at which the path next crosses one (`next`), from the
// centre of the start cell; at most the box's width + height + depth steps.
template <class DepthOf>
double WalkTowardTheLight(const int lo[3], const int hi[3], int x, int y, int z, const Vector3& toLight, double limit,
                          const DepthOf& depthOf)
{
    int cell[3] = {x, y, z};
    const double direction[3] = {toLight.x, toLight.y, toLight.z};
    int step[3];
    double next[3], across[3];
    for (int i = 0; i < 3; ++i) {
        step[i] = direction[i] > 0 ? 1 : direction[i] < 0 ? -1 : 0;
        across[i] = step[i] != 0 ? 1 / std::fabs(direction[i]) : HUGE_VAL;
        next[i] = 0.5 * across[i];
    }
    double travelled = 0, depth = 0;
    bool start = true;
    for (;;) {
        const int axis = next[0] <= next[1] ? (next[0] <= next[2] ? 0 : 2) : (next[1] <= next[2] ? 1 : 2);
        if (!start) {
            depth += depthOf(cell[0], cell[1], cell[2]) * (next[axis] - travelled);
            if (depth > limit)
                return depth;
        }
        start = false;
        travelled = next[axis];
        next[axis] += across[axis];
        cell[axis] += step[axis];
        if (cell[axis] < lo[axis] || cell[axis] > hi[axis])
            return depth;
    }
}

}  // namespace

double CumulusCloud::SunwardOpticalDepth(int x, int z, int y, const Vector3& toLight, double limit) const
{
    const int lo[3] = {0, 0, 0}, hi[3] = {cumulus.cellsX - 1, cumulus.cellsY - 1, cumulus.cellsZ - 1};
    if (!cumulus.voxels || !Walkable(toLight) || x < 0 || y < 0 || z < 0 || x > hi[0] || y > hi[1] || z > hi[2])
        return 0;
    return WalkTowardTheLight(lo, hi, x, y, z, toLight, limit, [this](int cx, int cy, int cz) {
        const Voxel* voxel = cumulus.voxels[cx][cz][cy];
        return voxel && voxel->HasFlag(Voxel::kCloud) ? static_cast<double>(voxel->GetOpticalDepth()) : 0.0;
    });
}

double CumulusCloud::LightingAttenuation(ThreadCameraStreamData* context) const
{
    CumulusCloudRenderingParameters* parameters = context ? context->GetCumulusCloudRenderingParameters() : nullptr;
    const bool hiRes = GetLayer() && GetLayer()->GetHighResolution();
    const double own = hiRes ? cumulus.attenuationHiRes : cumulus.attenuation;
    if (own > 0)
        return own;
    return parameters ? (hiRes ? parameters->GetLightingAttenuationHiRes() : parameters->GetLightingAttenuation())
                      : (hiRes ? 3000.0 : 2000.0) * Atmosphere::unitScale;
}

// Scattering through an ellipsoid that stands in for the cloud: x^2 + (kY y)^2 + (kZ z)^2 = (W/2)^2
// in cloud-relative coordinates (semi-axes W/2, H and D/2 about the centre of the base). From each
// voxel the ray toward the light leaves the ellipsoid after a distance -t; the sunlight diffused
// that deep into the cloud (DiffusedLight) is scattered with the phase albedo / (4 pi) by the
// share of it the voxel intercepts (ScatteredShare). A voxel whose ray misses the ellipsoid (it
// lies outside it) takes the full light.
//
// The light falls smoothly (exponentially) with the depth and a voxel scatters at most the light
// falling on it: with a linear fall clamped at the attenuation length and a scattering of the
// optical depth itself (several times the light), the lit voxels all stood at the colour limit
// and the light dropped to the bare ambient within the last sixth of the length, about one puff,
// so the shaded voxels showed as flat grey blotches with hard edges inside white puffs, each
// voxel's own size deciding on which side of the edge it fell.
void CumulusCloud::ShadeCloudFast(const Vector3& lightDirection, const Color& lightColor,
                                  ThreadCameraStreamData* context)
{
    const bool hdr = context && context->GetHDREnabled();
    double w = 0, d = 0, h = 0;
    GetSize(w, d, h);
    const Vector3 L = -1.0 * lightDirection;
    const bool shaped = w > 0 && h > 0 && d > 0;
    const double kY = shaped ? w / (2 * h) : 0;
    const double kZ = shaped ? w / d : 0;
    const double kY2 = kY * kY, kZ2 = kZ * kZ;
    const double a = L.x * L.x + kY2 * L.y * L.y + kZ2 * L.z * L.z;
    const double phase = cumulus.albedo / (4 * kPi);

    CumulusCloudRenderingParameters* parameters = context ? context->GetCumulusCloudRenderingParameters() : nullptr;
    const double s = LightingAttenuation(context);
    const double radius2 = (w / 2) * (w / 2);

    // The light straight through the cloud: only the cells on the light's side of the cloud and
    // those at its edges, where the path toward the light crosses little or no cloud, take much of
    // it. Seen against a low sun they are the bright rims around the dark bodies, where the
    // ellipsoid's depth, a kilometre through it for every puff, cannot tell them from the bodies.
    // The walks read the cells' optical depths from one flat copy in grid order (the voxels
    // themselves when there is no memory for it) and end where they leave the box of the cells
    // that show: a few cells for a voxel inside the cloud, where the walk stops at kOpaqueDepth,
    // up to the cloud's width for one at its edge.
    const int nx = std::max(cumulus.cellsX, 0), ny = std::max(cumulus.cellsY, 0), nz = std::max(cumulus.cellsZ, 0);
    Vector3 toLight = lightDirection;
    const double length = toLight.Length();
    const bool lit = std::isfinite(length) && length > 0;
    if (lit)
        toLight = toLight * (1 / length);
    const size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(nz) * static_cast<size_t>(ny);
    const bool grid = cumulus.voxels && cells > 0;

    // The cells that show, with their places in the grid. The visible list holds every one of
    // them unless interior cells are culled; where the voxels lie in the block in grid order, a
    // voxel's place in the block is its place in the grid, and only the voxels that show are read
    // (a relight is bound by reading the voxels). Else the whole grid is read.
    bool listed = grid && !(parameters && parameters->GetCullInteriorVoxels()) && cumulus.voxelBlockCount == cells;
    const auto place = [ny, nz](const Voxel* voxel, const Voxel* block, int& x, int& y, int& z) {
        const size_t index = static_cast<size_t>(voxel - block);
        y = static_cast<int>(index % static_cast<size_t>(ny));
        z = static_cast<int>(index / static_cast<size_t>(ny) % static_cast<size_t>(nz));
        x = static_cast<int>(index / static_cast<size_t>(ny) / static_cast<size_t>(nz));
    };
    for (size_t i = 0; i < cumulus.visibleVoxels.size() && listed; ++i) {
        const Voxel* voxel = cumulus.visibleVoxels[i];
        int x = 0, y = 0, z = 0;
        if (InVoxelBlock(voxel))
            place(voxel, cumulus.voxelBlock, x, y, z);
        listed = InVoxelBlock(voxel) && cumulus.voxels[x][z][y] == voxel;
    }
    const auto forEachShowing = [&](auto&& visit) {
        for (int x = 0; x < nx; ++x)
            for (int z = 0; z < nz; ++z)
                for (int y = 0; y < ny; ++y) {
                    Voxel* voxel = cumulus.voxels[x][z][y];
                    if (voxel && (voxel->HasFlag(Voxel::kCloud) || voxel->HasFlag(Voxel::kFadingOut)))
                        visit(voxel, x, y, z);
                }
    };

    NbVector<float> depths;
    try {
        depths.assign(lit && grid ? cells : 0, 0.0f);
    } catch (const std::bad_alloc&) {
        depths.clear();
    }
    const auto at = [ny, nz](int x, int y, int z) {
        return (static_cast<size_t>(x) * static_cast<size_t>(nz) + static_cast<size_t>(z)) * static_cast<size_t>(ny) +
               static_cast<size_t>(y);
    };
    int lo[3] = {nx, ny, nz}, hi[3] = {-1, -1, -1};
    const auto fill = [&](const Voxel* voxel, int x, int y, int z) {
        if (voxel->HasFlag(Voxel::kCloud))
            depths[at(x, y, z)] = voxel->GetOpticalDepth();
        const int cell[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], cell[i]);
            hi[i] = std::max(hi[i], cell[i]);
        }
    };
    if (!depths.empty() && listed) {
        for (const Voxel* voxel : cumulus.visibleVoxels) {
            int x = 0, y = 0, z = 0;
            place(voxel, cumulus.voxelBlock, x, y, z);
            fill(voxel, x, y, z);
        }
    } else if (!depths.empty()) {
        forEachShowing(fill);
    }
    const auto flat = [&depths, &at](int x, int y, int z) { return static_cast<double>(depths[at(x, y, z)]); };
    // The light straight through to cell (x, y, z) times `scattered`, the voxel's share.
    const auto straight = [&](int x, int y, int z, double scattered) {
        if (!lit)
            return 0.0;
        const double depth = depths.empty() ? SunwardOpticalDepth(x, z, y, toLight, kOpaqueDepth)
                                            : WalkTowardTheLight(lo, hi, x, y, z, toLight, kOpaqueDepth, flat);
        return std::exp(-depth) * scattered;
    };
    const auto setForward = [&lightColor](Voxel* voxel, double share) {
        voxel->SetForwardColor(Color(static_cast<float>(lightColor.r * share), static_cast<float>(lightColor.g * share),
                                     static_cast<float>(lightColor.b * share), 1));
    };

    for (Voxel* voxel : cumulus.visibleVoxels) {
        const Vector3f& p = voxel->GetWorldPosition();
        const double b = 2 * (p.x * L.x + kY2 * p.y * L.y + kZ2 * p.z * L.z);
        const double c = p.x * p.x + kY2 * p.y * p.y + kZ2 * p.z * p.z - radius2;
        const double disc = b * b - 4 * a * c;
        const double scattered = phase * ScatteredShare(voxel->GetOpticalDepth());
        Color color;
        if (disc >= 0 && a > 0 && shaped) {
            const double t = (-b - std::sqrt(disc)) / (2 * a);
            const double brightness = DiffusedLight(-t, s) * scattered;
            color = Color(static_cast<float>(lightColor.r * brightness), static_cast<float>(lightColor.g * brightness),
                          static_cast<float>(lightColor.b * brightness), 1);
        } else {
            // Outside the ellipsoid, and also without a light direction or a shape to cross.
            color = Color(static_cast<float>(lightColor.r * scattered), static_cast<float>(lightColor.g * scattered),
                          static_cast<float>(lightColor.b * scattered), lightColor.a);
        }
        voxel->SetMetaballColor(color, hdr);
        if (listed) {
            int x = 0, y = 0, z = 0;
            place(voxel, cumulus.voxelBlock, x, y, z);
            setForward(voxel, straight(x, y, z, scattered));
        }
    }
    // Without the places from the list: every cell that shows, from the grid.
    if (!listed && grid)
        forEachShowing([&](Voxel* voxel, int x, int y, int z) {
            setForward(voxel, straight(x, y, z, phase * ScatteredShare(voxel->GetOpticalDepth())));
        });
}

// DrawBlendedObject ----------------------------------------------------------------------------------------

namespace {

// One orientation for all the voxels of a far cloud: facing the camera along d (the unit vector
// from the cloud to the camera), its up vector blended from the camera's up toward the view plane
// the more the camera looks along its up vector. Columns right, up and d (d negated for a
// left-handed camera).
Matrix4 CloudBillboardMatrix(const Camera& camera, const Vector3& toCamera, double blendFactor)
{
    const Vector3 d = toCamera.Normalized();
    const Vector3 u = camera.GetUpVector();
    const Matrix4& modelview = camera.GetModelviewMatrix();
    const Vector3 e(modelview(0, 0), modelview(0, 1), modelview(0, 2));
    const Vector3 w = d.Cross(e).Normalized();
    const double t = std::fabs(u.Dot(d)) * blendFactor;
    const Vector3 blendedUp = u * (1 - t) + w * t;
    const Vector3 right = blendedUp.Cross(d).Normalized();
    const Vector3 up = d.Cross(right).Normalized();
    const double sign = camera.GetIsRightHanded() ? 1.0 : -1.0;
    Matrix4 m;
    for (int row = 0; row < 3; ++row) {
        const double r[3] = {right.x, right.y, right.z};
        const double v[3] = {up.x, up.y, up.z};
        const double n[3] = {d.x, d.y, d.z};
        m(row, 0) = r[row];
        m(row, 1) = v[row];
        m(row, 2) = sign * n[row];
    }
    return m;
}

}  // namespace

void CumulusCloud::DrawBlendedObject(Atmosphere* atmosphere, Camera* camera, Camera*,
                                     const BillboardMatrix* billboardMatrix, const CameraPosition*, int,
                                     ThreadCameraStreamData* context)
{
    if (!context)
        return;
    if (!camera)
        camera = context->GetCamera();
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    if (!camera || !billboard)
        return;
    if (!atmosphere)
        atmosphere = LayerAtmosphere();

    const Color savedFog = billboard->GetFogColor();
    billboard->SetFogColor(GetSkyColor());
    billboard->SetFadeStartTime(static_cast<int>(cumulus.fadeStartTime));

    const BillboardMatrix cameraMatrix(camera);
    const BillboardMatrix& given = billboardMatrix ? *billboardMatrix : cameraMatrix;
    // Far enough away, the cloud is shown through its imposter, drawn into it now and then.
    bool used = false, updated = true;
    CloudImposter* imposter = GetImposter();
    if (imposter && !given.IsOverridden()) {
        // Voxels relit or re-sorted since the picture: it shows the cloud as it was.
        if (IsLightingInvalid(context) || (cumulus.quadBatches && cumulus.quadBatches->GetRebuildRequested()))
            imposter->SetPictureStale();
        imposter->SetContext(&used, &updated, camera, context);
    }
    if (used && imposter->IsUpdating() && imposter->GetDrawingCamera()) {
        // The voxels go into the picture as they would onto the screen, each at the cloud's
        // opacity: scaling the whole picture by it instead would let the sky through where many
        // voxels overlap.
        DrawCloud(atmosphere, imposter->GetDrawingCamera(), &imposter->GetDrawingOrientation(), context);
        imposter->SetPictureOpacity(GetFade() * GetAlpha());
    }
    if (used) {
        imposter->RestoreContext();
        imposter->Render(GetWorldPosition(context), GetFade() * GetAlpha(), camera);
        if (Renderer* renderer = context->GetRendererIfCreated())
            renderer->EnableBlending(BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
        billboard->SetFogColor(savedFog);
        return;
    }

    bool drawn = false;
    if (!given.IsOverridden() && cumulus.billboardsPerCloud) {
        const Vector3 v = camera->GetWorldPosition() - GetWorldPosition(context);
        const double f = cumulus.perCloudBillboardDistance;
        const double ex = f * cumulus.extentX, ey = f * cumulus.extentY, ez = f * cumulus.extentZ;
        if (v.SquaredLength() > ey * ey + ex * ex + ez * ez) {
            const BillboardMatrix shared(CloudBillboardMatrix(*camera, v, cumulus.billboardWorldScreenBlendFactor));
            DrawCloud(atmosphere, camera, &shared, context);
            drawn = true;
        }
    }
    if (!drawn)
        DrawCloud(atmosphere, camera, &given, context);

    billboard->SetFogColor(savedFog);
}

// DrawCloud ------------------------------------------------------------------------------------------------

void CumulusCloud::DrawCloud(Atmosphere* atmosphere, Camera* camera, const BillboardMatrix* billboardMatrix,
                             ThreadCameraStreamData* context)
{
    if (!context)
        return;
    if (!camera)
        camera = context->GetCamera();
    Renderer* renderer = context->GetRendererIfCreated();
    BillboardRenderingParameters* billboard = context->GetBillboardRenderingParameters();
    CumulusCloudRenderingParameters* parameters = context->GetCumulusCloudRenderingParameters();
    MetaballRenderingParameters* metaball = context->GetMetaballRenderingParameters();
    CloudRenderingParameters* cloudParameters = context->GetCloudRenderingParameters();
    CloudLayer* layer = GetLayer();
    if (!camera || !renderer || !billboard || !parameters)
        return;
    const BillboardMatrix cameraMatrix(camera);
    if (!billboardMatrix)
        billboardMatrix = &cameraMatrix;
    const unsigned int now = CurrentTime();
    const Vector3 position = GetWorldPosition(context);
    const Vector3 cameraPosition = camera->GetWorldPosition();

    // What this draw changes in the shared parameters, to put back at the end.
    Color savedConstant;
    const bool savedForce = billboard->GetForceConstantColor(savedConstant);
    const Color savedFog = billboard->GetFogColor();
    const Color savedAmbient = cloudParameters ? cloudParameters->GetAmbientColor() : Color();

    // Dense layers darken (g = 1 - darkening x density^3).
    if (!savedForce && parameters->GetDarkenWithDensity() && layer) {
        const double d = Clamp(layer->GetDensity(), 0.0, 1.0);
        const float g = static_cast<float>(1 - parameters->GetDensityDarkening() * d * d * d);
        billboard->SetForceConstantColor(true, Color(g, g, g, 0));
    }
    // A layer colour override replaces the fog colour the voxels fade toward.
    Vector3 overrideColor;
    bool modulate = false;
    const bool overridden = layer && layer->GetOverriddenCloudColor(overrideColor, modulate);
    if (overridden) {
        Color c(static_cast<float>(overrideColor.x), static_cast<float>(overrideColor.y),
                static_cast<float>(overrideColor.z), 1);
        if (modulate) {
            const Color fog = billboard->GetFogColor();
            c = Color(c.r * fog.r, c.g * fog.g, c.b * fog.b, fog.a);
        }
        billboard->SetFogColor(c);
        if (cloudParameters)
            cloudParameters->SetAmbientColor(c);
    }
    billboard->SetVerticalGradient(cumulus.verticalGradient);
    billboard->SetSoftness(layer && layer->GetSandstorm() ? static_cast<float>(cumulus.voxelSize) : 0.0f);
    billboard->SetFlattening(cumulus.voxelFlattening);

    // The voxels are relative to the cloud position: the camera moves with the cloud.
    Camera translated(*camera, true, false);
    translated.SetModelviewMatrix(camera->GetModelviewMatrix() * TranslationMatrix(position));
    if (!GetMarked())
        renderer->SetModelviewMatrix(translated.GetModelviewMatrix());

    const bool normalBlend = parameters->GetCloudAtlasNormalBlend();
    renderer->EnableBlending(normalBlend ? BlendFactor::SRC_ALPHA : BlendFactor::ONE, BlendFactor::INV_SRC_ALPHA);
    billboard->SetPremultipliedAlpha(!normalBlend);
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    renderer->EnableBackfaceCulling(false);

    const bool hiRes = layer && layer->GetHighResolution();
    TextureManager* textures = TexturesFor(atmosphere, context);
    void* texture = nullptr;
    if (hiRes) {
        texture = layer->GetCloudTexture(context);
        if (!texture && textures)
            texture = textures->GetCloudAtlasTexture();
    } else if (textures) {
        texture = textures->GetWispTexture();
    }

    // Re-sort when the view direction to the cloud turned past the threshold, within the frame's
    // budget and never while drawing an environment map.
    if (parameters->GetRecompileCount() < parameters->GetRecompileBudget() && !context->IsEnvironmentMap()) {
        Vector3 a = cameraPosition - position;
        Vector3 b = cumulus.lastSortCameraPosition - position;
        a.Normalize();
        b.Normalize();
        // The signed angle: a camera that jumped to the far side needs the reverse order.
        if (a.Dot(b) < parameters->GetSortingThreshold() || IsLightingInvalid(context)) {
            ClearLightingInvalid();
            parameters->IncrementRecompileCount();
            cumulus.lastSortCameraPosition = cameraPosition;
            if (cumulus.quadBatches)
                cumulus.quadBatches->SetRebuildRequested(true);
        }
    }

    BillboardShader* shader = context->GetBillboardShader();
    renderer->IncrementConstantBuffersOffset(shader ? shader->GetShader() : nullptr);

    const double alpha = GetFade() * GetAlpha();
    if (!cumulus.quadBatches || cumulus.quadBatches->GetRebuildRequested()) {
        if (metaball) {
            metaball->SetCameraPosition(cameraPosition);
            metaball->SetOffsetPosition(position);
        }
        VoxelSorter sorter;
        sorter.context = context;
        sorter.cameraPosition = cameraPosition;
        sorter.offsetPosition = position;
        sorter.basis = camera->GetBasis3x3();
        sorter.mode = VoxelSorter::kFarthestFirst;
        std::sort(cumulus.visibleVoxels.begin(), cumulus.visibleVoxels.end(), sorter);
        const double randomness =
            hiRes ? parameters->GetMetaballColorRandomnessHiRes() : parameters->GetMetaballColorRandomness();
        const float ambient = hiRes ? cumulus.ambientScatteringHiRes : cumulus.ambientScattering;
        for (Voxel* voxel : cumulus.visibleVoxels) {
            voxel->ComputeBillboardColor(true, randomness, ambient, context);
            // A layer of its own colour (dust) reflects the light in that colour: its puffs take
            // the colour as well as the fog they fade toward, or a sandstorm would show its
            // colour only where it fades into the distance.
            if (overridden) {
                Color c = voxel->GetColor();
                c.r *= static_cast<float>(overrideColor.x);
                c.g *= static_cast<float>(overrideColor.y);
                c.b *= static_cast<float>(overrideColor.z);
                voxel->SetColor(c);
            }
        }
        if (!cumulus.compilationOperation)
            cumulus.compilationOperation =
                new (std::nothrow) CumulusCloudCompilationOperation(camera->GetIsRightHanded());
        if (cumulus.compilationOperation) {
            const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
            cumulus.compilationOperation->Fill(this, texture, alpha, outputScale, now, translated, *billboardMatrix);
            cumulus.compilationOperation->Execute(context);
        }
    }

    if (cumulus.quadBatches)
        cumulus.quadBatches->Draw(texture, alpha, atmosphere, now, &translated, billboardMatrix,
                                  cumulus.canDrawBindlessIndirect, context);

    renderer->SetModelviewMatrix(camera->GetModelviewMatrix());
    billboard->SetPremultipliedAlpha(true);
    billboard->SetForceConstantColor(savedForce, savedConstant);
    billboard->SetFogColor(savedFog);
    if (cloudParameters)
        cloudParameters->SetAmbientColor(savedAmbient);
    billboard->SetVerticalGradient(0);
    billboard->SetFlattening(1);
    cumulus.voxelsChanged = false;
}

}  // namespace Nimbara
