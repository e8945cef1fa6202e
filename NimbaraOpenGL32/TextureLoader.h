// Textures of the OpenGL renderer: the texture record handed to the library as an opaque handle,
// the TGA decoder and the creation of every kind of texture the library asks for.
//
// TGA files (image types 2 uncompressed true-colour, 3 uncompressed grey, 10 run-length
// true-colour; 8, 24 or 32 bits per pixel) are decoded with every header field and every packet
// checked against the file's length: a truncated or malformed file fails with nothing made.
// Decoded pixels are RGB or RGBA (the file's BGR order swapped for types 2 and 10), rows in file
// order. Each dimension is rounded to the nearest power of two (2^floor(log2(n) + 0.5), at most
// GL_MAX_TEXTURE_SIZE); the image is rescaled only when both dimensions change.
//
// Threads: the host's GL thread. GL calls go straight to GL, not through a command stream.
#pragma once

#include <Nimbara/Allocator.h>

#include "TGADecoder.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>

namespace Nimbara {

class ResourceLoader;

// The handle of a texture. `format` and `bits` say what made it (GL_RGB / GL_RGBA and the file's
// depth for TGA files, GL_UNSIGNED_BYTE / GL_FLOAT / GL_RGB32F and the texel size in bits for the
// others); `internalFormat` is set only by TGA files. 3D textures record width and height only.
struct TextureRecord : public MemObject {
    GLuint name = 0;
    int width = 0;
    int height = 0;
    int format = 0;
    int internalFormat = 0;
    int bits = 0;
};

class TextureLoader
{
public:
    // Decodes a TGA file held in memory; false, with `image` emptied, for an unsupported type or
    // depth, a zero dimension, or data shorter than the header, identification field, pixels or
    // run-length packets need. `error` (may be null) receives the reason.
    static bool DecodeTGA(const unsigned char* bytes, size_t size, TGAImage& image, const char** error = nullptr)
    {
        return Nimbara::DecodeTGA(bytes, size, image, error);
    }
    // The size a dimension is uploaded at: `limit` when n exceeds it, else 2^floor(log2(n) + 0.5).
    static int TargetSize(int n, int limit);

    // LoadTextureFromFile: a ".tga" file through the loader, repeat or clamp per axis; null when
    // the file is missing, not named ".tga", or not a decodable TGA.
    static TextureRecord* LoadFile(ResourceLoader* loader, const char* path, bool repeatS, bool repeatT,
                                   const char* label);
    // Two bytes (luminance, alpha) per texel, expanded to RGBA, mipmapped.
    static TextureRecord* LoadLuminanceAlpha(const unsigned char* texels, int width, int height, bool repeatS,
                                             bool repeatT, const char* label);
    // Two floats per texel (luminance, alpha), mipmapped.
    static TextureRecord* LoadFloat(const float* texels, int width, int height, const char* label);
    // Three floats per texel; null without float textures.
    static TextureRecord* LoadFloatRGB(const float* texels, int width, int height, const char* label);
    // 3D textures of `channels` 1 (red to all four), 2 (red to colour, green to alpha) or 3 bytes
    // per voxel; null without glTexImage3D.
    static TextureRecord* Load3D(const unsigned char* voxels, int width, int height, int depth, int channels,
                                 bool repeatS, bool repeatT, bool repeatR, const char* label);
    // An RGBA8 texture without data.
    static TextureRecord* CreateLuminance(int width, int height, const char* label);
    static bool Release(TextureRecord* texture);
    // RGBA8 pixels of the bottom-left width x height block of the current target.
    static bool CopyFromScreen(int width, int height, unsigned char* pixels);
    // RGBA8 pixels of the width x height block whose lower left pixel is (x, y) of the current
    // target, rows from the bottom up; `pixels` holds width x height x 4 bytes. False (nothing
    // read) for a null buffer, a negative corner or a size outside 1 .. kMaxReadSide.
    static constexpr int kMaxReadSide = 16384;
    static bool ReadPixels(int x, int y, int width, int height, unsigned char* pixels);
    static bool CopyIntoTexture(TextureRecord* texture, int width, int height, const unsigned char* pixels);
    // Bindless handles (0 without bindless textures).
    static uint64_t GetAddress(TextureRecord* texture);
    static void MakeAddressResident(uint64_t address);
    static void Label(GLuint texture, const char* label);

private:
    // Labels the record's texture, unbinds `target`, reports GL errors; returns the record.
    static TextureRecord* Finish(TextureRecord* record, GLenum target, const char* label);
};

}  // namespace Nimbara
