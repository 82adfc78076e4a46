// nuvadmin - administration of the embedded client's databases.
//
//   nuvadmin create-user [--cost=interactive|moderate|sensitive|min] DATABASE USER
//   nuvadmin grant-proxy DATABASE USER PROXY [ROLE...]
//   nuvadmin revoke-proxy DATABASE USER PROXY
//   nuvadmin create-directory DATABASE NAME PATH
//   nuvadmin grant-directory DATABASE NAME USER
//   nuvadmin revoke-directory DATABASE NAME USER
//   nuvadmin directory-manager DATABASE USER
//   nuvadmin create-queue [--multiple-consumers] [--max-retries=N] DATABASE QUEUE PAYLOAD
//   nuvadmin drop-queue DATABASE QUEUE
//
// create-user creates DATABASE when it does not exist and adds USER (or
// replaces its password).  The password is read as one line from standard
// input, or from the terminal without echo; it never appears on the command
// line.  grant-proxy lets USER open sessions acting for PROXY with at most
// the ROLEs given (a new grant replaces the roles); revoke-proxy withdraws it.
// The directory commands name folders of external files and say who may
// read them, or who may do both in SQL.
// create-queue and drop-queue make and remove a queue (with its exception
// queue) of an existing DATABASE.
#include "aq/aq.h"
#include "lob/lob.h"
#include "session/session.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage(std::FILE* to) {
    std::fputs(
        "usage: nuvadmin create-user [--cost=interactive|moderate|sensitive|min] DATABASE USER\n"
        "       nuvadmin grant-proxy DATABASE USER PROXY [ROLE...]\n"
        "       nuvadmin revoke-proxy DATABASE USER PROXY\n"
        "\n"
        "  create-user   create DATABASE (a file) when it does not exist and add USER,\n"
        "                or give an existing USER a new password.  The password is\n"
        "                read as one line from standard input (from the terminal\n"
        "                without echo when standard input is one).\n"
        "  --cost        the Argon2id cost of the stored hash (default interactive;\n"
        "                min is meant for test databases only).\n"
        "  grant-proxy   let USER open sessions acting for PROXY (both users of\n"
        "                DATABASE), with at most the ROLEs given.\n"
        "  revoke-proxy  withdraw that grant.\n"
        "\n"
        "usage: nuvadmin create-directory DATABASE NAME PATH\n"
        "       nuvadmin grant-directory DATABASE NAME USER\n"
        "       nuvadmin revoke-directory DATABASE NAME USER\n"
        "       nuvadmin directory-manager DATABASE USER\n"
        "\n"
        "  create-directory   name the folder PATH (absolute) as the directory NAME\n"
        "                     of external files (BFILENAME('NAME', 'file')).\n"
        "  grant-directory    let USER read the files of the directory NAME.\n"
        "  revoke-directory   take that right back.\n"
        "  directory-manager  let USER create, drop and grant directories in SQL.\n"
        "\n"
        "usage: nuvadmin create-queue [--multiple-consumers] [--max-retries=N] DATABASE QUEUE PAYLOAD\n"
        "       nuvadmin drop-queue DATABASE QUEUE\n"
        "\n"
        "  create-queue  make QUEUE (and its exception queue QUEUE_E) in DATABASE;\n"
        "                PAYLOAD is RAW or ANYDATA.  --multiple-consumers keeps one\n"
        "                copy per recipient; --max-retries (default 5) is how often a\n"
        "                rolled-back removal may come back.\n"
        "  drop-queue    remove QUEUE, its exception queue and their messages.\n",
        to);
    return to == stderr ? 2 : 0;
}

// One line from standard input; false at end of input.
bool readPassword(std::string* out) {
    bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool got = static_cast<bool>(std::getline(std::cin, *out));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (got && !out->empty() && out->back() == '\r') out->pop_back();
    return got;
}

// grant-proxy and revoke-proxy on an existing database.
int proxyCommand(bool grant, int argc, char** argv) {
    if (argc < 5 || (!grant && argc != 5)) return usage(stderr);
    std::string database = argv[2], user = argv[3], proxy = argv[4];
    std::vector<std::string> roles(argv + 5, argv + argc);
    if (user.empty() || proxy.empty()) {
        std::fputs("nuvadmin: the user and the proxy user must not be empty\n", stderr);
        return 1;
    }
    for (const auto& r : roles)
        if (r.empty()) {
            std::fputs("nuvadmin: a role name must not be empty\n", stderr);
            return 1;
        }
    sqlite3* db = nullptr;
    std::string msg;
    int rc = nuv::session::openDatabase(database, false, &db, &msg);
    bool found = true;
    if (rc == SQLITE_OK && grant) {
        std::string stored;
        std::string hash;
        for (const std::string* who : {&user, &proxy}) {
            // Both must be users of the database.
            sqlite3_stmt* st = nullptr;
            bool known = false;
            if (sqlite3_prepare_v2(db, "SELECT 1 FROM nuv_users WHERE name = ?1", -1, &st,
                                   nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, who->data(), static_cast<int>(who->size()), SQLITE_TRANSIENT);
                known = sqlite3_step(st) == SQLITE_ROW;
            }
            sqlite3_finalize(st);
            if (!known) {
                std::fprintf(stderr, "nuvadmin: %s is not a user of %s\n", who->c_str(),
                             database.c_str());
                sqlite3_close_v2(db);
                return 1;
            }
        }
        rc = nuv::session::grantProxy(db, user, proxy, roles, &msg);
    } else if (rc == SQLITE_OK) {
        rc = nuv::session::revokeProxy(db, user, proxy, &found, &msg);
    }
    if (db) sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "nuvadmin: %s: %s\n", database.c_str(), msg.c_str());
        return 1;
    }
    if (!found) {
        std::fprintf(stderr, "nuvadmin: %s has no proxy grant for %s\n", user.c_str(), proxy.c_str());
        return 1;
    }
    std::printf(grant ? "%s may act for %s\n" : "%s may no longer act for %s\n", user.c_str(),
                proxy.c_str());
    return 0;
}

// The directory commands: an existing database, one change.
int directoryCommand(const std::string& cmd, int argc, char** argv) {
    bool manager = cmd == "directory-manager";
    if (argc != (manager ? 4 : 5)) return usage(stderr);
    std::string database = argv[2];
    if (database.rfind("memory:", 0) == 0) {
        std::fputs("nuvadmin: a memory database lives only inside one process\n", stderr);
        return 1;
    }
    sqlite3* db = nullptr;
    std::string msg;
    int rc = nuv::session::openDatabase(database, false, &db, &msg);
    if (rc == SQLITE_OK) {
        if (manager) rc = nuv::lob::adminDirectoryManager(db, argv[3], true, &msg);
        else if (cmd == "create-directory") rc = nuv::lob::adminCreateDirectory(db, argv[3], argv[4], &msg);
        else rc = nuv::lob::adminGrantDirectory(db, argv[3], argv[4], cmd == "grant-directory", &msg);
    }
    if (db) sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "nuvadmin: %s: %s\n", database.c_str(), msg.c_str());
        return 1;
    }
    return 0;
}

// create-queue and drop-queue: one transaction on the existing database.
int queueCommand(const std::string& cmd, int argc, char** argv) {
    bool multi = false;
    int retries = 5;
    int i = 2;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (cmd == "create-queue" && std::strcmp(argv[i], "--multiple-consumers") == 0) {
            multi = true;
        } else if (cmd == "create-queue" && std::strncmp(argv[i], "--max-retries=", 14) == 0) {
            char* end = nullptr;
            long v = std::strtol(argv[i] + 14, &end, 10);
            if (!end || *end || v < 0 || v > 1000000) {
                std::fputs("nuvadmin: --max-retries takes a count from 0 to 1000000\n", stderr);
                return 2;
            }
            retries = static_cast<int>(v);
        } else {
            std::fprintf(stderr, "nuvadmin: unknown option '%s'\n", argv[i]);
            return usage(stderr);
        }
    }
    int wanted = cmd == "create-queue" ? 3 : 2;
    if (argc - i != wanted) return usage(stderr);
    std::string database = argv[i], queue = argv[i + 1];
    if (database.rfind("memory:", 0) == 0) {
        std::fputs("nuvadmin: a memory database lives only inside one process\n", stderr);
        return 1;
    }
    sqlite3* db = nullptr;
    std::string msg;
    bool ok = nuv::session::openDatabase(database, false, &db, &msg) == SQLITE_OK;
    if (ok && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        msg = sqlite3_errmsg(db);
        ok = false;
    }
    if (ok) {
        ok = cmd == "create-queue" ? nuv::aq::createQueue(db, "", queue, argv[i + 2], multi, retries, &msg)
                                   : nuv::aq::dropQueue(db, queue, &msg);
        if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            msg = sqlite3_errmsg(db);
            ok = false;
        }
        if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (db) sqlite3_close_v2(db);
    if (!ok) {
        std::fprintf(stderr, "nuvadmin: %s: %s\n", database.c_str(), msg.c_str());
        return 1;
    }
    std::printf("queue %s %s in %s\n", queue.c_str(), cmd == "create-queue" ? "created" : "dropped",
                database.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(stdout);
    std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help" || cmd == "help") return usage(stdout);
    if (cmd == "grant-proxy" || cmd == "revoke-proxy")
        return proxyCommand(cmd == "grant-proxy", argc, argv);
    if (cmd == "create-directory" || cmd == "grant-directory" || cmd == "revoke-directory" ||
        cmd == "directory-manager")
        return directoryCommand(cmd, argc, argv);
    if (cmd == "create-queue" || cmd == "drop-queue") return queueCommand(cmd, argc, argv);
    if (cmd != "create-user") {
        std::fprintf(stderr, "nuvadmin: unknown command '%s'\n", cmd.c_str());
        return usage(stderr);
    }
    unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    int i = 2;
    if (i < argc && std::strncmp(argv[i], "--cost=", 7) == 0) {
        std::string c = argv[i] + 7;
        if (c == "interactive") {
        } else if (c == "moderate") {
            ops = crypto_pwhash_OPSLIMIT_MODERATE;
            mem = crypto_pwhash_MEMLIMIT_MODERATE;
        } else if (c == "sensitive") {
            ops = crypto_pwhash_OPSLIMIT_SENSITIVE;
            mem = crypto_pwhash_MEMLIMIT_SENSITIVE;
        } else if (c == "min") {
            ops = crypto_pwhash_OPSLIMIT_MIN;
            mem = crypto_pwhash_MEMLIMIT_MIN;
        } else {
            std::fprintf(stderr, "nuvadmin: unknown cost '%s'\n", c.c_str());
            return usage(stderr);
        }
        ++i;
    }
    if (argc - i != 2) return usage(stderr);
    std::string database = argv[i], user = argv[i + 1];
    if (database.rfind("memory:", 0) == 0) {
        std::fputs("nuvadmin: a memory database lives only inside one process\n", stderr);
        return 1;
    }
    if (user.empty()) {
        std::fputs("nuvadmin: the user name must not be empty\n", stderr);
        return 1;
    }
    if (sodium_init() < 0) {
        std::fputs("nuvadmin: password hashing is not available\n", stderr);
        return 1;
    }
    std::string password;
    if (!readPassword(&password)) {
        std::fputs("nuvadmin: no password given on standard input\n", stderr);
        return 1;
    }
    if (password.empty()) {
        std::fputs("nuvadmin: the password must not be empty\n", stderr);
        return 1;
    }
    // The database holds the users' hashes: a file it creates (and the
    // journal files beside it, which take the database's mode) is readable
    // by its owner alone.  An existing file keeps the mode it has.
    umask(077);
    sqlite3* db = nullptr;
    std::string msg;
    int rc = nuv::session::openDatabase(database, true, &db, &msg);
    if (rc == SQLITE_OK) rc = nuv::session::putUser(db, user, password, ops, mem, &msg);
    sodium_memzero(password.data(), password.size());
    if (db) sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "nuvadmin: %s: %s\n", database.c_str(), msg.c_str());
        return 1;
    }
    std::printf("user %s added to %s\n", user.c_str(), database.c_str());
    return 0;
}
