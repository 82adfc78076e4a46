// lob_region.h - one deduplicated region of a large object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kestiv::vesk {

// A region of a LOB whose data another LOB (the primary) holds.  The region
// owns its primary: copies copy the primary into a value of their own, and
// a moved-from region owns none, so no primary is ever deleted twice.
template <class T>
class LobRegion {
public:
    T* primary = nullptr;
    std::uint64_t primaryOffset = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string mimeType;

    LobRegion() = default;
    LobRegion(const LobRegion& other)
        : primary(other.primary ? new T(*other.primary) : nullptr),
          primaryOffset(other.primaryOffset),
          offset(other.offset),
          length(other.length),
          mimeType(other.mimeType) {}
    LobRegion(LobRegion&& other) noexcept
        : primary(std::exchange(other.primary, nullptr)),
          primaryOffset(other.primaryOffset),
          offset(other.offset),
          length(other.length),
          mimeType(std::move(other.mimeType)) {}
    LobRegion& operator=(LobRegion other) noexcept {
        std::swap(primary, other.primary);
        primaryOffset = other.primaryOffset;
        offset = other.offset;
        length = other.length;
        mimeType.swap(other.mimeType);
        return *this;
    }
    ~LobRegion() { delete primary; }
};

}  // namespace kestiv::vesk
