// services.cpp - the table through which every service is called.
#include "platform/platform_internal.h"

namespace kestiv::vesk::platform {
namespace {

Services makeSystemServices() {
    Services s{};
    installModuleServices(s);
    installKernelServices(s);
    installEventLogServices(s);
    installRegistryServices(s);
    return s;
}

}  // namespace

const Services& systemServices() {
    // Built on first use, so that a call from another object's constructor
    // finds it complete; trivially destructible, so it outlives every user.
    static const Services table = makeSystemServices();
    return table;
}

Services& services() {
    static Services table = systemServices();
    return table;
}

}  // namespace kestiv::vesk::platform
