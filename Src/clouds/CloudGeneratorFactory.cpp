/*
 * Picks a size generator by the configured model name and fills it from the keys sharing the same
 * prefix. Create looks up the model, then hands the prefix to one maker, which allocates the
 * generator, applies the settings both models share and, for the exponential one, its distribution
 * settings. Ownership passes to the caller only once every key has been read.
 */
#include "clouds/CloudGeneratorFactory.h"

#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>

#include "clouds/CloudGeneratorExponential.h"
#include "clouds/CloudGeneratorRandom.h"

#include <cstring>
#include <memory>
#include <new>

namespace Nimbara {

namespace {

// Reads prefix + suffix into `value` when present; true when it was.
bool ReadDouble(const NbString& prefix, const char* suffix, double& value)
{
    const NbString key = prefix + suffix;
    return Configuration::GetDoubleValue(key.c_str(), value);
}

// The size range, in metres in the file and world units here.
void ReadSizeRange(const NbString& prefix, CloudGenerator* generator)
{
    // Starts from the generator's own value, already in world units; only a value read from the
    // file is scaled, so a default is never converted.
    double size = generator->GetMinSize();
    if (ReadDouble(prefix, "-generation-min-size", size))
        generator->SetMinSize(size * Atmosphere::unitScale);
    size = generator->GetMaxSize();
    if (ReadDouble(prefix, "-generation-max-size", size))
        generator->SetMaxSize(size * Atmosphere::unitScale);
}

// A template because the beta and nu accessors are declared in each generator class, not in their
// common base.
template <typename Generator> void ReadHeightShape(const NbString& prefix, Generator* generator)
{
    double value = generator->GetBeta();
    if (ReadDouble(prefix, "-generation-beta", value))
        generator->SetBeta(value);
    value = generator->GetNu();
    if (ReadDouble(prefix, "-generation-nu", value))
        generator->SetNu(value);
}

CloudGenerator* MakeRandom(const NbString& prefix)
{
    // Held by a unique_ptr so that a bad_alloc thrown while a key is built frees the
    // half-configured generator.
    std::unique_ptr<CloudGeneratorRandom> generator(new (std::nothrow) CloudGeneratorRandom());
    if (!generator)
        return nullptr;
    ReadSizeRange(prefix, generator.get());
    ReadHeightShape(prefix, generator.get());
    return generator.release();
}

CloudGenerator* MakeExponential(const NbString& prefix)
{
    std::unique_ptr<CloudGeneratorExponential> generator(new (std::nothrow) CloudGeneratorExponential());
    if (!generator)
        return nullptr;
    ReadSizeRange(prefix, generator.get());
    ReadHeightShape(prefix, generator.get());
    // alpha is per metre in the file, per world unit here.
    double value = generator->GetAlpha();
    // Divided where lengths are multiplied, so alpha times size stays the same: at a unitScale of
    // 0.5, 100 m becomes 50 and 0.02 becomes 0.04, product 2 both ways.
    if (ReadDouble(prefix, "-generation-alpha", value))
        generator->SetAlpha(value / Atmosphere::unitScale);
    value = generator->GetChi();
    if (ReadDouble(prefix, "-generation-chi", value))
        generator->SetChi(value);
    value = generator->GetBandwidth();
    if (ReadDouble(prefix, "-generation-bandwidth", value))
        generator->SetBandwidth(value * Atmosphere::unitScale);
    return generator.release();
}

}  // namespace

CloudGenerator* CloudGeneratorFactory::Create(const char* prefix)
{
    if (!prefix)
        return nullptr;
    // Running out of memory while building keys, here or in the makers, ends in the null return
    // below.
    try {
        const NbString base(prefix);
        const NbString key = base + "-generation-model";
        const char* model = nullptr;
        if (!Configuration::GetStringValue(key.c_str(), model) || !model)
            return nullptr;
        if (std::strcmp(model, "random") == 0)
            return MakeRandom(base);
        if (std::strcmp(model, "plank-exponential") == 0)
            return MakeExponential(base);
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

}  // namespace Nimbara
