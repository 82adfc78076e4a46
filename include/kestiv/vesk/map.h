// map.h - the type map of an environment in object mode: which of the
// application's classes stands for which object type of the server.
#pragma once

#include <kestiv/vesk/config.h>

namespace kestiv::vesk {

class KESVESK_API Map {
public:
    virtual ~Map() = default;
};

}  // namespace kestiv::vesk
