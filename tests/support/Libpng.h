#pragma once
// PNGs made and read by libpng directly, not by our codec, so a test can
// ask for every form a file may have (any depth, transparency, interlacing)
// and see which form our encoder wrote; and the chunks of a file, to damage
// one and mend its checksum.
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace tilora::test {

struct TPngSpec {
    uint32_t Width = 1, Height = 1;
    int ColorType = PNG_COLOR_TYPE_RGB;
    int Depth = 8;
    bool Interlaced = false;
    // Row after row, pixel after pixel, the samples of each channel in the
    // file's order (grey, alpha / R, G, B, A / the index), each < 2^Depth.
    std::vector<uint16_t> Samples;
    std::vector<png_color> Palette;
    std::vector<uint8_t> PaletteAlpha;  // tRNS of a palette picture
    std::optional<png_color_16> Key;    // tRNS of a grey or RGB picture
};

inline int ChannelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

inline void AppendToVector(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Everything after the setjmp, so that no local lives across it.
inline bool WritePngGuarded(png_structp png, png_infop info, const TPngSpec& s, std::vector<uint8_t>& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, AppendToVector, nullptr);
    png_set_IHDR(png, info, s.Width, s.Height, s.Depth, s.ColorType,
                 s.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.Palette.empty()) png_set_PLTE(png, info, s.Palette.data(), int(s.Palette.size()));
    if (!s.PaletteAlpha.empty()) png_set_tRNS(png, info, s.PaletteAlpha.data(), int(s.PaletteAlpha.size()), nullptr);
    if (s.Key) png_set_tRNS(png, info, nullptr, 0, &*s.Key);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t samples = size_t(s.Width) * size_t(ChannelsOf(s.ColorType));
    std::vector<uint8_t> row((samples * size_t(s.Depth) + 7) / 8);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < s.Height; ++y) {
            std::memset(row.data(), 0, row.size());
            for (size_t i = 0; i < samples; ++i) {
                const uint16_t v = s.Samples[size_t(y) * samples + i];
                if (s.Depth == 16) {
                    row[2 * i] = uint8_t(v >> 8);
                    row[2 * i + 1] = uint8_t(v);
                } else if (s.Depth == 8) {
                    row[i] = uint8_t(v);
                } else {
                    const size_t bit = i * size_t(s.Depth);
                    row[bit / 8] |= uint8_t(v << (8 - s.Depth - bit % 8));
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    return true;
}

inline std::vector<uint8_t> WritePngWithLibpng(const TPngSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool written = WritePngGuarded(png, info, s, out);
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("libpng could not write the test file");
    return out;
}

// What a file's header, palette and transparency say, as libpng reads them.
struct TPngForm {
    uint32_t Width = 0, Height = 0;
    int ColorType = -1, Depth = 0, Interlace = 0;
    std::vector<png_color> Palette;
    bool Transparency = false;
};

struct TReadCursor {
    const std::vector<uint8_t>* Bytes;
    size_t At = 0;
};

inline void ReadFromVector(png_structp png, png_bytep data, size_t size) {
    auto* c = static_cast<TReadCursor*>(png_get_io_ptr(png));
    if (c->Bytes->size() - c->At < size) png_error(png, "past the end");
    std::memcpy(data, c->Bytes->data() + c->At, size);
    c->At += size;
}

inline bool ReadPngFormGuarded(png_structp png, png_infop info, TReadCursor& cursor, TPngForm& form) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &cursor, ReadFromVector);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    png_get_IHDR(png, info, &w, &h, &form.Depth, &form.ColorType, &form.Interlace, nullptr, nullptr);
    form.Width = w;
    form.Height = h;
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count)) form.Palette.assign(colours, colours + count);
    form.Transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
}

inline TPngForm ReadPngFormWithLibpng(const std::vector<uint8_t>& bytes) {
    TPngForm form;
    TReadCursor cursor{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool read = ReadPngFormGuarded(png, info, cursor, form);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) throw std::runtime_error("libpng could not read the file's header");
    return form;
}

// A chunk of a file: where its length field starts, its type and its data's size.
struct TPngChunk {
    size_t At = 0;
    std::string Type;
    uint32_t Length = 0;
};

inline uint32_t ReadBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void WriteBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline std::vector<TPngChunk> PngChunks(const std::vector<uint8_t>& d) {
    std::vector<TPngChunk> chunks;
    for (size_t at = 8; at + 12 <= d.size();) {
        const uint32_t length = ReadBig32(&d[at]);
        chunks.push_back({at, std::string(reinterpret_cast<const char*>(&d[at + 4]), 4), length});
        at += 12 + size_t(length);
    }
    return chunks;
}

inline const TPngChunk& FindChunk(const std::vector<TPngChunk>& chunks, const std::string& type) {
    for (const TPngChunk& c : chunks)
        if (c.Type == type) return c;
    throw std::runtime_error("no " + type + " chunk");
}

// Writes the checksum the chunk at `at` should have.
inline void MendCrc(std::vector<uint8_t>& d, size_t at) {
    const uint32_t length = ReadBig32(&d[at]);
    const uLong crc = crc32(0, &d[at + 4], uInt(length + 4));
    WriteBig32(&d[at + 8 + length], uint32_t(crc));
}

// A chunk of the given type and data, checksum and all.
inline std::vector<uint8_t> MakeChunk(const std::string& type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c(12 + data.size());
    WriteBig32(c.data(), uint32_t(data.size()));
    std::memcpy(&c[4], type.data(), 4);
    if (!data.empty()) std::memcpy(&c[8], data.data(), data.size());
    MendCrc(c, 0);
    return c;
}

}  // namespace tilora::test
