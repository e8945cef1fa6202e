// The Vulkan side of the library frame tests: with NIMBARA_TEST_RENDERER=vulkan the fixture of
// LibraryFrameFixture.h draws through the built Vulkan renderer library (type 7) on lavapipe
// instead of the OpenGL one, with the validation layers on. The host owns a colour and a depth
// attachment of the target's size and one command buffer; a frame is recorded with dynamic
// rendering between BeginFrame (clear, flipped viewport so that pictures stand as OpenGL draws
// them, SetStream) and EndFrame (ExecuteStream, submit, wait, read back bottom row first as OpenGL
// reads).
// Projections handed to the library are turned from OpenGL's depth range (-1 .. 1) into Vulkan's
// (0 .. 1).
//
// The pictures are compared with the OpenGL goldens of the same scene by their mean absolute
// difference per channel (CompareAcrossRenderers), and every Vulkan picture is also written as
// <name>-vulkan.png into the test's working folder for looking at.
#pragma once

#include <Nimbara/Matrix4.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VulkanHost;

namespace NimbaraTest {

// Whether the tests of this process draw through Vulkan (NIMBARA_TEST_RENDERER=vulkan).
bool DrawingThroughVulkan();

class VulkanFrameHost
{
public:
    VulkanFrameHost();
    ~VulkanFrameHost();
    VulkanFrameHost(const VulkanFrameHost&) = delete;
    VulkanFrameHost& operator=(const VulkanFrameHost&) = delete;

    // False, with the reason, when there is no Vulkan device with what the renderer needs.
    bool Start(int width, int height, std::string& reason);
    // The environment record for SetEnvironment (through Atmosphere::Initialize(7, ...)).
    void* Environment();
    // The renderer context the frames are recorded for (the library context's GetRendererContext).
    void SetRendererContext(void* context) { rendererContext = context; }

    // Ends a frame still open, then begins the next: cleared to the colour and depth 1.
    void BeginFrame(float red, float green, float blue);
    // Ends the open frame (if any) and answers the target, bottom row first.
    std::vector<uint8_t> EndFrame();
    // Ends the open frame (if any), submits it and waits for it, without reading it back.
    void SubmitFrame() { EndOpenFrame(); }
    // Validation reports of error severity since the start, one a line.
    size_t ValidationErrors() const;
    std::string ValidationReport() const;

    // An OpenGL projection turned into the Vulkan depth range.
    static Nimbara::Matrix4 ToVulkanDepth(const Nimbara::Matrix4& projection);

private:
    void EndOpenFrame();

    std::unique_ptr<VulkanHost> host;
    std::vector<uint8_t> environment;
    void* rendererContext = nullptr;
    void (*setStream)(void*, int, void*) = nullptr;
    int (*executeStream)(void*) = nullptr;
    void* library = nullptr;
    bool open = false;
    int frame = 0;
};

// Compares a Vulkan picture with the OpenGL golden of the same scene: empty when the mean absolute
// difference of each of R, G and B is at most `maxMeanSteps` 8-bit steps, else the reason. Writes
// the picture as <name>-vulkan.png into the working folder.
std::string CompareAcrossRenderers(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height,
                                   double maxMeanSteps);

}  // namespace NimbaraTest
