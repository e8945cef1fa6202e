// Variable map files and the per-stage constant buffers they describe.
//
// A map is little-endian, without signature: int32 textureRegister0, int32 textureRegister1,
// int32 hasConstantBuffer; when that is 1, int32 bufferSize, uint32 variableCount and that many
// records of uint32 nameLength, the name (no terminating zero), int32 size, int32 offset.
#include "D3D11_1Renderer.h"

#include <cstdio>
#include <cstring>

namespace Nimbara {
namespace D3D11 {

namespace {

// Shader-resource registers a stage has (the register fields are 0-127 or "none").
constexpr int32_t kShaderResourceRegisters = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;
// The largest constant buffer a stage binds: 4096 registers of 16 bytes.
constexpr int32_t kLargestConstantBuffer = 4096 * 16;
// Smallest size of a record, since its name adds to these bytes; ParseVariableMap divides by it to
// bound the variable count.
constexpr size_t kRecordFixedBytes = 12;  // nameLength, size, offset

// Reads little-endian fields and reports whether each was inside the bytes.
class Reader
{
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader. position stays at
    // or below size, so size - position in the reads cannot wrap around, and a failed read leaves
    // position where it was.
    Reader(const uint8_t* data, size_t length) : bytes(data), size(length) {}

    bool Read32(uint32_t& value)
    {
        if (size - position < 4)
            return false;
        const uint8_t* at = bytes + position;
        // Assembled byte by byte, so neither alignment nor the machine's byte order matters: 0F 27
        // 00 00 gives 0x270F = 9999.
        value = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        position += 4;
        return true;
    }
    bool ReadInt(int32_t& value)
    {
        uint32_t raw = 0;
        if (!Read32(raw))
            return false;
        // Copies the bit pattern, so FF FF FF FF becomes -1, which ParseVariableMap can then
        // refuse as a register, size or offset.
        std::memcpy(&value, &raw, 4);
        return true;
    }
    bool ReadText(size_t length, std::string& text)
    {
        if (size - position < length)
            return false;
        text.assign(reinterpret_cast<const char*>(bytes + position), length);
        position += length;
        return true;
    }
    size_t Left() const { return size - position; }

private:
    const uint8_t* bytes;
    size_t size;
    size_t position = 0;
};

// Decimal text of a number (without the standard library's conversion tables, which would be
// exported from the renderer library).
std::string Number(int64_t value)
{
    // The longest int64 text has 20 characters (a sign and 19 digits), so 24 holds it with its
    // terminating zero.
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    return text;
}

bool ValidRegister(int32_t value)
{
    return value == kNoRegister || (value >= 0 && value < kShaderResourceRegisters);
}

bool Fail(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

}  // namespace

// Fills a local map and moves it into the caller's at the very end, so after a false return map is
// unchanged and error holds the reason. Set and Get rely on the range checks made here: they copy
// at a variable's offset without testing it again.
bool ParseVariableMap(const uint8_t* bytes, size_t size, VariableMap& map, std::string& error)
{
    if (!bytes && size > 0)
        return Fail(error, "no bytes");
    Reader reader(bytes, size);
    VariableMap parsed;
    int32_t hasConstantBuffer = 0;
    if (!reader.ReadInt(parsed.textureRegister0) || !reader.ReadInt(parsed.textureRegister1) ||
        !reader.ReadInt(hasConstantBuffer))
        return Fail(error, "shorter than its 12-byte header");
    if (!ValidRegister(parsed.textureRegister0) || !ValidRegister(parsed.textureRegister1))
        return Fail(error, "texture register outside 0-127 and not 9999");
    // Any value but 1 means no buffer; the file must then end right after its 12 header bytes, or
    // the check for trailing bytes refuses it.
    if (hasConstantBuffer == 1) {
        uint32_t count = 0;
        if (!reader.ReadInt(parsed.bufferSize) || !reader.Read32(count))
            return Fail(error, "constant-buffer description cut short");
        if (parsed.bufferSize <= 0 || parsed.bufferSize > kLargestConstantBuffer || parsed.bufferSize % 16 != 0)
            return Fail(error,
                        "buffer size " + Number(parsed.bufferSize) + " is not a positive multiple of 16 up to 65536");
        // Checked before reserve, so a damaged count cannot ask for a huge allocation. With 30
        // bytes left at most 30 / 12 = 2 records fit, and a count of 3 is refused.
        if (count > reader.Left() / kRecordFixedBytes)
            return Fail(error, Number(count) + " variables do not fit in the file");
        parsed.variables.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            VariableMap::Variable variable;
            uint32_t length = 0;
            const std::string at = "variable " + Number(i) + ": ";
            if (!reader.Read32(length))
                return Fail(error, at + "name length missing");
            if (length == 0 || length > reader.Left())
                return Fail(error, at + "name length " + Number(length) + " outside the file");
            if (!reader.ReadText(length, variable.name) || !reader.ReadInt(variable.size) ||
                !reader.ReadInt(variable.offset))
                return Fail(error, at + "record cut short");
            // Set and Get build their key from a zero-terminated name, so a name with a zero
            // inside could not be asked for.
            if (variable.name.find('\0') != std::string::npos)
                return Fail(error, at + "name holds a zero byte");
            if (variable.size <= 0 || variable.size > kLargestVariable)
                return Fail(error, at + "\"" + variable.name + "\" has size " + Number(variable.size));
            // Added in 64 bits, since an offset near INT32_MAX would overflow int. In a 64-byte
            // buffer, offset 48 with size 16 ends at 64 and fits; offset 52 ends at 68 and is
            // refused.
            if (variable.offset < 0 || int64_t(variable.offset) + variable.size > parsed.bufferSize)
                return Fail(error, at + "\"" + variable.name + "\" lies outside the " + Number(parsed.bufferSize) +
                                       "-byte buffer");
            parsed.variables.push_back(std::move(variable));
        }
    }
    if (reader.Left() != 0)
        return Fail(error, Number(reader.Left()) + " bytes after the last record");
    map = std::move(parsed);
    return true;
}

ShaderVariables::ShaderVariables(ID3D11Device* device, const char* path)
{
    if (!path)
        return;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t got = 0;
    // Stops soon after passing 16 MiB, so an oversized file is recognised by its length without
    // being read to the end.
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0 && bytes.size() <= size_t(1) << 24)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    VariableMap map;
    std::string error;
    if (readError)
        error = "read error";
    else if (bytes.size() > size_t(1) << 24)
        error = "larger than 16 MiB";
    if (!error.empty() || !ParseVariableMap(bytes.data(), bytes.size(), map, error)) {
        std::printf("Nimbara: variable map %s ignored: %s\n", path, error.c_str());
        std::fflush(stdout);
        return;
    }
    textureRegister0 = map.textureRegister0;
    textureRegister1 = map.textureRegister1;
    hasTextureRegister0 = textureRegister0 != kNoRegister;
    hasTextureRegister1 = textureRegister1 != kNoRegister;
    bufferSize = map.bufferSize;
    // Of two records with the same name, the later replaces the earlier.
    for (const VariableMap::Variable& variable : map.variables)
        variables[NbString(variable.name.c_str(), variable.name.size())] = {variable.size, variable.offset};
    if (bufferSize > 0) {
        // The zeroed CPU copy exists before the GPU buffer is tried, so Get still works when
        // CreateBuffer fails, while Set refuses.
        data.assign(static_cast<size_t>(bufferSize), 0);
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = static_cast<UINT>(bufferSize);
        // Dynamic usage with CPU write access is what the WRITE_DISCARD map in Upload requires.
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        if (!device || FAILED(device->CreateBuffer(&desc, nullptr, &constantBuffer)))
            constantBuffer = nullptr;
    }
}

ShaderVariables::~ShaderVariables()
{
    SafeRelease(constantBuffer);
}

// Changes the CPU copy alone; the GPU sees it after Upload. The variable's own size decides how
// much is copied: 16 bytes given for a 12-byte variable copy 12, while 8 bytes are refused.
bool ShaderVariables::Set(const char* name, const void* bytes, size_t count)
{
    if (!constantBuffer || !name || !bytes)
        return false;
    const auto found = variables.find(NbString(name));
    if (found == variables.end() || static_cast<size_t>(found->second.first) > count)
        return false;
    std::memcpy(data.data() + found->second.second, bytes, static_cast<size_t>(found->second.first));
    dirty = true;
    return true;
}

// Narrows to float and offers 64 bytes to Set: a 48-byte variable takes the first 12 values, and
// one larger than 64 bytes is refused.
bool ShaderVariables::SetMatrix(const char* name, const double* values)
{
    if (!values)
        return false;
    float floats[16];
    for (int i = 0; i < 16; ++i)
        floats[i] = static_cast<float>(values[i]);
    return Set(name, floats, sizeof(floats));
}

bool ShaderVariables::Get(const char* name, void* out, size_t count) const
{
    if (data.empty() || !name || !out)
        return false;
    const auto found = variables.find(NbString(name));
    if (found == variables.end() || static_cast<size_t>(found->second.first) > count)
        return false;
    std::memcpy(out, data.data() + found->second.second, static_cast<size_t>(found->second.first));
    return true;
}

// Does nothing and returns true while dirty is clear. dirty is reset after the copy, so a failed
// Map is tried again on the next call.
bool ShaderVariables::Upload(ID3D11DeviceContext* context)
{
    if (!constantBuffer || !context)
        return false;
    if (!dirty)
        return true;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(context->Map(constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.pData)
        return false;
    // WRITE_DISCARD hands out memory with undefined contents, so the whole buffer is copied rather
    // than just the changed variables.
    std::memcpy(mapped.pData, data.data(), data.size());
    context->Unmap(constantBuffer, 0);
    dirty = false;
    return true;
}

}  // namespace D3D11
}  // namespace Nimbara
