#pragma once
// JPEGs made and read by libjpeg directly, not by our codec, so a test can
// ask for files our encoder never writes (other samplings, restart markers,
// progressive scans, gray, markers of its own) and look at a file's
// coefficients and pixels as the library gives them.
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture/Bitmap.h"

namespace tilora::test {

struct TLibjpegMarker {
    int Code;  // JPEG_APP0 + n, JPEG_COM
    std::string Data;
};

struct TLibjpegOptions {
    int H = 2, V = 2;     // Y's sampling; Cb and Cr are 1x1
    int RestartRows = 0;  // a restart marker every so many MCU rows
    bool Progressive = false;
    bool Gray = false;  // one component, whatever H and V say
    // Sequential, but a scan of its own for each component.
    bool ScanPerComponent = false;
    int Quality = 75;
    // Tables of the quality made symmetric (the standard ones are not).
    bool SymmetricTables = false;
    std::vector<TLibjpegMarker> Markers = {};  // written after the headers
};

// `picture` must be 24-bit.
inline std::vector<uint8_t> EncodeWithLibjpeg(const TBitmap& picture, const TLibjpegOptions& options = {}) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(picture.Width());
    cinfo.image_height = JDIMENSION(picture.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    if (options.Gray) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, options.Quality, TRUE);
    if (options.SymmetricTables)
        for (JQUANT_TBL* table : cinfo.quant_tbl_ptrs)
            for (int v = 0; table && v < DCTSIZE; ++v)
                for (int u = 0; u < v; ++u) table->quantval[u * DCTSIZE + v] = table->quantval[v * DCTSIZE + u];
    if (!options.Gray) {
        cinfo.comp_info[0].h_samp_factor = options.H;
        cinfo.comp_info[0].v_samp_factor = options.V;
    }
    cinfo.restart_in_rows = options.RestartRows;
    if (options.Progressive) jpeg_simple_progression(&cinfo);
    jpeg_scan_info scans[MAX_COMPONENTS] = {};
    if (options.ScanPerComponent) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            scans[c].comps_in_scan = 1;
            scans[c].component_index[0] = c;
            scans[c].Se = DCTSIZE2 - 1;
        }
        cinfo.scan_info = scans;
        cinfo.num_scans = cinfo.num_components;
    }
    jpeg_start_compress(&cinfo, TRUE);
    for (const TLibjpegMarker& m : options.Markers)
        jpeg_write_marker(&cinfo, m.Code, reinterpret_cast<const JOCTET*>(m.Data.data()), unsigned(m.Data.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(int32_t(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// What libjpeg reads from a file: every component's blocks (natural
// order) and quantisation table, the pixels it decodes with its default
// settings (R, G, B or gray), the markers it saw and how many warnings it
// gave. Throws std::runtime_error with the library's text when it fails.
struct TLibjpegComponent {
    int WidthInBlocks = 0, HeightInBlocks = 0, H = 0, V = 0;
    std::vector<int16_t> Coefficients;  // row by row of blocks, 64 each
    std::array<uint16_t, 64> Table{};

    const int16_t* Block(int x, int y) const { return &Coefficients[(size_t(y) * WidthInBlocks + x) * 64]; }
    // The value a coefficient stands for: itself times its step.
    int32_t Value(int x, int y, int i) const { return int32_t(Block(x, y)[i]) * Table[size_t(i)]; }
};

struct TLibjpegFile {
    int Width = 0, Height = 0, Channels = 0;
    bool Progressive = false;
    unsigned RestartInterval = 0;
    std::vector<TLibjpegComponent> Components;
    std::vector<uint8_t> Pixels;  // Channels bytes a pixel, row by row
    std::vector<TLibjpegMarker> Markers;
    int Warnings = 0;

    const uint8_t* Pixel(int x, int y) const { return &Pixels[(size_t(y) * Width + x) * Channels]; }
};

namespace detail {

struct TTestErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
    char text[JMSG_LENGTH_MAX];
};

inline void TestErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TTestErrors*>(cinfo->err);
    err->pub.format_message(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

inline void TestMessage(j_common_ptr cinfo, int level) {
    if (level < 0) ++reinterpret_cast<TTestErrors*>(cinfo->err)->warnings;
}

// One pass over the file: its coefficients when `coefficients`, its pixels otherwise.
inline bool ReadPass(const std::vector<uint8_t>& bytes, bool coefficients, TLibjpegFile& file, TTestErrors& err) {
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = TestErrorExit;
    err.pub.emit_message = TestMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    file.Width = int(cinfo.image_width);
    file.Height = int(cinfo.image_height);
    file.Progressive = cinfo.progressive_mode != 0;
    file.RestartInterval = cinfo.restart_interval;
    if (coefficients) {
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
            file.Markers.push_back({m->marker, std::string(reinterpret_cast<const char*>(m->data), m->data_length)});
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            TLibjpegComponent out;
            out.WidthInBlocks = int(comp.width_in_blocks);
            out.HeightInBlocks = int(comp.height_in_blocks);
            out.H = comp.h_samp_factor;
            out.V = comp.v_samp_factor;
            for (int i = 0; i < 64; ++i) out.Table[size_t(i)] = comp.quant_table->quantval[i];
            out.Coefficients.resize(size_t(out.WidthInBlocks) * out.HeightInBlocks * 64);
            for (int y = 0; y < out.HeightInBlocks; ++y) {
                JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                                   JDIMENSION(y), 1, FALSE);
                std::memcpy(&out.Coefficients[size_t(y) * out.WidthInBlocks * 64], row[0],
                            size_t(out.WidthInBlocks) * sizeof(JBLOCK));
            }
            file.Components.push_back(std::move(out));
        }
    } else {
        cinfo.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&cinfo);
        file.Channels = cinfo.output_components;
        file.Pixels.resize(size_t(file.Width) * file.Height * file.Channels);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &file.Pixels[size_t(cinfo.output_scanline) * file.Width * file.Channels];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace detail

inline TLibjpegFile ReadWithLibjpeg(const std::vector<uint8_t>& bytes) {
    TLibjpegFile file;
    for (const bool coefficients : {true, false}) {
        detail::TTestErrors err{};
        if (!detail::ReadPass(bytes, coefficients, file, err)) throw std::runtime_error(err.text);
        file.Warnings += err.warnings;
    }
    return file;
}

}  // namespace tilora::test
