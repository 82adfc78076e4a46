// ledger.h - the client's ledger of what it has made, checked by every
// fixture's tear-down.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

// Nothing the client has made is left: no handle, descriptor, object or
// heap block.  The failure lists what is still live.
::testing::AssertionResult ledgerEmpty();

// The client's report of what is live, for failure messages.
std::string ledgerReport();

}  // namespace kvtest
