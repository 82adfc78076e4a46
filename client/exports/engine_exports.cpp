// engine_exports.cpp - the engine library of the component shape.
//
// The engine holds the client's state; its implementation functions
// (namespace nuv::impl) and the test-control API are exported by their
// declarations, so this unit only gives the module a source of its own.
#include "engine/impl.h"
