#pragma once
// PNG files of pictures made in tests and tools, for people to look at (never compared by the tests).
// Written with Debian's libpng, linked into the tests and tools only: the module links no image library.

#include <string>

struct PixelImage;

// Writes image (straight-alpha 0xAARRGGBB) as an RGBA PNG file at path. False when it cannot.
bool writePngFile(const PixelImage& image, const std::string& path);
// The folder artifacts go to: <build folder>/artifacts (made when missing).
std::string artifactFolder();
// Writes image (straight-alpha 0xAARRGGBB) as an RGBA PNG to artifactFolder()/relativePath, making
// subfolders. False when it cannot; tests do not fail for that.
bool writePngArtifact(const PixelImage& image, const std::string& relativePath);
