// Checks of the example programs' cloud layers against their expected settings, read back through
// the library (shared by the building-block tests and the tests of the programs).
#pragma once

#include "CloudTypeName.h"

#include <Nimbara/CloudLayer.h>

#include <gtest/gtest.h>

#include <vector>

namespace DemoTest {

// A layer's expected settings; -1 where a value is not compared (not set for the layer, or rounded
// by its grid).
struct ExpectedLayer {
    int type;
    double altitude, thickness, width, length, density, alpha, east, north;
    bool infinite, fade;
};

// Each layer in order: its type, its name (the type's), altitude, thickness, size, density, alpha,
// position (within `positionTolerance` metres: the wind moves layers once frames are drawn), and its
// infinite and fade flags.
inline void ExpectLayers(const std::vector<const Nimbara::CloudLayer*>& layers,
                         const std::vector<ExpectedLayer>& expected, double positionTolerance = 0)
{
    ASSERT_EQ(layers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const Nimbara::CloudLayer* layer = layers[i];
        const ExpectedLayer& e = expected[i];
        EXPECT_EQ(layer->GetCloudType(), e.type);
        EXPECT_STREQ(layer->GetName(), NimbaraDemo::CloudTypeName(e.type));
        EXPECT_EQ(layer->GetBaseAltitude(nullptr), e.altitude);
        if (e.thickness >= 0) {
            EXPECT_EQ(layer->GetThickness(), e.thickness);
        }
        if (e.width >= 0) {
            EXPECT_EQ(layer->GetBaseWidth(), e.width);
            EXPECT_EQ(layer->GetBaseLength(), e.length);
        }
        if (e.density >= 0) {
            EXPECT_EQ(layer->GetDensity(), e.density);
        }
        if (e.alpha >= 0) {
            EXPECT_FLOAT_EQ(static_cast<float>(layer->GetAlpha()), static_cast<float>(e.alpha));
        }
        double east = 1, north = 1;
        layer->GetLayerPosition(east, north, nullptr);
        EXPECT_NEAR(east, e.east, positionTolerance);
        EXPECT_NEAR(north, e.north, positionTolerance);
        EXPECT_EQ(layer->GetIsInfinite(), e.infinite);
        EXPECT_EQ(layer->GetFadeToEdges(), e.fade);
    }
}

}  // namespace DemoTest
