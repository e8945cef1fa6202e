// Component-wise comparisons of the library's math types for tests.
#pragma once

#include <Nimbara/Vector3.h>

#include <gtest/gtest.h>

namespace NimbaraTest {

inline void ExpectNear(const Nimbara::Vector3& actual, const Nimbara::Vector3& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace NimbaraTest
