/*
 * Turns the client's counts of live handles, descriptors, objects and heap blocks into one test
 * result; a failure carries the client's own report as its text.
 */
#include "support/ledger.h"

#include <nuv/nuvtest.h>

namespace kvtest {

std::string ledgerReport() {
    char buf[4096] = {};
    nuvtest_ledger_report(buf, sizeof buf);
    return buf;
}

::testing::AssertionResult ledgerEmpty() {
    if (nuvtest_live_handles(0) == 0 && nuvtest_live_descriptors(0) == 0 &&
        nuvtest_live_objects() == 0 && nuvtest_live_heap_blocks() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still live:\n" << ledgerReport();
}

}  // namespace kvtest
