// session_objects.h - what the object area keeps per session: its pinned
// type descriptors, its object cache and its row locks; and the C-side
// structures behind NUVType, NUVRef, NUVString and NUVRaw.
#pragma once

#include "object/catalogue.h"
#include "object/row_locks.h"
#include "object/value.h"

#include <nuv/nuv_types.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct sqlite3;

// A type descriptor, pinned for its session.
struct NUVType {
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;
    nuv::obj::TypePtr info;
    std::string schemaText, nameText;   // the environment's text form
};

// A reference object (type code 110).
struct NUVRef {
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;   // the session it was read in (pins go there)
    bool describeOwned = false; // a column's type reference: freed with its describe
    nuv::obj::RefKey key;
};

// A string (type code 9): text in the environment's form; buf holds it
// followed by two zero bytes (a zero unit in either form).
struct NUVString {
    std::string buf = std::string(2, '\0');
    std::size_t size() const { return buf.size() - 2; }
    std::string text() const { return buf.substr(0, buf.size() - 2); }
    void assign(const void* p, std::size_t n) {
        buf.assign(static_cast<const char*>(p), n);
        buf.append(2, '\0');
    }
};

// A raw (type code 95).
struct NUVRaw {
    std::string bytes;
};

namespace nuv::obj {

// Registry types of the area's objects (ledger kinds are Kind::Object).
enum : ub4 {
    kRegType = 0x5310,
    kRegRef = 0x5311,
    kRegAnyData = 0x5312,
    kRegString = 0x5313,
    kRegRaw = 0x5314,
    kRegInstance = 0x5315,
    kRegTable = 0x5316,
};

struct SessionObjects;

// A cached instance of a persistent object: a row of an object table.
struct Instance {
    SessionObjects* owner = nullptr;
    TypePtr type;             // most specific type
    ub4 tableId = 0;
    sb8 row = 0;
    void* appObject = nullptr;
    ub4 pins = 0;
    bool isNew = false, modified = false, deleted = false;
    bool changedInTxn = false;  // written in the open transaction
    bool locked = false;
    bool gone = false;          // its row was deleted by a flush: no longer in the map
    std::list<Instance*>::iterator lru;  // place among the unpinned, unmarked
    bool inLru = false;
};

// A pinned table of a session (NUVObjectPinTable).
struct TableObject {
    ObjectTable table;
};

struct SessionObjects {
    NUVSvcCtx* svc = nullptr;
    NUVEnv* env = nullptr;
    sqlite3* db = nullptr;
    std::string schema;
    std::string dbKey;                    // names the database: its file, or the connect string of a memory one
    std::string lockFile;                 // the row locks' file beside it (empty for a memory database)
    LockFile lockFd;                      // this session's descriptor of lockFile
    std::map<ub4, NUVType*> tdos;         // by type id
    std::map<std::pair<ub4, sb8>, Instance*> instances;
    std::list<Instance*> lru;             // unpinned, unmarked: freed first
    std::map<std::string, TableObject*> tables;
    std::set<Instance*> dirty;            // new, modified or deleted
    std::set<std::tuple<ub4, sb8>> locks; // rows locked by this session
    std::map<std::string, struct sqlite3_stmt*> statements;  // the cache's own SQL, prepared once
    std::map<ub4, ObjectTable> tablesById;                    // object tables met, by id
    ub8 tablesGeneration = 0;                                 // catalogue generation of tablesById
    bool flushing = false;
};

// The state of a live session with a database (made on first use); null
// for anything else.
SessionObjects* sessionObjects(const void* svc);
// The state of a session when it has one already (never makes it).
SessionObjects* sessionObjectsIfAny(const void* svc);
// The TDO of a type for the session, pinned once per session and type.
NUVType* pinType(SessionObjects* so, const TypePtr& t);
// The TDO at p, or null when p is none.
NUVType* liveType(const void* p);

}  // namespace nuv::obj
