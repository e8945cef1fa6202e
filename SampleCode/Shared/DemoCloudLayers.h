// The cloud layers of the example programs: a fixed set of layers built, seeded and handed to the
// conditions, of which one is shown at a time (two at start), stepped through by a key or by the
// screenshot test.
//
//     NimbaraDemo::DemoCloudLayers layers(*atmosphere, NimbaraDemo::DemoVariant::OpenGL);
//     ... on 'n':  layers.NextLayer();
//     ... on 'p':  layers.CyclePrecipitation();
//     ... shot name: layers.GetEnabledLayerNames()   // "CirrusCloudLayerAndCumulusCongestusCloudLayer"
//
// The conditions own the layers; the list only refers to them, so it must not be used after the
// layers were removed from the conditions (the programs' clean-up deletes the list first).
#pragma once

#include <Nimbara/CloudLayer.h>

#include <string>
#include <vector>

namespace Nimbara {
class Atmosphere;
}  // namespace Nimbara

namespace NimbaraDemo {

// Which example the layers serve. The Direct3D examples show seven layers; the OpenGL example
// eight (its congestus is the high-resolution one, its cumulonimbus stands to the north, and a
// cirrocumulus sheet comes last), sets the visibility to 200 km on each step instead of
// multiplying it by ten, and switches the previous precipitation off before it sets the next.
enum class DemoVariant { Direct3D, OpenGL };

// One setting applied to a new layer, in the order a recipe lists them. Altitudes move the
// clouds; positions and seeding act on the default context.
struct DemoLayerStep {
    enum Kind {
        Infinite,      // SetIsInfinite(true)
        BaseAltitude,  // a: metres
        Thickness,     // a: metres
        Length,        // a: metres along z
        Width,         // a: metres along x
        Density,       // a: coverage 0 .. 1
        Position,      // a: east, b: north, metres
        Animation,     // SetCloudAnimationEffects(a, b != 0, 0, 0)
        Alpha,         // a: 0 .. 1
        FadeToEdges,   // SetFadeToEdges(true)
        Seed           // SeedClouds for the atmosphere
    };
    Kind kind;
    double a = 0;
    double b = 0;
};

struct DemoLayerRecipe {
    Nimbara::CloudTypes type;
    std::vector<DemoLayerStep> steps;
};

// The layers of a variant, in creation order.
const std::vector<DemoLayerRecipe>& DemoLayerRecipes(DemoVariant variant);

class DemoCloudLayers
{
public:
    // Builds the variant's layers (a layer the factory cannot make is reported on standard output
    // and left out), adds each with AddLayer, then calls NextLayer once, which shows the first two.
    DemoCloudLayers(Nimbara::Atmosphere& atmosphere, DemoVariant variant);
    // An empty list, for a host that adds its own layers.
    struct Empty {
    };
    DemoCloudLayers(Nimbara::Atmosphere& atmosphere, DemoVariant variant, Empty);

    // Appends the layer, adds it to the conditions (which own it from then on), names it after
    // its type and disables it at once. Null is ignored.
    void AddLayer(Nimbara::CloudLayer* layer);
    // First call: enables the first two layers. Later calls: the visibility grows (Direct3D: ten
    // times; OpenGL: set to 200000), and the layers are shown one at a time in list order,
    // wrapping around; the first of these calls shows the first layer alone.
    void NextLayer();
    // The next precipitation type (none, rain, dry snow, wet snow, sleet, none, ...) at
    // intensity 15 with the default clip distances, in the default context.
    void CyclePrecipitation();
    // The names of the enabled layers in list order, joined by "And"; empty when none is.
    std::string GetEnabledLayerNames() const;

    Nimbara::Atmosphere& GetAtmosphere() const { return atmosphere; }
    const std::vector<Nimbara::CloudLayer*>& GetLayers() const { return layers; }
    // The list index of the layer shown alone; -1 before the second NextLayer.
    int GetCurrentIndex() const { return currentIndex; }
    int GetPrecipitationType() const { return precipitationType; }

private:
    Nimbara::CloudLayer* BuildLayer(const DemoLayerRecipe& recipe);

    Nimbara::Atmosphere& atmosphere;
    DemoVariant variant;
    std::vector<Nimbara::CloudLayer*> layers;
    bool firstCall = true;
    int currentIndex = -1;
    int precipitationType = 0;
};

}  // namespace NimbaraDemo
