/*
 * Writes a PixelImage as an 8-bit RGBA PNG through libpng, either at a given path or under the
 * artifact folder. writePngArtifact joins the folder and the relative path, makes the missing
 * folders, and hands the result to writePngFile. writePngFile checks the image's size, opens the
 * file, sets up libpng with a setjmp recovery point, and converts each row from 0xAARRGGBB words
 * to R, G, B, A bytes.
 */
#include "gui/png_artifact.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "gui/kit_pixel_image.h"

#ifndef TAVRO_ARTIFACT_DIR
// A relative folder, taken from the working folder, unless the build defines another.
#define TAVRO_ARTIFACT_DIR "artifacts"
#endif

std::string artifactFolder() { return TAVRO_ARTIFACT_DIR; }

bool writePngFile(const PixelImage& image, const std::string& path) {
    // A 4 x 3 image must hold exactly 12 pixels; any other count, or a zero or negative side,
    // writes nothing.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns nonzero again when a later libpng call fails and jumps back here, so the same
    // cleanup runs for late errors.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row buffer of width x 4 bytes is reused for every row.
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
            png_byte* out = &row[static_cast<size_t>(x) * 4];
            // For example, 0x80FF2010 becomes the bytes FF 20 10 80: red, green, blue, then alpha.
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            out[3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, which can fail, so its result decides success.
    return std::fclose(file) == 0;
}

bool writePngArtifact(const PixelImage& image, const std::string& relativePath) {
    const std::filesystem::path path = std::filesystem::path(artifactFolder()) / relativePath;
    std::error_code error;
    // The error is ignored: if the folders cannot be made, fopen fails and false is returned.
    std::filesystem::create_directories(path.parent_path(), error);
    return writePngFile(image, path.string());
}
