#pragma once
// JPEGs made by libjpeg directly, not by our encoder, so a test can ask for
// files our encoder never writes: other samplings, restart markers,
// progressive scans.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "picture/Bitmap.h"

namespace tilora::test {

struct TLibjpegOptions {
    int H = 2, V = 2;     // Y's sampling; Cb and Cr are 1x1
    int RestartRows = 0;  // a restart marker every so many MCU rows
    bool Progressive = false;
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
    cinfo.comp_info[0].h_samp_factor = options.H;
    cinfo.comp_info[0].v_samp_factor = options.V;
    cinfo.restart_in_rows = options.RestartRows;
    if (options.Progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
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

}  // namespace tilora::test
