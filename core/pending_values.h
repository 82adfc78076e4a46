// pending_values.h - the value classes of large objects and references,
// whose subsystems are not in the library: each is an empty class here so
// that the operations taking or giving one by value can be defined, in the
// pending files (statement_pending.cpp, result_set_pending.cpp,
// types/metadata_pending.cpp), where they refuse.
//
// Only the pending files include this header, and they include the
// umbrella header too: a real class of the same name added to vesk.h is a
// redefinition here, so its entry here goes together with the pending
// operations that it replaces.
#pragma once

#include <kestiv/vesk/vesk.h>

namespace kestiv::vesk {

class RefAny {};

}  // namespace kestiv::vesk
