// row_locks.cpp - row locks of persistent objects.
//
// A database file has a lock file beside it, `<database>-objlocks`, which
// stays empty. A session keeps one descriptor of its own on it and locks a
// row by locking one byte of it, at an offset the table and row hash to,
// with an open-file-description lock. Such a lock belongs to the
// descriptor's open file description, not to the process: two sessions of
// one process contend as two processes do, a session asking again for a row
// it holds is granted it, and the kernel lets every lock of a process go
// when the process ends, however it ends. Two rows that hash to the same
// byte only make one wait for the other's session, which does no harm.
//
// A memory database lives in one process: its locks are a table of owners
// in the process.
#include "object/row_locks.h"

#include "object/session_objects.h"
#include "session/session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuv::obj {
namespace {

// How long a waiting lock waits before it reports the row busy.
constexpr auto kLockWait = std::chrono::seconds(30);
// A waiting lock looks again at least this often: a session of another
// process that lets the row go cannot wake it.
constexpr auto kLongestPause = std::chrono::milliseconds(20);

struct Locks {
    std::mutex mutex;
    std::condition_variable released;  // some session of this process let its locks go
    // Memory databases: the session that holds (database, table, row).
    std::map<std::tuple<std::string, ub4, sb8>, const SessionObjects*> owners;
};
Locks& locks() {
    static Locks l;
    return l;
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The byte of the lock file that stands for (table, row): a 64-bit mix of
// both, kept below 2^62 so that every offset is a valid file position.
off_t lockByte(ub4 table, sb8 row) {
    auto mix = [](std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    };
    std::uint64_t h = mix(mix(table) ^ static_cast<std::uint64_t>(row));
    return static_cast<off_t>(h >> 2);
}

// Opens the lock file of the session's database, making it when it does
// not exist yet with the database's own permissions (and owner), as the
// files the database engine makes beside a database have.
int openLockFile(const SessionObjects* so, std::string* why) {
    bool databaseUnread = false;
    int fd = nuv::session::openBesideDatabase(so->dbKey, so->lockFile, &databaseUnread);
    if (fd < 0)
        *why = systemError(databaseUnread
                               ? "cannot lock the object: cannot read the database file " + so->dbKey
                               : "cannot lock the object: cannot open the lock file " + so->lockFile);
    return fd;
}

// One attempt, under the mutex of the locks.
RowLock tryLock(SessionObjects* so, ub4 table, sb8 row, std::string* why) {
    if (so->lockFile.empty()) {
        auto [it, added] = locks().owners.try_emplace({so->dbKey, table, row}, so);
        return added || it->second == so ? RowLock::Taken : RowLock::Busy;
    }
    if (so->lockFd.fd() < 0) {
        int fd = openLockFile(so, why);
        if (fd < 0) return RowLock::Failed;
        so->lockFd.reset(fd);
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = lockByte(table, row);
    fl.l_len = 1;
    int rc;
    do rc = ::fcntl(so->lockFd.fd(), F_OFD_SETLK, &fl);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return RowLock::Taken;
    if (errno == EAGAIN || errno == EACCES) return RowLock::Busy;
    *why = systemError("cannot lock the object: the lock file " + so->lockFile + " refused the lock");
    return RowLock::Failed;
}

}  // namespace

RowLock lockRow(SessionObjects* so, ub4 table, sb8 row, bool wait, std::string* why) {
    Locks& l = locks();
    std::unique_lock guard(l.mutex);
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        RowLock r = tryLock(so, table, row, why);
        if (r == RowLock::Taken) so->locks.insert({table, row});
        if (r != RowLock::Busy || !wait) return r;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return RowLock::Busy;
        // A session of this process that lets its locks go wakes the wait
        // at once; one of another process is seen at the next look.
        l.released.wait_until(guard, std::min(deadline, now + pause));
        pause = std::min(pause * 2, kLongestPause);
    }
}

void releaseRowLocks(SessionObjects* so) {
    if (so->locks.empty()) return;
    Locks& l = locks();
    {
        std::lock_guard guard(l.mutex);
        if (so->lockFile.empty()) {
            for (const auto& [table, row] : so->locks) {
                auto it = l.owners.find({so->dbKey, table, row});
                if (it != l.owners.end() && it->second == so) l.owners.erase(it);
            }
        } else if (so->lockFd.fd() >= 0) {
            // The whole file at once; should that fail, closing the
            // descriptor lets its locks go all the same.
            struct flock fl {};
            fl.l_type = F_UNLCK;
            fl.l_whence = SEEK_SET;
            if (::fcntl(so->lockFd.fd(), F_OFD_SETLK, &fl) != 0) so->lockFd.reset();
        }
    }
    l.released.notify_all();
    so->locks.clear();
}

LockFile::~LockFile() { reset(); }

void LockFile::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace nuv::obj
