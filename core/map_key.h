// map_key.h - keys of the type map and of each connection's cache of type
// descriptors and tables: bytes and their length, shorter keys first.
#pragma once

#include <cstring>

namespace kestiv::vesk {

struct MapKeyValueType {
    const void* data;
    unsigned int length;
};

// Shorter keys order first; keys of equal length order by their bytes as
// unsigned values.  Equal length and bytes make equal keys.
struct Comparator {
    bool operator()(const MapKeyValueType& a, const MapKeyValueType& b) const noexcept {
        if (a.length != b.length) return a.length < b.length;
        if (a.length == 0) return false;
        return std::memcmp(a.data, b.data, a.length) < 0;
    }
};

}  // namespace kestiv::vesk
