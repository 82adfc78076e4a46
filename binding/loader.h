// loader.h - the client loader and the module table the stubs read.
#pragma once

namespace kestiv::vesk::binding {

// Loads the client libraries once per process.  Returns 1 when the client is
// in place, 0 when this attempt failed (the next call tries again).
int loadClientLibraries();

// The module handle that the stubs of a component (1, 3, 6, 7 or 8) resolve
// their entry points through; valid only after loadClientLibraries returned 1.
void* componentModule(int place);

// Reports an entry point that the client lacks, then ends the process with
// exit code 1.
[[noreturn]] void reportMissingEntryPoint(const char* name, void* module);

}  // namespace kestiv::vesk::binding
