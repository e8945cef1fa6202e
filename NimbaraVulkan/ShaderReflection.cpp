/*
 * Parses a shader's JSON reflection into blocks and samplers. Small readers fetch typed values and
 * throw Malformed on a missing key or wrong type; LoadFromSource catches that together with the
 * JSON library's own exceptions and turns both into false. Results are gathered in local lists and
 * moved into the object at the end, so a failure halfway leaves no partial reflection behind.
 * FindMemberOffset then answers from the stored blocks.
 */
#include "ShaderReflection.h"

#include "ResourceFiles.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace Nimbara {
namespace Vulkan {

namespace {

using Json = nlohmann::json;

// Thrown inside the reader when the file lacks a key or holds a value of another type.
struct Malformed {
};

// The object check comes first so that an element such as a bare number in a list counts as
// malformed. The reference points into the parsed document and is good only while that document
// lives.
const Json& Required(const Json& object, const char* key)
{
    if (!object.is_object())
        throw Malformed{};
    auto found = object.find(key);
    if (found == object.end())
        throw Malformed{};
    return *found;
}

std::string String(const Json& object, const char* key)
{
    const Json& value = Required(object, key);
    if (!value.is_string())
        throw Malformed{};
    return value.get<std::string>();
}

// The JSON library keeps non-negative integers as unsigned, so they are range-checked in that
// type; read as signed, a value above the 64-bit signed range would turn negative and could slip
// past the check. 4294967295 is refused, and so is 16.0, since it is stored as a floating-point
// number.
int Int(const Json& value)
{
    if (!value.is_number_integer())
        throw Malformed{};
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int>::max()))
            throw Malformed{};
        return int(number);
    }
    auto number = value.get<int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw Malformed{};
    return int(number);
}

int Int(const Json& object, const char* key)
{
    return Int(Required(object, key));
}

// The elements under `key` of the root; none when the key is missing.
const Json* List(const Json& root, const char* key)
{
    // A missing list is allowed, since a shader may have no blocks or textures of a kind, but a
    // key holding something other than an array makes the file malformed.
    auto found = root.find(key);
    if (found == root.end())
        return nullptr;
    if (!found->is_array())
        throw Malformed{};
    return &*found;
}

// A number, or the first element of a list or object; 0 for an empty list, null or nothing.
int ArraySize(const Json& sampler)
{
    // The caller has already read required keys from this element, so it is known to be an object.
    // For "array": [4, 2] the result is 4, and the later dimensions are dropped.
    auto found = sampler.find("array");
    if (found == sampler.end() || found->is_null())
        return 0;
    if (found->is_array() || found->is_object()) {
        if (found->empty())
            return 0;
        return Int(*found->begin());
    }
    return Int(*found);
}

}  // namespace

// The match is exact and case-sensitive. A name outside the table, such as "ivec2", gives
// OtherType, so the member still keeps its offset.
int ShaderReflection::MemberTypeCode(const std::string& typeName)
{
    static const std::pair<const char*, int> codes[] = {{"float", Float}, {"vec2", Vec2}, {"vec3", Vec3},
                                                        {"vec4", Vec4},   {"mat3", Mat3}, {"mat4", Mat4}};
    for (const auto& code : codes)
        if (typeName == code.first)
            return code.second;
    return OtherType;
}

bool ShaderReflection::LoadFromSource(const char* text, std::ostream& log)
{
    // The old content goes first, so a failed reload does not leave the previous shader's data in
    // place.
    valid = false;
    blocks.clear();
    samplers.clear();
    std::vector<Block> readBlocks;
    std::vector<Sampler> readSamplers;
    try {
        Json root = Json::parse(text ? text : "");
        if (!root.is_object())
            return false;
        const Json* types = nullptr;
        auto typesFound = root.find("types");
        if (typesFound != root.end()) {
            if (!typesFound->is_object())
                return false;
            types = &*typesFound;
        }
        // Uniform blocks are stored ahead of storage blocks wherever the two lists stand in the
        // file, and this order decides which block FindMemberOffset meets first.
        const std::pair<const char*, int> kinds[] = {{"ubos", kUniformBlock}, {"ssbos", kStorageBlock}};
        for (const auto& kind : kinds) {
            const Json* list = List(root, kind.first);
            if (!list)
                continue;
            for (const Json& element : *list) {
                Block block;
                block.name = String(element, "name");
                block.kind = kind.second;
                block.blockSize = Int(element, "block_size");
                block.set = Int(element, "set");
                block.binding = Int(element, "binding");
                std::string typeName = String(element, "type");
                // Without a "types" object the iterator is a mere placeholder; the test of `types`
                // below keeps it from being compared or read.
                auto type = types ? types->find(typeName) : Json::const_iterator();
                // A block whose type is not described is still kept, with an empty member map,
                // because its set and binding are known.
                if (types && type != types->end()) {
                    const Json& members = Required(*type, "members");
                    if (!members.is_array())
                        return false;
                    // Members are keyed by name, so a repeated name keeps the last entry.
                    for (const Json& member : members)
                        block.members[String(member, "name")] = {MemberTypeCode(String(member, "type")),
                                                                 Int(member, "offset")};
                }
                readBlocks.push_back(std::move(block));
            }
        }
        if (const Json* list = List(root, "textures")) {
            for (const Json& element : *list) {
                Sampler sampler;
                sampler.name = String(element, "name");
                std::string type = String(element, "type");
                if (type == "sampler2D")
                    sampler.type = kSampler2D;
                else if (type == "sampler3D")
                    sampler.type = kSampler3D;
                else
                    log << "Nimbara::Vulkan::ShaderReflection::LoadFromSource"
                        << "Unknown sampler type" << std::endl;
                sampler.set = Int(element, "set");
                sampler.binding = Int(element, "binding");
                sampler.arraySize = ArraySize(element);
                readSamplers.push_back(std::move(sampler));
            }
        }
    } catch (const Json::exception&) {
        return false;
    } catch (const Malformed&) {
        return false;
    }
    // Reached only when every element has been read.
    blocks = std::move(readBlocks);
    samplers = std::move(readSamplers);
    valid = true;
    return true;
}

ShaderReflection* ShaderReflection::Load(const ResourceFiles& files, const std::string& path, std::ostream& log)
{
    // An unreadable file arrives as empty text, which is not valid JSON, so it ends in null as
    // well. The caller owns the returned object.
    std::string text = files.ReadText(path);
    auto* reflection = new ShaderReflection();
    if (!reflection->LoadFromSource(text.c_str(), log)) {
        delete reflection;
        return nullptr;
    }
    return reflection;
}

int ShaderReflection::FindMemberOffset(const std::string& name) const
{
    // The offset is relative to the start of the block that holds the member, and the result does
    // not tell which block that was. If two blocks declare the same name, the earlier one answers.
    for (const Block& block : blocks) {
        auto found = block.members.find(name);
        if (found != block.members.end())
            return found->second.second;
    }
    return -1;
}

}  // namespace Vulkan
}  // namespace Nimbara
