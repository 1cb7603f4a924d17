#pragma once
// Memory for pictures and picture files. The contents start undefined:
// readers fill them at once, and clearing a large picture first would cost
// as much again. Large blocks ask the kernel for huge pages, which cuts the
// page faults of filling them by a factor of 512 (on virtual machines each
// fault is costly).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tilora {

struct TFreePixelMemory {
    void operator()(uint8_t* p) const;
};

using TPixelMemory = std::unique_ptr<uint8_t[], TFreePixelMemory>;

// Throws std::bad_alloc when the block cannot be had.
TPixelMemory AllocatePixelMemory(size_t size);

}  // namespace tilora
