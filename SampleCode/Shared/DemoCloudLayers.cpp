/*
 * Builds the demo's cloud layers from tables of ordered steps and switches them on and off. The
 * constructor takes the variant's recipes, has BuildLayer replay each one on a layer from the
 * factory, and passes the result to AddLayer, which hands it to the conditions and keeps a plain
 * pointer. NextLayer then works on that list through two pieces of state: a flag for the first
 * call and the index of the layer shown alone. Layers must be in the list before NextLayer is
 * called, since its first call enables only what it finds there.
 */
#include "DemoCloudLayers.h"

#include "CloudTypeName.h"
#include <Nimbara/CloudLayerFactory.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/AtmosphericConditions.h>

#include <cstdio>

namespace NimbaraDemo {

using Nimbara::CloudLayer;
using Step = DemoLayerStep;

namespace {

// Shared by both variants.
const DemoLayerRecipe kCirrus = {Nimbara::CIRRUS,
                                 {{Step::BaseAltitude, 6000},
                                  {Step::Thickness, 0},
                                  {Step::Length, 100000},
                                  {Step::Width, 100000},
                                  {Step::Position, 0, 0},
                                  {Step::Seed}}};
// Steps run in the order listed. Seeding comes last here, so SeedClouds runs with the altitude,
// thickness, density and position already set.
const DemoLayerRecipe kStratus = {Nimbara::STRATUS,
                                  {{Step::Infinite},
                                   {Step::BaseAltitude, 1000},
                                   {Step::Thickness, 600},
                                   {Step::Density, 1.0},
                                   {Step::Position, 0, 0},
                                   {Step::Seed}}};
const DemoLayerRecipe kMediocris = {Nimbara::CUMULUS_MEDIOCRIS,
                                    {{Step::Infinite},
                                     {Step::BaseAltitude, 1000},
                                     {Step::Thickness, 100},
                                     {Step::Length, 20000},
                                     {Step::Width, 20000},
                                     {Step::Density, 0.2},
                                     {Step::Position, 0, 0},
                                     {Step::Seed}}};

// The variants differ only in type and alpha: 0.7 for the normal congestus, 0.5 for the
// high-resolution one. Alpha and edge fading are applied after seeding, the animation before it.
DemoLayerRecipe Congestus(Nimbara::CloudTypes type, double alpha)
{
    return {type,
            {{Step::Infinite},
             {Step::BaseAltitude, 1500},
             {Step::Thickness, 100},
             {Step::Length, 30000},
             {Step::Width, 30000},
             {Step::Density, 0.8},
             {Step::Position, 0, 0},
             {Step::Animation, 0.2, 0},
             {Step::Seed},
             {Step::Alpha, alpha},
             {Step::FadeToEdges}}};
}

// There is no Infinite, Density or Alpha step, so those settings stay as the factory left them.
DemoLayerRecipe Cumulonimbus(double east, double north)
{
    return {Nimbara::CUMULONIMBUS,
            {{Step::BaseAltitude, 1000},
             {Step::Thickness, 3000},
             {Step::Length, 3000},
             {Step::Width, 5000},
             {Step::Position, east, north},
             {Step::Seed}}};
}

// Serves both the plain and the particle type. Unlike in Congestus, every setting precedes the
// seed step.
DemoLayerRecipe Stratocumulus(Nimbara::CloudTypes type, double density)
{
    return {type,
            {{Step::BaseAltitude, 1000},
             {Step::Thickness, 3000},
             {Step::Length, 30000},
             {Step::Width, 30000},
             {Step::Density, density},
             {Step::Infinite},
             {Step::Alpha, 1.0},
             {Step::FadeToEdges},
             {Step::Position, 0, 0},
             {Step::Seed}}};
}

// Only the OpenGL list uses this. The 1 in the Animation step reaches SetCloudAnimationEffects as
// true, where Congestus passes 0 for false.
const DemoLayerRecipe kCirrocumulus = {Nimbara::CIRROCUMULUS,
                                       {{Step::BaseAltitude, 6000},
                                        {Step::Thickness, 0},
                                        {Step::Length, 100000},
                                        {Step::Width, 100000},
                                        {Step::Position, 0, 0},
                                        {Step::Seed},
                                        {Step::Animation, 0.1, 1},
                                        {Step::FadeToEdges},
                                        {Step::Infinite}}};

}  // namespace

const std::vector<DemoLayerRecipe>& DemoLayerRecipes(DemoVariant variant)
{
    // Both lists are built on the first call and live until the program ends, so the returned
    // reference stays valid. They copy the recipe constants above, which must be initialised by
    // then. The order counts: the first two entries are shown together at the start.
    static const std::vector<DemoLayerRecipe> direct3D = {
        kCirrus,
        Congestus(Nimbara::CUMULUS_CONGESTUS, 0.7),
        kStratus,
        Cumulonimbus(5000, 5000),
        kMediocris,
        Stratocumulus(Nimbara::STRATOCUMULUS, 1.0),
        Stratocumulus(Nimbara::STRATOCUMULUS_PARTICLE, 0.5),
    };
    static const std::vector<DemoLayerRecipe> openGL = {
        kCirrus,
        Congestus(Nimbara::CUMULUS_CONGESTUS_HI_RES, 0.5),
        kStratus,
        Cumulonimbus(0, -10000),
        kMediocris,
        Stratocumulus(Nimbara::STRATOCUMULUS, 0.5),
        Stratocumulus(Nimbara::STRATOCUMULUS_PARTICLE, 0.5),
        kCirrocumulus,
    };
    return variant == DemoVariant::OpenGL ? openGL : direct3D;
}

DemoCloudLayers::DemoCloudLayers(Nimbara::Atmosphere& owner, DemoVariant which, Empty)
    : atmosphere(owner), variant(which)
{
}

// A layer that the factory cannot make is skipped, so later ones move up and a list index may
// differ from the recipe's index.
DemoCloudLayers::DemoCloudLayers(Nimbara::Atmosphere& owner, DemoVariant which) : DemoCloudLayers(owner, which, Empty{})
{
    for (const DemoLayerRecipe& recipe : DemoLayerRecipes(variant)) {
        CloudLayer* layer = BuildLayer(recipe);
        if (layer)
            AddLayer(layer);
        else
            std::printf("Could not create a %s\n", CloudTypeName(recipe.type));
    }
    NextLayer();
}

// Returns null only when the factory does. A failed seeding is reported, yet the layer is still
// returned and takes its place in the list.
CloudLayer* DemoCloudLayers::BuildLayer(const DemoLayerRecipe& recipe)
{
    CloudLayer* layer = Nimbara::CloudLayerFactory::Create(recipe.type, &atmosphere);
    if (!layer)
        return nullptr;
    for (const DemoLayerStep& step : recipe.steps) {
        switch (step.kind) {
        case Step::Infinite:
            layer->SetIsInfinite(true);
            break;
        case Step::BaseAltitude:
            layer->SetBaseAltitude(step.a, true, nullptr);
            break;
        case Step::Thickness:
            layer->SetThickness(step.a);
            break;
        case Step::Length:
            layer->SetBaseLength(step.a);
            break;
        case Step::Width:
            layer->SetBaseWidth(step.a);
            break;
        case Step::Density:
            layer->SetDensity(step.a);
            break;
        case Step::Position:
            layer->SetLayerPosition(step.a, step.b, nullptr);
            break;
        case Step::Animation:
            layer->SetCloudAnimationEffects(step.a, step.b != 0, 0, 0);
            break;
        case Step::Alpha:
            layer->SetAlpha(step.a);
            break;
        case Step::FadeToEdges:
            layer->SetFadeToEdges(true);
            break;
        case Step::Seed:
            if (!layer->SeedClouds(atmosphere, nullptr))
                std::printf("Could not seed the %s\n", CloudTypeName(recipe.type));
            break;
        }
    }
    return layer;
}

// The name comes from the layer's own type, not from a recipe, so layers added by a host are named
// the same way.
void DemoCloudLayers::AddLayer(CloudLayer* layer)
{
    if (!layer)
        return;
    layers.push_back(layer);
    atmosphere.GetConditions()->AddCloudLayer(layer);
    layer->SetName(CloudTypeName(layer->GetCloudType()));
    layer->SetEnabled(false, 0, nullptr, true);
}

void DemoCloudLayers::NextLayer()
{
    // The first call leaves the visibility and the index alone. The index stays -1, which tells
    // the next call that two layers may be on.
    if (firstCall) {
        for (size_t i = 0; i < layers.size() && i < 2; ++i)
            layers[i]->SetEnabled(true, 0, nullptr, true);
        firstCall = false;
        return;
    }
    Nimbara::AtmosphericConditions* conditions = atmosphere.GetConditions();
    // Repeated steps compound for Direct3D: 20000 becomes 200000, then 2000000.
    if (variant == DemoVariant::OpenGL)
        conditions->SetVisibility(200000);
    else
        conditions->SetVisibility(conditions->GetVisibility() * 10);

    // Every layer is switched off here because the start shows two at once. An empty list keeps
    // the index at -1, so the modulo below never divides by zero. With eight layers, index 7 gives
    // (7 + 1) % 8 = 0.
    if (currentIndex == -1) {
        for (CloudLayer* layer : layers)
            layer->SetEnabled(false, 0, nullptr, true);
        if (!layers.empty())
            currentIndex = 0;
    } else {
        layers[currentIndex]->SetEnabled(false, 0, nullptr, true);
        currentIndex = (currentIndex + 1) % static_cast<int>(layers.size());
    }
    if (currentIndex != -1)
        layers[currentIndex]->SetEnabled(true, 0, nullptr, true);
}

void DemoCloudLayers::CyclePrecipitation()
{
    Nimbara::AtmosphericConditions* conditions = atmosphere.GetConditions();
    if (variant == DemoVariant::OpenGL)
        conditions->SetPrecipitation(0, 0, -1, -1, false, nullptr);
    // The remainder keeps the type in 0 to 4, so type 4 is followed by 0, which is sent with
    // intensity 15 like the others.
    precipitationType = (precipitationType + 1) % 5;
    conditions->SetPrecipitation(precipitationType, 15, -1, -1, false, nullptr);
}

std::string DemoCloudLayers::GetEnabledLayerNames() const
{
    std::string names;
    bool first = true;
    for (const CloudLayer* layer : layers) {
        if (!layer->GetEnabled())
            continue;
        if (!first)
            names += "And";
        names += layer->GetName();
        first = false;
    }
    return names;
}

}  // namespace NimbaraDemo
