/*
 * Copies the pixels of the current OpenGL context into memory and writes them to disk behind a
 * hand-built TGA header. The size check, the allocation and the pixel read come before the file is
 * opened, so that a bad viewport or a lack of memory leaves an existing file untouched. A context
 * must be current on the calling thread.
 */
#include "Screenshot.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

namespace NimbaraDemo {

bool SaveScreenshotTGA(const char* path)
{
    // The default alignment of 4 would pad the rows: 5 pixels take 15 bytes but would be stored as
    // 16, overrunning a buffer sized without padding. The setting stays in force after the return.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Zeros make a failed query look like an empty viewport, which is refused below.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2];
    const int height = viewport[3];
    // The header holds each size in 16 bits.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        std::fprintf(stderr, "Cannot save %s: the viewport is %d x %d\n", path, width, height);
        return false;
    }
    std::vector<unsigned char> pixels;
    try {
        // Multiplied as size_t, because 50000 x 50000 x 3 does not fit in an int.
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Cannot save %s: no memory for %d x %d pixels\n", path, width, height);
        return false;
    }
    glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());

    // A folder that cannot be created is not reported here; the fopen below then fails and gives
    // the message.
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "Cannot save %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // The sizes are stored low byte first: a width of 1424 is 5 * 256 + 144 and gives the bytes
    // 144, 5.
    const unsigned char header[18] = {0,
                                      0,
                                      2,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<unsigned char>(width % 256),
                                      static_cast<unsigned char>(width / 256),
                                      static_cast<unsigned char>(height % 256),
                                      static_cast<unsigned char>(height / 256),
                                      24,
                                      0};
    bool written = std::fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
                   std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered data may reach the disk only then.
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        std::fprintf(stderr, "Cannot save %s: the file could not be written whole\n", path);
        std::remove(path);
    }
    return written;
}

}  // namespace NimbaraDemo
