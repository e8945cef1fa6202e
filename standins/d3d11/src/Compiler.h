// The stand-in's effect reader: preprocessor and top-level declarations (see d3dx11.h).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace StandIn {

enum class VariableKind { Scalar, Vector, Matrix, ShaderResource, Sampler, State, Other };

struct EffectVariableInfo {
    std::string name;
    std::string type;
    VariableKind kind = VariableKind::Other;
    int floats = 1;  // storage in floats (scalars, vectors, matrices; arrays included)
};

struct EffectPassInfo {
    std::string name;
    std::vector<std::string> shaders;  // functions named by CompileShader
};

struct EffectTechniqueInfo {
    std::string name;
    std::vector<EffectPassInfo> passes;
};

struct EffectInfo {
    std::string file;
    std::vector<EffectVariableInfo> variables;
    std::vector<std::string> functions;
    std::vector<EffectTechniqueInfo> techniques;
};

// Preprocesses `text` with `macros` (name to value) and reads its declarations. False with the
// messages in `errors` ("<file>(<line>): error X<n>: <text>" lines) on failure.
bool ReadEffect(const std::string& file, const std::string& text, const std::map<std::string, std::string>& macros,
                EffectInfo& info, std::string& errors);

// The blob form of an effect's description and its reading back.
std::string SerializeEffect(const EffectInfo& info);
bool DeserializeEffect(const std::string& blob, EffectInfo& info);

}  // namespace StandIn
