// The fixture of the Vulkan renderer tests: a host of our own on lavapipe with the validation
// layers, and the renderer's Instance, PhysicalDevice and Device over the host's handles, made in
// that order and deleted in reverse. A test fails on any validation report of error severity; it
// is skipped, saying why, where there is no Vulkan 1.3 device with the validation layers.
#pragma once

#include "VulkanHost.h"

#include <Device.h>
#include <Instance.h>
#include <PhysicalDevice.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

class VulkanFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!host.Start())
            GTEST_SKIP() << host.Failure();
        instance = std::make_unique<Nimbara::Vulkan::Instance>(host.instance);
        physical = std::make_unique<Nimbara::Vulkan::PhysicalDevice>(instance.get(), host.physicalDevice);
        device = std::make_unique<Nimbara::Vulkan::Device>(physical.get(), host.device, host.queue, host.queueFamily,
                                                           HostAllocator());
    }

    void TearDown() override
    {
        ReleaseRenderer();
        EXPECT_EQ(host.ValidationErrors(), 0u) << host.ValidationReport();
    }

    // Deletes the renderer's objects; what a test made on the device must be gone before.
    void ReleaseRenderer()
    {
        device.reset();
        physical.reset();
        instance.reset();
    }

    // The allocator the fixture's Device is given: none, so it makes its own.
    virtual Nimbara::Vulkan::VulkanMemoryAllocator* HostAllocator() { return nullptr; }

    VulkanHost host;
    std::unique_ptr<Nimbara::Vulkan::Instance> instance;
    std::unique_ptr<Nimbara::Vulkan::PhysicalDevice> physical;
    std::unique_ptr<Nimbara::Vulkan::Device> device;
};

// Everything written to standard output while it lives (std::cout flushed first).
class StdoutCapture
{
public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        if (!taken)
            ::testing::internal::GetCapturedStdout();
    }
    std::string Take()
    {
        std::cout.flush();
        taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken = false;
};

// How often `needle` occurs in `text`.
inline int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}
