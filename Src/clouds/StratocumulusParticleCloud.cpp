/*
 * Places, culls and draws one square patch of puffs. UpdateWorldPosition turns anchor plus centre
 * into a world position and eight box corners, which Cull and Draw then read, so placement has to
 * come before both. Draw skips a patch that the last Cull rejected, sets the blend state and the
 * metaball offset, and either replays the compiled quads or has Recompile sort and colour the
 * puffs and run the compile operation. The two orderings at the end copy their camera data from
 * the context when constructed, so current positions must be stored there first.
 */
#include "clouds/StratocumulusParticleCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MillisecondTimer.h>

#include "billboards/BillboardRenderer.h"
#include "billboards/BillboardShader.h"
#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "clouds/StratocumulusParticleCloudQuadCompilationOperation.h"
#include "clouds/StratocumulusPuff.h"
#include "core/Camera.h"
#include "core/TextureManager.h"
#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Nimbara {

namespace {

constexpr double kPi = 3.14159265;

// Puts the three axes into the columns of the upper left 3x3 part, the layout MakeCloudBillboard
// needs for its orientation. The other elements stay as the default Matrix4 constructor leaves
// them.
Matrix4 Columns(const Vector3& x, const Vector3& y, const Vector3& z)
{
    Matrix4 m;
    const Vector3 columns[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        m(0, c) = columns[c].x;
        m(1, c) = columns[c].y;
        m(2, c) = columns[c].z;
    }
    return m;
}

}  // namespace

// Kept as a cosine so that Draw can compare it directly with a dot product of unit vectors. A
// larger angle means a smaller cosine: 10 degrees give about 0.985.
double StratocumulusParticleCloud::sortCosine = std::cos(10 * kPi / 180);
int StratocumulusParticleCloud::recompileFrameLimit = 10;
int StratocumulusParticleCloud::recompileCount = 0;

StratocumulusParticleCloud::StratocumulusParticleCloud(CloudLayer* owner, const Vector3& cloudCentre, double width,
                                                       double layerThickness, double cellSize,
                                                       ThreadCameraStreamData* owningContext)
    : centre(cloudCentre), quadWidth(width), thickness(layerThickness), voxelSize(cellSize), layer(owner),
      context(owningContext)
{
    // Both locals start at 10 again for each cloud, so a value that an earlier cloud left in the
    // statics is not carried over as the default.
    double sortAngle = 10;
    Configuration::GetDoubleValue("stratocumulus-particle-sort-angle", sortAngle);
    sortCosine = std::cos(sortAngle * kPi / 180);
    int frameLimit = 10;
    Configuration::GetIntValue("stratocumulus-particle-recompile-frame-limit", frameLimit);
    recompileFrameLimit = frameLimit;
    Configuration::GetDoubleValue("stratocumulus-particle-randomness", randomness);
    Configuration::GetFloatValue("stratocumulus-particle-ambient-scattering", ambientScattering);
    // The culling box and the per-cloud billboard test take the configured metres as they stand.
    Configuration::GetDoubleValue("stratocumulus-particle-base-height-variation", baseHeightVariation);
    Configuration::GetBoolValue("stratocumulus-particle-billboards-per-cloud", billboardsPerCloud);
    Configuration::GetDoubleValue("billboard-world-screen-blend-factor", worldScreenBlend);

    Atmosphere* atmosphere = layer ? layer->GetAtmosphere() : nullptr;
    ThreadCameraStreamData* textureSource = context;
    if (atmosphere && atmosphere->GetTexturesAreShared() && atmosphere->GetDefaultThreadCameraStreamData())
        textureSource = atmosphere->GetDefaultThreadCameraStreamData();
    // Without a context or a texture manager the texture stays null and construction still
    // completes.
    TextureManager* textures = textureSource ? textureSource->GetTextureManager() : nullptr;
    puffTexture = textures ? textures->GetMetaballStratusTexture() : nullptr;
}

StratocumulusParticleCloud::~StratocumulusParticleCloud()
{
    DeletePuffs();
    delete quadBatches;
    quadBatches = nullptr;
    delete compilation;
    compilation = nullptr;
}

void StratocumulusParticleCloud::DeletePuffs()
{
    // The list is swapped out first, so the member is already empty while the puffs are being
    // deleted and no dangling pointer can be reached through GetPuffs.
    PuffList doomed;
    doomed.swap(puffs);
    for (StratocumulusPuff* puff : doomed)
        delete puff;
}

void StratocumulusParticleCloud::SetDirty()
{
    // Nothing is lost when there are no batches yet, because Draw recompiles whenever quadBatches
    // is null.
    if (quadBatches)
        quadBatches->SetRebuildRequested(true);
}

// Placement and culling --------------------------------------------------------------------------------------------

void StratocumulusParticleCloud::UpdateWorldPosition(const Matrix3& localBasis)
{
    if (!layer)
        return;
    // The point is still in the layer frame. With an anchor height of 2000, a centre height of 0,
    // a thickness of 400 and a curvature offset of -50 it lies at 2000 + 200 - 50 = 2150.
    const Vector3 p(centre.x + anchor.x, centre.y + anchor.y + thickness / 2 + curvatureOffset, centre.z + anchor.z);
    // The comparison is exact, so the smallest change of the point or the basis gives new corners.
    // The placed flag covers the first call, when the remembered point and basis do not come from
    // a placement yet.
    if (placed && p == lastLocalPosition && localBasis == basis)
        return;
    lastLocalPosition = p;
    // The box holds every puff: half a cell past the patch sideways, the spread of the puff
    // heights and the puffs' own size vertically.
    const double hx = voxelSize / 2 + quadWidth / 2;
    // With a height variation of 1500 and a thickness of 400 this is 950, so the box runs from 950
    // below the point to 1350 above it; the extra thickness is added at the top alone.
    const double hy = baseHeightVariation / 2 + thickness / 2;
    const double levels[2] = {p.y - hy, p.y + hy + thickness};
    // The sign pairs walk around the square, so neighbouring indices share an edge and corner i +
    // 4 lies directly above corner i in the layer frame.
    const double signX[4] = {-1, -1, 1, 1};
    const double signZ[4] = {-1, 1, 1, -1};
    for (int level = 0; level < 2; ++level)
        for (int i = 0; i < 4; ++i)
            corners[level * 4 + i] = Vector3(p.x + signX[i] * hx, levels[level], p.z + signZ[i] * hx) * localBasis;
    worldPosition = p * localBasis;
    basis = localBasis;
    placed = true;
}

void StratocumulusParticleCloud::UpdatePlacement()
{
    // Setters such as SetAnchor and SetCurvatureOffset leave the world position and corners
    // untouched; this call is what brings them up to date. An unplaced cloud has no basis to reuse
    // and is left alone.
    if (placed)
        UpdateWorldPosition(basis);
}

bool StratocumulusParticleCloud::Cull(Camera* camera)
{
    if (!camera && context)
        camera = context->GetCamera();
    // Without a camera there is nothing to test against, so the patch counts as visible and an
    // earlier culled result is cleared.
    if (!camera) {
        culled = false;
        return culled;
    }
    const Frustum& frustum = camera->GetViewFrustum();
    int planes = std::min(frustum.numPlanes, static_cast<int>(Frustum::kPlaneCount));
    Atmosphere* atmosphere = layer ? layer->GetAtmosphere() : nullptr;
    if (atmosphere && atmosphere->GetFarCullingDisabled())
        planes = std::min(planes, 5);
    // One corner in front of a plane is enough to pass that plane. The test is conservative: a box
    // that lies outside the frustum near an edge can pass when no single plane has all its corners
    // behind it.
    for (int i = 0; i < planes; ++i) {
        const Plane& plane = frustum.planes[i];
        bool anyInside = false;
        for (const Vector3& corner : corners)
            if (plane.normal.Dot(corner) + plane.distance > 0) {
                anyInside = true;
                break;
            }
        if (!anyInside) {
            culled = true;
            return culled;
        }
    }
    BillboardRenderingParameters* billboard = context ? context->GetBillboardRenderingParameters() : nullptr;
    CumulusCloudRenderingParameters* cumulus = context ? context->GetCumulusCloudRenderingParameters() : nullptr;
    // The fog test runs for boxes that passed the planes. If either parameter object is missing,
    // the patch stays visible.
    culled =
        billboard && cumulus && billboard->ComputeFogFactor(worldPosition, camera) <= cumulus->GetCullFadeThreshold();
    return culled;
}

// Drawing
// --------------------------------------------------------------------------------------------------------------

bool StratocumulusParticleCloud::MakeCloudBillboard(const Camera& camera, Matrix4& orientation) const
{
    // Points from the patch to the camera. Its squared length is compared with the squared sphere
    // size, and it is normalized only after the test, so a zero vector is rejected before the
    // division.
    Vector3 v = camera.GetWorldPosition() - worldPosition;
    const double vertical = (baseHeightVariation + thickness) * sphereFactor;
    const double horizontal = (voxelSize + quadWidth) * sphereFactor;
    // Inside the sphere around the patch the puffs keep facing the camera one by one.
    if (!(v.SquaredLength() > vertical * vertical + 2 * horizontal * horizontal))
        return false;
    v.Normalize();
    const Matrix4& modelview = camera.GetModelviewMatrix();
    const Vector3 firstRow(modelview(0, 0), modelview(0, 1), modelview(0, 2));
    // A vector at right angles to the view line, built from the first row of the view matrix. It
    // gives the up vector a usable direction when the camera looks along its own up axis, where
    // cameraUp alone would have a zero cross product with v.
    const Vector3 c = v.Cross(firstRow).Normalized();
    const Vector3& cameraUp = camera.GetUpVector();
    // Zero when the patch is seen level, so the camera's up is used unchanged. Seen along the up
    // axis with a blend factor of 0.3, the result is 0.3 of c and 0.7 of the camera's up.
    const double b = std::fabs(cameraUp.Dot(v)) * worldScreenBlend;
    Vector3 up = c * b + cameraUp * (1 - b);
    // The blended up is generally not at right angles to v. Two cross products, first right and
    // then up again, restore an orthonormal frame around the view line.
    const Vector3 right = up.Cross(v).Normalized();
    up = v.Cross(right).Normalized();
    orientation = Columns(right, up, camera.GetIsRightHanded() ? v : -v);
    return true;
}

bool StratocumulusParticleCloud::Draw(double cloudAlpha, const Matrix3&, const Color& lightColor,
                                      Atmosphere* atmosphere, Camera* placement, Camera* view,
                                      const BillboardMatrix& orientation, ThreadCameraStreamData* drawContext)
{
    // Relies on the flag from the last Cull; a cloud that was never tested counts as visible. The
    // early exits come before any render state changes, so they have nothing to restore.
    if (culled || cloudAlpha < 0.01)
        return true;
    ThreadCameraStreamData* here = drawContext ? drawContext : context;
    Renderer* renderer = here ? here->GetRenderer() : nullptr;
    if (!renderer)
        return true;
    Camera* camera = placement ? placement : here->GetCamera();
    if (!view)
        view = camera;
    const Vector3 cameraPosition = camera ? camera->GetWorldPosition() : Vector3();

    BillboardMatrix matrix = orientation;
    Matrix4 cloudFacing;
    // An orientation the caller has already overridden takes precedence. Otherwise the shared
    // facing replaces it if the option is on and the camera is outside the sphere.
    if (!orientation.IsOverridden() && billboardsPerCloud && camera && MakeCloudBillboard(*camera, cloudFacing))
        matrix.Override(cloudFacing);

    renderer->EnableBlending(BlendFactor::SRC_ALPHA, BlendFactor::INV_SRC_ALPHA, false);
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(false);
    BillboardRenderingParameters* billboard = here->GetBillboardRenderingParameters();
    if (billboard)
        billboard->SetPremultipliedAlpha(false);
    // StratocumulusPuffCompare reads this offset when Recompile constructs it, so it must be set
    // before the recompile below; otherwise the puffs would be sorted around another cloud's
    // position.
    if (MetaballRenderingParameters* metaball = here->GetMetaballRenderingParameters())
        metaball->SetOffsetPosition(worldPosition);

    // A camera that swung around the cloud by more than the sort angle sees the puffs in another
    // order. The angle keeps its sign: a camera gone to the opposite side sees them the other way
    // round, however close to the old line of sight it stands.
    if (recompileCount < recompileFrameLimit) {
        const Vector3 toCamera = (cameraPosition - worldPosition).Normalized();
        const Vector3 toLastCompile = (lastCompileCameraPosition - worldPosition).Normalized();
        // With the limit at 10 degrees, a swing of 12 gives about 0.978, below 0.985, and asks for
        // a rebuild, while a swing of 5 gives about 0.996 and keeps the order. The count rises
        // only when existing batches are marked; without batches the compile below happens anyway
        // and uses up none of the allowance.
        if (toCamera.Dot(toLastCompile) < sortCosine) {
            lastCompileCameraPosition = cameraPosition;
            if (quadBatches) {
                quadBatches->SetRebuildRequested(true);
                ++recompileCount;
            }
        }
    }

    if (BillboardShader* shader = here->GetBillboardShader())
        renderer->IncrementConstantBuffersOffset(shader->GetShader());

    AtmosphericConditions* conditions = atmosphere ? atmosphere->GetConditions() : nullptr;
    const MillisecondTimer* timer = conditions ? conditions->GetMillisecondTimer() : nullptr;
    const unsigned int now = timer ? timer->GetMilliseconds() : 0;
    if (!quadBatches || quadBatches->GetRebuildRequested())
        Recompile(cloudAlpha, lightColor, atmosphere, view, matrix, now, here);
    else
        quadBatches->Draw(puffTexture, cloudAlpha, atmosphere, now, view, &matrix, false, here);

    // Undoes the switch made before drawing, so later billboard users find premultiplied alpha on
    // again.
    if (billboard)
        billboard->SetPremultipliedAlpha(true);
    return true;
}

void StratocumulusParticleCloud::Recompile(double cloudAlpha, const Color& lightColor, Atmosphere* atmosphere,
                                           Camera* view, const BillboardMatrix& orientation, unsigned int now,
                                           ThreadCameraStreamData* drawContext)
{
    // A stable sort: equal distances keep their order, and no ordering mistake reaches outside the
    // list.
    std::stable_sort(puffs.begin(), puffs.end(), StratocumulusPuffCompare(drawContext));
    // Colours are computed after the sort and before Prepare, so the compile operation finds the
    // puffs in drawing order with their new colours. Both variants of the billboard colour are
    // refreshed for each puff.
    const bool hdr = drawContext->GetHDREnabled();
    for (StratocumulusPuff* puff : puffs) {
        if (!puff)
            continue;
        puff->SetAlpha(puff->GetDrawAlpha());
        puff->SetMetaballColor(lightColor, hdr);
        puff->ComputeBillboardColor(false, randomness, ambientScattering, drawContext);
        puff->ComputeBillboardColor(true, randomness, ambientScattering, drawContext);
    }
    // Created once and reused by later recompiles, so the handedness of the view at the first
    // compile stays with it. If the allocation fails or there is no view, nothing is compiled and
    // the existing batches are left as they are.
    if (!compilation)
        compilation = new (std::nothrow)
            StratocumulusParticleCloudQuadCompilationOperation(view ? view->GetIsRightHanded() : true);
    if (!compilation || !view)
        return;
    const Vector3 outputScale = atmosphere ? atmosphere->GetOutputScale() : Vector3(1, 1, 1);
    compilation->Prepare(this, puffTexture, cloudAlpha, outputScale, now, *view, orientation);
    compilation->Execute(drawContext);
}

// Orderings ----------------------------------------------------------------------------------------------------------

StratocumulusParticleCloudCompare::StratocumulusParticleCloudCompare(ThreadCameraStreamData* compareContext)
{
    // Without the parameters the camera position keeps its default value, and the order is then
    // measured from there.
    MetaballRenderingParameters* metaball = compareContext ? compareContext->GetMetaballRenderingParameters() : nullptr;
    if (metaball)
        cameraPosition = metaball->GetCameraPosition();
}

bool StratocumulusParticleCloudCompare::operator()(const StratocumulusParticleCloud* a,
                                                   const StratocumulusParticleCloud* b) const
{
    if (!a || !b)
        return false;
    // Squared lengths order the same way as lengths and save the roots: clouds 400 and 300 away
    // compare as 160000 > 90000, so the farther one is drawn first.
    return (a->GetWorldPosition() - cameraPosition).SquaredLength() >
           (b->GetWorldPosition() - cameraPosition).SquaredLength();
}

StratocumulusPuffCompare::StratocumulusPuffCompare(ThreadCameraStreamData* compareContext)
{
    MetaballRenderingParameters* metaball = compareContext ? compareContext->GetMetaballRenderingParameters() : nullptr;
    if (metaball) {
        cameraPosition = metaball->GetCameraPosition();
        offsetPosition = metaball->GetOffsetPosition();
    }
    // The puff positions are relative to the patch in the layer frame, and this basis turns them
    // to world axes before the offset is added.
    if (compareContext && compareContext->GetCamera())
        cameraBasis = compareContext->GetCamera()->GetBasis3x3();
}

bool StratocumulusPuffCompare::operator()(const StratocumulusPuff* a, const StratocumulusPuff* b) const
{
    if (!a || !b)
        return false;
    const Vector3f& pa = a->GetWorldPosition();
    const Vector3f& pb = b->GetWorldPosition();
    const Vector3 worldA = Vector3(pa.x, pa.y, pa.z) * cameraBasis + offsetPosition;
    const Vector3 worldB = Vector3(pb.x, pb.y, pb.z) * cameraBasis + offsetPosition;
    return (worldA - cameraPosition).SquaredLength() > (worldB - cameraPosition).SquaredLength();
}

}  // namespace Nimbara
