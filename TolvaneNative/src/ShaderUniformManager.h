// Every shader constant the library sets, kept by name (with the library's "nb_" prefix), the
// latest value of each. The stub renderer writes it; the SDK_GetUniform* exports read it.
// Values arrive as floats, are kept as doubles and read back as the same floats.
//
// Threads: the host's calling thread only (no lock).
#pragma once

#include <Nimbara/Matrix4.h>
#include <Nimbara/Vector4.h>

#include <map>
#include <string>

namespace Tolvane {

class ShaderUniformManager
{
public:
    // Replaces the value of the name.
    void setVector4(const std::string& name, const Nimbara::Vector4& value);
    void setMatrix4x4(const std::string& name, const Nimbara::Matrix4& value);

    // Readers: a null `out` writes nothing; a name never set leaves the defaults written first:
    // 0 (getFloat), (0, 0, 0) (getVector3), (0, 0, 0, 1) (getVector4), the identity (getMatrix4x4,
    // 16 floats in the order received).
    void getFloat(const std::string& name, float* out) const;
    void getVector3(const std::string& name, float* out) const;
    void getVector4(const std::string& name, float* out) const;
    void getMatrix4x4(const std::string& name, float* out) const;

    size_t getVectorCount() const { return vectors.size(); }
    size_t getMatrixCount() const { return matrices.size(); }

private:
    std::map<std::string, Nimbara::Vector4> vectors;
    std::map<std::string, Nimbara::Matrix4> matrices;
};

}  // namespace Tolvane
