// partial_client.cpp - a small client module for tests: a data library that
// carries a few entry points and lacks the others (NUVHandleFree and lnxcmp
// among them), with a static XA switch record and no dynamic one.
#include <nuv/nuv_types.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT sword NUVClientVersion(int* major, int* minor, int* update, int* patch, int* port) {
    *major = 99;
    *minor = 1;
    *update = 2;
    *patch = 3;
    *port = 4;
    return 0;
}

// Gives back its arguments' sum, so that a test sees what arrived.
EXPORT sword lnxsgn(const ub1* a, ub4 alen) { return static_cast<sword>(a[0] + alen); }

extern "C" __attribute__((visibility("default"))) NUVXaSwitch xaksw;
NUVXaSwitch xaksw = {"Partial_XA", 0, 7, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr};
