// statement.h - one SQL text prepared on a connection, with its parameters.
//
// A statement is made by Connection::createStatement and given back with
// Connection::terminateStatement.  Parameters are bound by position (from
// 1) with the typed setters; out parameters are declared with
// registerOutParam and read after the execution with the typed getters.
// An array execution fills rows with the setters between addIteration
// calls (after setMaxIterations) and executes them all at once.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/types.h>
#include <kestiv/vesk/ustring.h>

#include <cstdint>
#include <string>
#include <vector>

struct NUVStmt;

namespace kestiv::vesk {

class Connection;
class ResultSet;
class Stream;
class Number;
class Bytes;
class Date;
class Timestamp;
class Blob;
class Clob;
class Bfile;
class IntervalYM;
class IntervalDS;
class RefAny;
class PObject;
struct BFloat;
struct BDouble;

class KESVESK_API Statement {
public:
    enum Status {
        NOT_PREPARED = 0,        // no SQL text prepared
        PREPARED = 1,            // prepared, not executed since
        RESULT_SET_READY = 2,    // a query was executed
        UPDATE_COUNT_READY = 3,  // a statement that is not a query was executed
        INPUT_PIECE_NEEDED = 4,  // the execution waits for a piece of an input stream
        OUTPUT_PIECE_READY = 5,  // the execution has a piece of an output stream ready
    };

    virtual ~Statement() = default;

    // Prepares a new text (the statement's binds are dropped).
    virtual void setSQL(const std::string& sql) = 0;
    virtual std::string getSQL() const = 0;

    // Executes; a non-empty text is prepared first.
    virtual Status execute(const UString& sql) = 0;
    virtual Status execute(const std::string& sql = "") = 0;
    // A new result set over the statement's query; give it back with
    // closeResultSet.
    virtual ResultSet* getResultSet() = 0;
    virtual unsigned int getUpdateCount() const = 0;
    virtual ResultSet* executeQuery(const UString& sql) = 0;
    virtual ResultSet* executeQuery(const std::string& sql = "") = 0;
    virtual unsigned int executeUpdate(const UString& sql) = 0;
    virtual unsigned int executeUpdate(const std::string& sql = "") = 0;
    virtual Status status() const = 0;
    virtual void closeResultSet(ResultSet* resultSet) = 0;

    virtual void setPrefetchRowCount(unsigned int rows) = 0;
    virtual void setPrefetchMemorySize(unsigned int bytes) = 0;
    // Commit on every successful execution.
    virtual void setAutoCommit(bool autoCommit) = 0;
    virtual bool getAutoCommit() const = 0;
    virtual NUVStmt* getNUVStatement() const = 0;
    // The size with which text and raw positions are bound.
    virtual void setMaxParamSize(unsigned int position, unsigned int size) = 0;
    virtual unsigned int getMaxParamSize(unsigned int position) const = 0;

    // The row of the current iteration is null; typeName and schemaName
    // name the type of an object, collection or reference position.
    virtual void setNull(unsigned int position, Type type, UString& typeName,
                         UString& schemaName) = 0;
    virtual void setNull(unsigned int position, Type type, const std::string& typeName,
                         const std::string& schemaName) = 0;
    virtual void setNull(unsigned int position, Type type) = 0;
    virtual void setInt(unsigned int position, int value) = 0;
    virtual void setUInt(unsigned int position, unsigned int value) = 0;
    virtual void setFloat(unsigned int position, float value) = 0;
    virtual void setDouble(unsigned int position, double value) = 0;
    virtual void setNumber(unsigned int position, const Number& value) = 0;
    virtual void setString(unsigned int position, const std::string& value) = 0;
    virtual void setBytes(unsigned int position, const Bytes& value) = 0;
    virtual void setDate(unsigned int position, const Date& value) = 0;
    virtual void setTimestamp(unsigned int position, const Timestamp& value) = 0;
    virtual void setBlob(unsigned int position, const Blob& value) = 0;
    virtual void setClob(unsigned int position, const Clob& value) = 0;
    virtual void setBfile(unsigned int position, const Bfile& value) = 0;
    virtual void setIntervalYM(unsigned int position, const IntervalYM& value) = 0;
    virtual void setIntervalDS(unsigned int position, const IntervalDS& value) = 0;
    virtual void setRowid(unsigned int position, const Bytes& value) = 0;
    virtual void setRef(unsigned int position, const RefAny& value, const UString& typeName,
                        const UString& schemaName) = 0;
    virtual void setRef(unsigned int position, const RefAny& value,
                        const std::string& typeName, const std::string& schemaName) = 0;
    virtual void setRef(unsigned int position, const RefAny& value) = 0;
    virtual void setObject(unsigned int position, PObject* value) = 0;

    // Binds buffers of the application's own, which must live until the
    // execution's out values have been read; type goes to the client as
    // its external code.
    virtual void setDataBuffer(unsigned int position, void* buffer, Type type, int size,
                               unsigned int* length, short* ind = nullptr,
                               unsigned short* rc = nullptr) = 0;
    virtual void setDataBuffer(unsigned int position, void* buffer, Type type, int size,
                               unsigned short* length, short* ind = nullptr,
                               unsigned short* rc = nullptr) = 0;
    virtual void setDataBufferArray(unsigned int position, void* buffer, Type type,
                                    unsigned int arraySize, unsigned int* arrayLength,
                                    int elementSize, unsigned int* elementLength,
                                    short* ind = nullptr, unsigned short* rc = nullptr) = 0;
    virtual void setDataBufferArray(unsigned int position, void* buffer, Type type,
                                    unsigned int arraySize, unsigned int* arrayLength,
                                    int elementSize, unsigned short* elementLength,
                                    short* ind = nullptr, unsigned short* rc = nullptr) = 0;
    // The character set of a position's characters, from its next bind on.
    virtual void setCharSet(unsigned int position, const std::string& charSet) = 0;
    virtual std::string getCharSet(unsigned int position) const = 0;
    virtual void setDatabaseNCHARParam(unsigned int position, bool isNCHAR) = 0;
    virtual bool getDatabaseNCHARParam(unsigned int position) const = 0;

    virtual void closeStream(Stream* stream) = 0;
    virtual Stream* getStream(unsigned int position) = 0;
    virtual unsigned int getCurrentStreamParam() const = 0;
    virtual unsigned int getCurrentStreamIteration() const = 0;
    virtual void setBinaryStreamMode(unsigned int position, unsigned int size, bool inArg) = 0;
    virtual void setBinaryStreamMode(unsigned int position, unsigned int size) = 0;
    virtual void setCharacterStreamMode(unsigned int position, unsigned int size,
                                        bool inArg) = 0;
    virtual void setCharacterStreamMode(unsigned int position, unsigned int size) = 0;

    // Array execution: rows per position (before any setter), the next row.
    virtual void setMaxIterations(unsigned int maxIterations) = 0;
    virtual unsigned int getMaxIterations() const = 0;
    virtual void addIteration() = 0;
    virtual unsigned int getCurrentIteration() const = 0;
    virtual Status executeArrayUpdate(unsigned int rows) = 0;

    virtual void registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                                  const UString& typeName, const UString& schemaName) = 0;
    virtual void registerOutParam(unsigned int position, Type type, unsigned int maxSize,
                                  const std::string& typeName,
                                  const std::string& schemaName) = 0;
    // sqlTypeName is "schema.type" or "type".
    virtual void registerOutParam(unsigned int position, Type type, unsigned int maxSize = 0,
                                  const std::string& sqlTypeName = "") = 0;
    virtual bool isNull(unsigned int position) const = 0;
    virtual bool isTruncated(unsigned int position) const = 0;
    virtual void setErrorOnNull(unsigned int position, bool causeException) = 0;
    virtual void setErrorOnTruncate(unsigned int position, bool causeException) = 0;
    virtual int preTruncationLength(unsigned int position) const = 0;
    virtual int getInt(unsigned int position) = 0;
    virtual unsigned int getUInt(unsigned int position) = 0;
    virtual float getFloat(unsigned int position) = 0;
    virtual double getDouble(unsigned int position) = 0;
    virtual Number getNumber(unsigned int position) = 0;
    virtual std::string getString(unsigned int position) = 0;
    virtual Bytes getBytes(unsigned int position) = 0;
    virtual Date getDate(unsigned int position) = 0;
    virtual Timestamp getTimestamp(unsigned int position) = 0;
    virtual Bytes getRowid(unsigned int position) = 0;
    virtual PObject* getObject(unsigned int position) = 0;
    virtual Blob getBlob(unsigned int position) = 0;
    virtual Clob getClob(unsigned int position) = 0;
    virtual Bfile getBfile(unsigned int position) = 0;
    virtual IntervalYM getIntervalYM(unsigned int position) = 0;
    virtual IntervalDS getIntervalDS(unsigned int position) = 0;
    virtual RefAny getRef(unsigned int position) = 0;
    // A new result set over a cursor out parameter.
    virtual ResultSet* getCursor(unsigned int position) = 0;
    virtual Connection* getConnection() const = 0;
    virtual void setSQLUString(const UString& sql) = 0;
    virtual UString getSQLUString() const = 0;
    virtual void setBFloat(unsigned int position, const BFloat& value) = 0;
    virtual void setBDouble(unsigned int position, const BDouble& value) = 0;
    virtual void setUString(unsigned int position, const UString& value) = 0;
    virtual void setCharSetUString(unsigned int position, const UString& charSet) = 0;
    virtual UString getCharSetUString(unsigned int position) const = 0;
    virtual BFloat getBFloat(unsigned int position) = 0;
    virtual BDouble getBDouble(unsigned int position) = 0;
    virtual UString getUString(unsigned int position) = 0;
    // Terminating the statement then frees it instead of caching it.
    virtual void disableCaching() = 0;
    // Failed rows of an array execution raise BatchSQLException after the
    // good rows were applied.
    virtual void setBatchErrorMode(bool batchErrorMode) = 0;
    virtual bool getBatchErrorMode() const = 0;
    // Keep the row count of every iteration (getDMLRowCounts).
    virtual void setRowCountsOption(bool enable) = 0;
    virtual bool getRowCountsOption() const = 0;
    virtual std::vector<std::uint64_t> getDMLRowCounts() const = 0;
    virtual std::uint64_t getUb8RowCount() const = 0;
};

}  // namespace kestiv::vesk
