/*
 * Creates, fills, reads back and frees OpenGL textures, each described by a heap-allocated
 * TextureRecord that the caller holds until Release. The creating methods share one path: check
 * the arguments, allocate the record and a GL name, bind, upload, set the sampling, and end in
 * Finish, which labels and unbinds. LoadFile puts decoding and rescaling in front of that path.
 * Pixel-store settings are global to the GL context, so methods set those they depend on before a
 * transfer. GL errors go to CheckGLErrors and don't change a method's return value, except in
 * Load3D, where an error selects another format.
 */
#include "TextureLoader.h"

#include "GLError.h"
#include "GLFunctions.h"

#include <Nimbara/ResourceLoader.h>

#include <GL/glu.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace Nimbara {

namespace {

void SetWrap(GLenum target, GLenum parameter, bool repeat)
{
    glTexParameteri(target, parameter, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

// width x height x per, or 0 when it is not positive or does not fit an int.
size_t TexelBytes(int width, int height, int depth, int per)
{
    if (width <= 0 || height <= 0 || depth <= 0 || per <= 0)
        return 0;
    unsigned long long total = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) *
                               static_cast<unsigned long long>(depth) * static_cast<unsigned long long>(per);
    // The INT_MAX cap shows in an example: 16384 x 16384 x 4 is 1073741824 and passes, while 32768
    // x 16384 x 4 is 2147483648, one too many, and gives 0.
    return total > static_cast<unsigned long long>(INT_MAX) ? 0 : static_cast<size_t>(total);
}

bool EndsInTGA(const char* path)
{
    size_t length = std::strlen(path);
    if (length > 1023)
        return false;
    const char* dot = std::strrchr(path, '.');
    // Exactly three characters must follow the last dot, so "a.tga.bak" and a bare "tga" both
    // fail.
    if (!dot || std::strlen(dot + 1) != 3)
        return false;
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    return std::tolower(static_cast<unsigned char>(dot[1])) == 't' &&
           std::tolower(static_cast<unsigned char>(dot[2])) == 'g' &&
           std::tolower(static_cast<unsigned char>(dot[3])) == 'a';
}

// A new record with a GL texture name, bound to `target`; null when it cannot be allocated.
TextureRecord* NewRecord(GLenum target, int width, int height, int format, int bits)
{
    TextureRecord* record = new (std::nothrow) TextureRecord();
    if (!record)
        return nullptr;
    // The name is generated only after the allocation succeeded, so a failure leaves no GL texture
    // behind. The texture stays bound for the caller's uploads until Finish unbinds it.
    glGenTextures(1, &record->name);
    record->width = width;
    record->height = height;
    record->format = format;
    record->bits = bits;
    glBindTexture(target, record->name);
    return record;
}

// Wrap modes of s and t, linear magnification and the given minification of the bound texture.
void SetSampling(GLenum target, bool repeatS, bool repeatT, GLint minFilter)
{
    SetWrap(target, GL_TEXTURE_WRAP_S, repeatS);
    SetWrap(target, GL_TEXTURE_WRAP_T, repeatT);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
}

}  // namespace

// Rounding happens on the logarithm, so the switch between 64 and 128 lies near 90.5 and not at
// 96: log2(90) + 0.5 is 6.99 and gives 64, log2(91) + 0.5 is 7.01 and gives 128. Zero and negative
// sizes come back unchanged, as they have no usable logarithm.
int TextureLoader::TargetSize(int n, int limit)
{
    if (n > limit)
        return limit;
    if (n <= 0)
        return n;
    return 1 << static_cast<int>(std::floor(std::log2(static_cast<double>(n)) + 0.5));
}

void TextureLoader::Label(GLuint texture, const char* label)
{
    // The length -1 tells GL that the label ends at its null character. A generated name becomes a
    // texture object only when first bound, so labelling has to come after the bind.
    if (label && gl.ObjectLabel)
        NB_GL(gl.ObjectLabel(GL_TEXTURE, texture, -1, label));
}

TextureRecord* TextureLoader::Finish(TextureRecord* record, GLenum target, const char* label)
{
    Label(record->name, label);
    glBindTexture(target, 0);
    CheckGLErrors(NB_GL_CHECK_SITE);
    return record;
}

// Reads the file through the loader, decodes it, widens grey to RGB, rescales if needed and
// uploads with a compressed internal format. GL is not touched until the decoded image and the
// record both exist, so the early returns leave no GL state to undo.
TextureRecord* TextureLoader::LoadFile(ResourceLoader* loader, const char* path, bool repeatS, bool repeatT,
                                       const char* label)
{
    if (!loader || !path || !EndsInTGA(path))
        return nullptr;
    char* data = nullptr;
    unsigned int size = 0;
    if (!loader->LoadResource(path, data, size, false) || !data)
        return nullptr;
    TGAImage image;
    bool decoded = DecodeTGA(reinterpret_cast<const unsigned char*>(data), size, image);
    // The decoder has its own copy of the pixels by now, so the file's buffer is given back before
    // the result is looked at, and success and failure both release it.
    loader->FreeResource(data);
    if (!decoded)
        return nullptr;

    TextureRecord* record = new (std::nothrow) TextureRecord();
    if (!record)
        return nullptr;
    // Taken before the grey expansion below, so a grey file is recorded with 8 bits although its
    // format is GL_RGB and three bytes per pixel are uploaded.
    record->bits = image.bytesPerPixel * 8;
    record->format = image.bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
    record->internalFormat = image.bytesPerPixel == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;
    // Grey pixels are uploaded as RGB with three equal channels.
    if (image.bytesPerPixel == 1) {
        NbVector<unsigned char> rgb(image.pixels.size() * 3);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = image.pixels[i];
        // After the swap, the one-byte pixels belong to rgb and are freed at the end of this
        // block.
        image.pixels.swap(rgb);
        image.bytesPerPixel = 3;
    }
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    int targetWidth = TargetSize(image.width, limit);
    int targetHeight = TargetSize(image.height, limit);
    int width = image.width;
    int height = image.height;
    GLenum format = static_cast<GLenum>(record->format);
    // Tightly packed rows: RGB rows of an odd width are not 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // gluScaleImage lays out its result by the pack state, so this must be 1 too, or padded rows
    // would overrun the size computed for scaled.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    NbVector<unsigned char> scaled;
    // A 100 x 60 image becomes 128 x 64, but 100 x 64 is uploaded as it is because its height is
    // already a power of two.
    if (targetWidth != width && targetHeight != height) {
        scaled.resize(TexelBytes(targetWidth, targetHeight, 1, image.bytesPerPixel));
        // If the scaled size is too large or GLU reports an error, width, height and the pixels
        // stay as they were and the unscaled image is uploaded.
        if (!scaled.empty() && gluScaleImage(format, width, height, GL_UNSIGNED_BYTE, image.pixels.data(), targetWidth,
                                             targetHeight, GL_UNSIGNED_BYTE, scaled.data()) == 0) {
            image.pixels.swap(scaled);
            width = targetWidth;
            height = targetHeight;
        }
    }
    record->width = width;
    record->height = height;

    glGenTextures(1, &record->name);
    glBindTexture(GL_TEXTURE_2D, record->name);
    // Skips or row lengths set elsewhere would make glTexImage2D read from the wrong places in
    // image.pixels; zero means start at the first byte and take the row length from width.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // This filter samples smaller mip levels, which GenerateMipmap derives from level 0, so that
    // call has to follow the upload.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    glTexImage2D(GL_TEXTURE_2D, 0, record->internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    if (gl.GenerateMipmap)
        NB_GL(gl.GenerateMipmap(GL_TEXTURE_2D));
    // Puts the alignments back to GL's default of 4, since the setting would otherwise carry over
    // into later transfers.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    CheckGLErrors(NB_GL_CHECK_SITE);
    SetWrap(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS);
    SetWrap(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT);
    return Finish(record, GL_TEXTURE_2D, label);
}

TextureRecord* TextureLoader::LoadLuminanceAlpha(const unsigned char* texels, int width, int height, bool repeatS,
                                                 bool repeatT, const char* label)
{
    // Sized for the expanded four bytes per texel, not for the two of the input, so the limit
    // applies to the larger buffer.
    size_t bytes = TexelBytes(width, height, 1, 4);
    if (!texels || bytes == 0)
        return nullptr;
    NbVector<unsigned char> rgba(bytes);
    for (size_t i = 0; i < bytes / 4; ++i) {
        // A texel of luminance 200 and alpha 50 becomes 200, 200, 200, 50.
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = texels[i * 2];
        rgba[i * 4 + 3] = texels[i * 2 + 1];
    }
    TextureRecord* record = NewRecord(GL_TEXTURE_2D, width, height, GL_UNSIGNED_BYTE, 8);
    if (!record)
        return nullptr;
    SetSampling(GL_TEXTURE_2D, repeatS, repeatT, GL_LINEAR_MIPMAP_NEAREST);
    // GLU scales sizes that aren't powers of two before building the levels, so level 0 may differ
    // from the width and height kept in the record.
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return Finish(record, GL_TEXTURE_2D, label);
}

TextureRecord* TextureLoader::LoadFloat(const float* texels, int width, int height, const char* label)
{
    // The product serves only as a range check here: 8 bytes are the two floats of a texel, and
    // GLU reads the caller's array directly.
    if (!texels || TexelBytes(width, height, 1, 8) == 0)
        return nullptr;
    TextureRecord* record = NewRecord(GL_TEXTURE_2D, width, height, GL_FLOAT, 64);
    if (!record)
        return nullptr;
    SetSampling(GL_TEXTURE_2D, false, false, GL_LINEAR_MIPMAP_LINEAR);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_LUMINANCE_ALPHA, width, height, GL_LUMINANCE_ALPHA, GL_FLOAT, texels);
    return Finish(record, GL_TEXTURE_2D, label);
}

TextureRecord* TextureLoader::LoadFloatRGB(const float* texels, int width, int height, const char* label)
{
    if (!SupportsFloatTextures()) {
        CheckGLErrors(NB_GL_CHECK_SITE);
        return nullptr;
    }
    if (!texels || TexelBytes(width, height, 1, 12) == 0)
        return nullptr;
    TextureRecord* record = NewRecord(GL_TEXTURE_2D, width, height, GL_RGB32F, 128);
    if (!record)
        return nullptr;
    // A texel is 12 bytes, so every row is a multiple of 4 and this alignment adds no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, width, height, 0, GL_RGB, GL_FLOAT, texels);
    // Only level 0 is uploaded, so the minification filter must be one without mipmaps; a mipmap
    // filter would leave the texture incomplete.
    SetSampling(GL_TEXTURE_2D, false, false, GL_LINEAR);
    return Finish(record, GL_TEXTURE_2D, label);
}

TextureRecord* TextureLoader::Load3D(const unsigned char* voxels, int width, int height, int depth, int channels,
                                     bool repeatS, bool repeatT, bool repeatR, const char* label)
{
    if (!gl.TexImage3D || !voxels || TexelBytes(width, height, depth, channels) == 0)
        return nullptr;
    // The record has no field for depth, so a caller that needs it later must keep it.
    TextureRecord* record = NewRecord(GL_TEXTURE_3D, width, height, GL_UNSIGNED_BYTE, channels == 1 ? 8 : 16);
    if (!record)
        return nullptr;
    if (channels == 3) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, height);
    }
    // Rows of one-, two- or three-byte voxels need not end on a 4-byte boundary: with one channel
    // and a width of 5, alignment 4 would skip 3 bytes after each row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    SetSampling(GL_TEXTURE_3D, repeatS, repeatT, GL_LINEAR);
    SetWrap(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, repeatR);
    if (channels == 1) {
        // Without the swizzle, sampling a red-only texture would give 0 for green and blue and 1
        // for alpha.
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
        glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        NB_GL(gl.TexImage3D(GL_TEXTURE_3D, 0, GL_RED, width, height, depth, 0, GL_RED, GL_UNSIGNED_BYTE, voxels));
    } else if (channels == 2) {
        // The sampler sees the first byte as grey in r, g and b and the second as alpha, like a
        // luminance-alpha texture.
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        NB_GL(gl.TexImage3D(GL_TEXTURE_3D, 0, GL_RG, width, height, depth, 0, GL_RG, GL_UNSIGNED_BYTE, voxels));
    } else {
        // Clears errors left by earlier calls, so that the check after the upload reports on this
        // glTexImage3D alone; a stale error would force the uncompressed fallback.
        DrainGLErrors();
        gl.TexImage3D(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, width, height, depth, 0, GL_RGB,
                      GL_UNSIGNED_BYTE, voxels);
        // A driver without that compressed format takes plain RGBA.
        if (!DrainGLErrors())
            NB_GL(gl.TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, width, height, depth, 0, GL_RGB, GL_UNSIGNED_BYTE, voxels));
    }
    // Back to GL's defaults: a row length or image height left over from this volume would skew
    // the next upload of another size.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    return Finish(record, GL_TEXTURE_3D, label);
}

TextureRecord* TextureLoader::CreateLuminance(int width, int height, const char* label)
{
    if (TexelBytes(width, height, 1, 4) == 0)
        return nullptr;
    TextureRecord* record = NewRecord(GL_TEXTURE_2D, width, height, 0, 32);
    if (!record)
        return nullptr;
    // The null pointer only reserves storage, so the texels are undefined until something writes
    // them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SetSampling(GL_TEXTURE_2D, false, false, GL_LINEAR);
    return Finish(record, GL_TEXTURE_2D, label);
}

bool TextureLoader::Release(TextureRecord* texture)
{
    if (!texture)
        return false;
    // The name is read from the record, so the GL texture goes first. The caller's pointer is
    // dangling after this method.
    glDeleteTextures(1, &texture->name);
    delete texture;
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

bool TextureLoader::CopyFromScreen(int width, int height, unsigned char* pixels)
{
    // glRasterPos has no meaning for glReadPixels and is gone from core contexts; the block at the
    // origin is read.
    return ReadPixels(0, 0, width, height, pixels);
}

bool TextureLoader::ReadPixels(int x, int y, int width, int height, unsigned char* pixels)
{
    // The side limit also bounds the buffer: 16384 x 16384 x 4 bytes is 1 GiB, which still fits an
    // int.
    if (!pixels || x < 0 || y < 0 || width <= 0 || height <= 0 || width > kMaxReadSide || height > kMaxReadSide)
        return false;
    // Four-byte pixels always end on this alignment, so rows land without gaps and width x height
    // x 4 bytes are enough.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

bool TextureLoader::CopyIntoTexture(TextureRecord* texture, int width, int height, const unsigned char* pixels)
{
    if (!texture || !pixels || width <= 0 || height <= 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, texture->name);
    // Replaces the texels of level 0 from the lower left corner; other mip levels keep their old
    // content. The block must fit in the texture, or GL rejects it and the method still returns
    // true. Unlike after Finish, the texture stays bound.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    CheckGLErrors(NB_GL_CHECK_SITE);
    return true;
}

uint64_t TextureLoader::GetAddress(TextureRecord* texture)
{
    if (!texture || !gl.GetTextureHandleARB)
        return 0;
    // Once a texture has a bindless handle, GL no longer lets its sampling parameters change, so
    // wrap and filter modes have to be final by now. The handle must be made resident before a
    // shader uses it.
    uint64_t handle = NB_GL(gl.GetTextureHandleARB(texture->name));
    CheckGLErrors(NB_GL_CHECK_SITE);
    return handle;
}

void TextureLoader::MakeAddressResident(uint64_t address)
{
    if (address == 0 || !gl.IsTextureHandleResidentARB || !gl.MakeTextureHandleResidentARB)
        return;
    // Making a handle resident twice is a GL error, so the state is asked first and repeated calls
    // are harmless.
    if (!NB_GL(gl.IsTextureHandleResidentARB(address)))
        NB_GL(gl.MakeTextureHandleResidentARB(address));
    CheckGLErrors(NB_GL_CHECK_SITE);
}

}  // namespace Nimbara
