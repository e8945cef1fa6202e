/*
 * Holds RGBA pictures bottom row first and moves them to and from PNG files through libpng's
 * simplified API. A comparison loads the golden, checks its size, counts the pixels with a channel
 * out of tolerance and judges the count as a share of the picture. The result is a string that
 * stays empty on a match, so a test can expect "" and print the reason otherwise.
 */
#include "GoldenImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace NimbaraTest {

namespace {

const std::string kGoldenFolder = std::string(NIMBARA_SOURCE_DIR) + "/tests/render/golden/opengl/";

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set between the two read calls, this makes libpng convert the file's pixels to 8-bit RGBA,
    // so PNG_IMAGE_SIZE counts four bytes for each pixel.
    image.format = PNG_FORMAT_RGBA;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    // The negative stride puts the file's top row at the end of the buffer: a picture 64 pixels
    // wide is read with a stride of -256. This mirrors WritePng, so a picture survives the round
    // trip the same way up.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), -width * 4, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // A negative row stride writes the buffer bottom row first.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -width * 4, nullptr) != 0;
}

bool ReadGolden(const std::string& name, std::vector<uint8_t>& rgba, int& width, int& height)
{
    return ReadPng(kGoldenFolder + name + ".png", rgba, width, height);
}

std::string CompareWithGolden(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height,
                              const GoldenTolerance& tolerance)
{
    return CompareWithGoldenIn(kGoldenFolder, name, rgba, width, height, tolerance);
}

std::string CompareWithGoldenIn(const std::string& folder, const std::string& name, const std::vector<uint8_t>& rgba,
                                int width, int height, const GoldenTolerance& tolerance)
{
    const std::string golden = folder + name + ".png";
    // Only the presence of the variable is tested, so a value of 0 accepts too. The check comes
    // before the read because a new picture has no golden yet.
    if (std::getenv("NIMBARA_ACCEPT_GOLDENS")) {
        if (!WritePng(golden, rgba, width, height))
            return "could not write " + golden;
        std::printf("accepted %s\n", golden.c_str());
        return "";
    }
    std::vector<uint8_t> expected;
    int goldenWidth = 0;
    int goldenHeight = 0;
    if (!ReadPng(golden, expected, goldenWidth, goldenHeight))
        return "no golden " + golden + " (run with NIMBARA_ACCEPT_GOLDENS=1 to make it)";
    // The loop below indexes both buffers with the same offsets, so unequal sizes have to end
    // here.
    if (goldenWidth != width || goldenHeight != height || expected.size() != rgba.size())
        return "the golden " + golden + " has another size";
    std::vector<uint8_t> difference(rgba.size(), 0);
    int over = 0;
    int largest = 0;
    for (size_t pixel = 0; pixel < rgba.size(); pixel += 4) {
        // A pixel counts once however many channels are off, and alpha counts too. With a
        // tolerance of 3, a pixel off by 4 in red and 9 in blue adds 1 to over and raises largest
        // to at least 9.
        bool differs = false;
        for (int c = 0; c < 4; ++c) {
            int d = std::abs(int(rgba[pixel + c]) - int(expected[pixel + c]));
            largest = d > largest ? d : largest;
            differs = differs || d > tolerance.maxChannelDifference;
            if (c < 3)
                difference[pixel + c] = static_cast<uint8_t>(d);
        }
        difference[pixel + 3] = 255;
        over += differs ? 1 : 0;
    }
    // For a 160 x 160 picture and an allowed share of 0.01, 256 differing pixels still match and
    // 257 fail.
    double share = static_cast<double>(over) / (static_cast<double>(width) * height);
    if (share <= tolerance.allowedShare)
        return "";
    WritePng(name + "-actual.png", rgba, width, height);
    WritePng(name + "-diff.png", difference, width, height);
    std::ostringstream reason;
    reason << name << ": " << over << " pixels (" << share * 100 << " %) differ by more than "
           << tolerance.maxChannelDifference << " (largest " << largest << "); wrote " << name << "-actual.png and "
           << name << "-diff.png";
    return reason.str();
}

}  // namespace NimbaraTest
