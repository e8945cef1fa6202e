// Writes the seed corpora of the fuzz targets into <folder>/<target>/: files of the built resource
// folder (configuration, star catalogue, shader sources, the smaller textures), small files made
// here, and records the library itself writes (cumulus cloud records, layer records of every type,
// a VRML export).
//
//     NimbaraFuzzSeeds <folder>
#include <Nimbara/AtmosphericConditions.h>

#include "FuzzCloudSupport.h"

#include "clouds/CloudStreamFields.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set once by main before a seed is written; Write and the VRML export build their paths on it.
fs::path seeds;
// Goes up by one for each call of Write, and main prints it at the end.
int written = 0;

// Makes the target's folder on demand and replaces a file of the same name, so a second run into
// the same folder refreshes the corpora. Binary mode keeps newline and null bytes as they are.
void Write(const char* target, const std::string& name, const std::string& bytes)
{
    const fs::path folder = seeds / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    ++written;
}

// Copies the whole file through its stream buffer, nulls included. A file that can't be opened
// gives an empty string, not an error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// An 18-byte TGA header, then the pixel bytes.
std::string Tga(int type, int width, int height, int bits, const std::vector<unsigned char>& pixels)
{
    // Fields not set below stay zero: no image ID, no colour map, origin at 0. Width and height
    // are stored low byte first, so a width of 300 (0x12c) becomes 0x2c, 0x01.
    std::string file(18, '\0');
    file[2] = static_cast<char>(type);
    file[12] = static_cast<char>(width & 0xff);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xff);
    file[15] = static_cast<char>(height >> 8);
    file[16] = static_cast<char>(bits);
    file.append(pixels.begin(), pixels.end());
    return file;
}

void ResourceSeeds()
{
    const fs::path resources = NIMBARA_RESOURCE_DIR;
    Write("FuzzConfiguration", "Nimbara.config", ReadFile(resources / "Nimbara.config"));
    // Packs a comment, a blank line, spaces around key and value, a second "=" and a word as value
    // into one small input.
    Write("FuzzConfiguration", "lines", "# comment\n\n  shadow-map-texture-size = 2048  \nkey=value=other\na=Yes\n");
    Write("FuzzStarCatalog", "stars.txt", ReadFile(resources / "Data" / "stars.txt"));
    for (const fs::directory_entry& entry : fs::directory_iterator(resources / "Shaders")) {
        if (!entry.is_regular_file() || entry.file_size() >= 16384)
            continue;
        // The Vulkan shader modules' reflection files (the modules themselves are not read as text).
        const std::string name = entry.path().filename().string();
        // The suffix is 9 characters long; asking for more than 9 first keeps the subtraction from
        // wrapping on short names. The extension of such a file is ".json", so without this branch
        // it would be written as shader source.
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".spv.json") == 0) {
            Write("FuzzShaderReflection", name, ReadFile(entry.path()));
            continue;
        }
        if (entry.path().extension() == ".spv")
            continue;
        // extension() gives just the last suffix, so "a.cso.vars" counts as ".vars".
        const bool variableMap = entry.path().extension() == ".vars";
        Write(variableMap ? "FuzzVariableMap" : "FuzzGLShaderSource", entry.path().filename().string(),
              ReadFile(entry.path()));
    }
    // The smaller shipped textures (the fuzzers work best on small inputs).
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(resources)) {
        const std::string extension = entry.path().extension().string();
        // The comparison is case sensitive, hence both spellings. The size is asked for last, so
        // directories met on the way down have already been skipped.
        if (!entry.is_regular_file() || (extension != ".tga" && extension != ".TGA") || entry.file_size() > 20000)
            continue;
        const std::string bytes = ReadFile(entry.path());
        Write("FuzzTGALoader", entry.path().filename().string(), bytes);
        Write("FuzzGLTGADecoder", entry.path().filename().string(), bytes);
    }
    // Types 2 and 3 are plain colour and grey pixels, type 10 is run-length coded. There a packet
    // byte with the high bit set repeats one pixel, and the low seven bits hold the count less
    // one: 0x83 fills all 4 pixels of the 2x2 image, and 0x00 then 0x81 give 1 + 2 = 3 pixels for
    // the 3x1 one.
    const std::string tiny[] = {
        Tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}),
        Tga(2, 1, 1, 32, {1, 2, 3, 4}),
        Tga(3, 2, 2, 8, {10, 20, 30, 40}),
        Tga(10, 2, 2, 32, {0x83, 1, 2, 3, 4}),
        Tga(10, 3, 1, 24, {0x00, 1, 2, 3, 0x81, 7, 8, 9}),
        Tga(10, 4, 1, 8, {0x81, 7, 0x01, 8, 9}),
    };
    for (size_t i = 0; i < sizeof(tiny) / sizeof(tiny[0]); ++i) {
        Write("FuzzTGALoader", "tiny" + std::to_string(i) + ".tga", tiny[i]);
        Write("FuzzGLTGADecoder", "tiny" + std::to_string(i) + ".tga", tiny[i]);
    }
    // Five lines of ten numbers, separated by spaces; row 2, column 3 holds 0.2 + 0.03, written as
    // 0.230000.
    std::string table;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 10; ++column)
            table += std::to_string(0.1 * row + 0.01 * column) + (column < 9 ? " " : "\n");
    }
    Write("FuzzRainBrightness", "normalized_env_max.txt", table);
    // In both texts the count on the first line matches the number of flags on the second.
    Write("FuzzRotationFlags", "rotationFlags.in", "3\n1 0 1\n");
    Write("FuzzRotationFlags", "sixteen", "16\n1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0\n");
}

// Appends the low `width` bytes of the value, lowest first; width may be at most 8. Negative
// values come out in two's complement: -2 in 4 bytes is fe ff ff ff.
void AppendInt(std::string& bytes, long long value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void CloudSeeds()
{
    Nimbara::Atmosphere& atmosphere = NimbaraFuzz::StartAtmosphere();
    Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();

    // The explicit length keeps the embedded nulls: 7 + 1 + 8 + 1 = 17 bytes. Built from the bare
    // literal, the string would end after "NBCloud".
    std::string editor = std::string("NBCloud\0PuffSize\0", 17);
    AppendInt(editor, 2, 8);
    editor += std::string("Voxels\0", 7);
    AppendInt(editor, 3, 8);
    // Each puff takes 28 bytes: three 4-byte integers, 12 zero bytes and one more integer. The
    // last one holds 2, 4, -2 and 11.
    for (int i = 0; i < 3; ++i) {
        AppendInt(editor, i, 4);
        AppendInt(editor, 2 * i, 4);
        AppendInt(editor, -i, 4);
        editor.append(12, '\0');
        AppendInt(editor, 1 + 5 * i, 4);
    }
    Write("FuzzEditorCloudFile", "three-puffs", editor);

    // This cloud's record is used again below, as the one cloud of the layer records.
    auto cloud = NimbaraFuzz::NewCloud();
    std::ostringstream record;
    cloud->Serialize(record, context);
    Write("FuzzCloudRecord", "grown-3x2x3", record.str());
    // The export goes to a file, so it passes through a temporary one beside the target folders,
    // which is removed once its bytes are copied into the corpus.
    const fs::path vrml = seeds / "export.wrl";
    if (cloud->ExportToVRML(vrml.string().c_str())) {
        Write("FuzzVrmlCloudFile", "export.wrl", ReadFile(vrml));
        fs::remove(vrml);
    }
    // Two nested transforms, whose translations add up under VRML's rules: the sphere's centre
    // lies at 11, 22, 33.
    Write("FuzzVrmlCloudFile", "nested.wrl",
          "#VRML V2.0 utf8\nTransform {\n  translation 1 2 3\n  children [\n    Transform {\n"
          "      translation 10 20 30\n      children [\n        Shape {\n"
          "          geometry Sphere { radius 0.5 }\n        }\n      ]\n    }\n  ]\n}\n");

    // The layer record of every type, without clouds and, where the layer saves clouds (the
    // record ends in their count), with the small cloud above (the fuzzers work best on small
    // inputs; seeded cumulus layers save megabytes).
    for (int type = 0; type < Nimbara::NUM_CLOUD_TYPES; ++type) {
        Nimbara::CloudLayer* layer =
            Nimbara::CloudLayerFactory::Create(static_cast<Nimbara::CloudTypes>(type), &atmosphere);
        if (!layer)
            continue;
        layer->SetBaseAltitude(1500, false, nullptr);
        layer->SetBaseWidth(6000);
        layer->SetBaseLength(6000);
        layer->SetThickness(400);
        layer->SetDensity(0.5);
        std::ostringstream out;
        // FuzzLayerRecord takes its first byte as the layer type and the rest as the record, so
        // the type goes in front.
        out.put(static_cast<char>(type));
        layer->Serialize(out, nullptr);
        std::string bytes = out.str();
        Write("FuzzLayerRecord", "type" + std::to_string(type), bytes);
        // Turns the closing count from 00 00 00 00 into 01 00 00 00, so the cloud record must
        // follow at once. The size test keeps the subtraction from wrapping.
        if (bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, std::string(4, '\0')) == 0) {
            bytes[bytes.size() - 4] = 1;
            Write("FuzzLayerRecord", "type" + std::to_string(type) + "-one-cloud", bytes + record.str());
        }
        // The conditions delete the layer when they remove it, so it must not be used after this.
        atmosphere.GetConditions()->AddCloudLayer(layer);
        atmosphere.GetConditions()->RemoveAllCloudLayers(nullptr, true, true);

        // A smaller layer in the frame target's layout, seeded, in rain.
        using namespace Nimbara::CloudStreamFields;
        // The order and width of these fields must match what LayerRecord in FuzzLayerFrame.cpp
        // takes; one byte more or less would shift every later value.
        std::ostringstream frame;
        frame.put(static_cast<char>(type));
        // In order: x, z, width, length, altitude, thickness, density. A 2000 m square, 300 m
        // thick at density 0.5, is within the limits under which the frame target seeds a layer.
        for (double value : {0.0, 0.0, 2000.0, 2000.0, 1500.0, 300.0, 0.5})
            PutDouble(frame, value);
        frame.put(1).put(1).put(0);
        PutDouble(frame, 2.0);
        PutDouble(frame, 1.0);
        frame.put(0).put(1);
        PutDouble(frame, 1.0);
        frame.put(1).put(0);  // one precipitation entry: rain
        PutDouble(frame, 5.0);
        frame.put(0);
        PutDouble(frame, 1.0);
        frame.put(0);
        // The switch byte 1 sets bit 0, which asks for seeding. The next byte spreads the
        // precipitation types over the layers: layer type 7 gets 7 % 5 = 2.
        frame.put(1).put(static_cast<char>(type % 5));
        PutDouble(frame, 0.5);
        Write("FuzzLayerFrame", "type" + std::to_string(type), frame.str());
    }
    NimbaraFuzz::ForgetCalls();
}

// Atmosphere state streams: the default atmosphere's, then one with wind volumes, precipitation,
// fog, time passage and a layer of every type (unseeded, so that the stream stays small), and one
// whose cumulus layer holds the small cloud.
void StateSeeds()
{
    Nimbara::Atmosphere& atmosphere = NimbaraFuzz::StartAtmosphere();
    Nimbara::AtmosphericConditions& conditions = *atmosphere.GetConditions();
    Nimbara::ThreadCameraStreamData* context = atmosphere.GetDefaultThreadCameraStreamData();
    // Saves the atmosphere as it stands at the call, so the changes made between two calls are
    // what sets their seeds apart.
    const auto write = [&](const std::string& name) {
        std::ostringstream out;
        atmosphere.Serialize(out);
        Write("FuzzAtmosphereState", name, out.str());
    };
    conditions.RemoveAllCloudLayers(nullptr, true, true);
    write("default");
    {
        // The default record with a NaN turbidity and an infinite fog density, both refused.
        std::ostringstream out;
        atmosphere.Serialize(out);
        std::string bytes = out.str();
        // Overwrites 8 bytes in place, so the offsets of the other fields hold; a position too
        // near the end changes nothing.
        const auto put = [&bytes](size_t at, double value) {
            std::ostringstream field;
            Nimbara::CloudStreamFields::PutDouble(field, value);
            if (at + 8 <= bytes.size())
                bytes.replace(at, 8, field.str());
        };
        put(160, std::numeric_limits<double>::quiet_NaN());
        Write("FuzzAtmosphereState", "nan-turbidity", bytes);
        // Puts a finite turbidity back, so that the next seed has the infinite fog density as its
        // one bad value.
        put(160, 2.0);
        put(bytes.size() - 32, std::numeric_limits<double>::infinity());
        Write("FuzzAtmosphereState", "infinite-fog", bytes);
    }

    conditions.SetWind(Nimbara::WindVolume(0, 2000, 5, 90));
    conditions.SetWind(Nimbara::WindVolume(2000, 9000, 12, 270));
    conditions.SetPrecipitation(1, 3.0, 10, 200, true);
    conditions.SetPrecipitation(3, 0.5, -1, -1, false);
    conditions.SetFog(0.002, 0.25, 0.5, 0.75);
    conditions.EnableTimePassage(true, -1);
    for (int type = 0; type < Nimbara::NUM_CLOUD_TYPES; ++type)
        if (Nimbara::CloudLayer* layer =
                Nimbara::CloudLayerFactory::Create(static_cast<Nimbara::CloudTypes>(type), &atmosphere)) {
            // Bases are 500 m apart: type 0 at 1000, type 3 at 2500.
            layer->SetBaseAltitude(1000 + 500.0 * type, false, context);
            conditions.AddCloudLayer(layer);
        }
    write("every-layer-type");

    // Just the layers go here. Wind and precipitation are cleared after the next stream is
    // written, so it carries them too.
    conditions.RemoveAllCloudLayers(nullptr, true, true);
    Nimbara::CloudLayer* cumulus = Nimbara::CloudLayerFactory::Create(Nimbara::CUMULUS_MEDIOCRIS, &atmosphere);
    if (cumulus) {
        cumulus->AddCloudAt(atmosphere, Nimbara::Vector3(0, 0, 0), Nimbara::Vector3(300, 200, 300), context);
        conditions.AddCloudLayer(cumulus);
    }
    write("one-cloud");
    conditions.RemoveAllCloudLayers(nullptr, true, true);
    conditions.ClearWindVolumes();
    conditions.SetPrecipitation(0, 0, 0, 0, false);
    conditions.EnableTimePassage(false, -1);
    NimbaraFuzz::ForgetCalls();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: NimbaraFuzzSeeds <folder>\n");
        return 2;
    }
    // Must come before the three calls below, which write under this folder.
    seeds = argv[1];
    ResourceSeeds();
    CloudSeeds();
    StateSeeds();
    std::printf("%d seeds written to %s\n", written, seeds.string().c_str());
    return 0;
}
