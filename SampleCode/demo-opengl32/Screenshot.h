// Saving the current read buffer of the OpenGL example as an uncompressed 24-bit TGA file.
#pragma once

namespace NimbaraDemo {

// Reads the pixels of the current GL viewport (BGR, bottom row first, pack alignment 1) and
// writes them to `path` behind an 18-byte TGA header (uncompressed true colour, origin lower
// left). Creates the file's folder when it is missing. False, with a message on standard error,
// when the viewport is empty, the pixels cannot be held, or the file cannot be written whole (a
// partly written file is removed).
bool SaveScreenshotTGA(const char* path);

}  // namespace NimbaraDemo
