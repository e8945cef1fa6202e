// The process-wide settings store.
//
// Nearly every tunable number of the library comes from two text files in the resource folder:
// "Nimbara.config", which must exist, and the optional "Nimbara.override", whose entries replace or
// add to the main file's. Each line is "key = value"; blanks vanish everywhere, lines starting with
// '#' are comments. Atmosphere::Initialize loads the store once per process (reference-counted, one
// reference per initialised Atmosphere); the last Atmosphere to go clears it.
//
// Readers pass their fallback in the out variable: an absent key leaves it as it is.
//
//     double height = 100000.0;                      // metres when absent
//     Configuration::GetDoubleValue("atmosphere-height", height);
//
// Booleans are true only for the exact texts "yes" and "true". Numbers are read with '.' as the
// decimal point whatever the process locale is.
//
// Threads: no lock guards the store; Set must not run concurrently with other library calls.
#pragma once

#include <Nimbara/Allocator.h>

#include <cstdint>

// Marks a key that the library reads without a fallback of its own: the shipped configuration file
// must hold it (a test checks every use).
//
//     Configuration::GetDoubleValue(NB_REQUIRED_KEY("cumulus-layer-thickness"), thickness);
#define NB_REQUIRED_KEY(key) key

namespace Nimbara {

// One value, kept in the five forms readers ask for, made once from its text.
class ConfigEntry : public MemObject
{
public:
    explicit ConfigEntry(const char* text);
    ~ConfigEntry();
    ConfigEntry(const ConfigEntry&) = delete;
    ConfigEntry& operator=(const ConfigEntry&) = delete;

    const char* GetText() const { return text; }
    int GetInt() const { return intValue; }
    float GetFloat() const { return floatValue; }
    double GetDouble() const { return doubleValue; }
    bool GetBool() const { return boolValue; }

private:
    char* text = nullptr;  // owned copy; null only for an entry made from a null text
    int intValue = 0;      // leading integer, 0 when there is none (clamped to the int range)
    float floatValue = 0;  // the double narrowed
    double doubleValue = 0;
    bool boolValue = false;  // exactly "yes" or "true"
};

class Configuration
{
public:
    Configuration() = delete;

    // Takes a reference on the store. The first reference clears it and loads "Nimbara.config"
    // and then "Nimbara.override" from the resource folder; the result is the main file's. A
    // failed first load gives its reference back, so a later call tries again.
    static bool Initialize();
    // Clears the store and loads "Nimbara.config", then "Nimbara.override" over it; the result is
    // the main file's (a missing override file is normal). References are not touched.
    static bool Reload();
    // Drops a reference; the last one clears the store.
    static void Destroy();

    // Parses a configuration file (relative to the resource folder) into the store. False when the
    // current ResourceLoader cannot read it.
    static bool Load(const char* fileName);
    // Parses configuration text into the store, up to its first NUL.
    static void Parse(const char* text);

    // Stores `value` under `key`, replacing an earlier value. A null key is ignored.
    static void Set(const char* key, const char* value);
    // The entry of `key`, or null when absent.
    static const ConfigEntry* GetConfigEntry(const char* key);

    static bool GetBoolValue(const char* key, bool& value);
    static bool GetIntValue(const char* key, int& value);
    static bool GetFloatValue(const char* key, float& value);
    static bool GetDoubleValue(const char* key, double& value);
    // The entry's own text, valid until the key is set again or the store is cleared.
    static bool GetStringValue(const char* key, const char*& value);

    // Frees every entry; the table itself stays.
    static void Clear();
    // A number that changes whenever the store does (a value set, the store cleared or loaded), so
    // that code reading a key often can keep its value until it changes.
    static unsigned GetRevision();

    // The key hash: h = h * 131 + c over the key's characters taken as signed bytes, in 32-bit
    // wrap-around arithmetic, with the top bit cleared.
    static uint32_t Hash_Func(const char* key);

    // Number of holders of the store.
    static int refCount;
};

}  // namespace Nimbara
