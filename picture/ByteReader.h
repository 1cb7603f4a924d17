#pragma once
// Where decoders get a file's bytes from when they do not hold all of them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tilora {

// Reads a file's bytes from `offset` into `buffer`, as many as it has up to
// the buffer's size; returns how many, 0 at the end. Throws EError when the
// file cannot be read; the decoder passes that error on unchanged.
using TByteReader = std::function<size_t(uint64_t offset, std::span<uint8_t> buffer)>;

}  // namespace tilora
