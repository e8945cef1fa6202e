// Golden-image comparison for the pixel tests of the OpenGL renderer.
//
// A golden is tests/render/golden/opengl/<name>.png (RGBA, bottom row first as GL reads it, stored
// top row first as PNG shows it). An image matches when at most `allowedShare` of its pixels have a
// channel that differs from the golden by more than `maxChannelDifference`. A failing comparison
// writes <name>-actual.png and <name>-diff.png (the absolute difference, alpha opaque) into the
// test's working folder and says where.
//
// To accept new goldens after looking at them, run the tests with NIMBARA_ACCEPT_GOLDENS=1, e.g.
//     NIMBARA_ACCEPT_GOLDENS=1 ctest --test-dir build -R Golden
// which writes the actual images over the goldens in the source tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NimbaraTest {

struct GoldenTolerance {
    int maxChannelDifference = 0;  // in 8-bit steps
    double allowedShare = 0.0;     // of all pixels, 0..1
    // Drawn through Vulkan, the picture is compared with the OpenGL golden of the same scene
    // instead: the mean absolute difference of each channel, 8-bit steps (a scene that cannot agree
    // this well states its own bound and why).
    double acrossRenderers = 2.0;
};

// Writes RGBA bytes, bottom row first as GL reads them, as a PNG file shown top row first; false
// when the file cannot be written.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

// Empty when the image matches (or was accepted), else the reason.
std::string CompareWithGolden(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height,
                              const GoldenTolerance& tolerance);
// The same with the golden <folder><name>.png (`folder` ending in '/') in another golden folder.
std::string CompareWithGoldenIn(const std::string& folder, const std::string& name, const std::vector<uint8_t>& rgba,
                                int width, int height, const GoldenTolerance& tolerance);

// Reads the golden <name>.png of the OpenGL goldens, bottom row first; false when there is none.
bool ReadGolden(const std::string& name, std::vector<uint8_t>& rgba, int& width, int& height);

}  // namespace NimbaraTest
