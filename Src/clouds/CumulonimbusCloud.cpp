#include "clouds/CumulonimbusCloud.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/Frustum.h>
#include <Nimbara/MathUtil.h>
#include <Nimbara/RandomNumberGenerator.h>

#include "clouds/BillboardRenderingParameters.h"
#include "clouds/CumulusAutomatonStep.h"
#include "clouds/CumulusCloudRenderingParameters.h"
#include "clouds/MetaballRenderingParameters.h"
#include "core/Camera.h"
#include "core/ThreadCameraStreamData.h"
#include "weather/Lightning.h"
#include "weather/Virga.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Nimbara {

namespace {

// Width of a virga curtain in cells.
constexpr double kCurtainCells = 2;

// The rain is heaviest under the middle of the storm and thins out toward the sides of its shaft:
// each curtain takes the share (1 - (r / R)^2)^2 of the virga alpha, r its distance from the middle
// of the curtains, R the farthest curtain's distance plus one cell (the curtains' half width), so
// the outermost curtains still show a little.
void WeighCurtainsTowardTheShaftSides(const NbVector<Virga*>& curtains, double cell)
{
    if (curtains.empty())
        return;
    double cx = 0, cz = 0;
    for (const Virga* curtain : curtains) {
        cx += curtain->GetOffset().x;
        cz += curtain->GetOffset().z;
    }
    cx /= static_cast<double>(curtains.size());
    cz /= static_cast<double>(curtains.size());
    double farthest = 0;
    for (const Virga* curtain : curtains)
        farthest = std::max(farthest, std::hypot(curtain->GetOffset().x - cx, curtain->GetOffset().z - cz));
    const double reach = farthest + std::abs(cell);
    for (Virga* curtain : curtains) {
        const double r = std::hypot(curtain->GetOffset().x - cx, curtain->GetOffset().z - cz);
        const double inside = reach > 0 ? 1 - (r / reach) * (r / reach) : 1.0;
        curtain->SetShaftWeight(static_cast<float>(inside * inside));
    }
}

// The column index of a shaft fraction in [0, 1]: a fraction of exactly 1 takes the last column.
int ShaftColumn(double fraction, int cells)
{
    const double index = std::trunc(cells * fraction);
    if (!(index >= 0))
        return 0;
    return static_cast<int>(std::min(index, static_cast<double>(cells - 1)));
}

}  // namespace

CumulonimbusCloud::CumulonimbusCloud(CloudLayer* layer, double randomValue, bool hasBillboardShader,
                                     bool canDrawBindlessIndirect, ThreadCameraStreamData* context)
    : CumulusCloud(layer, randomValue, hasBillboardShader, canDrawBindlessIndirect, context)
{
    storm.litVoxels.max_load_factor(1.0f);
    cumulus.perCloudBillboardDistance = 0.5;
    cumulus.voxelFlattening = 1.0f;
    Configuration::GetFloatValue("cumulonimbus-voxel-flattening", cumulus.voxelFlattening);
}

CumulonimbusCloud::~CumulonimbusCloud()
{
    CleanResources();
}

void CumulonimbusCloud::ApplyWindShear(const Vector3& wind)
{
    double updraft = 10;
    Configuration::GetDoubleValue("cumulonimbus-updraft-speed", updraft);
    Shear(updraft * Atmosphere::unitScale, wind, cumulus.context);
    // The voxels moved: the kept depths toward the light are measured from where they were.
    storm.light.valid = false;
}

CumulonimbusCloud::VaporField CumulonimbusCloud::MakeVaporField() const
{
    VaporField field;
    Configuration::GetDoubleValue("cumulonimbus-anvil-height", field.anvil);
    Configuration::GetDoubleValue("cumulonimbus-shaft-constriction", field.constriction);
    field.nx = cumulus.cellsX;
    field.ny = cumulus.cellsY;
    field.nz = cumulus.cellsZ;
    field.shaftCentreX = storm.shaftCentreX;
    field.shaftCentreZ = storm.shaftCentreZ;
    return field;
}

double CumulonimbusCloud::VaporField::Weight(int x, int z, int y) const
{
    const double g = ny * anvil;
    const double dx = x - nx * shaftCentreX;
    const double dz = z - nz * shaftCentreZ;
    const double hx = nx / 2, hz = nz / 2;
    double d;
    if (y > g) {
        // In the anvil the field widens with height toward the top of the grid.
        d = (1 - (y - g) / ((1 - anvil) * ny)) * (dx * dx + dz * dz) / (hx * hx + hz * hz);
    } else {
        // Below it, a narrow shaft (scaled by the constriction) that fills out toward the anvil base.
        d = (static_cast<double>(y) * y + (constriction * dx) * (constriction * dx) +
             (constriction * dz) * (constriction * dz)) /
            (g * g + hx * hx + hz * hz);
    }
    return std::max(0.0, 1 - d);
}

void CumulonimbusCloud::ShadeCloudFast(const Vector3& lightDirection, const Color& lightColor,
                                       ThreadCameraStreamData* context)
{
    const bool hdr = context && context->GetHDREnabled();
    const double s = LightingAttenuation(context);
    const double phase = cumulus.albedo / (4 * kPi);
    const NbVector<Voxel*>& visible = cumulus.visibleVoxels;
    NbVector<double> depths(visible.size(), 0.0);
    LightGrid grid = TakeLightGrid();
    StormFields::LightDepths& kept = storm.light;
    bool known = kept.valid && kept.direction == lightDirection && kept.grid == grid;
    for (size_t i = 0; known && i < visible.size(); ++i) {
        const auto found = kept.depths.find(visible[i]);
        known = found != kept.depths.end();
        if (known)
            depths[i] = found->second;
    }
    if (!known) {
        DepthsTowardTheLight(lightDirection, grid, depths);
        kept.depths.clear();
        for (size_t i = 0; i < visible.size(); ++i)
            kept.depths[visible[i]] = depths[i];
        kept.direction = lightDirection;
        kept.grid = std::move(grid);
        kept.valid = true;
    }
    for (size_t i = 0; i < visible.size(); ++i) {
        Voxel* voxel = visible[i];
        const double brightness = DiffusedLight(depths[i], s) * phase * ScatteredShare(voxel->GetOpticalDepth());
        voxel->SetMetaballColor(Color(static_cast<float>(lightColor.r * brightness),
                                      static_cast<float>(lightColor.g * brightness),
                                      static_cast<float>(lightColor.b * brightness), 1),
                                hdr);
    }
}

NbVector<unsigned char> CumulonimbusCloud::CondensableCells() const
{
    if (!(cumulus.vaporProbability <= 1) || !(cumulus.transitionProbability <= 1))
        return CumulusCloud::CondensableCells();
    const VaporField field = MakeVaporField();
    return CellsWithWeight([&field](int x, int y, int z) { return field.Weight(x, z, y); });
}

double CumulonimbusCloud::GetVaporProbability(int x, int z, int y, RandomNumberGenerator& random) const
{
    const double draw = random.UniformRandomDouble();
    return std::min(1.0, draw * MakeVaporField().Weight(x, z, y));
}

void CumulonimbusCloud::InitializeVoxelState(RandomNumberGenerator* random, ThreadCameraStreamData*)
{
    cumulus.voxelsChanged = true;
    storm.light.valid = false;
    cumulus.stepBitsCurrent = false;
    if (!random || !cumulus.voxels)
        return;
    const int nx = cumulus.cellsX, ny = cumulus.cellsY, nz = cumulus.cellsZ;
    const double vs = cumulus.voxelSize;
    // Relative to the cloud: the storm's voxels never include the cloud position.
    const Vector3 origin(-nx * vs / 2, 0, -nz * vs / 2);
    // The humidity draws come before the shaft's, but the humidity gathers round the shaft the
    // storm grows from: the draws are kept and weighed once the new shaft is placed (weighed round
    // the previous shaft, the humidity grew a second tower beside the seeded one).
    NbVector<double> draws(static_cast<size_t>(nx) * nz * ny, 0.0);
    size_t cell = 0;
    for (int x = 0; x < nx; ++x) {
        for (int z = 0; z < nz; ++z) {
            for (int y = 0; y < ny; ++y, ++cell) {
                Voxel* voxel = cumulus.voxels[x][z][y];
                if (!voxel)
                    continue;
                Vector3 position = origin + Vector3(x * vs, y * vs, z * vs);
                position.x += Jitter(*random);
                position.z += Jitter(*random);
                voxel->SetWorldPosition(Vector3f(position));
                voxel->SetFlag(Voxel::kCloud, false);
                draws[cell] = random->UniformRandomDouble();
                voxel->SetFlag(Voxel::kActivation, false);
            }
        }
    }
    storm.shaftCentreX = random->UniformRandomDouble();
    storm.shaftCentreZ = random->UniformRandomDouble();
    // The field is a draw weighted by the storm's shape (0 outside it), compared as the other
    // cumulus types compare their weighted draws: a cell outside the shape never turns humid, so
    // the storm keeps its tower and anvil instead of filling its grid.
    const VaporField field = MakeVaporField();
    cell = 0;
    for (int x = 0; x < nx; ++x)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y, ++cell)
                if (Voxel* voxel = cumulus.voxels[x][z][y])
                    voxel->SetFlag(Voxel::kHumidity, std::min(1.0, draws[cell] * field.Weight(x, z, y)) >
                                                         1 - cumulus.initialVaporProbability);
    // The shaft is seeded over its whole height.
    if (nx > 0 && nz > 0) {
        const int sx = ShaftColumn(storm.shaftCentreX, nx);
        const int sz = ShaftColumn(storm.shaftCentreZ, nz);
        for (int y = 0; y < ny; ++y)
            if (Voxel* voxel = GetVoxel(sx, sz, y))
                voxel->SetFlag(Voxel::kActivation, true);
    }
    cumulus.lastStepTime = CurrentTime();
}

namespace {

// The storm's chance terms: the first two draws scaled inside the vapour field, the top layer
// spreading on its own. The field's terms that depend on one axis come from tables, summed and
// divided in the order of VaporField::Weight.
class StormRule
{
public:
    StormRule(const CumulonimbusCloud::VaporField& f, int nx, int ny, int nz, double transition, double vapor,
              double extinction)
        : dx2(static_cast<size_t>(nx)), cdx2(static_cast<size_t>(nx)), dz2(static_cast<size_t>(nz)),
          cdz2(static_cast<size_t>(nz)), anvilScale(static_cast<size_t>(ny)), transitionProbability(transition),
          vaporProbability(vapor), extinctionProbability(extinction), key{f.anvil,
                                                                          f.constriction,
                                                                          f.nx,
                                                                          f.ny,
                                                                          f.nz,
                                                                          f.shaftCentreX,
                                                                          f.shaftCentreZ,
                                                                          static_cast<double>(nx),
                                                                          static_cast<double>(ny),
                                                                          static_cast<double>(nz),
                                                                          transition,
                                                                          vapor,
                                                                          extinction}
    {
        g = f.ny * f.anvil;
        const double hx = f.nx / 2, hz = f.nz / 2;
        anvilDivisor = hx * hx + hz * hz;
        shaftDivisor = g * g + hx * hx + hz * hz;
        for (int x = 0; x < nx; ++x) {
            const double dx = x - f.nx * f.shaftCentreX;
            dx2[x] = dx * dx;
            cdx2[x] = (f.constriction * dx) * (f.constriction * dx);
        }
        for (int z = 0; z < nz; ++z) {
            const double dz = z - f.nz * f.shaftCentreZ;
            dz2[z] = dz * dz;
            cdz2[z] = (f.constriction * dz) * (f.constriction * dz);
        }
        for (int y = 0; y < ny; ++y)
            anvilScale[y] = 1 - (y - g) / ((1 - f.anvil) * f.ny);
    }
    // Under the tropopause the anvil spreads sideways: the top layer always counts as having an
    // active neighbour.
    bool TopLayerSpreads() const { return true; }
    void EnterCell(int x, int y, int z)
    {
        const double d = y > g ? anvilScale[y] * (dx2[x] + dz2[z]) / anvilDivisor
                               : (static_cast<double>(y) * y + cdx2[x] + cdz2[z]) / shaftDivisor;
        w = std::max(0.0, 1 - d);
    }
    // Weighted draws compared as the other cumulus types compare theirs: outside the storm's shape
    // (weight 0) a cell never activates or turns humid.
    bool Activates(double draw) const { return std::min(1.0, draw * w) > 1 - transitionProbability; }
    bool Humid(double draw) const { return std::min(1.0, draw * w) > 1 - vaporProbability; }
    bool StaysCloud(double draw) const { return draw > (1 - draw) * extinctionProbability; }
    // The weight is 0 or more, so min(1, draw x weight) never falls as the draw rises (0 x inf, a
    // NaN, counts as 1 like every product after it): the first two tests hold above an edge. So does the third: for an
    // extinction of 0 or more (1 - draw) x extinction never rises with the draw, and for a negative one it is below
    // every draw but 0, where it is the extinction itself.
    static constexpr bool kActivatesAbove = true, kHumidAbove = true, kStaysAbove = true;
    double ActivationEdge() const { return (1 - transitionProbability) / w; }
    double HumidityEdge() const { return (1 - vaporProbability) / w; }
    double CloudEdge() const { return extinctionProbability / (1 + extinctionProbability); }
    const std::array<double, 13>& Key() const { return key; }

private:
    NbVector<double> dx2, cdx2, dz2, cdz2, anvilScale;
    double g = 0, anvilDivisor = 1, shaftDivisor = 1;
    double transitionProbability, vaporProbability, extinctionProbability;
    std::array<double, 13> key;
    double w = 0;
};

}  // namespace

void CumulonimbusCloud::IncrementTimeStep(unsigned int now, RandomNumberGenerator* random,
                                          BillboardBufferProvider* provider, ThreadCameraStreamData* context)
{
    // Sideways and upward; the top layer spreads on its own.
    static const int kNeighbours[][3] = {{1, 0, 0},  {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0},
                                         {-2, 0, 0}, {2, 0, 0}, {0, 0, -2}, {0, 0, 2}};
    StormRule rule(MakeVaporField(), std::max(cumulus.cellsX, 0), std::max(cumulus.cellsY, 0),
                   std::max(cumulus.cellsZ, 0), cumulus.transitionProbability, cumulus.vaporProbability,
                   cumulus.extinctionProbability);
    // The storm always fades its voxels, whatever "disable-cloud-growth" says.
    RunAutomatonStep(now, random, provider, context, kNeighbours, 9, true, rule);
}

void CumulonimbusCloud::CloudPlaced(const Atmosphere& atmosphere, ThreadCameraStreamData* context)
{
    CleanResources();
    storm.atmosphere = &atmosphere;
    ThreadCameraStreamData* use = context ? context : cumulus.context;
    Camera* camera = use ? use->GetCamera() : nullptr;

    double density = 0.1;
    double virgaHeight = 1.3;
    float earthRadius = 6356752.5f;
    const char* rainTexture = nullptr;
    float virgaHeightOffset = 0.3f;
    double lengthExtension = 0;
    Configuration::GetDoubleValue("cumulonimbus-lightning-density", density);
    Configuration::GetDoubleValue("cumulonimbus-virga-height", virgaHeight);
    Configuration::GetFloatValue("earth-radius-meters-polar", earthRadius);
    earthRadius *= static_cast<float>(Atmosphere::unitScale);
    Configuration::GetStringValue("cumulonimbus-rain-texture", rainTexture);
    Configuration::GetFloatValue("virga-height-offset", virgaHeightOffset);
    Configuration::GetDoubleValue("lightning-length-extension", lengthExtension);
    // Only "none" turns the curtains off; without the key they are made (and draw nothing until a
    // texture is configured).
    const bool curtains = !(rainTexture && std::strcmp(rainTexture, "none") == 0);

    // The cloud's position in the library's Y-up frame: P.y is the altitude of the base.
    const Vector3 world = GetWorldPosition(use);
    const Vector3 p = camera ? world * camera->GetInverseBasis3x3() : world;
    RandomNumberGenerator* random = atmosphere.GetRandomNumberGenerator();
    if (!cumulus.voxels)
        return;

    for (int x = 0; x < cumulus.cellsX; ++x) {
        for (int z = 0; z < cumulus.cellsZ; ++z) {
            if (curtains) {
                for (int y = 0; y < cumulus.cellsY; ++y) {
                    Voxel* v = cumulus.voxels[x][z][y];
                    if (!v || !v->HasFlag(Voxel::kCloud))
                        continue;
                    const Vector3f& at = v->GetWorldPosition();
                    if (static_cast<double>(at.y) > cumulus.voxelSize)
                        continue;
                    const double h = (p.y + at.y) * virgaHeight;
                    const Vector3 offset(at.x, -0.5 * p.y - virgaHeightOffset * h, at.z);
                    // Two cells wide: neighbouring curtains overlap by half, and the texture's
                    // raised-cosine profile across them adds up to an even shaft.
                    if (Virga* curtain = new (std::nothrow)
                            Virga(this, kCurtainCells * cumulus.voxelSize, h, offset, &atmosphere, use))
                        storm.virga.push_back(curtain);
                }
            }
            // One draw per column, whatever the column holds.
            const double r = random ? random->UniformRandomDouble() : 1.0;
            if (!(density > r) || cumulus.cellsY <= 0)
                continue;
            Voxel* top = cumulus.voxels[x][z][cumulus.cellsY - 1];
            if (!top || !top->HasFlag(Voxel::kCloud))
                continue;
            const Vector3 t = top->GetWorldPosition().ToDouble();
            double length = t.y + p.y;
            // Geocentric positions: the length is the altitude above the sphere.
            if (length > earthRadius)
                length -= earthRadius;
            length += lengthExtension;
            const Vector3 position = camera ? t * camera->GetBasis3x3() : t;
            if (Lightning* bolt = new (std::nothrow) Lightning(this, length, position, random, use)) {
                storm.lightning.push_back(bolt);
                ComputeLightningLighting(bolt, camera);
            }
        }
    }
    WeighCurtainsTowardTheShaftSides(storm.virga, cumulus.voxelSize);
}

void CumulonimbusCloud::ComputeLightningLighting(Lightning* bolt, const Camera* camera)
{
    if (!bolt || !cumulus.voxels)
        return;
    double light = 1e10;
    bool illuminate = true;
    Configuration::GetDoubleValue("lightning-light", light);
    Configuration::GetBoolValue("cumulonimbus-illuminate-from-lightning", illuminate);
    if (!illuminate)
        return;
    for (int x = 0; x < cumulus.cellsX; ++x) {
        for (int z = 0; z < cumulus.cellsZ; ++z) {
            for (int y = 0; y < cumulus.cellsY; ++y) {
                Voxel* v = cumulus.voxels[x][z][y];
                if (!v || !v->HasFlag(Voxel::kCloud))
                    continue;
                const Vector3 local = v->GetWorldPosition().ToDouble();
                const double d = bolt->GetDistance(camera ? local * camera->GetBasis3x3() : local);
                if (!(d > 0))
                    continue;
                const double i = light / (d * d);
                if (!(i > 0.1))
                    continue;
                const Color& c = bolt->GetColor();
                const float k = static_cast<float>(std::min(1.0, i));
                LitVoxel record;
                record.voxel = v;
                record.savedColor = v->GetMetaballColor();
                record.addedColor = Color(c.r * k, c.g * k, c.b * k, c.a);
                storm.litVoxels[bolt].push_back(record);
            }
        }
    }
}

void CumulonimbusCloud::ApplyLightningLighting(Lightning* bolt)
{
    if (!bolt)
        return;
    const bool hdr = cumulus.context && cumulus.context->GetHDREnabled();
    auto found = storm.litVoxels.find(bolt);
    if (found != storm.litVoxels.end()) {
        for (LitVoxel& record : found->second) {
            // At most one bolt lights a voxel at a time.
            if (record.voxel->HasFlag(Voxel::kLitByLightning))
                continue;
            record.voxel->SetFlag(Voxel::kLitByLightning, true);
            if (record.applied)
                continue;
            record.applied = true;
            record.savedColor = record.voxel->GetMetaballColor();
            Color lit = record.savedColor + record.addedColor;
            lit.ClampToUnitOrHDR(hdr);
            record.voxel->SetMetaballColor(lit, hdr);
        }
    }
    bolt->SetCloudLit(true);
}

void CumulonimbusCloud::RestoreLightningLighting(Lightning* bolt)
{
    if (!bolt)
        return;
    const bool hdr = cumulus.context && cumulus.context->GetHDREnabled();
    auto found = storm.litVoxels.find(bolt);
    if (found != storm.litVoxels.end()) {
        for (LitVoxel& record : found->second) {
            if (!record.applied)
                continue;
            record.applied = false;
            record.voxel->SetMetaballColor(record.savedColor, hdr);
            record.voxel->SetFlag(Voxel::kLitByLightning, false);
        }
    }
    bolt->SetCloudLit(false);
}

bool CumulonimbusCloud::Cull(Camera* camera, ThreadCameraStreamData* context)
{
    if (!camera && context)
        camera = context->GetCamera();
    const Atmosphere* atmosphere = storm.atmosphere ? storm.atmosphere : LayerAtmosphere();
    // The box reaches down to the ground: its height is the base altitude plus the cloud's.
    double w = 0, d = 0, h = 0;
    GetSize(w, d, h);
    const CloudLayer* owner = GetLayer();
    const double base = owner ? owner->GetBaseAltitude(context) : 0;
    return CullBox(camera, atmosphere, w / 2, base + h, d / 2, context);
}

void CumulonimbusCloud::Visit(int pass, ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* use = context ? context : cumulus.context;
    if (pass != 1 || !storm.atmosphere || (use && use->IsEnvironmentMap()))
        return;
    for (Lightning* bolt : storm.lightning)
        bolt->Visit(1, *storm.atmosphere, use);
}

bool CumulonimbusCloud::Draw(int pass, const Vector3& lightPosition, const Vector3& lightDirection,
                             const Color& lightColor, bool invalid, const Sky* sky, bool drawLightning, Camera* camera,
                             ThreadCameraStreamData* context)
{
    ThreadCameraStreamData* use = context ? context : cumulus.context;
    const Camera* viewer = camera ? camera : (use ? use->GetCamera() : nullptr);
    const Vector3 cameraPosition = viewer ? viewer->GetWorldPosition() : Vector3();
    // The rain falls in the storm's own shadow and is lit from the sides by the sky, as the
    // shaded puffs of the base are: the curtains take the puffs' ambient light, not the sunlight.
    Color rainLight = lightColor;
    if (MetaballRenderingParameters* metaball = use ? use->GetMetaballRenderingParameters() : nullptr) {
        const CloudLayer* owner = GetLayer();
        const float share =
            owner && owner->GetHighResolution() ? cumulus.ambientScatteringHiRes : cumulus.ambientScattering;
        const Color& ambient = metaball->GetAmbientColor();
        rainLight = Color(ambient.r * share, ambient.g * share, ambient.b * share, 1);
    }
    for (Virga* curtain : storm.virga) {
        curtain->SetColor(rainLight, cameraPosition, use);
        curtain->Draw(pass, use);
    }

    bool allowed = true;
    if (use && use->IsEnvironmentMap()) {
        allowed = false;
        Configuration::GetBoolValue("environment-maps-have-lightning", allowed);
    }
    double period = 0;
    bool illuminate = true;
    Configuration::GetDoubleValue("lightning-max-discharge-period", period);
    Configuration::GetBoolValue("cumulonimbus-illuminate-from-lightning", illuminate);

    if (period != 0 && allowed) {
        if (pass == 0) {
            // The shading pass starts from unlit voxels.
            for (Lightning* bolt : storm.lightning)
                RestoreLightningLighting(bolt);
        } else if (pass == 1 && drawLightning && storm.atmosphere) {
            for (Lightning* bolt : storm.lightning) {
                bolt->Draw(1, *storm.atmosphere, use);
                if (!illuminate)
                    continue;
                if (bolt->IsDischarging() && !bolt->IsCloudLit()) {
                    ApplyLightningLighting(bolt);
                    InvalidateLighting(use);
                }
                if (!bolt->IsDischarging() && bolt->IsCloudLit()) {
                    RestoreLightningLighting(bolt);
                    InvalidateLighting(use);
                }
            }
        }
    }
    return CumulusCloud::Draw(pass, lightPosition, lightDirection, lightColor, invalid, sky, drawLightning, camera,
                              context);
}

bool CumulonimbusCloud::ForceLightning(const Atmosphere& atmosphere, bool on)
{
    // Without bolts there is nothing to strike, and no random number is drawn.
    if (storm.lightning.empty())
        return false;
    const Atmosphere& owner = storm.atmosphere ? *storm.atmosphere : atmosphere;
    RandomNumberGenerator* random = owner.GetRandomNumberGenerator();
    const unsigned int last = static_cast<unsigned int>(storm.lightning.size() - 1);
    unsigned int index = random ? random->UniformRandomIntRange(0, last) : 0;
    // A host generator that leaves the range picks the last bolt rather than reading past the list.
    if (index > last)
        index = last;
    storm.lightning[index]->ForceStrike(owner, on);
    return true;
}

void CumulonimbusCloud::ResetLightning()
{
    for (Lightning* bolt : storm.lightning)
        bolt->ResetStrikeTime();
}

void CumulonimbusCloud::CleanResources()
{
    for (Virga* curtain : storm.virga)
        delete curtain;
    for (Lightning* bolt : storm.lightning)
        delete bolt;
    storm.virga.clear();
    storm.lightning.clear();
    storm.litVoxels.clear();
}

}  // namespace Nimbara
