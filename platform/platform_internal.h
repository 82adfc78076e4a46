// platform_internal.h - how the parts of the platform layer fill the table.
#pragma once

#include "platform/windows.h"

namespace kestiv::vesk::platform {

void installModuleServices(Services& s);
void installKernelServices(Services& s);
void installEventLogServices(Services& s);
void installRegistryServices(Services& s);

}  // namespace kestiv::vesk::platform
