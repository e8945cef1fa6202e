// Makes the size generator a layer's configuration asks for. The keys are the layer's key prefix
// followed by a suffix, read once here:
//     prefix + "-generation-model"       "random" or "plank-exponential"; anything else: none
//     prefix + "-generation-min-size"    metres
//     prefix + "-generation-max-size"    metres
//     prefix + "-generation-beta"        height exponent (0)
//     prefix + "-generation-nu"          height scale (1)
//     prefix + "-generation-alpha"       size distribution slope, per metre (0, exponential only)
//     prefix + "-generation-chi"         footprint shape factor (1, exponential only)
//     prefix + "-generation-bandwidth"   size bin width, metres (0, exponential only)
// Lengths are converted to world units with Atmosphere::unitScale; an absent key keeps the
// generator's own value.
#pragma once

namespace Nimbara {

class CloudGenerator;

class CloudGeneratorFactory
{
public:
    CloudGeneratorFactory() = delete;

    // A new generator owned by the caller, or null for a null prefix, an absent or unknown model
    // name (compared exactly, case included) or no memory.
    static CloudGenerator* Create(const char* prefix);
};

}  // namespace Nimbara
