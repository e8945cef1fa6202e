// What a shader module declares, read from its JSON reflection file: the uniform and storage blocks
// with their members' types and byte offsets, and the samplers, each with its descriptor set and
// binding. Pipelines build their descriptor-set layouts, parameter buffers and constant locations
// from it.
#pragma once

#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Nimbara {
namespace Vulkan {

class Device;
class ResourceFiles;

class ShaderReflection
{
public:
    // Member type codes.
    enum MemberType { Float = 0, Vec2 = 1, Vec3 = 2, Vec4 = 3, Mat3 = 4, Mat4 = 5, OtherType = 6 };
    // Block kinds.
    static constexpr int kUniformBlock = 3;
    static constexpr int kStorageBlock = 4;
    // Sampler types.
    static constexpr int kSampler2D = 0;
    static constexpr int kSampler3D = 1;

    struct Block {
        std::string name;
        int kind = kUniformBlock;
        int blockSize = 0;
        int set = 0;
        int binding = 0;
        // Member name -> (type code, byte offset).
        std::unordered_map<std::string, std::pair<int, int>> members;
    };
    struct Sampler {
        std::string name;
        int type = kSampler2D;
        int set = 0;
        int binding = 0;
        int arraySize = 0;  // 0 for a plain sampler
    };

    ShaderReflection() = default;
    virtual ~ShaderReflection() = default;

    // Fills the lists from the JSON text (null is empty text) and sets the valid flag. A parse
    // error, a value of the wrong type, a missing required key or a number outside the int range
    // leaves the flag clear and the lists empty. An unknown sampler type is reported on `log` and
    // the sampler kept (as a 2D sampler).
    bool LoadFromSource(const char* text, std::ostream& log);
    // Reads `path` through the files and parses it; null, with nothing kept, when it is not valid.
    static ShaderReflection* Load(const ResourceFiles& files, const std::string& path, std::ostream& log);

    bool IsValid() const { return valid; }
    const std::vector<Block>& GetBlocks() const { return blocks; }
    const std::vector<Sampler>& GetSamplers() const { return samplers; }
    // The byte offset of the member of that name in the first block (file order) holding it; -1.
    int FindMemberOffset(const std::string& name) const;

    static int MemberTypeCode(const std::string& typeName);

private:
    std::vector<Block> blocks;
    std::vector<Sampler> samplers;
    bool valid = false;
};

}  // namespace Vulkan
}  // namespace Nimbara
