// result_set.h - the rows of one executed query, read forward.
//
// A result set comes from Statement::executeQuery, Statement::getResultSet
// or a cursor (Statement::getCursor, ResultSet::getCursor) and is given back
// with Statement::closeResultSet.  Columns count from 1.  Before the first
// next an application may shape how columns are fetched: a maximum size for
// long columns, a character set, buffers of its own (setDataBuffer, which
// allows next(n) with n above 1) or stream mode for long values.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/metadata.h>
#include <kestiv/vesk/types.h>
#include <kestiv/vesk/ustring.h>

#include <string>
#include <vector>

namespace kestiv::vesk {

class Statement;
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

class KESVESK_API ResultSet {
public:
    enum Status {
        NO_MORE_ROWS = 0,        // the rows have ended (or the fetch was cancelled)
        ROW_READY = 1,           // a row can be read
        COLUMN_PIECE_READY = 2,  // a column in stream mode has a piece to read
    };

    virtual ~ResultSet() = default;

    // Moves to the next row; with application buffers, fetches numRows rows
    // into them.  next(0) cancels the fetch.
    virtual Status next(unsigned int numRows = 1) = 0;
    virtual Status status() const = 0;
    // Rows delivered by the last fetch.
    virtual unsigned int getNumArrayRows() const = 0;
    virtual void cancel() = 0;

    virtual void setMaxColumnSize(unsigned int column, unsigned int size) = 0;
    virtual unsigned int getMaxColumnSize(unsigned int column) const = 0;
    virtual bool isNull(unsigned int column) const = 0;
    virtual bool isTruncated(unsigned int column) const = 0;
    virtual void setErrorOnNull(unsigned int column, bool causeException) = 0;
    virtual void setErrorOnTruncate(unsigned int column, bool causeException) = 0;
    virtual int preTruncationLength(unsigned int column) const = 0;

    virtual int getInt(unsigned int column) = 0;
    virtual unsigned int getUInt(unsigned int column) = 0;
    virtual float getFloat(unsigned int column) = 0;
    virtual double getDouble(unsigned int column) = 0;
    virtual Number getNumber(unsigned int column) = 0;
    virtual std::string getString(unsigned int column) = 0;
    virtual Bytes getBytes(unsigned int column) = 0;
    virtual Date getDate(unsigned int column) = 0;
    virtual Timestamp getTimestamp(unsigned int column) = 0;
    virtual Bytes getRowid(unsigned int column) = 0;
    virtual PObject* getObject(unsigned int column) = 0;
    virtual Blob getBlob(unsigned int column) = 0;
    virtual Clob getClob(unsigned int column) = 0;
    virtual Bfile getBfile(unsigned int column) = 0;
    virtual IntervalYM getIntervalYM(unsigned int column) = 0;
    virtual IntervalDS getIntervalDS(unsigned int column) = 0;
    virtual RefAny getRef(unsigned int column) = 0;
    // The row id of the current row.
    virtual Bytes getRowPosition() const = 0;
    // A nested result set over a cursor column.
    virtual ResultSet* getCursor(unsigned int column) = 0;

    // Fetches the column into the application's arrays (one element of size
    // bytes per row); type goes to the client as its external code.
    virtual void setDataBuffer(unsigned int column, void* buffer, Type type, int size = 0,
                               unsigned int* length = nullptr, short* ind = nullptr,
                               unsigned short* rc = nullptr) = 0;
    virtual void setDataBuffer(unsigned int column, void* buffer, Type type, int size,
                               unsigned short* length, short* ind = nullptr,
                               unsigned short* rc = nullptr) = 0;
    virtual void setCharSet(unsigned int column, const std::string& charSet) = 0;
    virtual std::string getCharSet(unsigned int column) const = 0;
    // Long columns read piece by piece through getStream.
    virtual void setBinaryStreamMode(unsigned int column, unsigned int size) = 0;
    virtual void setCharacterStreamMode(unsigned int column, unsigned int size) = 0;
    virtual void setDatabaseNCHARParam(unsigned int column, bool isNCHAR) = 0;
    virtual bool getDatabaseNCHARParam(unsigned int column) const = 0;
    virtual Stream* getStream(unsigned int column) = 0;
    virtual void closeStream(Stream* stream) = 0;
    virtual unsigned int getCurrentStreamColumn() const = 0;
    virtual unsigned int getCurrentStreamRow() const = 0;
    virtual std::vector<MetaData> getColumnListMetaData() const = 0;
    virtual Statement* getStatement() const = 0;
    virtual BFloat getBFloat(unsigned int column) = 0;
    virtual BDouble getBDouble(unsigned int column) = 0;
    virtual UString getUString(unsigned int column) = 0;
    virtual void setCharSetUString(unsigned int column, const UString& charSet) = 0;
    virtual UString getCharSetUString(unsigned int column) const = 0;
    virtual void setPrefetchRowCount(unsigned int rows) = 0;
    virtual void setPrefetchMemorySize(unsigned int bytes) = 0;
};

}  // namespace kestiv::vesk
