#include "picture/PixelMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tilora {

void TFreePixelMemory::operator()(uint8_t* p) const { std::free(p); }

TPixelMemory AllocatePixelMemory(size_t size) {
    constexpr size_t kHugePage = size_t(2) << 20;
    void* p = nullptr;
    if (size >= kHugePage) {
        const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        if (rounded < size) throw std::bad_alloc();
        p = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
        if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
        p = std::malloc(size ? size : 1);
    }
    if (!p) throw std::bad_alloc();
    return TPixelMemory(static_cast<uint8_t*>(p));
}

}  // namespace tilora
