// A configuration value or its fallback (when the key is absent), for code that reads many keys.
#pragma once

#include <Nimbara/Configuration.h>

namespace Nimbara {

// `fallback` unless `reader` (one of the Configuration getters) finds `key`.
template <typename T> T ConfigValue(bool (*reader)(const char*, T&), const char* key, T fallback)
{
    T value = fallback;
    reader(key, value);
    return value;
}

inline double ConfigDouble(const char* key, double fallback)
{
    return ConfigValue<double>(&Configuration::GetDoubleValue, key, fallback);
}
inline float ConfigFloat(const char* key, float fallback)
{
    return ConfigValue<float>(&Configuration::GetFloatValue, key, fallback);
}
inline int ConfigInt(const char* key, int fallback)
{
    return ConfigValue<int>(&Configuration::GetIntValue, key, fallback);
}
inline bool ConfigBool(const char* key, bool fallback)
{
    return ConfigValue<bool>(&Configuration::GetBoolValue, key, fallback);
}

}  // namespace Nimbara
