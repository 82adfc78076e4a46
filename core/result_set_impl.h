// result_set_impl.h - the library's implementation of ResultSet.
//
// Each column has one Define record.  The first next defines every column
// in a form close to the server's own (the database number, the 7-byte
// date, descriptors, locators); the getters convert on demand.  With a
// prefetch count above 1, next(1) fetches a batch of that many rows and
// steps through it.
//
// The getters of references and persistent objects are the object
// subsystem's (types/object/statement_objects.cpp).
#pragma once

#include "core/descriptor_owner.h"
#include "core/heap_alloc.h"
#include "core/heap_block.h"
#include "core/held_objects.h"

#include <kestiv/vesk/result_set.h>

#include <nuv/nuv_types.h>

#include <cstddef>
#include <cstdint>

namespace kestiv::vesk {

class StatementImpl;
class ConnectionImpl;
class Environment;

class ResultSetImpl : public HeapAlloc<ResultSet> {
public:
    // Bits of flags_.
    enum : unsigned int {
        RS_ARRAY_FETCH = 0x1,      // one row per next, served from a batch
        RS_DEFINED = 0x2,          // every column defined (first next done)
        RS_FETCHED = 0x4,          // a fetch has been made
        RS_LAST_BATCH = 0x8,       // the last fetch ended the rows but delivered some
        RS_NESTED_CURSOR = 0x10,   // rows of a cursor column or parameter
        RS_HAS_LOBS = 0x20,        // temporary LOBs of a batch freed before the next
        RS_OWN_INDICATORS = 0x40,  // each column has its own indicator block
    };
    // Bits of Define::flags.
    enum : unsigned int {
        DEF_ERROR_ON_NULL = 0x1,
        DEF_ERROR_ON_TRUNCATE = 0x2,
        DEF_STREAM = 0x4,
        DEF_NCHAR = 0x8,
        DEF_FORM_SET = 0x10,
        DEF_USER_BUFFER = 0x20,  // given an application buffer (setDataBuffer)
    };

    // The value block of a column.  For the kinds that hold one object per
    // row in pointer slots (cursors, objects, references, locators and
    // descriptors) the objects living in the slots go first when the block
    // goes; the errors of their release are dropped.
    class ColumnBuffer {
    public:
        ColumnBuffer() noexcept = default;
        ~ColumnBuffer() { reset(); }
        ColumnBuffer(const ColumnBuffer&) = delete;
        ColumnBuffer& operator=(const ColumnBuffer&) = delete;

        // Takes a block of values of kind (the column's type when the block
        // is made); objects in its slots are released through conn.
        void adopt(HeapBlock block, ub2 kind, ConnectionImpl* conn) noexcept;
        void* get() const noexcept { return block_.get(); }
        void** slots() const noexcept { return block_.as<void*>(); }
        explicit operator bool() const noexcept { return static_cast<bool>(block_); }
        // How many slots, from the first, hold a live object.
        ub4 live() const noexcept { return live_; }
        void setLive(ub4 count) noexcept { live_ = count; }
        // Releases the objects and gives the block back.
        void reset() noexcept;

    private:
        void releaseObjects() noexcept;

        HeapBlock block_;
        ConnectionImpl* conn_ = nullptr;
        ub2 kind_ = 0;
        ub4 live_ = 0;
    };

    struct Define {
        ColumnBuffer buffer;   // rows x size bytes, or rows + 1 pointer slots
        ub4* length;           // per-row returned length
        sb2* ind;              // per-row indicator (start of the column's block)
        ub2* rc;               // per-row return code
        ub2 type;              // define type
        ub4 size;              // element size
        ub4 maxColumnSize;     // setMaxColumnSize (0: none)
        ub2 csid;              // setCharSet (0: none; 1000: UTF-16)
        ub4 flags;             // DEF_...
        NUVDefine* defineHandle;
        ub2 lastConvType;      // last target of the conversion routine
        ub4 convContext;       // the conversion routine's word for the column
        HeapBlock ownInd;      // the column's own indicator block (RS_OWN_INDICATORS)
    };

    ResultSetImpl(StatementImpl* stmt, NUVStmt* handle, unsigned int flags);
    ~ResultSetImpl() override;

    Status next(unsigned int numRows = 1) override;
    Status status() const override { return status_; }
    unsigned int getNumArrayRows() const override;
    void cancel() override;
    void setMaxColumnSize(unsigned int column, unsigned int size) override;
    unsigned int getMaxColumnSize(unsigned int column) const override;
    bool isNull(unsigned int column) const override;
    bool isTruncated(unsigned int column) const override;
    void setErrorOnNull(unsigned int column, bool causeException) override;
    void setErrorOnTruncate(unsigned int column, bool causeException) override;
    int preTruncationLength(unsigned int column) const override;
    int getInt(unsigned int column) override;
    unsigned int getUInt(unsigned int column) override;
    float getFloat(unsigned int column) override;
    double getDouble(unsigned int column) override;
    Number getNumber(unsigned int column) override;
    std::string getString(unsigned int column) override;
    Bytes getBytes(unsigned int column) override;
    Date getDate(unsigned int column) override;
    Timestamp getTimestamp(unsigned int column) override;
    Bytes getRowid(unsigned int column) override;
    PObject* getObject(unsigned int column) override;
    Blob getBlob(unsigned int column) override;
    Clob getClob(unsigned int column) override;
    Bfile getBfile(unsigned int column) override;
    IntervalYM getIntervalYM(unsigned int column) override;
    IntervalDS getIntervalDS(unsigned int column) override;
    RefAny getRef(unsigned int column) override;
    Bytes getRowPosition() const override;
    ResultSet* getCursor(unsigned int column) override;
    void setDataBuffer(unsigned int column, void* buffer, Type type, int size,
                       unsigned int* length, short* ind, unsigned short* rc) override;
    void setDataBuffer(unsigned int column, void* buffer, Type type, int size,
                       unsigned short* length, short* ind, unsigned short* rc) override;
    void setCharSet(unsigned int column, const std::string& charSet) override;
    std::string getCharSet(unsigned int column) const override;
    void setBinaryStreamMode(unsigned int column, unsigned int size) override;
    void setCharacterStreamMode(unsigned int column, unsigned int size) override;
    void setDatabaseNCHARParam(unsigned int column, bool isNCHAR) override;
    bool getDatabaseNCHARParam(unsigned int column) const override;
    Stream* getStream(unsigned int column) override;
    void closeStream(Stream* stream) override;
    unsigned int getCurrentStreamColumn() const override;
    unsigned int getCurrentStreamRow() const override { return pieceRow_; }
    std::vector<MetaData> getColumnListMetaData() const override;
    Statement* getStatement() const override;
    BFloat getBFloat(unsigned int column) override;
    BDouble getBDouble(unsigned int column) override;
    UString getUString(unsigned int column) override;
    void setCharSetUString(unsigned int column, const UString& charSet) override;
    UString getCharSetUString(unsigned int column) const override;
    void setPrefetchRowCount(unsigned int rows) override;
    void setPrefetchMemorySize(unsigned int bytes) override;

    // One piece of the column whose piece is pending: the bytes placed in
    // buffer, or -1 when no piece of that column is pending.
    virtual int readCurrentStreamBuffer(char* buffer, int size, unsigned char piece,
                                        unsigned int column);

    // The any-data of an object column at the current row.
    NUVAnyData* getDefineAnyData(unsigned int column);
    // The same for a collection column: a column not defined as a named
    // type is refused (1460) before its slot is read.
    NUVAnyData* getDefineCollection(unsigned int column);
    // True for the described types the result set defines with any-datas.
    static bool definesAnyData(ub2 type);

    // What the streams of this result set ask.
    NUVDefine* getPieceDefine() const { return pieceDefine_; }

private:
    ConnectionImpl* connection() const;
    NUVError* err() const;
    // The column's define; 32109 for a bad number.
    Define& def(unsigned int column) const {
        // Column 0 wraps to the largest value and is refused with the rest.
        if (column - 1u >= numCols_) badColumn();
        return defineVars_[column - 1];
    }
    [[noreturn]] static void badColumn();
    void requireApplicationBuffers() const;
    ub4 rows() const { return (flags_ & RS_ARRAY_FETCH) ? batchRows_ : 1; }
    // The row whose values the getters read.
    ub4 row() const { return currentRow_; }

    void choosePrefetchRows();
    void allocIndicators(Define& d, ub4 rowCount);
    void defineColumn(unsigned int column, Define& d);
    void setDefineCharSet(Define& d);
    // The current row's value of d can be read: 32129 after the last row
    // or without a buffer.
    void checkBuffer(const Define& d) const {
        if (status_ == NO_MORE_ROWS || (!d.buffer && !(d.flags & DEF_STREAM))) noValue();
    }
    [[noreturn]] static void noValue();
    // checkBuffer, then 1405 (a NULL where it is an error), 1406 (a
    // truncation where it is an error) or the record of a value the client
    // could not deliver.  A batch without return codes needs only the NULL
    // check, and only where it is asked for; such a batch is one of rows
    // (batchClean_ is false once the rows end) fetched after every column
    // was defined, so a column with a buffer of the result set's own and no
    // NULL check is done with at once.
    void checkValue(const Define& d) const {
        if (plainValue(d)) return;
        checkValueFully(d);
    }
    bool plainValue(const Define& d) const {
        return batchClean_ && !(d.flags & (DEF_ERROR_ON_NULL | DEF_STREAM | DEF_USER_BUFFER));
    }
    void checkValueFully(const Define& d) const;
    void checkCodes(const Define& d) const;
    // def and checkValue.
    Define& valueDef(unsigned int column) const {
        Define& d = def(column);
        checkValue(d);
        return d;
    }
    // True when no define has a return code in the rows of the last fetch.
    bool codesClean() const;
    // Indicator and length of the current row.  Own: a column the result
    // set defined itself (a plain value's), which has both arrays.
    template <bool Own = false>
    bool nullAt(const Define& d) const { return (Own || d.ind) && d.ind[row()] == -1; }
    void* valueAt(const Define& d) const {
        return static_cast<unsigned char*>(d.buffer.get()) + static_cast<std::size_t>(d.size) * row();
    }
    template <bool Own = false>
    ub4 lengthAt(const Define& d) const { return (Own || d.length) ? d.length[row()] : 0; }
    // A value of another type than kind with no bytes (an empty text): the
    // conversion is skipped, and the getter gives its null value.
    bool emptySource(const Define& d, ub2 kind) const { return d.type != kind && lengthAt(d) == 0; }
    void* slotAt(const Define& d) const;
    void convert(Define& d, unsigned int column, ub2 target, void* dst, ub4 dstSize,
                 ub4* outLen);
    void growScratch(ub4 size, const char* freeTag, const char* allocTag);
    ub4 defineConvertChr(Define& d, char* buffer, ub4 bufferSize, const char** text,
                         unsigned int column);
    void readNumber(Define& d, unsigned int column, NUVNumber& number, ub4& length);
    template <bool Own> bool readBinary(const Define& d, double& value) const;
    void readFixed(Define& d, unsigned int column, ub2 kind, unsigned char* bytes, ub4 size);
    template <class T> T getIntegral(unsigned int column, ub4 sign);
    template <class T> T checkedIntegral(Define& d, unsigned int column, ub4 sign);
    template <class T, bool Own> T integralOfNumber(const Define& d, ub4 sign) const;
    template <class T> static T integralOfBytes(const ub1* bytes, ub4 len, ub4 sign);
    [[noreturn]] static void integerOverflow();
    template <class T> T getFloating(unsigned int column);
    template <class T> T checkedFloating(Define& d, unsigned int column);
    template <class T, bool Own> T floatingValue(Define& d, unsigned int column);
    template <class T> T floatingOfNumber(Define& d, unsigned int column);
    std::string checkedString(Define& d, unsigned int column);
    template <class B, class T, ub2 kind> B getSortable(unsigned int column);
    template <class I, ub2 kind, ub4 descType> I getInterval(unsigned int column);
    // A locator getter's value: a copy of the row's locator; 1460 for a
    // column of another define type.
    template <class L> L lobAt(unsigned int column, ub2 type);
    Status fetch(ub4 count);
    void afterPiece(int status);
    ub1 notePendingPiece();
    void freeTemporaryLobs();
    void firstDefines(unsigned int numRows);
    Status do_next(unsigned int numRows);
    void do_setDataBuffer(unsigned int column, void* buffer, Type type, int size, void* length,
                          short* ind, unsigned short* rc, bool shortLengths);
    void do_setStreamMode(unsigned int column, unsigned int size, ub2 type);
    ub2 charSetId(const void* name) const;

    StatementImpl* stmt_ = nullptr;
    NUVStmt* stmtHandle_ = nullptr;
    Status status_ = ROW_READY;
    unsigned int flags_ = 0;
    unsigned int numCols_ = 0;
    HeldObjects streams_;  // the streams handed out, which closeStream takes back
    // The members below own what the result set holds on the client side and
    // give it back when the result set goes.
    mutable DescriptorOwner rowidDesc_{NUV_DTYPE_ROWID};
    unsigned int intermBufSize_ = 0;
    HeapBlock intermBuf_;
    HeapArray<Define> defineVars_;
    unsigned int pieceRows_ = 0;
    NUVDefine* pieceDefine_ = nullptr;
    unsigned int pieceRow_ = 0;
    // The rows of this result set's arrays and batches, fixed at the first
    // next from the statement's prefetch count (StatementImpl::prefetchRows).
    unsigned int batchRows_ = 0;
    unsigned int currentRow_ = 0;
    unsigned int rowsFetched_ = 0;
    // True while no value of the current batch has a return code (set by a
    // fetch that delivered its rows whole, cleared before every other
    // fetch): the getters then skip the return-code checks of each value.
    bool batchClean_ = false;
    HeapBlock sharedInd_;  // the one indicator block of all columns
};

}  // namespace kestiv::vesk
