/*
 * Stores shader vectors and matrices in two separate maps, so one name can hold a value in each.
 * The float and three-component readers go through getVector4 and so share its lookup and
 * defaults.
 */
#include "ShaderUniformManager.h"

namespace Tolvane {

void ShaderUniformManager::setVector4(const std::string& name, const Nimbara::Vector4& value)
{
    vectors[name] = value;
}

void ShaderUniformManager::setMatrix4x4(const std::string& name, const Nimbara::Matrix4& value)
{
    matrices[name] = value;
}

void ShaderUniformManager::getFloat(const std::string& name, float* out) const
{
    // The whole vector lands in a local first, so the caller's out needs room for only one float.
    float vector[4];
    getVector4(name, vector);
    if (out)
        out[0] = vector[0];
}

void ShaderUniformManager::getVector3(const std::string& name, float* out) const
{
    float vector[4];
    getVector4(name, vector);
    if (out)
        for (int i = 0; i < 3; ++i)
            out[i] = vector[i];
}

void ShaderUniformManager::getVector4(const std::string& name, float* out) const
{
    if (!out)
        return;
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    // Looking up with find adds no entry for an unknown name, so reads leave getVectorCount
    // unchanged.
    auto found = vectors.find(name);
    if (found == vectors.end())
        return;
    out[0] = static_cast<float>(found->second.x);
    out[1] = static_cast<float>(found->second.y);
    out[2] = static_cast<float>(found->second.z);
    out[3] = static_cast<float>(found->second.w);
}

void ShaderUniformManager::getMatrix4x4(const std::string& name, float* out) const
{
    if (!out)
        return;
    // The multiples of 5 (0, 5, 10, 15) are the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i)
        out[i] = i % 5 == 0 ? 1.0f : 0.0f;
    auto found = matrices.find(name);
    if (found == matrices.end())
        return;
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(found->second.elem[i]);
}

}  // namespace Tolvane
