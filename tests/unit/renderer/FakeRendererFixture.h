// Fixture for tests that load the recording fake renderer library through the real binding.
//
// Every test starts and ends with no Renderer alive (so no renderer library loaded), the fake
// resource folder as the resource loader's folder and an empty configuration store.
#pragma once

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>

#include "FakeRendererLog.h"
#include "platform/Platform.h"
#include "renderer/Renderer.h"
#include "renderer/RendererLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NimbaraTest {

class FakeRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Nimbara::RendererLibrary::GetLiveRendererCount(), 0);
        previousLoader = Nimbara::Atmosphere::resourceLoader;
        loader.SetResourceDirPath(NIMBARA_FAKE_RESOURCE_DIR);
        Nimbara::Atmosphere::resourceLoader = &loader;
        Nimbara::Configuration::Clear();
    }
    void TearDown() override
    {
        Nimbara::Configuration::Clear();
        Nimbara::Atmosphere::resourceLoader = previousLoader;
        EXPECT_EQ(Nimbara::RendererLibrary::GetLiveRendererCount(), 0);
        EXPECT_FALSE(Nimbara::RendererLibrary::IsLoaded());
    }

    // Looks for renderer libraries in one of the variant folders of the fake instead.
    void UseVariant(const std::string& variant)
    {
        loader.SetRendererLibraryDirPath((std::string(NIMBARA_FAKE_RENDERER_DIR) + variant).c_str());
    }

    // A Renderer initialised with the log as its environment; `code` receives the result.
    std::unique_ptr<Nimbara::Renderer> MakeRenderer(int type, NimbaraFake::FakeRendererLog& rendererLog,
                                                    int* code = nullptr, bool rightHanded = true)
    {
        auto renderer = std::make_unique<Nimbara::Renderer>(nullptr);
        void* handle = nullptr;
        const int result = renderer->Initialize(type, rightHanded, &rendererLog, &handle, false, false, nullptr);
        if (code)
            *code = result;
        return renderer;
    }

    // The fake's own report, through its test-only export.
    NimbaraFake::FakeRendererInfo Info() const
    {
        NimbaraFake::FakeRendererInfo info{};
        void* library = Nimbara::Platform::OpenLibrary(Nimbara::RendererLibrary::GetLibraryPath());
        if (!library)
            return info;
        auto getInfo = reinterpret_cast<NimbaraFake::GetInfoFunction>(
            Nimbara::Platform::FindSymbol(library, NimbaraFake::kGetInfoExport));
        if (getInfo)
            getInfo(&info);
        Nimbara::Platform::CloseLibrary(library);
        return info;
    }

    Nimbara::ResourceLoader loader;
    NimbaraFake::FakeRendererLog log;

private:
    Nimbara::ResourceLoader* previousLoader = nullptr;
};

}  // namespace NimbaraTest
