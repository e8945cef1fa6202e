// What the tests of the Direct3D 11 renderer share: a stand-in device of a chosen feature level, a
// resource loader on a folder of the test's own holding the built-in effect (as "Shaders/", which
// the renderer asks for as "shaders\"), the renderer started on them, and read-back helpers. Every
// test ends by shutting the renderer down, releasing the device and expecting no live object and
// no release too many.
#pragma once

#include "D3D11Renderer.h"
#include "TempFolder.h"

#include <D3D11StandIn.h>
#include <Nimbara/ResourceLoader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NimbaraTest {

// The renderer's built-in effect as shipped.
std::string ShippedEffect(const char* name);

class D3D11RendererTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A device of `level` (the one made by SetUp is 11_0), replacing the current one.
    void MakeDevice(D3D_FEATURE_LEVEL level);
    // SetEnvironment on the device and loader; the record, or null.
    void* Start();
    // ShutdownShaderSystem of the record Start made (if any).
    void Stop();
    // The device's immediate context (no reference kept).
    ID3D11DeviceContext* Immediate() const;
    // The bytes of subresource 0 of a texture, rows tightly packed (a staging copy is mapped).
    std::vector<uint8_t> ReadTexture(ID3D11Resource* texture, int texelBytes) const;
    // A default-usage texture of RGBA8 texels bound as render target and shader resource.
    ID3D11Texture2D* MakeTargetTexture(int width, int height) const;

    TempFolder folder;
    Nimbara::ResourceLoader loader;
    ID3D11Device* device = nullptr;
    void* record = nullptr;
};

}  // namespace NimbaraTest
