// row_locks.h - the row locks of persistent objects: a session holds them
// until its transaction ends, and every other session (of this process or
// of another) that asks for the same row waits or is refused.
#pragma once

#include <nuv/nuv_types.h>

#include <string>

namespace nuv::obj {

struct SessionObjects;

enum class RowLock { Taken, Busy, Failed };

// Locks row `row` of object table `table` for the session. With wait, a
// row another session holds is waited for, up to 30 seconds; without, it
// is Busy at once. Failed: the lock could not be asked for (why says why).
RowLock lockRow(SessionObjects* so, ub4 table, sb8 row, bool wait, std::string* why);
// Lets every row lock of the session go.
void releaseRowLocks(SessionObjects* so);

// The session's descriptor of its database's lock file, opened at its
// first lock and closed with the session (which lets its locks go).
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    int fd() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace nuv::obj
