// bfloat.h - binary float and double values that can be null.
#pragma once

namespace kestiv::vesk {

struct BFloat {
    float value = 0.0f;
    bool isNull = false;
};

struct BDouble {
    double value = 0.0;
    bool isNull = false;
};

}  // namespace kestiv::vesk
