// One SPIR-V shader module of a pipeline stage, made from a module file read through the host's
// ResourceLoader. The code is kept as 32-bit words beside the module.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;
class ResourceFiles;

class Shader
{
public:
    explicit Shader(Device* device);
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    virtual ~Shader();

    // Makes the module of `stage` (vertex or fragment) from SPIR-V bytes. False, with a message on
    // the device log, for a size that is 0 or not a multiple of 4, or when the module cannot be made.
    bool Create(const std::vector<char>& bytes, VkShaderStageFlagBits stage);
    // Reads the module file and makes the shader; null when the file cannot be read (no message)
    // or the module cannot be made.
    static Shader* Load(Device* device, const ResourceFiles& files, const std::string& path,
                        VkShaderStageFlagBits stage);

    bool IsValid() const { return valid; }
    VkShaderModule GetModule() const { return module; }
    const VkPipelineShaderStageCreateInfo& GetStageInfo() const { return stageInfo; }
    const std::vector<uint32_t>& GetCode() const { return code; }

private:
    Device* device;
    VkShaderModuleCreateInfo createInfo{};
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipelineShaderStageCreateInfo stageInfo{};
    std::vector<uint32_t> code;
    bool valid = false;
};

}  // namespace Vulkan
}  // namespace Nimbara
