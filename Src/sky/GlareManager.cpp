/*
 * Builds the glare images for bright point sources on the processor, one for each of three
 * light-adaptation regimes, and hands them to the renderer as float textures. The constructor
 * reads the configuration, fixes the texel scale and starts the build: two random line patterns
 * are drawn, read back and normalised, then mixed with the eye's scattering terms and uploaded.
 * Per frame, EnableShaders must come before GetTexture(kCurrentRegime), because it updates the
 * regime that selects the texture. The glare diameter is shared by the whole process, while the
 * texel scale, regime and textures belong to one manager.
 */
#include "GlareManager.h"

#include <Nimbara/Color.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/Matrix4.h>
#include <Nimbara/RandomNumberGenerator.h>
#include <Nimbara/Vector3.h>

#include "core/ThreadCameraStreamData.h"
#include "renderer/Renderer.h"
#include "shaders/GlareShader.h"
#include "sky/LuminanceMapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace Nimbara {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The process-wide glare diameter, degrees.
std::atomic<double> glareDiameter{0.0};

// Defaults of the settings read here.
constexpr int kDefaultFlareLines = 360;
constexpr double kDefaultFlareFalloff = 1.2;
// More lines than this add nothing visible (every texel of the rim is crossed many times over) and
// would only stall the start-up; a larger setting is taken as this many.
constexpr int kMaxFlareLines = 65536;

// Wavelengths (nm) of the red, green and blue channels of the lenticular halo.
constexpr double kChannelWavelengths[3] = {650.0, 530.0, 460.0};

// A null name stands for "unnamed", so uploads carry a label only when object naming is enabled.
const char* NameIf(bool names, const char* name)
{
    return names ? name : nullptr;
}

// A finite value >= 0; anything else (negative, NaN, infinite) gives `fallback`.
double NonNegativeOr(double value, double fallback)
{
    return std::isfinite(value) && value >= 0 ? value : fallback;
}

// Reads back `width` x `height` RGBA bytes at (x, y) of the current target. Renderer::GetPixels
// first; the OpenGL renderer library does not read pixels back through it, but reads the block at
// the origin of the current target through CopyLuminanceFromScreen, which serves when (x, y) is the
// origin.
bool ReadPixels(Renderer* renderer, int x, int y, int width, int height, unsigned char* pixels)
{
    if (renderer->GetPixels(x, y, width, height, pixels, true))
        return true;
    if (x != 0 || y != 0)
        return false;
    return renderer->CopyLuminanceFromScreen(0, 0, width, height, pixels);
}

}  // namespace

double GlareManager::GetGlareDiameter()
{
    // Relaxed order is enough because the number stands alone; no other data is published through
    // it.
    return glareDiameter.load(std::memory_order_relaxed);
}

void GlareManager::SetGlareDiameter(double degrees)
{
    // Negative, NaN and infinite diameters are stored as 0, so a texel scale derived from this
    // value is finite and not negative.
    glareDiameter.store(NonNegativeOr(degrees, 0.0), std::memory_order_relaxed);
}

GlareManager::GlareManager(Atmosphere* owner, RandomNumberGenerator* random, ThreadCameraStreamData* streamData)
    : atmosphere(owner), context(streamData)
{
    // Absent means 0 (glares of size 0, uniform images), whatever an earlier configuration said.
    double diameter = 0;
    Configuration::GetDoubleValue("max-glare-diameter", diameter);
    SetGlareDiameter(diameter);
    bool sunOff = false;
    bool moonOff = false;
    bool starsOff = false;
    Configuration::GetBoolValue("disable-sun-glare", sunOff);
    Configuration::GetBoolValue("disable-moon-glare", moonOff);
    Configuration::GetBoolValue("disable-star-glare", starsOff);
    // Reads the diameter back so that the sanitised value is used: 10 degrees gives 10 / 512 =
    // 0.01953125 degrees per texel. This is a snapshot; a later SetGlareDiameter changes neither
    // the scale nor the images of an existing manager. It must be set before MakeTextures, which
    // copies it into the image settings.
    degreesPerTexel = GetGlareDiameter() * (1.0 / kImageSize);
    // The three images serve every kind of source, so the build is skipped only when all three
    // glares are disabled. The result is not needed here: a texture that could not be made stays
    // null, and GetTexture reports that.
    if (!sunOff || !moonOff || !starsOff)
        MakeTextures(random, context);
}

GlareManager::~GlareManager()
{
    Renderer* renderer = context ? context->GetRendererIfCreated() : nullptr;
    if (!renderer)
        return;
    for (void** slot : {&mesopicTexture, &scotopicTexture, &photopicTexture, &spareTexture}) {
        if (*slot)
            renderer->ReleaseTexture(*slot);
        *slot = nullptr;
    }
}

int GlareManager::RegimeForLuminance(double luminance)
{
    // The higher threshold has to be tested first, since a luminance of 5 would also pass the
    // mesopic test.
    if (luminance >= kPhotopicLuminance)
        return kPhotopic;
    if (luminance >= kMesopicLuminance)
        return kMesopic;
    return kScotopic;
}

double GlareManager::PeakTerm(double theta, double k)
{
    // The peak is extremely narrow: 2.61e6 k at the centre, about 9.6e5 k at 0.02 degrees and
    // under 1e-4 k at 0.1 degrees.
    double x = theta / 0.02;
    return 2.61e6 * std::exp(-x * x) * k;
}

double GlareManager::LensHaloTerm(double theta, double k)
{
    // The offset keeps the source texel finite: at theta 0 the term is 20.91 / 0.000008, about
    // 2.61e6 k, the same size as the central peak.
    double t = theta + 0.02;
    return 20.91 / (t * t * t) * k;
}

double GlareManager::CornealHaloTerm(double theta, double k)
{
    // Falls with the square instead of the cube, so it starts lower (about 1.81e5 k at theta 0)
    // but outweighs the lens halo further out.
    double t = theta + 0.02;
    return 72.37 / (t * t) * k;
}

double GlareManager::LenticularHaloTerm(double theta, double wavelength, double k)
{
    // The term is largest on a ring whose radius grows with wavelength: about 3.43 degrees for 650
    // nm, 2.80 for 530 and 2.43 for 460. Red therefore lies outside and blue inside.
    double x = theta - 3.0 * wavelength / 568.0;
    return 436.9 * (568.0 / wavelength) * std::exp(-x * x) * k;
}

void GlareManager::ComposeImages(const float* flareA, const float* flareB, const ImageSettings& settings,
                                 float* scotopic, float* mesopic, float* photopic)
{
    const double k = settings.brightness;
    for (int row = 0; row < kImageSize; ++row) {
        for (int column = 0; column < kImageSize; ++column) {
            const int texel = row * kImageSize + column;
            const double dr = row - kCentre;
            const double dc = column - kCentre;
            // With 0.01953125 degrees per texel, row 256, column 356 is 100 texels out, so theta
            // is 1.953125. A scale of 0 makes theta 0 everywhere, and only the flare patterns
            // still vary across the image.
            const double theta = std::sqrt(dr * dr + dc * dc) * settings.degreesPerTexel;
            const double f0 = PeakTerm(theta, k);
            const double f1 = LensHaloTerm(theta, k);
            const double f2 = CornealHaloTerm(theta, k);
            const double a = flareA[texel];
            const double b = flareB[texel];
            // The peak f0 is left out of the product with b: for a falloff above 0 the flare image
            // is 0 at the centre, and multiplying by it would erase the source itself.
            const double scotopicBase = b * (0.478 * f1 + 0.207 * f2) + 0.282 * f0;
            const double mesopicBase = b * (0.478 * f1 + 0.138 * f2) + 0.368 * f0;
            for (int channel = 0; channel < 3; ++channel) {
                double s = scotopicBase;
                double m = mesopicBase;
                // The base is common to the three channels; the lenticular halo is the one term
                // that depends on wavelength, so without it the images are grey.
                if (settings.lenticularHalos) {
                    const double f3 = LenticularHaloTerm(theta, kChannelWavelengths[channel], k);
                    // The halo uses pattern a while the base uses b, so its streaks do not
                    // coincide with those of the other halos.
                    s += a * 0.033 * f3;
                    m += a * 0.016 * f3;
                }
                scotopic[texel * 3 + channel] = static_cast<float>(s);
                mesopic[texel * 3 + channel] = static_cast<float>(m);
            }
            // Without flare lines the photopic image is a smooth, radially symmetric disc. Neither
            // variant has the lenticular halo.
            const double p = settings.photopicFlareLines ? b * (0.478 * f1 + 0.138 * f2) + 0.384 * f0
                                                         : 0.384 * f0 + 0.478 * f1 + 0.138 * f2;
            for (int channel = 0; channel < 3; ++channel)
                photopic[texel * 3 + channel] = static_cast<float>(p);
        }
    }
}

void GlareManager::WeightFlareImage(const unsigned char* pixels, int width, int height, double falloff, float* image)
{
    // Null pixels are treated as a 0 x 0 block, which gives an all-black image instead of a read
    // through null.
    width = pixels ? std::max(0, std::min(width, kImageSize)) : 0;
    height = pixels ? std::max(0, std::min(height, kImageSize)) : 0;
    double sum = 0;
    for (int row = 0; row < kImageSize; ++row) {
        for (int column = 0; column < kImageSize; ++column) {
            double value = 0;
            if (row < height && column < width) {
                const double x = (column - kCentre) / static_cast<double>(kCentre);
                const double y = (row - kCentre) / static_cast<double>(kCentre);
                // Corner texels lie up to sqrt(2) from the centre; the cap stops the weight from
                // rising beyond the circle where the lines end.
                const double r = std::min(std::sqrt(x * x + y * y), 1.0);
                // The width is also the row stride, so the pixels must be tightly packed. The
                // lines are grey, so one channel carries the whole value.
                const unsigned char red = pixels[(static_cast<size_t>(row) * width + column) * 4];
                // Example with falloff 1.2: row 256, column 384 has r = 0.5 and weight 0.435; a
                // red byte of 128 then gives about 0.219.
                value = std::pow(r, falloff) * (red / 255.0);
            }
            image[row * kImageSize + column] = static_cast<float>(value);
            sum += value;
        }
    }
    // An all-black image has sum 0 and stays black, which avoids a division by zero. Otherwise a
    // sum of 65536, for example, gives scale 4. With a mean of 1, the line count and falloff
    // change the pattern but not its average weight.
    if (sum > 0) {
        const double scale = kTexelCount / sum;
        for (int texel = 0; texel < kTexelCount; ++texel)
            image[texel] = static_cast<float>(image[texel] * scale);
    }
}

bool GlareManager::BuildFlareTexture(float*& image, RandomNumberGenerator* random, ThreadCameraStreamData* streamData)
{
    // Cleared before the first early return, so the caller may delete[] the pointer after any
    // failure.
    image = nullptr;
    Renderer* renderer = streamData ? streamData->GetRenderer() : nullptr;
    if (!renderer || !random)
        return false;

    int lines = kDefaultFlareLines;
    Configuration::GetIntValue("flare-lines", lines);
    // A negative setting becomes 0 lines. That is still a success: the flare image is black, and
    // the halo terms multiplied by it vanish.
    lines = std::max(0, std::min(lines, kMaxFlareLines));
    double falloff = kDefaultFlareFalloff;
    Configuration::GetDoubleValue("flare-falloff", falloff);
    falloff = NonNegativeOr(falloff, kDefaultFlareFalloff);

    // The lines go into a render texture of their own, so the host's target is never drawn on;
    // only a renderer that cannot make one gets them in its current target.
    void* renderTexture = nullptr;
    if (!renderer->InitRenderTexture(kImageSize, kImageSize, &renderTexture,
                                     RendererObjectName("Nimbara::Glare::OffscreenTexture")))
        renderTexture = nullptr;
    // A render texture that cannot be made current is dropped at once, and drawing falls back to
    // the current target.
    if (renderTexture && !renderer->MakeRenderTextureCurrent(renderTexture, false)) {
        renderer->ReleaseRenderTexture(renderTexture);
        renderTexture = nullptr;
    }
    // Resets the captured pointer, so a second call does nothing; it also does nothing in the
    // fallback case.
    auto endRenderTexture = [&]() {
        if (renderTexture) {
            renderer->BindRenderTexture(renderTexture, streamData);
            renderer->ReleaseRenderTexture(renderTexture);
            renderTexture = nullptr;
        }
    };

    int x = 0;
    int y = 0;
    int width = kImageSize;
    int height = kImageSize;
    int viewportX = 0;
    int viewportY = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    if (!renderer->GetViewport(viewportX, viewportY, viewportWidth, viewportHeight)) {
        endRenderTexture();
        return false;
    }
    if (!renderTexture) {
        x = viewportX;
        y = viewportY;
        width = viewportWidth;
        height = viewportHeight;
    }
    // Only the fallback can get here with an empty area, since a render texture keeps the size 512
    // x 512. Nothing is left to release.
    if (width <= 0 || height <= 0)
        return false;

    // The lines are drawn in pixel coordinates of the drawing area; the matrices the Renderer had
    // are put back afterwards, so the first frame does not inherit this projection.
    Matrix4 savedProjection;
    Matrix4 savedModelview;
    renderer->GetProjectionMatrix(&savedProjection);
    renderer->GetModelviewMatrix(&savedModelview);
    renderer->Set2DOrthoMatrix(width, height);
    renderer->SetModelviewMatrix(Matrix4());
    renderer->EnableDepthReads(false);
    renderer->EnableDepthWrites(false);
    renderer->ClearScreen(Color(0, 0, 0, 1));
    // The centre is fixed at (256, 256) whatever the size of the drawing area. A smaller area
    // shows only part of the pattern, and WeightFlareImage fills the rest with black.
    const Vector3 centre(kCentre, kCentre, 0);
    for (int line = 0; line < lines; ++line) {
        // Each line takes two random numbers, angle first and then grey, so swapping them changes
        // the pattern for a given sequence. A draw of 0.25 gives the angle pi / 2 and the end
        // point (512, 256).
        const double angle = random->UniformRandomDouble() * 2.0 * kPi;
        const float grey = static_cast<float>(random->UniformRandomDouble());
        const Color color(grey, grey, grey, 1.0f);
        const Vector3 end(kCentre + kCentre * std::sin(angle), kCentre + kCentre * std::cos(angle), 0);
        renderer->DrawAALine(&color, 1.0, centre, end);
    }
    // Both depth switches are turned on, not put back to earlier values; MakeTextures encloses
    // this work in PushAllState and PopAllState.
    renderer->EnableDepthReads(true);
    renderer->EnableDepthWrites(true);

    // Only the part of the drawing area that the image covers is read.
    const int readWidth = std::min(width, kImageSize);
    const int readHeight = std::min(height, kImageSize);
    // The trailing parentheses zero the buffer, so bytes the renderer leaves unwritten count as
    // black. A full image takes 512 * 512 * 4 = 1048576 bytes.
    unsigned char* pixels = new (std::nothrow) unsigned char[static_cast<size_t>(readWidth) * readHeight * 4]();
    const bool read = pixels && ReadPixels(renderer, x, y, readWidth, readHeight, pixels);

    // Must follow the read-back, which takes its pixels from the target that is current at that
    // moment.
    endRenderTexture();
    renderer->SetProjectionMatrix(savedProjection);
    renderer->SetModelviewMatrix(savedModelview);

    if (read)
        image = new (std::nothrow) float[kTexelCount];
    if (image)
        WeightFlareImage(pixels, readWidth, readHeight, falloff, image);
    delete[] pixels;
    return image != nullptr;
}

bool GlareManager::MakeTextures(RandomNumberGenerator* random, ThreadCameraStreamData* streamData)
{
    Renderer* renderer = streamData ? streamData->GetRenderer() : nullptr;
    if (!renderer || !renderer->HasFloatTextures())
        return false;

    ImageSettings settings;
    settings.degreesPerTexel = degreesPerTexel;
    Configuration::GetDoubleValue("glare-brightness", settings.brightness);
    Configuration::GetBoolValue("lenticular-halos", settings.lenticularHalos);
    Configuration::GetBoolValue("photopic-disc-flare-lines", settings.photopicFlareLines);
    const bool names = RendererObjectNamesEnabled();

    // No return lies between this push and the pop at the end, so the two stay paired on failure
    // as well. Keep it so when adding an exit.
    renderer->PushAllState();
    float* flareA = nullptr;
    float* flareB = nullptr;
    // The second pattern continues the same random sequence and so differs from the first. If the
    // first fails, the second is not attempted and flareB stays null.
    bool ok = BuildFlareTexture(flareA, random, streamData) && BuildFlareTexture(flareB, random, streamData);
    if (ok) {
        const size_t values = static_cast<size_t>(kTexelCount) * 3;
        // Each image holds 786432 floats, 3 MiB. A failed allocation gives null, which the
        // delete[] calls below accept.
        float* scotopic = new (std::nothrow) float[values];
        float* mesopic = new (std::nothrow) float[values];
        float* photopic = new (std::nothrow) float[values];
        ok = scotopic && mesopic && photopic;
        if (ok) {
            ComposeImages(flareA, flareB, settings, scotopic, mesopic, photopic);
            struct Upload {
                void** slot;
                const float* pixels;
                const char* name;
            };
            const Upload uploads[3] = {{&mesopicTexture, mesopic, "Nimbara::Glare Mesopic Texture"},
                                       {&scotopicTexture, scotopic, "Nimbara::Glare Scotopic Texture"},
                                       {&photopicTexture, photopic, "Nimbara::Glare Photopic Texture"}};
            // A failed upload does not stop the loop, so a false result can still leave some of
            // the textures usable. Releasing the old texture first lets MakeTextures run again
            // without leaking, and a slot whose upload failed holds null, not a stale handle.
            for (const Upload& upload : uploads) {
                if (*upload.slot)
                    renderer->ReleaseTexture(*upload.slot);
                *upload.slot = nullptr;
                void* texture = nullptr;
                if (renderer->LoadFloatTextureRGB(upload.pixels, kImageSize, kImageSize, &texture,
                                                  NameIf(names, upload.name)))
                    *upload.slot = texture;
                else
                    ok = false;
            }
        }
        delete[] scotopic;
        delete[] mesopic;
        delete[] photopic;
    }
    delete[] flareA;
    delete[] flareB;
    renderer->PopAllState();
    return ok;
}

bool GlareManager::EnableShaders(ThreadCameraStreamData* streamData)
{
    if (!streamData)
        return false;
    // Without a mapper the previous regime stays, photopic at first. The regime is updated even
    // when the bind below fails.
    if (LuminanceMapper* mapper = streamData->GetLuminanceMapper())
        regime = RegimeForLuminance(mapper->LsavgC);
    GlareShader* shader = streamData->GetGlareShader();
    return shader && shader->Bind();
}

bool GlareManager::DisableShaders(ThreadCameraStreamData* streamData)
{
    GlareShader* shader = streamData ? streamData->GetGlareShader() : nullptr;
    if (shader)
        shader->Unbind();
    return true;
}

void* GlareManager::GetShader(ThreadCameraStreamData* streamData)
{
    GlareShader* shader = streamData ? streamData->GetGlareShader() : nullptr;
    return shader ? shader->GetShader() : nullptr;
}

bool GlareManager::HasShader(ThreadCameraStreamData* streamData)
{
    return GetShader(streamData) != nullptr;
}

void* GlareManager::GetTexture(int which) const
{
    // The stored regime is always one of the three real ones, so this single substitution is
    // enough.
    if (which == kCurrentRegime)
        which = regime;
    switch (which) {
    case kScotopic:
        return scotopicTexture;
    case kMesopic:
        return mesopicTexture;
    case kPhotopic:
        return photopicTexture;
    default:
        return nullptr;
    }
}

}  // namespace Nimbara
