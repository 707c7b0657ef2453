// Multi-byte values of the format and of the codecs' word-wise loops, loaded
// and stored in a fixed byte order whatever the host's, so that every
// processor reads and writes the same bytes. Each is one load or store, with
// a byte swap where the host's order is the other one: fit for inner loops.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "coding/processor_forms.h"

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a host of mixed byte order");

namespace byte_order_detail {

inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

template <typename T, std::endian order>
[[VARK_HOT_INLINE]] inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native != order) v = Swap(v);
  return v;
}

template <std::endian order, typename T>
[[VARK_HOT_INLINE]] inline void Store(uint8_t* p, T v) {
  if constexpr (std::endian::native != order) v = Swap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order_detail

// Least significant byte first: the format's numbers, and the match finder's
// words, whose lowest set bit of a difference is then the first byte that
// differs.
inline uint16_t LoadLittle16(const uint8_t* p) { return byte_order_detail::Load<uint16_t, std::endian::little>(p); }
inline uint32_t LoadLittle32(const uint8_t* p) { return byte_order_detail::Load<uint32_t, std::endian::little>(p); }
inline uint64_t LoadLittle64(const uint8_t* p) { return byte_order_detail::Load<uint64_t, std::endian::little>(p); }

// Most significant byte first: the coders' bit streams, first bit first.
inline uint64_t LoadBig64(const uint8_t* p) { return byte_order_detail::Load<uint64_t, std::endian::big>(p); }
inline void StoreBig32(uint8_t* p, uint32_t v) { byte_order_detail::Store<std::endian::big>(p, v); }
