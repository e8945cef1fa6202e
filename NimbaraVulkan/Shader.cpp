/*
 * Turns SPIR-V bytes into a shader module and the stage description that a pipeline takes. Load
 * reads the file and hands the bytes to Create, which checks the size, copies the code and fills
 * both Vulkan structures. The shader owns the module, so the stage description can be used only
 * while the shader lives.
 */
#include "Shader.h"

#include "Device.h"
#include "Diagnostics.h"
#include "ResourceFiles.h"
#include "VkStruct.h"

#include <cstring>

namespace Nimbara {
namespace Vulkan {

Shader::Shader(Device* owner) : device(owner) {}

Shader::~Shader()
{
    if (module != VK_NULL_HANDLE)
        vkDestroyShaderModule(device->GetVkDevice(), module, nullptr);
}

bool Shader::Create(const std::vector<char>& bytes, VkShaderStageFlagBits stage)
{
    // SPIR-V is a sequence of 32-bit words: anything else is not a module and is not handed on.
    if (bytes.empty() || bytes.size() % sizeof(uint32_t) != 0) {
        device->GetLogStream(2) << "SPIR-V size " << bytes.size() << " is not a multiple of 4" << std::endl;
        return false;
    }
    // Copying into a vector of 32-bit words gives the code the alignment Vulkan asks of pCode,
    // which a char buffer does not promise. A file of 1024 bytes becomes 256 words.
    code.resize(bytes.size() / sizeof(uint32_t));
    std::memcpy(code.data(), bytes.data(), bytes.size());
    createInfo = VkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan takes the size in bytes, although the pointer is to words.
    createInfo.codeSize = bytes.size();
    createInfo.pCode = code.data();
    if (vkCreateShaderModule(device->GetVkDevice(), &createInfo, nullptr, &module) != VK_SUCCESS) {
        module = VK_NULL_HANDLE;
        device->GetLogStream(2) << "failed vkCreateShaderModule" << std::endl;
        return false;
    }
    stageInfo = VkStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    stageInfo.stage = stage;
    stageInfo.module = module;
    stageInfo.pName = "main";
    valid = true;
    return true;
}

Shader* Shader::Load(Device* device, const ResourceFiles& files, const std::string& path, VkShaderStageFlagBits stage)
{
    std::vector<char> bytes;
    // The caller owns the returned shader.
    if (!device || !files.Read(path, bytes))
        return nullptr;
    auto* shader = new Shader(device);
    if (!shader->Create(bytes, stage)) {
        delete shader;
        return nullptr;
    }
    return shader;
}

}  // namespace Vulkan
}  // namespace Nimbara
