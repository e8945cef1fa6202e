// The Preetham model: Perez coefficients against the linear fits evaluated by hand, the
// normalisation against published zenith values (A. J. Preetham, P. Shirley and B. Smits, "A
// Practical Analytic Model for Daylight", SIGGRAPH 1999, appendix), the shape of the clear sky and
// the overcast blend.
#include "sky/PreethamModel.h"

#include <Nimbara/MathUtil.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Nimbara;

namespace {

// The coefficients are one product and one sum each, so they match the hand values to rounding:
// 1e-12 is far above a few units in the last place and far below the 1e-4 steps of the fits.
constexpr double kCoefficientTolerance = 1e-12;

struct CoefficientCase {
    double turbidity;
    double expected[3][5];  // [Y, x, y][A..E]
};

// Hand evaluation of the fits at T = 2 and T = 6.
const CoefficientCase kCoefficientCases[] = {
    {2,
     {{-1.1056, -0.2833, 5.2797, -2.3359, 0.2362},
      {-0.2978, -0.1322, 0.2117, -1.0271, 0.0386},
      {-0.2942, -0.1808, 0.1944, -1.7419, 0.0311}}},
    {6,
     {{-0.3908, -1.7049, 5.1889, -1.8535, -0.0318},
      {-0.375, -0.3982, 0.2101, -1.2835, 0.0254},
      {-0.361, -0.5608, 0.1628, -1.9183, -0.0125}}},
};

TEST(PreethamTest, PerezCoefficientsMatchTheFits)
{
    for (const CoefficientCase& c : kCoefficientCases) {
        PreethamModel model;
        model.UpdatePerezCoefficients(c.turbidity);
        for (int block = 0; block < 3; ++block)
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(model.perez[block][k], c.expected[block][k], kCoefficientTolerance)
                    << "T " << c.turbidity << " block " << block << " coefficient " << k;
    }
}

TEST(PreethamTest, ScalesApplyToTheLuminanceBlockOnly)
{
    const double scales[5] = {2, 3, 4, 5, 6};
    PreethamModel plain;
    PreethamModel scaled;
    plain.UpdatePerezCoefficients(2);
    scaled.UpdatePerezCoefficients(2, scales);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(scaled.perez[PreethamModel::kBlockY][k], plain.perez[PreethamModel::kBlockY][k] * scales[k],
                    kCoefficientTolerance);
        EXPECT_EQ(scaled.perez[PreethamModel::kBlockx][k], plain.perez[PreethamModel::kBlockx][k]);
        EXPECT_EQ(scaled.perez[PreethamModel::kBlocky][k], plain.perez[PreethamModel::kBlocky][k]);
    }
}

// Below about T = 1.643 the luminance block's zenith factor 1 + A exp(B) is negative (at T = 1:
// 1 - 1.2843 exp(0.0721) = -0.38), so the normaliser would flip the sign of the whole sky. Such
// turbidities, and NaN, evaluate as the lowest turbidity, where every normaliser is positive.
TEST(PreethamTest, TurbidityBelowTheValidRangeIsClamped)
{
    PreethamModel lowest;
    lowest.UpdatePerezCoefficients(kPreethamMinTurbidity);
    for (double turbidity : {1.0, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        PreethamModel model;
        model.UpdatePerezCoefficients(turbidity);
        for (int block = 0; block < 3; ++block)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(model.perez[block][k], lowest.perez[block][k]) << "T " << turbidity;
        for (double thetaS : {0.0, 0.5, 1.0, 1.5, kPi / 2}) {
            const PreethamNormalisers n = model.Normalisers(thetaS);
            EXPECT_GT(n.FY, 0) << "T " << turbidity << " thetaS " << thetaS;
            EXPECT_GT(n.Fx, 0);
            EXPECT_GT(n.Fy, 0);
        }
    }
}

// The published zenith values, Preetham et al. 1999 appendix: luminance in kcd/m2 and chromaticity,
// for turbidity T and sun zenith angle thetaS in radians.
void PublishedZenith(double T, double thetaS, double& x, double& y, double& Y)
{
    const double chi = (4.0 / 9.0 - T / 120.0) * (kPi - 2 * thetaS);
    Y = (4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192;
    const double t3 = thetaS * thetaS * thetaS;
    const double t2 = thetaS * thetaS;
    x = T * T * (0.00166 * t3 - 0.00375 * t2 + 0.00209 * thetaS) +
        T * (-0.02903 * t3 + 0.06377 * t2 - 0.03202 * thetaS + 0.00394) +
        (0.11693 * t3 - 0.21196 * t2 + 0.06052 * thetaS + 0.25886);
    y = T * T * (0.00275 * t3 - 0.00610 * t2 + 0.00317 * thetaS) +
        T * (-0.04214 * t3 + 0.08970 * t2 - 0.04153 * thetaS + 0.00516) +
        (0.15346 * t3 - 0.26756 * t2 + 0.06670 * thetaS + 0.26688);
}

// At the zenith (theta 0, gamma the sun's zenith angle) F equals its normaliser, so the sky gives
// back the zenith values it is scaled by; with the zenith chromaticity taken from XYZ made of the
// published values, the published zenith comes back. 1e-12 relative: one division and one product.
TEST(PreethamTest, ZenithGivesBackThePublishedZenithValues)
{
    for (double T : {2.0, 4.0, 6.0}) {
        PreethamModel model;
        model.UpdatePerezCoefficients(T);
        for (double degrees : {0.0, 30.0, 60.0, 80.0}) {
            const double thetaS = DegreesToRadians(degrees);
            double zx, zy, zY;
            PublishedZenith(T, thetaS, zx, zy, zY);
            ASSERT_GT(zY, 0);
            const double X = zx * zY / zy;
            const double Z = (1 - zx - zy) * zY / zy;
            double cx, cy;
            PreethamZenithChromaticity(X, zY, Z, cx, cy);
            EXPECT_NEAR(cx, zx, 1e-12);
            EXPECT_NEAR(cy, zy, 1e-12);

            double x, y, Y;
            PreethamSkyPoint(model, model.Normalisers(thetaS), cx, cy, zY, 0, thetaS, x, y, Y);
            EXPECT_NEAR(x, zx, 1e-12 * zx) << "T " << T << " sun " << degrees;
            EXPECT_NEAR(y, zy, 1e-12 * zy);
            EXPECT_NEAR(Y, zY, 1e-12 * zY);
        }
    }
}

TEST(PreethamTest, ZenithChromaticityOfNoLightIsTwoTenths)
{
    double x = -1, y = -1;
    PreethamZenithChromaticity(0, 0, 0, x, y);
    EXPECT_EQ(x, 0.2);
    EXPECT_EQ(y, 0.2);
}

// Angle between the directions (zenith angle, azimuth) a and b on the sphere, radians.
double AngleBetween(double thetaA, double phiA, double thetaB, double phiB)
{
    const double c = std::sin(thetaA) * std::sin(thetaB) * std::cos(phiA - phiB) + std::cos(thetaA) * std::cos(thetaB);
    return std::acos(Clamp(c, -1.0, 1.0));
}

// The clear sky's shape over the dome above the horizon: luminance positive and chromaticity
// plausible everywhere; with the sun low, the horizon under it brighter than the zenith; the
// sun's side brighter than the opposite side at the same height.
TEST(PreethamTest, ClearSkyHasThePhysicalShape)
{
    for (double T : {kPreethamMinTurbidity, 2.0, 4.0, 6.0, 10.0}) {
        PreethamModel model;
        model.UpdatePerezCoefficients(T);
        for (double sunDegrees : {10.0, 45.0, 70.0}) {  // sun zenith angle
            const double thetaS = DegreesToRadians(sunDegrees);
            double zx, zy, zY;
            PublishedZenith(T, thetaS, zx, zy, zY);
            const PreethamNormalisers n = model.Normalisers(thetaS);
            for (int i = 0; i <= 18; ++i) {
                const double theta = DegreesToRadians(5.0 * i);
                for (int j = 0; j < 12; ++j) {
                    const double gamma = AngleBetween(theta, DegreesToRadians(30.0 * j), thetaS, 0);
                    double x, y, Y;
                    PreethamSkyPoint(model, n, zx, zy, zY, theta, gamma, x, y, Y);
                    EXPECT_GT(Y, 0) << "T " << T << " sun " << sunDegrees << " theta " << 5 * i;
                    EXPECT_GT(x, 0.15);
                    EXPECT_LT(x, 0.6);
                    EXPECT_GT(y, 0.15);
                    EXPECT_LT(y, 0.6);
                }
            }
            // Near the horizon, in the sun's azimuth.
            const double horizon = DegreesToRadians(85.0);
            double x, y, nearSun, awayFromSun;
            PreethamSkyPoint(model, n, zx, zy, zY, horizon, std::fabs(horizon - thetaS), x, y, nearSun);
            PreethamSkyPoint(model, n, zx, zy, zY, horizon, horizon + thetaS, x, y, awayFromSun);
            // With the sun high the zenith lies in its aureole; from 45 degrees down the horizon
            // under the sun is the brighter.
            if (sunDegrees >= 45) {
                EXPECT_GT(nearSun, zY) << "T " << T << " sun " << sunDegrees;
            }
            EXPECT_GT(nearSun, awayFromSun) << "T " << T << " sun " << sunDegrees;
        }
    }
}

TEST(PreethamTest, ZeroNormaliserLeavesItsOutputAtZero)
{
    PreethamModel model;
    model.UpdatePerezCoefficients(3);
    const PreethamNormalisers full = model.Normalisers(0.5);
    for (int zeroed = 0; zeroed < 3; ++zeroed) {
        PreethamNormalisers n = full;
        (zeroed == 0 ? n.Fx : zeroed == 1 ? n.Fy : n.FY) = 0;
        double x, y, Y;
        PreethamSkyPoint(model, n, 0.3, 0.3, 5, 1.0, 0.7, x, y, Y);
        EXPECT_EQ(x == 0, zeroed == 0);
        EXPECT_EQ(y == 0, zeroed == 1);
        EXPECT_EQ(Y == 0, zeroed == 2);
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y) && std::isfinite(Y));
    }
}

// Fully overcast: (0.31, 0.316) everywhere, the zenith luminance at the zenith falling to a third
// at the horizon; amount 0 keeps the clear sky; between, a linear blend.
TEST(PreethamTest, OvercastBlendsTowardTheOvercastSky)
{
    struct Case {
        double amount, theta, x, y, Y;
    };
    const double zenithY = 6;
    const Case cases[] = {
        {1, 0, 0.31, 0.316, zenithY},
        {1, kPi / 2, 0.31, 0.316, zenithY / 3},
        {1, kPi / 3, 0.31, 0.316, zenithY * 2 / 3},
        {0, 1.0, 0.25, 0.28, 9},
        {0.5, 0, (0.25 + 0.31) / 2, (0.28 + 0.316) / 2, (9 + zenithY) / 2},
    };
    for (const Case& c : cases) {
        double x = 0.25, y = 0.28, Y = 9;
        PreethamOvercast(c.amount, zenithY, c.theta, x, y, Y);
        // kPi is 3.14159265, so cos(kPi / 2) is 1.8e-9 rather than 0: that moves Y by 2 cos * 6 / 3,
        // about 7e-9 kcd/m2; 1e-7 covers it.
        EXPECT_NEAR(x, c.x, 1e-12) << "amount " << c.amount << " theta " << c.theta;
        EXPECT_NEAR(y, c.y, 1e-12);
        EXPECT_NEAR(Y, c.Y, 1e-7);
    }
}

}  // namespace
