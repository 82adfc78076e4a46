// pobject.h - PObject, the base class of the application's classes for
// the server's object types.
//
// An object lives in one of three kinds of memory: transient (plain new or
// automatic storage: no connection, no cache instance), built by a read
// function from a context (new (ctx) T(ctx)), or persistent, made with
// new (connection, table, type) T(...) for a new row of an object table.
// The cache operations act on the cache instance of a persistent object.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref.h>
#include <kestiv/vesk/ustring.h>

#include <cstddef>
#include <string>

namespace kestiv::vesk {

class AnyData;
class Connection;
class Environment;

class KESVESK_API PObject {
public:
    enum LockOption { LOCK_WAIT = 0, LOCK_NOWAIT = 1 };
    enum UnpinOption { UNPIN_ONCE = 0, UNPIN_ALL = 1 };

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, void* ctx);
    static void* operator new(std::size_t size, const Connection* conn, const std::string& tableName,
                              const char* typeName);
    static void* operator new(std::size_t size, const Connection* conn, const std::string& tableName,
                              const std::string& typeName, const std::string& tableSchema,
                              const std::string& typeSchema);
    static void* operator new(std::size_t size, const Connection* conn, const UString& tableName,
                              const UString& typeName, const UString& tableSchema, const UString& typeSchema);
    static void operator delete(void* p, std::size_t size);
    // Used when a constructor after one of the allocating forms throws: the
    // memory and, for persistent objects, the new cache instance go back.
    static void operator delete(void* p, void* ctx);
    static void operator delete(void* p, const Connection* conn, const std::string& tableName,
                                const char* typeName);
    static void operator delete(void* p, const Connection* conn, const std::string& tableName,
                                const std::string& typeName, const std::string& tableSchema,
                                const std::string& typeSchema);
    static void operator delete(void* p, const Connection* conn, const UString& tableName,
                                const UString& typeName, const UString& tableSchema,
                                const UString& typeSchema);

    PObject();
    explicit PObject(const void* ctx);
    PObject(const PObject& other);
    virtual ~PObject();
    PObject& operator=(const PObject& other);

    // The object's SQL type: schema and type bytes with their lengths
    // (usually the type map's copies, through getSQLTypeName below).
    virtual void getObjectTypeName(Environment* env, void** schemaName, unsigned int& schemaNameLen,
                                   void** typeName, unsigned int& typeNameLen) = 0;
    // The qualified name of the object's type, for the application.
    virtual std::string getSQLTypeName() const = 0;
    // Writes the attributes, in the type's order, with AnyData's set... .
    virtual void writeObjectAttributes(AnyData& stream) = 0;
    // Reads the attributes, in the type's order, with AnyData's get... .
    virtual void readObjectAttributes(AnyData& stream) = 0;

    // The object-cache callbacks (registered by an environment in object
    // mode): the cache destroys or refreshes the application object.
    static void destroy(void* object);
    static void refresh(void* object);

    void pin();
    void unpin(UnpinOption mode = UNPIN_ONCE);
    void lock(LockOption mode = LOCK_WAIT);
    bool isLocked() const;
    void unmark();
    void flush();
    void markDelete();
    void markModified();
    RefAny getRef() const;

    bool isNull() const { return (flags_ & POBJ_NULL) != 0; }
    void setNull() { flags_ |= POBJ_NULL; }
    const Connection* getConnection() const { return conn_; }

    // The names registered with readSQL in the environment's type map.
    void getSQLTypeName(Environment* env, void* (*readSQL)(void*), void** schemaName, unsigned int& schemaNameLen,
                        void** typeName, unsigned int& typeNameLen) const;

    // The write function of a class T for the type map:
    // map->put("SCHEMA", "TYPE", T::readSQL, PObject::writeFunction<T>).
    template <class T>
    static void writeFunction(void* object, void* ctx);

    static constexpr unsigned short POBJ_MARKER = 0x5CDE;
    static constexpr unsigned short POBJ_COOKIE = 0xBAF8;
    static constexpr unsigned short POBJ_NULL = 0x1;
    static constexpr unsigned short POBJ_DESTROYED = 0x2;
    static constexpr unsigned short POBJ_REFRESHED = 0x4;

private:
    friend struct detail::ValueAccess;
    static void* persistentNew(std::size_t size, const Connection* conn, const void* tableSchema,
                               unsigned int tableSchemaLen, const void* tableName, unsigned int tableNameLen,
                               const void* typeSchema, unsigned int typeSchemaLen, const void* typeName,
                               unsigned int typeNameLen);
    static void initialise(void* obj, const Connection* conn, const void* tableSchema,
                           unsigned int tableSchemaLen, const void* tableName, unsigned int tableNameLen,
                           const void* typeSchema, unsigned int typeSchemaLen, const void* typeName,
                           unsigned int typeNameLen);
    static void writeObject(void* object, void* ctx);
    void requireInstance() const;

    const Connection* conn_;
    void* instance_;
    unsigned short marker_;
    unsigned short flags_;
};

template <class T>
void PObject::writeFunction(void* object, void* ctx) {
    writeObject(static_cast<PObject*>(static_cast<T*>(object)), ctx);
}

}  // namespace kestiv::vesk
