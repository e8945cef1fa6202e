/*
 * Builds library cloud layers from descriptors. The two public entry points choose a builder by
 * type code; the builders pass a row of the recipe table to shared helpers that check the numbers,
 * create the layer, configure it, seed it and, for a single cloud, add that cloud. The layer is
 * put under shared ownership as soon as it exists, so a failure at a later step releases it while
 * the exception travels up. The result is then wrapped with its descriptor.
 */
#include "Clouds/CloudGenerator.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/CloudLayer.h>
#include <Nimbara/CloudLayerFactory.h>
#include <Nimbara/Vector3.h>

#include "CloudLayerWrapper.h"
#include "CloudWrapper.h"
#include "NimbaraInstance.h"
#include "TolvaneException.h"

#include <cmath>

namespace Tolvane {

namespace {

// What one builder type makes and the texts of its failures.
struct Recipe {
    Nimbara::CloudTypes libraryType;
    bool infinite;
    // Coverage of a single cloud's layer (0: the seeding adds no cloud of its own).
    double singleCloudDensity;
    // Used both when no layer could be created and when the seeding fails, so the text alone does
    // not tell the two apart.
    const char* seedMessage;
    const char* addMessage;
};

// Indexed directly by type code, so the rows must stay in the order of codes 0 to 3.
const Recipe kRecipes[4] = {
    {Nimbara::CUMULUS_CONGESTUS, true, 0, "Failed to seed new Cumulus Congestus Cloud Layer",
     "Failed to add Cumulus Congestus Cloud to new Layer"},
    {Nimbara::CUMULUS_MEDIOCRIS, true, 0, "Failed to seed new Cumulus Mediocris Cloud Layer",
     "Failed to add Cumulus Mediocris Cloud to new layer"},
    {Nimbara::CUMULONIMBUS, false, 1, "Failed to seed new Cumulonimbus Cloud Layer",
     "Failed to add Cumulonimbus Cloud to new layer"},
    {Nimbara::STRATOCUMULUS, true, 1, "Failed to seed new Stratocumulus Cloud Layer",
     "Failed to add Stratocumulus Cloud to new layer"},
};

// The layer's size and place, common to both descriptor records.
struct Placement {
    double width, height, depth, x, y, z;
};

template <typename Descriptor> Placement PlacementOf(const Descriptor& d)
{
    return {d.width, d.height, d.depth, d.x, d.y, d.z};
}

void CheckFinite(const Placement& p, double density)
{
    // Checked before anything is created. NaN and infinities are refused, while zero and negative
    // values pass through to the library.
    const double values[7] = {p.width, p.height, p.depth, p.x, p.y, p.z, density};
    for (double value : values)
        if (!std::isfinite(value))
            TOLVANE_THROW("Cloud Generation Error", "Cloud extents, position and density must be finite numbers");
}

// A library layer that is not in any conditions: its clouds and its record of the default
// context go with it. The deleter holds the atmosphere, so the layer never outlives it.
CloudGenerator::Layer AdoptLayer(Nimbara::CloudLayer* layer, std::shared_ptr<Nimbara::Atmosphere> atmosphere)
{
    // Runs when the last share goes, which may be a wrapper held outside the manager. The clouds
    // and context records are released first because those calls need a live layer; without a
    // default context there are no records to destroy.
    return CloudGenerator::Layer(layer, [atmosphere](Nimbara::CloudLayer* doomed) {
        Nimbara::ThreadCameraStreamData* context = atmosphere->GetDefaultThreadCameraStreamData();
        doomed->ClearClouds(context);
        if (context) {
            doomed->DestroyContextUserData(context);
            doomed->DestroyContextTcsUserData(context);
        }
        delete doomed;
    });
}

// Steps 1 to 9 of every builder: a configured, seeded layer.
CloudGenerator::Layer BuildLayer(const Recipe& recipe, const Placement& p, double density)
{
    CheckFinite(p, density);
    std::shared_ptr<Nimbara::Atmosphere> atmosphere = NimbaraInstance::get().Atmosphere();
    Nimbara::CloudLayer* made =
        atmosphere ? Nimbara::CloudLayerFactory::Create(recipe.libraryType, atmosphere.get()) : nullptr;
    // Covers both a missing atmosphere and a factory that returns nothing.
    if (!made)
        TOLVANE_THROW("Cloud Generation Error", recipe.seedMessage);
    // From here on a throw frees the layer through the deleter, so the steps below need no cleanup
    // of their own.
    CloudGenerator::Layer layer = AdoptLayer(made, atmosphere);

    layer->SetIsInfinite(recipe.infinite);
    layer->SetWrapping(true);
    layer->SetFadeToEdges(true);
    layer->SetCurveTowardGround(true);
    // Of the position only y reaches the library, as the base altitude. The layer itself sits at
    // 0, 0, and x and z remain in the descriptor that the wrapper keeps.
    layer->SetBaseAltitude(p.y, true, nullptr);
    layer->SetLayerPosition(0, 0);
    // Width runs along x, depth becomes the base length along z and height the thickness. A
    // descriptor of width 2000, height 1000 and depth 3000 gives base width 2000, base length 3000
    // and thickness 1000.
    layer->SetBaseWidth(p.width);
    layer->SetBaseLength(p.depth);
    layer->SetThickness(p.height);
    layer->SetDensity(density);
    // Seeding comes last, once size, altitude and density are set.
    if (!layer->SeedClouds(*atmosphere))
        TOLVANE_THROW("Cloud Generation Error", recipe.seedMessage);
    return layer;
}

// Steps 10 to 12 of the cloud builders: the one cloud at the layer origin.
CloudGenerator::Layer BuildCloud(const Recipe& recipe, const CloudDescriptor& descriptor)
{
    CloudGenerator::Layer layer = BuildLayer(recipe, PlacementOf(descriptor), recipe.singleCloudDensity);
    // BuildLayer has already thrown if there is no atmosphere, so the pointer is used below
    // without a test.
    std::shared_ptr<Nimbara::Atmosphere> atmosphere = NimbaraInstance::get().Atmosphere();
    // Only this type asks beforehand whether the layer accepts a cloud at a position, and so fails
    // with its own message. The other types rely on the result of AddCloudAt.
    if (recipe.libraryType == Nimbara::STRATOCUMULUS) {
        if (!layer->SupportsAddCloudAt())
            TOLVANE_THROW("Layer is not supported by this method", "Will fail to add Cloud to new layer ");
        if (!atmosphere->IsInitialized())
            TOLVANE_THROW("Atmosphere Error", "Atmosphere is not initialized");
    }
    const Nimbara::Vector3 origin(0, 0, 0);
    // Y-up order, so height goes in the middle, unlike the width and depth pair set on the layer.
    const Nimbara::Vector3 extents(descriptor.width, descriptor.height, descriptor.depth);
    if (!layer->AddCloudAt(*atmosphere, origin, extents))
        TOLVANE_THROW("Cloud Generation Error", recipe.addMessage);
    return layer;
}

template <typename Descriptor> CloudGenerator::Layer BuildLayerOf(const Recipe& recipe, const Descriptor& d)
{
    return BuildLayer(recipe, PlacementOf(d), d.density);
}

bool IsBuilderType(int32_t type)
{
    // Guards the array lookups by type. It depends on the four codes being consecutive: 0 to 3
    // pass, while -1, 4 and 6 do not.
    return type >= kCumulusCongestus && type <= kStratocumulus;
}

}  // namespace

CloudGenerator::Layer CloudGenerator::generateCumulusCongestusCloud(const CloudDescriptor& descriptor)
{
    return BuildCloud(kRecipes[kCumulusCongestus], descriptor);
}

CloudGenerator::Layer CloudGenerator::generateCumulusMediocrisCloud(const CloudDescriptor& descriptor)
{
    return BuildCloud(kRecipes[kCumulusMediocris], descriptor);
}

CloudGenerator::Layer CloudGenerator::generateCumulonimbusCloud(const CloudDescriptor& descriptor)
{
    return BuildCloud(kRecipes[kCumulonimbus], descriptor);
}

CloudGenerator::Layer CloudGenerator::generateStratocumulusCloud(const CloudDescriptor& descriptor)
{
    return BuildCloud(kRecipes[kStratocumulus], descriptor);
}

CloudGenerator::Layer CloudGenerator::generateCumulusCongestusCloudLayer(const CloudLayerDescriptor& descriptor)
{
    return BuildLayerOf(kRecipes[kCumulusCongestus], descriptor);
}

CloudGenerator::Layer CloudGenerator::generateCumulusMediocrisCloudLayer(const CloudLayerDescriptor& descriptor)
{
    return BuildLayerOf(kRecipes[kCumulusMediocris], descriptor);
}

CloudGenerator::Layer CloudGenerator::generateCumulonimbusCloudLayer(const CloudLayerDescriptor& descriptor)
{
    return BuildLayerOf(kRecipes[kCumulonimbus], descriptor);
}

CloudGenerator::Layer CloudGenerator::generatedStratocumulusCloudLayer(const CloudLayerDescriptor& descriptor)
{
    return BuildLayerOf(kRecipes[kStratocumulus], descriptor);
}

namespace {

// The layer of a builder type (none for other types), any TolvaneException thrown again as an
// equal new one, which records its text once more.
template <typename Descriptor, size_t N>
CloudGenerator::Layer BuildByType(CloudGenerator& generator,
                                  CloudGenerator::Layer (CloudGenerator::*const (&builders)[N])(const Descriptor&),
                                  const Descriptor& descriptor)
{
    try {
        // The test must come before the lookup, because the code comes from the host and would
        // otherwise index past the table. Other codes yield an empty layer and not an error.
        if (IsBuilderType(descriptor.type))
            return (generator.*builders[descriptor.type])(descriptor);
        return nullptr;
    } catch (const TolvaneException& failure) {
        throw TolvaneException(failure.getTitle(), failure.getMessage(), failure.getFile(), failure.getLine());
    }
}

}  // namespace

std::shared_ptr<CloudWrapper> CloudGenerator::generateCloud(const CloudDescriptor& descriptor)
{
    // In type code order, like the recipe table; a new type needs its entry at the same position
    // in both.
    static Layer (CloudGenerator::*const kBuilders[4])(const CloudDescriptor&) = {
        &CloudGenerator::generateCumulusCongestusCloud, &CloudGenerator::generateCumulusMediocrisCloud,
        &CloudGenerator::generateCumulonimbusCloud, &CloudGenerator::generateStratocumulusCloud};
    // Index 0 is the first cloud in the layer's list. The layer is built before the wrapper, so a
    // throw leaves no wrapper behind.
    return std::make_shared<CloudWrapper>(BuildByType(*this, kBuilders, descriptor), descriptor, 0);
}

std::shared_ptr<CloudLayerWrapper> CloudGenerator::generateLayer(const CloudLayerDescriptor& descriptor)
{
    static Layer (CloudGenerator::*const kBuilders[4])(const CloudLayerDescriptor&) = {
        &CloudGenerator::generateCumulusCongestusCloudLayer, &CloudGenerator::generateCumulusMediocrisCloudLayer,
        &CloudGenerator::generateCumulonimbusCloudLayer, &CloudGenerator::generatedStratocumulusCloudLayer};
    // The layer arrives already seeded, which matters because the wrapper numbers its children
    // while it is being constructed.
    return std::make_shared<CloudLayerWrapper>(BuildByType(*this, kBuilders, descriptor), descriptor);
}

}  // namespace Tolvane
