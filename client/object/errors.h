// errors.h - record numbers of the object area (the client's own range).
#pragma once

#include "engine/errors.h"

namespace nuv::obj {

enum : sb4 {
    kTypeInUse = 40060,         // DROP TYPE (or a replacement) while something uses the type
    kDanglingRef = 40061,       // the referenced row or its table is gone
    kBadObjectValue = 40062,    // a value that does not fit its type (kind, count, version, bytes)
    kNotAnInstance = 40063,     // a pointer that is no live instance of the object cache
};

}  // namespace nuv::obj
