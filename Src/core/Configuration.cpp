/*
 * Holds the library's settings as one table of text keys with values parsed in advance. Loading
 * fetches a file through the host's resource loader, cuts it into lines, strips each and splits it
 * into key and value, and ends in Set, which code can also call directly. The typed getters only
 * look up and copy out. Initialize and Destroy are counted, so the table lives from the first to
 * the last user. Changes to the table raise a revision number that caches can compare with their
 * own.
 */
#include <Nimbara/Configuration.h>

#include <Nimbara/Atmosphere.h>
#include <Nimbara/ResourceLoader.h>

#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace Nimbara {

namespace {

const char* const kMainFile = "Nimbara.config";
const char* const kOverrideFile = "Nimbara.override";
// Characters of a raw line, terminator not counted; Parse adds one for it.
const size_t kMaxLineLength = 1023;

struct KeyHash {
    size_t operator()(const NbString& key) const { return Configuration::Hash_Func(key.c_str()); }
};

using SettingsTable = std::unordered_map<NbString, ConfigEntry*, KeyHash, std::equal_to<NbString>,
                                         NimbaraAllocator<std::pair<const NbString, ConfigEntry*>>>;

NB_LAZY<SettingsTable> settings;

int ParseInt(const char* text)
{
    // atoi's reading, without its undefined behaviour on overflow.
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    // Matters where long is wider than int: "3000000000" becomes INT_MAX. Text without a leading
    // number gives 0.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Keeps the characters '!' to '}' of a line: blanks, control characters, '~', DEL and every byte
// from 0x80 up vanish, inside values too.
size_t StripLine(const char* line, size_t length, char* out)
{
    // `out` needs room for length + 1 characters. "cloud cover = 0.5" becomes "cloudcover=0.5",
    // and the carriage return of a CRLF line goes too.
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x21 && c <= 0x7D)
            out[kept++] = static_cast<char>(c);
    }
    out[kept] = '\0';
    return kept;
}

// One stripped line: key and value split at '=' the way strtok splits them.
void ParseLine(char* line)
{
    // Blanks are already gone, so an indented '#' also starts a comment; one later in the line
    // belongs to the key or value.
    if (line[0] == '\0' || line[0] == '#')
        return;
    char* key = line;
    while (*key == '=')
        ++key;
    char* keyEnd = std::strchr(key, '=');
    if (*key == '\0' || !keyEnd)
        return;
    *keyEnd = '\0';
    // Runs of '=' count as one and a further '=' ends the value: "a==b=c" sets a to "b". A key
    // with nothing after it is ignored, so a file cannot set an empty value.
    char* value = keyEnd + 1;
    while (*value == '=')
        ++value;
    if (*value == '\0')
        return;
    if (char* valueEnd = std::strchr(value, '='))
        *valueEnd = '\0';
    Configuration::Set(key, value);
}

}  // namespace

int Configuration::refCount = 0;

namespace {

// Starts above 0, so that a cache that starts at 0 reads its key the first time.
std::atomic<unsigned> revision{1};

}  // namespace

unsigned Configuration::GetRevision()
{
    // Relaxed order suffices for noticing a change; it does not order access to the table itself.
    return revision.load(std::memory_order_relaxed);
}

ConfigEntry::ConfigEntry(const char* valueText)
{
    // A null value leaves the text and the parsed members at their defaults.
    if (!valueText)
        return;
    const size_t length = std::strlen(valueText) + 1;
    text = static_cast<char*>(Allocator::Current()->alloc(length));
    if (!text)
        throw std::bad_alloc();
    std::memcpy(text, valueText, length);
    intValue = ParseInt(text);
    doubleValue = Platform::ParseDoubleC(text);
    floatValue = static_cast<float>(doubleValue);
    // Exact, lower-case match: "1" or "True" reads as false.
    boolValue = std::strcmp(text, "yes") == 0 || std::strcmp(text, "true") == 0;
}

ConfigEntry::~ConfigEntry()
{
    // Freed through the current allocator, which must therefore still be the one that supplied the
    // text.
    if (text)
        Allocator::Current()->dealloc(text);
}

// Multiplies by 131 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 131 + 98 = 12805. The
// signed cast makes bytes from 0x80 up hash alike whether plain char is signed or not.
uint32_t Configuration::Hash_Func(const char* key)
{
    uint32_t h = 0;
    for (const char* c = key; *c; ++c)
        h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    return h & 0x7fffffffu;
}

bool Configuration::Initialize()
{
    ++refCount;
    if (refCount > 1)
        return true;
    const bool loaded = Reload();
    // Back to 0, so the next Initialize tries to load again.
    if (!loaded)
        refCount = 0;
    return loaded;
}

bool Configuration::Reload()
{
    // Clearing first drops keys that are no longer in the files. The override file comes second
    // because a later Set replaces an earlier one; its absence does not affect the result.
    Clear();
    const bool loaded = Load(kMainFile);
    Load(kOverrideFile);
    return loaded;
}

void Configuration::Destroy()
{
    // Tests the count before the decrement; a surplus call resets it to 0 instead of leaving it
    // negative.
    if (refCount-- <= 1) {
        Clear();
        refCount = 0;
    }
}

bool Configuration::Load(const char* fileName)
{
    ResourceLoader* loader = Atmosphere::resourceLoader;
    if (!loader)
        return false;
    char* buffer = nullptr;
    unsigned int size = 0;
    if (!loader->LoadResource(fileName, buffer, size, true) || !buffer)
        return false;
    // A host loader might not terminate the text; never read past what it returned.
    if (size == 0 || buffer[size - 1] != '\0') {
        // The copy adds the terminator and must exist before the loader takes its buffer back. A
        // size of 0 parses as empty text and still counts as loaded.
        NbString text(buffer, size);
        loader->FreeResource(buffer);
        Parse(text.c_str());
        return true;
    }
    Parse(buffer);
    loader->FreeResource(buffer);
    return true;
}

void Configuration::Parse(const char* text)
{
    if (!text)
        return;
    char line[kMaxLineLength + 1];
    const char* cursor = text;
    while (*cursor) {
        const char* lineEnd = cursor;
        // Stopping at the limit guarantees that the stripped line and its terminator fit the
        // buffer. The limit counts raw characters, blanks included.
        while (*lineEnd && *lineEnd != '\n' && static_cast<size_t>(lineEnd - cursor) < kMaxLineLength)
            ++lineEnd;
        const bool fits = *lineEnd == '\n' || *lineEnd == '\0';
        StripLine(cursor, static_cast<size_t>(lineEnd - cursor), line);
        ParseLine(line);
        if (!fits)
            return;  // a line longer than the read buffer ends the file
        cursor = *lineEnd == '\n' ? lineEnd + 1 : lineEnd;
    }
}

void Configuration::Set(const char* key, const char* value)
{
    if (!key)
        return;
    // Built before the table is touched, so a failed allocation leaves the old entry in place.
    ConfigEntry* entry = new ConfigEntry(value);
    SettingsTable& table = settings.Get();
    auto found = table.find(NbString(key));
    if (found != table.end()) {
        delete found->second;
        found->second = entry;
    } else {
        table.emplace(NbString(key), entry);
    }
    revision.fetch_add(1, std::memory_order_relaxed);
}

// The table keeps ownership: the entry is deleted when its key is set again or the table is
// cleared, so callers must not hold the pointer across either.
const ConfigEntry* Configuration::GetConfigEntry(const char* key)
{
    if (!key)
        return nullptr;
    SettingsTable& table = settings.Get();
    auto found = table.find(NbString(key));
    return found != table.end() ? found->second : nullptr;
}

// `value` keeps what the caller put there when the key is absent, which lets callers preset a
// default; the other typed getters do the same.
bool Configuration::GetBoolValue(const char* key, bool& value)
{
    const ConfigEntry* entry = GetConfigEntry(key);
    if (entry)
        value = entry->GetBool();
    return entry != nullptr;
}

bool Configuration::GetIntValue(const char* key, int& value)
{
    const ConfigEntry* entry = GetConfigEntry(key);
    if (entry)
        value = entry->GetInt();
    return entry != nullptr;
}

bool Configuration::GetFloatValue(const char* key, float& value)
{
    const ConfigEntry* entry = GetConfigEntry(key);
    if (entry)
        value = entry->GetFloat();
    return entry != nullptr;
}

bool Configuration::GetDoubleValue(const char* key, double& value)
{
    const ConfigEntry* entry = GetConfigEntry(key);
    if (entry)
        value = entry->GetDouble();
    return entry != nullptr;
}

bool Configuration::GetStringValue(const char* key, const char*& value)
{
    const ConfigEntry* entry = GetConfigEntry(key);
    // Hands out the entry's own text, not a copy, so it lasts only as long as the entry.
    if (entry)
        value = entry->GetText();
    return entry != nullptr;
}

void Configuration::Clear()
{
    // Without a table there is nothing to delete, and the revision stays as it is.
    if (!settings.Exists())
        return;
    SettingsTable& table = settings.Get();
    for (auto& item : table)
        delete item.second;
    SettingsTable().swap(table);  // gives the buckets back too
    revision.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace Nimbara
