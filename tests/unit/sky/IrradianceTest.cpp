// The solar spectrum, the clear-sky transmittance of the Bird and Riordan model and the CIE XYZ
// weighting: sample tables, closed forms of the model where aerosols, ozone and water vapour are
// taken out, published optical depths and air masses, and the horizon.
#include "sky/CIE1931Data.h"
#include "sky/SolarIrradiance.h"
#include "sky/Irradiance.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/MathUtil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Nimbara;

namespace {

// Turbidity at which the Angstrom coefficient beta = 0.04608 T - 0.04586 is 0 (to rounding).
const double kClearTurbidity = 0.04586 / 0.04608;

class SpectraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::Clear();
        Configuration::Set("air-mass-model", "NREL");  // the shipped choice
        savedUnitScale = Atmosphere::unitScale;
    }
    void TearDown() override
    {
        Configuration::Clear();
        Atmosphere::unitScale = savedUnitScale;
    }

    // No ozone and no water vapour: only Rayleigh, aerosol and the mixed gases remain.
    static void RemoveAbsorbers()
    {
        Configuration::Set("atmosphere-ozone-mass", "0");
        Configuration::Set("atmosphere-water-vapor-mass", "0");
    }

    double savedUnitScale = 1;
};

struct Transmitted {
    Spectrum direct;
    Spectrum scattered;
};

Transmitted Transmit(double zenithDegrees, double turbidity, double altitude = 0, int skyModel = 0)
{
    const SolarSpectrum sun;
    Transmitted out;
    const double z = DegreesToRadians(zenithDegrees);
    sun.ApplyAtmosphericTransmittance(z, std::cos(z), turbidity, altitude, out.direct, out.scattered, skyModel);
    return out;
}

// Kasten's (1966) relative air mass, the "NREL" choice.
double KastenAirMass(double zenithDegrees)
{
    return 1.0 / (std::cos(DegreesToRadians(zenithDegrees)) + 0.15 * std::pow(93.885 - zenithDegrees, -1.253));
}

}  // namespace

TEST_F(SpectraTest, SolarSamplesFollowTheExtraterrestrialTable)
{
    // {first sample, last sample, irradiance W m^-2 um^-1}: the SPCTRAL2 value each sample takes.
    struct Run {
        int first, last;
        double irradiance;
    };
    const Run runs[] = {
        {0, 0, 1033.8},   {1, 2, 1479.1},   {3, 4, 1701.3},   {5, 6, 1740.4},   {7, 8, 1587.2},   {9, 10, 1837.0},
        {11, 12, 2005.0}, {13, 14, 2043.0}, {15, 16, 1987.0}, {17, 18, 2027.0}, {19, 20, 1896.0}, {21, 22, 1909.0},
        {23, 24, 1927.0}, {25, 26, 1831.0}, {27, 28, 1891.0}, {29, 30, 1898.0}, {31, 32, 1892.0}, {33, 36, 1840.0},
        {37, 41, 1768.0}, {42, 44, 1728.0}, {45, 48, 1658.0}, {49, 54, 1524.0}, {55, 56, 1531.0}, {57, 60, 1420.0},
        {61, 64, 1399.0}, {65, 66, 1374.0}, {67, 67, 1373.0}, {68, 70, 1298.0}, {71, 73, 1269.0}, {74, 74, 1245.0},
        {75, 75, 1223.0}, {76, 76, 1205.0}, {77, 78, 1183.0}, {79, 80, 1148.0},
    };
    const SolarSpectrum sun;
    int next = 0;
    for (const Run& run : runs) {
        ASSERT_EQ(run.first, next);
        for (int i = run.first; i <= run.last; ++i)
            EXPECT_EQ(sun[i], run.irradiance) << "sample " << i;
        next = run.last + 1;
    }
    EXPECT_EQ(next, Spectrum::kNumSamples);

    // The table the samples come from spans 0.3 to 4.0 um in ascending order.
    EXPECT_EQ(SolarSpectrum::rawNasaData[0][0], 0.3);
    EXPECT_EQ(SolarSpectrum::rawNasaData[SolarSpectrum::kNasaDataEntries - 1][0], 4.0);
    for (int e = 1; e < SolarSpectrum::kNasaDataEntries; ++e)
        EXPECT_LT(SolarSpectrum::rawNasaData[e - 1][0], SolarSpectrum::rawNasaData[e][0]) << "entry " << e;
}

TEST_F(SpectraTest, AbsorptionTablesHoldTheModelCoefficients)
{
    // {first index, last index, coefficient}; every index not listed is 0.
    struct Run {
        int first, last;
        double value;
    };
    const std::vector<Run> water = {
        {42, 42, 0.075},   {62, 62, 0.016},   {63, 63, 0.015},  {64, 64, 0.014},  {65, 65, 0.013},
        {66, 66, 0.0125},  {67, 67, 1.8},     {68, 68, 2.3},    {69, 69, 2.5},    {70, 70, 2.3},
        {71, 71, 1.8},     {72, 72, 0.061},   {73, 73, 0.003},  {74, 74, 0.0008}, {75, 75, 0.0001},
        {76, 76, 0.00001}, {77, 77, 0.00001}, {78, 78, 0.0001}, {79, 79, 0.0003}, {80, 80, 0.0006},
    };
    const std::vector<Run> ozone = {
        {14, 14, 0.003}, {15, 15, 0.004}, {16, 16, 0.006}, {17, 17, 0.007}, {18, 18, 0.009}, {19, 19, 0.011},
        {20, 20, 0.014}, {21, 21, 0.017}, {22, 22, 0.021}, {23, 23, 0.025}, {24, 24, 0.03},  {25, 25, 0.035},
        {26, 26, 0.04},  {27, 27, 0.044}, {28, 28, 0.048}, {29, 29, 0.055}, {30, 30, 0.063}, {31, 31, 0.071},
        {32, 32, 0.075}, {33, 33, 0.08},  {34, 34, 0.085}, {35, 35, 0.091}, {36, 42, 0.12},  {43, 43, 0.119},
        {44, 46, 0.12},  {47, 47, 0.1},   {48, 49, 0.09},  {50, 50, 0.085}, {51, 51, 0.08},  {52, 52, 0.075},
        {53, 54, 0.07},  {55, 55, 0.065}, {56, 56, 0.06},  {57, 57, 0.055}, {58, 58, 0.05},  {59, 59, 0.045},
        {60, 60, 0.04},  {61, 61, 0.035}, {62, 62, 0.028}, {63, 63, 0.25},  {64, 64, 0.023}, {65, 65, 0.02},
        {66, 66, 0.018}, {67, 67, 0.016}, {68, 71, 0.012}, {72, 74, 0.01},  {75, 75, 0.008}, {76, 76, 0.007},
        {77, 77, 0.006}, {78, 78, 0.005}, {79, 79, 0.003},
    };
    const std::vector<Run> mixed = {{62, 62, 0.15}, {76, 76, 4.0}};

    const struct {
        const char* name;
        const double* table;
        const std::vector<Run>* runs;
    } tables[] = {{"Aw", Spectrum::Aw, &water}, {"Ao", Spectrum::Ao, &ozone}, {"Au", Spectrum::Au, &mixed}};
    for (const auto& t : tables) {
        double expected[Spectrum::kNumSamples] = {};
        for (const Run& run : *t.runs)
            for (int i = run.first; i <= run.last; ++i)
                expected[i] = run.value;
        for (int i = 0; i < Spectrum::kNumSamples; ++i)
            EXPECT_EQ(t.table[i], expected[i]) << t.name << "[" << i << "]";
    }
}

TEST_F(SpectraTest, SourceAtOrBelowTheHorizonGivesNoLight)
{
    const SolarSpectrum sun;
    const struct {
        double zenithRadians;
        double cosZenith;
        const char* what;
    } cases[] = {
        {DegreesToRadians(90.0), std::cos(DegreesToRadians(90.0)), "exactly 90 degrees"},
        {DegreesToRadians(95.0), std::cos(DegreesToRadians(95.0)), "below the horizon"},
        {std::numeric_limits<double>::quiet_NaN(), 0.5, "NaN zenith angle"},
        // A zenith angle above the horizon with a cosine below it (an offset solar altitude): the
        // air mass 1 / (cos z + c) would be negative and grow the light past its value in space.
        {DegreesToRadians(88.0), -0.1, "cosine below -c"},
    };
    for (const auto& c : cases) {
        Spectrum direct, scattered;
        for (int i = 0; i < Spectrum::kNumSamples; ++i)
            direct[i] = scattered[i] = 7.0;  // must be overwritten
        sun.ApplyAtmosphericTransmittance(c.zenithRadians, c.cosZenith, 3.0, 0.0, direct, scattered, 0);
        for (int i = 0; i < Spectrum::kNumSamples; ++i) {
            EXPECT_EQ(direct[i], 0.0) << c.what << ", sample " << i;
            EXPECT_EQ(scattered[i], 0.0) << c.what << ", sample " << i;
        }
    }

    // Just above the horizon the beam still arrives (the air mass stays finite, about 36), and a
    // slightly negative cosine with a finite air mass gives no negative skylight.
    const Transmitted low = Transmit(89.9, 3.0);
    EXPECT_GT(low.direct[80], 0.0);
    Spectrum direct, scattered;
    sun.ApplyAtmosphericTransmittance(DegreesToRadians(88.0), -0.01, 3.0, 0.0, direct, scattered, 0);
    for (int i = 0; i < Spectrum::kNumSamples; ++i) {
        EXPECT_TRUE(std::isfinite(direct[i]) && direct[i] >= 0) << "sample " << i;
        EXPECT_EQ(scattered[i], 0.0) << "sample " << i;
    }
}

// With beta = 0, no ozone and no water the model reduces to Rayleigh scattering and the mixed
// gases; evaluated here from the paper's equations, for both ground albedos.
TEST_F(SpectraTest, AerosolFreeSkyMatchesRayleighClosedForm)
{
    RemoveAbsorbers();
    const double zenith = 30.0;
    const double mu = std::cos(DegreesToRadians(zenith));
    const double m = KastenAirMass(zenith);
    const SolarSpectrum sun;

    for (double albedo : {0.0, 0.3}) {
        Configuration::Set("ground-albedo-preetham", std::to_string(albedo).c_str());
        const Transmitted t = Transmit(zenith, kClearTurbidity);
        for (int i = 0; i < Spectrum::kNumSamples; ++i) {
            const double lambda = 0.38 + 0.005 * i;
            const double r = std::pow(lambda, 4) * (115.6406 - 1.3366 / (lambda * lambda));
            const double au = Spectrum::Au[i];
            const double tu = std::exp(-1.41 * au * m / std::pow(1 + 118.3 * au * m, 0.45));
            const double tuPrime = std::exp(-1.41 * au * 1.8 / std::pow(1 + 118.3 * au * 1.8, 0.45));
            const double tr = std::exp(-m / r);
            const double direct = sun[i] * tr * tu;
            const double rayleigh = 0.5 * sun[i] * mu * tu * (1 - std::pow(tr, 0.95));  // Ia = 0
            const double rs = 0.5 * (1 - std::exp(-1.8 / r)) * tuPrime;
            const double ground = (direct * mu + rayleigh) * rs * albedo / (1 - rs * albedo);
            const double blue = lambda <= 0.45 ? std::pow(lambda + 0.55, 1.8) : 1.0;
            // beta is 1e-17 rather than 0 and the sums run in another order: 1e-12 relative.
            EXPECT_NEAR(t.direct[i], direct, 1e-12 * direct) << "albedo " << albedo << ", sample " << i;
            const double scattered = (rayleigh + ground) * blue;
            EXPECT_NEAR(t.scattered[i], scattered, 1e-12 * scattered) << "albedo " << albedo << ", sample " << i;
        }
    }

    // The Hosek-Wilkie sky takes its own albedo key; the spectra's fallback is 0.3 for both.
    Configuration::Set("ground-albedo-preetham", "0");
    const Transmitted preetham = Transmit(zenith, 3.0, 0, 0);
    const Transmitted hosek = Transmit(zenith, 3.0, 0, 1);
    EXPECT_GT(hosek.scattered[40], preetham.scattered[40] * 1.01);
    Configuration::Set("ground-albedo-hosek", "0");
    EXPECT_EQ(Transmit(zenith, 3.0, 0, 1).scattered[40], preetham.scattered[40]);
}

// The model's equations as Bird and Riordan write them (their section 2, with this library's air
// mass, aerosol law and constants), evaluated independently of the library's arrangement, with
// every term active: aerosols, ozone, water vapour, mixed gases and the ground reflection.
TEST_F(SpectraTest, HazySkyMatchesTheModelEquations)
{
    const SolarSpectrum sun;
    const struct {
        double zenith, turbidity, altitude;
        int skyModel;
        const char* albedoKey;
        const char* albedo;
    } cases[] = {
        {60.0, 4.0, 0.0, 0, "ground-albedo-preetham", "0.3"},
        {10.0, 2.2, 0.0, 1, "ground-albedo-hosek", "0.8"},
        {84.0, 8.0, 3000.0, 0, "ground-albedo-preetham", "0.1"},
    };
    for (const auto& c : cases) {
        Configuration::Clear();
        Configuration::Set("air-mass-model", "NREL");
        Configuration::Set(c.albedoKey, c.albedo);
        const double rg = std::stod(c.albedo);
        const double ozone = 0.35, water = 2.5;  // atm-cm, cm: the fallbacks
        const double cosZ = std::cos(DegreesToRadians(c.zenith));
        const double m = KastenAirMass(c.zenith) * std::exp(-c.altitude / 8435.0);
        const double mo = 1.003454 / std::sqrt(cosZ * cosZ + 0.006908);
        const double beta = 0.04608 * c.turbidity - 0.04586;
        const double alg = std::log(1 - 0.65);
        const double afs = alg * (1.459 + alg * (0.1595 + alg * 0.4129));
        const double bfs = alg * (0.0783 + alg * (-0.3824 - alg * 0.5874));
        const double fs = 1 - 0.5 * std::exp((afs + bfs * cosZ) * cosZ);
        const double fsPrime = 1 - 0.5 * std::exp((afs + bfs / 1.8) / 1.8);
        const Transmitted t = Transmit(c.zenith, c.turbidity, c.altitude, c.skyModel);
        for (int i = 0; i < Spectrum::kNumSamples; ++i) {
            const double lambda = 0.38 + 0.005 * i;
            const double h0 = sun[i];
            const double aw = Spectrum::Aw[i], ao = Spectrum::Ao[i], au = Spectrum::Au[i];
            auto tr = [&](double mass) {
                return std::exp(-mass / (std::pow(lambda, 4) * (115.6406 - 1.3366 / std::pow(lambda, 2))));
            };
            const double tauA = beta * std::pow(lambda / 0.5, lambda < 0.5 ? -1.0274 : -1.206);
            auto tw = [&](double mass) {
                return std::exp(-0.2385 * aw * water * mass / std::pow(1 + 20.07 * aw * water * mass, 0.45));
            };
            auto tu = [&](double mass) { return std::exp(-1.41 * au * mass / std::pow(1 + 118.3 * au * mass, 0.45)); };
            const double to = std::exp(-ao * ozone * mo);
            const double omega = 0.945 * std::exp(-0.095 * std::pow(std::log(lambda / 0.4), 2));
            auto tas = [&](double mass) { return std::exp(-omega * tauA * mass); };
            auto taa = [&](double mass) { return std::exp(-(1 - omega) * tauA * mass); };

            const double hd = h0 * tr(m) * std::exp(-tauA * m) * tw(m) * to * tu(m);
            const double ir = h0 * cosZ * to * tu(m) * tw(m) * taa(m) * (1 - std::pow(tr(m), 0.95)) * 0.5;
            const double ia = h0 * cosZ * to * tu(m) * tw(m) * taa(m) * std::pow(tr(m), 1.5) * (1 - tas(m)) * fs;
            const double rs =
                tu(1.8) * tw(1.8) * taa(1.8) * (0.5 * (1 - tr(1.8)) + (1 - fsPrime) * tr(1.8) * (1 - tas(1.8)));
            const double ig = (hd * cosZ + ir + ia) * rs * rg / (1 - rs * rg);
            const double cs = lambda <= 0.45 ? std::pow(lambda + 0.55, 1.8) : 1.0;
            const double diffuse = std::max((ir + ia + ig) * cs, 0.0);
            // The same equations in another order: rounding only, 1e-12 relative.
            EXPECT_NEAR(t.direct[i], hd, 1e-12 * hd) << "zenith " << c.zenith << ", sample " << i;
            EXPECT_NEAR(t.scattered[i], diffuse, 1e-12 * diffuse) << "zenith " << c.zenith << ", sample " << i;
        }
    }
}

TEST_F(SpectraTest, AerosolsDimTheBeamAndAddSkylight)
{
    RemoveAbsorbers();
    const Transmitted clear = Transmit(30.0, kClearTurbidity);
    const Transmitted hazy = Transmit(30.0, 5.0);
    // Sample 24 (0.5 um): tau = beta (2 lambda)^-1.206 = beta, so the beam loses exp(-beta M).
    const double beta = 0.04608 * 5.0 - 0.04586;
    EXPECT_NEAR(hazy.direct[24] / clear.direct[24], std::exp(-beta * KastenAirMass(30.0)), 1e-12);
    for (int i : {0, 24, 60, 80})
        EXPECT_GT(hazy.scattered[i], clear.scattered[i]) << "sample " << i;
}

// Rayleigh optical depth at sea level, from the beam of an aerosol- and absorber-free sky with the
// source at the zenith. Published values for the standard atmosphere are about 0.143 at 0.5 um and
// 0.097 at 0.55 um (e.g. A. Bucholtz, Applied Optics 34, 1995); the model's fit (0.145, 0.098) is
// within 0.005 of them, while a wrong exponent or constant moves it by far more.
TEST_F(SpectraTest, RayleighOpticalDepthMatchesPublishedValues)
{
    RemoveAbsorbers();
    const SolarSpectrum sun;
    const Transmitted t = Transmit(0.0, kClearTurbidity);
    const double m = KastenAirMass(0.0);
    EXPECT_NEAR(-std::log(t.direct[24] / sun[24]) / m, 0.143, 0.005);
    EXPECT_NEAR(-std::log(t.direct[34] / sun[34]) / m, 0.097, 0.005);
}

// The optical path -ln(direct / E0) is proportional to the air mass, so its ratio between two
// zenith angles is the ratio of air masses whatever the optical depth is.
TEST_F(SpectraTest, AirMassFollowsTheConfiguredModel)
{
    RemoveAbsorbers();
    const SolarSpectrum sun;
    auto path = [&](double zenith, double altitude = 0) {
        const Transmitted t = Transmit(zenith, kClearTurbidity, altitude);
        return -std::log(t.direct[24] / sun[24]);  // 0.5 um: no mixed-gas absorption
    };
    auto cosDeg = [](double z) { return std::cos(DegreesToRadians(z)); };
    const struct {
        const char* model;  // null: key absent
        double c0, c85;     // the model's c(z) at 0 and 85 degrees
    } models[] = {
        {"NREL", 0.15 * std::pow(93.885, -1.253), 0.15 * std::pow(93.885 - 85, -1.253)},
        {"ICQ", 0.025 * std::exp(-11.0), 0.025 * std::exp(-11.0 * cosDeg(85))},
        {"Kasten-Young", 0.50572 * std::pow(96.07995, -1.6364), 0.50572 * std::pow(96.07995 - 85, -1.6364)},
        {nullptr, 0.50572 * std::pow(96.07995, -1.6364), 0.50572 * std::pow(96.07995 - 85, -1.6364)},
    };
    for (const auto& model : models) {
        Configuration::Clear();
        RemoveAbsorbers();
        if (model.model)
            Configuration::Set("air-mass-model", model.model);
        const double expected = (1 + model.c0) / (cosDeg(85) + model.c85);
        const double ratio = path(85.0) / path(0.0);
        EXPECT_NEAR(ratio, expected, 1e-9 * expected) << (model.model ? model.model : "(absent)");
        // Kasten and Young's table gives 10.3 at 85 degrees; the three fits agree within 0.1.
        EXPECT_NEAR(ratio, 10.3, 0.1) << (model.model ? model.model : "(absent)");
    }

    // The multiplier and the altitude scale the air mass: twice the path for a multiplier of 2,
    // 1/e of it one scale height up (in world units: metres times the unit scale).
    Configuration::Set("air-mass-model", "NREL");
    const double base = path(40.0);
    Configuration::Set("air-mass-multiplier", "2");
    EXPECT_NEAR(path(40.0), 2 * base, 1e-12);
    Configuration::Set("air-mass-multiplier", "1");
    Atmosphere::unitScale = 2.0;
    EXPECT_NEAR(path(40.0, 2.0 * 8435.0), base / std::exp(1.0), 1e-12);
    Configuration::Set("atmosphere-scale-height-meters", "1000");
    EXPECT_NEAR(path(40.0, 2.0 * 1000.0), base / std::exp(1.0), 1e-12);
    // A zero scale height cannot thin the air: the path stays finite and unscaled.
    Configuration::Set("atmosphere-scale-height-meters", "0");
    EXPECT_NEAR(path(40.0), base, 1e-12);
}

TEST_F(SpectraTest, OutputsMayBeTheInput)
{
    const SolarSpectrum sun;
    const Transmitted separate = Transmit(50.0, 3.0);
    SolarSpectrum inPlace;
    Spectrum scattered;
    inPlace.ApplyAtmosphericTransmittance(DegreesToRadians(50.0), std::cos(DegreesToRadians(50.0)), 3.0, 0.0, inPlace,
                                          scattered, 0);
    for (int i = 0; i < Spectrum::kNumSamples; ++i) {
        EXPECT_EQ(inPlace[i], separate.direct[i]) << "sample " << i;
        EXPECT_EQ(scattered[i], separate.scattered[i]) << "sample " << i;
    }
}

// An equal-energy spectrum sums the colour-matching columns over rows 1..80. The CIE's six-decimal
// column sums over all 81 rows are 21.371524, 21.371327 and 21.371540 (the table's own header);
// row 0 holds 0.001368, 0.000039 and 0.006450. Rounding 80 rows to four decimals moves each sum by
// at most 80 x 0.00005 = 0.004.
TEST_F(SpectraTest, EqualEnergySpectrumIsWhite)
{
    Spectrum flat;
    for (int i = 0; i < Spectrum::kNumSamples; ++i)
        flat[i] = 1.0;
    flat[0] = 1e6;  // sample 0 never counts
    const Vector3 xyz = flat.ToXYZ();
    EXPECT_NEAR(xyz.x, 21.371524 - 0.001368, 0.004);
    EXPECT_NEAR(xyz.y, 21.371327 - 0.000039, 0.004);
    EXPECT_NEAR(xyz.z, 21.371540 - 0.006450, 0.004);
    const double sum = xyz.x + xyz.y + xyz.z;
    // Chromaticity: sums within 0.004 of each other give x and y within 1e-4 of 1/3.
    EXPECT_NEAR(xyz.x / sum, 1.0 / 3.0, 1e-4);
    EXPECT_NEAR(xyz.y / sum, 1.0 / 3.0, 1e-4);
}

TEST_F(SpectraTest, RedShiftMovesSamplesAgainstTheColourTable)
{
    auto rows = [](int first, int last) {
        Vector3 sum;
        for (int i = first; i <= last; ++i)
            sum += Vector3(cie_colour_match[i][0], cie_colour_match[i][1], cie_colour_match[i][2]);
        return sum;
    };
    const struct {
        const char* shift;  // null: key absent
        int sample;         // the one sample holding 1
        Vector3 expected;
    } cases[] = {
        {nullptr, 10, rows(10, 10)},
        {"5", 10, rows(5, 5)},            // row i sees sample i + 5
        {"5", 80, rows(75, 80)},          // the last rows all see sample 80
        {"5", 3, Vector3()},              // samples 1 to 5 are no row's any more
        {"-5", 1, rows(1, 6)},            // the first rows all see sample 1
        {"-5", 80, Vector3()},            // row 80 sees sample 75: no row sees sample 80
        {"2147483647", 80, rows(1, 80)},  // every row sees the last sample, without overflow
        {"-2147483648", 1, rows(1, 80)},
        {"5", 0, Vector3()},  // sample 0 never counts
    };
    for (const auto& c : cases) {
        Configuration::Clear();
        if (c.shift)
            Configuration::Set("spectrum-red-shift", c.shift);
        Spectrum delta;
        delta[c.sample] = 1.0;
        const Vector3 xyz = delta.ToXYZ();
        const std::string what =
            std::string("shift ") + (c.shift ? c.shift : "(absent)") + ", sample " + std::to_string(c.sample);
        EXPECT_NEAR(xyz.x, c.expected.x, 1e-12) << what;
        EXPECT_NEAR(xyz.y, c.expected.y, 1e-12) << what;
        EXPECT_NEAR(xyz.z, c.expected.z, 1e-12) << what;
    }
}

TEST(SpectrumProduct, SampleBySample)
{
    Nimbara::Spectrum a, ones, b;
    for (int i = 0; i < Nimbara::Spectrum::kNumSamples; ++i) {
        a[i] = 0.5 * i - 3;
        ones[i] = 1;
        b[i] = i % 2 ? 2.0 : -0.25;
    }
    const Nimbara::Spectrum same = a * ones;
    const Nimbara::Spectrum product = a * b;
    for (int i = 0; i < Nimbara::Spectrum::kNumSamples; ++i) {
        EXPECT_EQ(same[i], a[i]) << i;
        EXPECT_EQ(product[i], a[i] * b[i]) << i;
    }
}
