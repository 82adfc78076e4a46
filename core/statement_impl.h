// statement_impl.h - the library's implementation of Statement.
//
// A statement holds one SQL text prepared on one C statement handle of its
// connection, and one bind record per bind position.  It works in one of
// two modes, fixed when it is built:
//
//   cache mode   the connection has a statement cache: every prepare takes
//                a handle from the session's cache (NUVStmtPrepare2) and
//                every re-prepare and the teardown give it back
//                (NUVStmtRelease);
//   own handle   the statement allocates a handle of its own, prepares on
//                it (NUVStmtPrepare) and frees it when it is torn down.
//
// The bind records own the buffers that the client reads input values from
// and writes out values into: for each of the statement's maxIterations_
// rows one value slot, one length, one indicator and one return code.
//
// The code is split by concern:
//   statement_impl.cpp      construction, prepare, teardown, settings,
//                           parameter descriptors, execution
//   statement_binds.cpp     bind records, user buffers, character sets
//   statement_setters.cpp   typed setters and setNull
//   statement_getters.cpp   out parameters and getters
// Objects, references and any-data binds are the object subsystem's
// (types/object/statement_objects.cpp).
#pragma once

#include "core/held_objects.h"
#include "core/heap_alloc.h"
#include "core/heap_block.h"

#include <kestiv/vesk/statement.h>

#include <nuv/nuv_types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestiv::vesk {

class ConnectionImpl;

class StatementImpl : public HeapAlloc<Statement> {
public:
    // One bind position.
    struct Bind {
        void* buffer;          // value slots; for a cursor the child statement handle
        HeapBlock values;      // owns the value slots that buffer names
        HeapBuffer<ub4> length;  // per row: actual length in bytes
        HeapBuffer<sb2> ind;     // per row: 0 a value, -1 null
        HeapBuffer<ub2> rc;      // per row: return code the client writes
        ub2 sqlType;           // external code of the last library bind
        ub4 maxParamSize;      // setMaxParamSize; 0 = none
        ub2 csid;              // setCharSet; 0 = none
        ub4 flags;             // BINDFLAG_...
        NUVBind* bindHandle;   // the client's bind handle of the position
        ub4 objectCount;       // per-row objects or descriptors held by the slots
        ub4 elementSize;       // size of one value slot of the library's bind
    };

    static constexpr ub4 BINDFLAG_ERROR_ON_NULL = 0x1;
    static constexpr ub4 BINDFLAG_ERROR_ON_TRUNCATE = 0x2;
    static constexpr ub4 BINDFLAG_NCHAR = 0x4;
    static constexpr ub4 BINDFLAG_FORM_SET = 0x8;
    static constexpr ub4 BINDFLAG_BOUND = 0x10;
    // The position's latest bind is the application's own buffers: the
    // client no longer reads the library's buffers of the record.
    static constexpr ub4 BINDFLAG_USER_BUFFERS = 0x20;

    static constexpr ub4 STATE_BOUND = 0x1;
    static constexpr ub4 STATE_CACHE_MODE = 0x2;

    // Made by ConnectionImpl::createStatement only.
    StatementImpl(ConnectionImpl* conn, const std::string& sql, const std::string& tag);
    StatementImpl(ConnectionImpl* conn, const UString& sql, const UString& tag);
    ~StatementImpl() override;

    // Releases the bind records, the text and the handle (gives it back to
    // the cache under tag in cache mode).  Called by terminateStatement
    // right before the object is deleted.
    void destroy(const std::string& tag);
    void destroy(const UString& tag);

    // ---- Statement ----------------------------------------------------
    void setSQL(const std::string& sql) override;
    std::string getSQL() const override;
    Status execute(const UString& sql) override;
    Status execute(const std::string& sql) override;
    ResultSet* getResultSet() override;
    unsigned int getUpdateCount() const override;
    ResultSet* executeQuery(const UString& sql) override;
    ResultSet* executeQuery(const std::string& sql) override;
    unsigned int executeUpdate(const UString& sql) override;
    unsigned int executeUpdate(const std::string& sql) override;
    Status status() const override { return status_; }
    void closeResultSet(ResultSet* resultSet) override;
    // The result sets handed out on this statement (its own and the cursors
    // of its result sets and parameters), which closeResultSet takes back.
    HeldObjects& heldResultSets() { return resultSets_; }
    void setPrefetchRowCount(unsigned int rows) override;
    void setPrefetchMemorySize(unsigned int bytes) override;
    void setAutoCommit(bool autoCommit) override;
    bool getAutoCommit() const override;
    NUVStmt* getNUVStatement() const override { return stmthp_; }
    void setMaxParamSize(unsigned int position, unsigned int size) override;
    unsigned int getMaxParamSize(unsigned int position) const override;
    void setNull(unsigned int position, Type type, UString& typeName,
                 UString& schemaName) override;
    void setNull(unsigned int position, Type type, const std::string& typeName,
                 const std::string& schemaName) override;
    void setNull(unsigned int position, Type type) override;
    void setInt(unsigned int position, int value) override;
    void setUInt(unsigned int position, unsigned int value) override;
    void setFloat(unsigned int position, float value) override;
    void setDouble(unsigned int position, double value) override;
    void setNumber(unsigned int position, const Number& value) override;
    void setString(unsigned int position, const std::string& value) override;
    void setBytes(unsigned int position, const Bytes& value) override;
    void setDate(unsigned int position, const Date& value) override;
    void setTimestamp(unsigned int position, const Timestamp& value) override;
    void setBlob(unsigned int position, const Blob& value) override;
    void setClob(unsigned int position, const Clob& value) override;
    void setBfile(unsigned int position, const Bfile& value) override;
    void setIntervalYM(unsigned int position, const IntervalYM& value) override;
    void setIntervalDS(unsigned int position, const IntervalDS& value) override;
    void setRowid(unsigned int position, const Bytes& value) override;
    void setRef(unsigned int position, const RefAny& value, const UString& typeName,
                const UString& schemaName) override;
    void setRef(unsigned int position, const RefAny& value, const std::string& typeName,
                const std::string& schemaName) override;
    void setRef(unsigned int position, const RefAny& value) override;
    void setObject(unsigned int position, PObject* value) override;
    void setDataBuffer(unsigned int position, void* buffer, Type type, int size,
                       unsigned int* length, short* ind, unsigned short* rc) override;
    void setDataBuffer(unsigned int position, void* buffer, Type type, int size,
                       unsigned short* length, short* ind, unsigned short* rc) override;
    void setDataBufferArray(unsigned int position, void* buffer, Type type,
                            unsigned int arraySize, unsigned int* arrayLength, int elementSize,
                            unsigned int* elementLength, short* ind,
                            unsigned short* rc) override;
    void setDataBufferArray(unsigned int position, void* buffer, Type type,
                            unsigned int arraySize, unsigned int* arrayLength, int elementSize,
                            unsigned short* elementLength, short* ind,
                            unsigned short* rc) override;
    void setCharSet(unsigned int position, const std::string& charSet) override;
    std::string getCharSet(unsigned int position) const override;
    void setDatabaseNCHARParam(unsigned int position, bool isNCHAR) override;
    bool getDatabaseNCHARParam(unsigned int position) const override;
    void closeStream(Stream* stream) override;
    Stream* getStream(unsigned int position) override;
    unsigned int getCurrentStreamParam() const override;
    unsigned int getCurrentStreamIteration() const override;
    void setBinaryStreamMode(unsigned int position, unsigned int size, bool inArg) override;
    void setBinaryStreamMode(unsigned int position, unsigned int size) override;
    void setCharacterStreamMode(unsigned int position, unsigned int size, bool inArg) override;
    void setCharacterStreamMode(unsigned int position, unsigned int size) override;
    void setMaxIterations(unsigned int maxIterations) override;
    unsigned int getMaxIterations() const override { return maxIterations_; }
    void addIteration() override;
    unsigned int getCurrentIteration() const override { return currentIteration_; }
    Status executeArrayUpdate(unsigned int rows) override;
    void registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                          const UString& typeName, const UString& schemaName) override;
    void registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                          const std::string& typeName, const std::string& schemaName) override;
    void registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                          const std::string& sqlTypeName) override;
    bool isNull(unsigned int position) const override;
    bool isTruncated(unsigned int position) const override;
    void setErrorOnNull(unsigned int position, bool causeException) override;
    void setErrorOnTruncate(unsigned int position, bool causeException) override;
    int preTruncationLength(unsigned int position) const override;
    int getInt(unsigned int position) override;
    unsigned int getUInt(unsigned int position) override;
    float getFloat(unsigned int position) override;
    double getDouble(unsigned int position) override;
    Number getNumber(unsigned int position) override;
    std::string getString(unsigned int position) override;
    Bytes getBytes(unsigned int position) override;
    Date getDate(unsigned int position) override;
    Timestamp getTimestamp(unsigned int position) override;
    Bytes getRowid(unsigned int position) override;
    PObject* getObject(unsigned int position) override;
    Blob getBlob(unsigned int position) override;
    Clob getClob(unsigned int position) override;
    Bfile getBfile(unsigned int position) override;
    IntervalYM getIntervalYM(unsigned int position) override;
    IntervalDS getIntervalDS(unsigned int position) override;
    RefAny getRef(unsigned int position) override;
    ResultSet* getCursor(unsigned int position) override;
    Connection* getConnection() const override;
    void setSQLUString(const UString& sql) override;
    UString getSQLUString() const override;
    void setBFloat(unsigned int position, const BFloat& value) override;
    void setBDouble(unsigned int position, const BDouble& value) override;
    void setUString(unsigned int position, const UString& value) override;
    void setCharSetUString(unsigned int position, const UString& charSet) override;
    UString getCharSetUString(unsigned int position) const override;
    BFloat getBFloat(unsigned int position) override;
    BDouble getBDouble(unsigned int position) override;
    UString getUString(unsigned int position) override;
    void disableCaching() override { cachingEnabled_ = false; }
    void setBatchErrorMode(bool batchErrorMode) override;
    bool getBatchErrorMode() const override;
    void setRowCountsOption(bool enable) override;
    bool getRowCountsOption() const override;
    std::vector<std::uint64_t> getDMLRowCounts() const override;
    std::uint64_t getUb8RowCount() const override;

    // Piecewise streams move their pieces through these.
    virtual int readCurrentStreamBuffer(char* buffer, unsigned int size, unsigned char piece,
                                        unsigned int position);
    virtual void writeCurrentStreamBuffer(char* buffer, unsigned int size, unsigned char piece,
                                          unsigned int position);

    // ---- for the result sets of the statement -------------------------
    // Loads the column descriptors of positions 1 to count.
    void initParamVec(unsigned int count);
    NUVParam* getNUVParam(unsigned int position) const { return paramVec_[position - 1]; }
    void clearParamVec();
    // The prefetch count, the rows a result set on handle fetches at a time:
    // what the client computes from the handle's prefetch settings (the
    // count, or the memory over the row size); when those are zero because
    // an earlier result set's batches cleared them, the count used last.
    // Setting the statement's prefetch count or memory starts afresh.
    unsigned int prefetchRows(NUVStmt* handle);
    ConnectionImpl* getConnectionImpl() const { return conn_; }
    // The any-data slot of the current row of a position bound for a
    // collection (bound on first use); the type's descriptor through tdo.
    NUVAnyData** getBindAnyDataVec(unsigned int position, void* schemaName, unsigned int schemaNameLen,
                                   void* typeName, unsigned int typeNameLen, NUVType** tdo);
    // Row 0 of a position that holds collections (registered as an OUT
    // collection or bound by setVector) and its indicator; any other
    // position is refused (32141) before its slot is read.
    NUVAnyData* getOutCollection(unsigned int position, short* indicator) const;
    // The handle the client named for the pending piece (streams compare
    // their own handle with it).
    void* getPieceHandle() const { return pieceHandle_; }

    // The external code of a Type (32158 for the kinds a statement cannot
    // bind).
    static ub2 getSQLType(Type type);

private:
    // prepare and teardown
    void construct(const void* sql, unsigned int sqlLength, const void* tag,
                   unsigned int tagLength);
    void do_setSQL(const void* sql, unsigned int sqlLength, const void* tag,
                   unsigned int tagLength);
    void do_destroy(const void* tag, unsigned int tagLength);
    void initialiseState();
    void freeParamDescriptors();

    // execution
    Status doNUVExecute();
    Status do_execute();
    unsigned int iterationCount() const;

    // bind records
    void allocBindVars();
    void freeBindBuffersAndVars();
    void freeBindBuffers(Bind* b);
    void bind(Bind* b, unsigned int position, unsigned int elementSize, ub2 sqlType,
              NUVType* tdo);
    void do_bind(Bind* b, unsigned int position, unsigned int elementSize, ub2 sqlType,
                 NUVType* tdo);
    void allocMemForBufPtr(Bind* b, NUVEnv* env, Type type, NUVType* tdo);
    // The record of a position whose out values are read from the
    // library's buffers (32129 when the application's buffers took the
    // position over).
    const Bind* outRecord(unsigned int position) const;
    void doNUVBind(Bind* b, unsigned int position, void* value, ub2 sqlType,
                   unsigned int maxArrayLength, unsigned int* currentArrayLength,
                   int elementSize, void* lengths, short* ind, unsigned short* rc, NUVType* tdo,
                   bool shortLengths);
    void setCharSetAttributes(Bind* b);
    void do_setCharSet(unsigned int position, const void* name, unsigned int nameLength,
                       bool utf16);

    // setters and getters
    // The record of a position; 32109 for a bad position.
    Bind* record(unsigned int position) const {
        // Position 0 wraps to the largest value and is refused with the rest.
        if (position - 1u >= numBindVars_) badPosition();
        return &bindVars_[position - 1];
    }
    [[noreturn]] static void badPosition();
    Bind* bindForSetter(unsigned int position, unsigned int elementSize, ub2 sqlType);
    void do_setSized(unsigned int position, const void* data, unsigned int length,
                     ub2 sqlType, bool isNull, bool stopAtZero);
    void do_setNull(unsigned int position, Type type, const void* typeName,
                    unsigned int typeNameLength, const void* schemaName,
                    unsigned int schemaNameLength);
    void setNamedNull(Bind* b, unsigned int position, Type type, ub2 sqlType, const void* typeName,
                      unsigned int typeNameLength, const void* schemaName, unsigned int schemaNameLength);
    void do_registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                             const void* typeName, unsigned int typeNameLength,
                             const void* schemaName, unsigned int schemaNameLength);
    void checkNullAndTrunc(const Bind* b) const;
    // The record of a typed getter after the position, null, truncation and
    // type checks; null when the value is null.
    const Bind* getterRecord(unsigned int position, ub2 sqlType) const;
    void* slot(const Bind* b, unsigned int row) const {
        return static_cast<unsigned char*>(b->buffer) + static_cast<std::size_t>(b->elementSize) * row;
    }
    void* descriptorSlotForSetter(Bind* b, ub4 descriptorType);
    template <class T>
    void setFixed(unsigned int position, ub2 sqlType, T value, bool isNull, bool markBeforeCheck);
    template <class T>
    void setFixedBinding(unsigned int position, ub2 sqlType, T value, bool isNull,
                         bool markBeforeCheck);
    template <class Copy>
    void setDescriptor(unsigned int position, ub2 sqlType, ub4 descriptorType, bool isNull,
                       Copy copy);
    bool libraryBuffersBound() const;

    ConnectionImpl* conn_ = nullptr;
    NUVStmt* stmthp_ = nullptr;
    std::unique_ptr<unsigned char[]> sql_;  // not terminated; null when empty
    ub4 sqlLen_ = 0;
    Status status_ = NOT_PREPARED;
    ub4 execMode_ = 0;
    ub4 currentIteration_ = 0;
    ub4 maxIterations_ = 0;
    HeldObjects resultSets_;
    HeldObjects streams_;
    ub4 stateFlags_ = 0;
    ub2 stmtType_ = 0;
    ub4 numBindVars_ = 0;
    HeapArray<Bind> bindVars_;
    ub4 execIterations_ = 0;
    void* pieceHandle_ = nullptr;
    ub4 pieceIteration_ = 0;
    bool cachingEnabled_ = false;
    std::vector<NUVParam*> paramVec_;
    ub4 lastPrefetchRows_ = 0;  // the count prefetchRows gave last
};

}  // namespace kestiv::vesk
