// libFuzzer target for a JPEG's blocks moved whole: reading arbitrary bytes
// must give the blocks or an EError, never a crash, a leak or undefined
// behaviour; blocks read must write back, mirrored and turned too, into a
// file that opens again with the same frame. Held to a megapixel, as the
// JPEG target is.
//
// Built and run by `make fuzz` (FUZZ_TARGETS=jpeg_blocks for this one alone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "picture/ByteSink.h"
#include "picture/Error.h"
#include "picture/JpegBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tilora::TDecodeLimits limits{
        .MaxPixels = int64_t(1) << 20, .JpegScanWork = int64_t(1) << 26, .JpegMemoryBase = int64_t(16) << 20};
    try {
        tilora::TJpegBlocks blocks = tilora::TJpegBlocks::Open(std::span<const uint8_t>(data, size), limits);
        blocks.ReadBlocks();
        const tilora::TJpegFrame frame = blocks.Frame();
        // The first two grains of the first row exchanged, the first one
        // turned where its blocks are square, mirrored where not.
        std::vector<tilora::TBlockMove> moves;
        const int32_t gw = frame.Grain.Width, gh = frame.Grain.Height;
        if (gw > 0 && gh > 0 && frame.Size.Width >= 2 * gw && frame.Size.Height >= gh) {
            const tilora::TOrientation o =
                frame.SquareBlocks && gw == gh ? tilora::kQuarterTurnLeft : tilora::kMirrorLeftRight;
            moves.push_back({{0, 0, gw, gh}, gw, 0, o});
            moves.push_back({{gw, 0, 2 * gw, gh}, 0, 0, {}});
        }
        for (const std::vector<tilora::TBlockMove>& m : {std::vector<tilora::TBlockMove>{}, moves}) {
            tilora::TMemorySink sink;
            blocks.Write(m, sink, {1});
            // Our own output must open again, with the same frame.
            tilora::TJpegBlocks again = tilora::TJpegBlocks::Open(sink.Bytes, limits);
            again.ReadBlocks();
            if (again.Frame().Size != frame.Size || again.Frame().Grain != frame.Grain) std::abort();
        }
    } catch (const tilora::EError&) {
        // refused cleanly: what bad input should get
    }
    return 0;
}
