#pragma once
// Inlined raw pixel access within a row, one type per bit count, so that
// pixel loops choose the format once and then run without a switch, a call
// or an allocation per pixel.
//
//   DispatchBits(bitmap.BitsPerPixel(), [&](auto bits) {
//       using Row = TPixelRow<bits>;
//       ... Row::Get(row, x) ... Row::Set(row, x, v) ...
//   });
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "picture/Error.h"

namespace tilora {

template <int Bits>
struct TPixelRow;

// Sub-byte formats keep the leftmost pixel in the high bits, as BMP does.
template <>
struct TPixelRow<1> {
    static uint32_t Get(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
    static void Set(uint8_t* row, int32_t x, uint32_t v) {
        const int shift = 7 - (x & 7);
        row[x >> 3] = uint8_t((row[x >> 3] & ~(1u << shift)) | ((v & 1u) << shift));
    }
};

template <>
struct TPixelRow<4> {
    static uint32_t Get(const uint8_t* row, int32_t x) { return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4); }
    static void Set(uint8_t* row, int32_t x, uint32_t v) {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? uint8_t((b & 0xF0u) | (v & 0x0Fu)) : uint8_t((b & 0x0Fu) | ((v & 0x0Fu) << 4));
    }
};

template <>
struct TPixelRow<8> {
    static uint32_t Get(const uint8_t* row, int32_t x) { return row[x]; }
    static void Set(uint8_t* row, int32_t x, uint32_t v) { row[x] = uint8_t(v); }
};

template <>
struct TPixelRow<16> {
    static uint32_t Get(const uint8_t* row, int32_t x) {
        uint16_t v;
        std::memcpy(&v, row + ptrdiff_t(x) * 2, 2);
        return v;
    }
    static void Set(uint8_t* row, int32_t x, uint32_t v) {
        const uint16_t w = uint16_t(v);
        std::memcpy(row + ptrdiff_t(x) * 2, &w, 2);
    }
};

template <>
struct TPixelRow<24> {
    static uint32_t Get(const uint8_t* row, int32_t x) {
        const uint8_t* p = row + ptrdiff_t(x) * 3;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    static void Set(uint8_t* row, int32_t x, uint32_t v) {
        uint8_t* p = row + ptrdiff_t(x) * 3;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
};

template <>
struct TPixelRow<32> {
    static uint32_t Get(const uint8_t* row, int32_t x) {
        uint32_t v;
        std::memcpy(&v, row + ptrdiff_t(x) * 4, 4);
        return v;
    }
    static void Set(uint8_t* row, int32_t x, uint32_t v) { std::memcpy(row + ptrdiff_t(x) * 4, &v, 4); }
};

template <int Bits>
using TBits = std::integral_constant<int, Bits>;

// Calls f with the bit count as a compile-time constant.
template <class F>
decltype(auto) DispatchBits(int bits, F&& f) {
    switch (bits) {
    case 1: return f(TBits<1>{});
    case 4: return f(TBits<4>{});
    case 8: return f(TBits<8>{});
    case 16: return f(TBits<16>{});
    case 24: return f(TBits<24>{});
    case 32: return f(TBits<32>{});
    }
    throw EError("unsupported bit count");
}

}  // namespace tilora
