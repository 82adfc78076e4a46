// metadata.h - describe results: the attributes of a described schema
// object, of a part of it (column, argument, type attribute, collection
// element) or of a column of a query.
//
// A MetaData value is handed out by Connection::getMetaData and
// ResultSet::getColumnListMetaData.  Copies, nested results (getMetaData)
// and list elements (getVector) share one body, which keeps the describe
// alive until the last of them is gone.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>
#include <kestiv/vesk/types.h>
#include <kestiv/vesk/ustring.h>

#include <string>
#include <vector>

struct NUVParam;

namespace kestiv::vesk {

class Connection;
class ConnectionImpl;
class MetaDataImpl;
class Number;
class Timestamp;
class RefAny;
namespace detail {
struct ValueAccess;
}

class KESVESK_API MetaData {
public:
    // Attribute ids: each value is the client's attribute number.
    enum AttrId {
        ATTR_1 = 1,
        ATTR_DATA_TYPE = 2,
        ATTR_4 = 4,
        ATTR_5 = 5,
        ATTR_6 = 6,
        ATTR_7 = 7,
        ATTR_8 = 8,
        ATTR_9 = 9,
        ATTR_10 = 10,
        ATTR_11 = 11,
        ATTR_16 = 16,
        ATTR_17 = 17,
        ATTR_31 = 31,
        ATTR_32 = 32,
        ATTR_102 = 102,
        ATTR_103 = 103,
        ATTR_COLUMN_PROPERTIES = 104,
        ATTR_105 = 105,
        ATTR_106 = 106,
        ATTR_107 = 107,
        ATTR_108 = 108,
        ATTR_109 = 109,
        ATTR_110 = 110,
        ATTR_111 = 111,
        ATTR_112 = 112,
        ATTR_113 = 113,
        ATTR_114 = 114,
        ATTR_115 = 115,
        ATTR_116 = 116,
        ATTR_117 = 117,
        ATTR_119 = 119,
        ATTR_LIST_COUNT = 121,
        ATTR_122 = 122,
        ATTR_PARAM_KIND = 123,
        ATTR_125 = 125,
        ATTR_126 = 126,
        ATTR_LIST_TYPE = 128,
        ATTR_130 = 130,
        ATTR_131 = 131,
        ATTR_132 = 132,
        ATTR_133 = 133,
        ATTR_134 = 134,
        ATTR_135 = 135,
        ATTR_136 = 136,
        ATTR_211 = 211,
        ATTR_212 = 212,
        ATTR_213 = 213,
        ATTR_214 = 214,
        ATTR_TYPECODE = 216,
        ATTR_217 = 217,
        ATTR_218 = 218,
        ATTR_219 = 219,
        ATTR_220 = 220,
        ATTR_221 = 221,
        ATTR_222 = 222,
        ATTR_223 = 223,
        ATTR_224 = 224,
        ATTR_225 = 225,
        ATTR_226 = 226,
        ATTR_COLLECTION_ELEMENT = 227,
        ATTR_228 = 228,
        ATTR_229 = 229,
        ATTR_230 = 230,
        ATTR_231 = 231,
        ATTR_232 = 232,
        ATTR_233 = 233,
        ATTR_234 = 234,
        ATTR_235 = 235,
        ATTR_236 = 236,
        ATTR_241 = 241,
        ATTR_242 = 242,
        ATTR_243 = 243,
        ATTR_244 = 244,
        ATTR_245 = 245,
        ATTR_246 = 246,
        ATTR_247 = 247,
        ATTR_248 = 248,
        ATTR_249 = 249,
        ATTR_258 = 258,
        ATTR_259 = 259,
        ATTR_260 = 260,
        ATTR_261 = 261,
        ATTR_262 = 262,
        ATTR_263 = 263,
        ATTR_264 = 264,
        ATTR_265 = 265,
        ATTR_266 = 266,
        ATTR_267 = 267,
        ATTR_268 = 268,
        ATTR_269 = 269,
        ATTR_270 = 270,
        ATTR_271 = 271,
        ATTR_272 = 272,
        ATTR_279 = 279,
        ATTR_280 = 280,
        ATTR_281 = 281,
        ATTR_282 = 282,
        ATTR_283 = 283,
        ATTR_285 = 285,
        ATTR_286 = 286,
        ATTR_417 = 417,
        ATTR_418 = 418,
        ATTR_419 = 419,
    };

    // Bits of the column-properties attribute (104) of a table.
    enum ColumnAttrId {
        COLPROP_BIT_1 = 1,
        COLPROP_BIT_2 = 2,
        COLPROP_BIT_4 = 4,
    };

    // The kind of object a parameter describes (its attribute 123).
    enum ParamType {
        PTYPE_UNSPECIFIED = 0,
        PTYPE_TABLE = 1,
        PTYPE_VIEW = 2,
        PTYPE_SUBPROGRAM_A = 3,
        PTYPE_SUBPROGRAM_B = 4,
        PTYPE_PACKAGE = 5,
        PTYPE_TYPE = 6,
        PTYPE_SYNONYM = 7,
        PTYPE_SEQUENCE = 8,
        PTYPE_COLUMN = 9,
        PTYPE_ARGUMENT_A = 10,
        PTYPE_COMMON_ONLY = 11,
        PTYPE_TYPE_ATTRIBUTE = 12,
        PTYPE_COLLECTION = 13,
        PTYPE_TYPE_METHOD = 14,
        PTYPE_ARGUMENT_B = 15,
        PTYPE_ARGUMENT_C = 16,
        PTYPE_SCHEMA = 17,
        PTYPE_DATABASE = 18,
    };

    // Number of attributes of each kind beyond the five common ones.
    enum AttrCount {
        COMMON_ATTR_COUNT = 5,
        TABLE_ATTR_COUNT = 15,
        VIEW_ATTR_COUNT = 7,
        FUNCPROC_ATTR_COUNT = 4,
        PKG_ATTR_COUNT = 2,
        TYP_ATTR_COUNT = 27,
        SYN_ATTR_COUNT = 4,
        SEQ_ATTR_COUNT = 7,
        COL_ATTR_COUNT = 15,
        ARGTARGTRES_ATTR_COUNT = 20,
        TYPEATTR_ATTR_COUNT = 14,
        COLL_ATTR_COUNT = 12,
        TYPMETHD_ATTR_COUNT = 16,
        SCHEMA_ATTR_COUNT = 1,
        DATABASE_ATTR_COUNT = 13,
    };

private:
    // How an attribute is read from the client.
    enum nuvAttrType {
        ATTRTYPE_UB1 = 0,
        ATTRTYPE_UB2 = 1,
        ATTRTYPE_UB4 = 2,
        ATTRTYPE_SB1 = 3,
        ATTRTYPE_INT32 = 4,
        ATTRTYPE_BOOLEAN = 5,
        ATTRTYPE_DATE = 6,
        ATTRTYPE_NUMBER = 7,
        ATTRTYPE_TEXT = 8,
        ATTRTYPE_PARAM = 9,
        ATTRTYPE_LIST = 10,
        ATTRTYPE_REF = 11,
        ATTRTYPE_UB2_B = 12,
        ATTRTYPE_TYPECODE = 13,
        ATTRTYPE_INT32_B = 14,
        ATTRTYPE_INT32_C = 15,
        ATTRTYPE_UB1_OR_SB2 = 16,
    };

public:
    MetaData(const MetaData& other);
    void operator=(const MetaData& other);
    ~MetaData();

    // Attributes by position, from 1 to getAttributeCount().
    unsigned int getAttributeCount() const;
    AttrId getAttributeId(unsigned int position) const;
    Type getAttributeType(unsigned int position) const;

    int getInt(AttrId id) const;
    unsigned int getUInt(AttrId id) const;
    bool getBoolean(AttrId id) const;
    bool getBoolean(ColumnAttrId id) const;
    std::string getString(AttrId id) const;
    UString getUString(AttrId id) const;
    Number getNumber(AttrId id) const;
    Timestamp getTimestamp(AttrId id) const;
    RefAny getRef(AttrId id) const;
    // The element of a collection type (id ATTR_COLLECTION_ELEMENT).
    MetaData getMetaData(AttrId id) const;
    // The entries of a list attribute.
    std::vector<MetaData> getVector(AttrId id) const;

    // The attribute tables of every kind: the common attributes first, then
    // the kind's own.
    static const AttrId commonAttrId[];
    static const nuvAttrType commonAttrType[];
    static const AttrId tableAttrId[];
    static const nuvAttrType tableAttrType[];
    static const AttrId viewAttrId[];
    static const nuvAttrType viewAttrType[];
    static const AttrId funcprocAttrId[];
    static const nuvAttrType funcprocAttrType[];
    static const AttrId pkgAttrId[];
    static const nuvAttrType pkgAttrType[];
    static const AttrId typAttrId[];
    static const nuvAttrType typAttrType[];
    static const AttrId synAttrId[];
    static const nuvAttrType synAttrType[];
    static const AttrId seqAttrId[];
    static const nuvAttrType seqAttrType[];
    static const AttrId colAttrId[];
    static const nuvAttrType colAttrType[];
    static const AttrId argtargtresAttrId[];
    static const nuvAttrType argtargtresAttrType[];
    static const AttrId typeattrAttrId[];
    static const nuvAttrType typeattrAttrType[];
    static const AttrId collAttrId[];
    static const nuvAttrType collAttrType[];
    static const AttrId typmethdAttrId[];
    static const nuvAttrType typemthdAttrType[];
    static const AttrId schemaAttrId[];
    static const nuvAttrType schemaAttrType[];
    static const AttrId databaseAttrId[];
    static const nuvAttrType databaseAttrType[];
    static const ColumnAttrId columnAttrId[];

private:
    friend struct detail::ValueAccess;

    // Describes a schema object by name (narrow or UTF-16) or an object
    // type by reference; the body is allocated on the connection's heap.
    MetaData(const Connection* conn, const std::string& name, ParamType kind);
    MetaData(const Connection* conn, const UString& name, ParamType kind);
    MetaData(const Connection* conn, const RefAny& ref);
    // A parameter of an existing body, its kind read from it or given.
    MetaData(const Connection* conn, MetaDataImpl* body, NUVParam* param);
    MetaData(const Connection* conn, MetaDataImpl* body, NUVParam* param, unsigned char kind);

    void selectTables(unsigned int kind);
    unsigned int getParamType(NUVParam* param) const;
    unsigned int getListType(const NUVParam* param) const;
    static const AttrId* getAttrIdArrayAddr(unsigned int kind);
    static const nuvAttrType* getAttrTypeArrayAddr(unsigned int kind);
    static int getAttrCount(unsigned int kind);
    static Type getType(nuvAttrType type);
    static bool isListTypeAttribute(AttrId id, unsigned int kind);
    nuvAttrType getValidAttrType(unsigned int index, int fromTable) const;
    int isInvalidAttrId(AttrId id, unsigned int* index, int* fromTable) const;
    static int isInvalidColumnAttrId(ColumnAttrId id);
    static unsigned int getLowerBound(unsigned int listType);
    static unsigned int getUpperBound(unsigned int listType, unsigned int count);
    // The type of id, 32124 when the kind has no such attribute.
    nuvAttrType lookup(AttrId id) const;
    void readAttr(AttrId id, void* value, unsigned int* size) const;

    ConstPtr<MetaDataImpl> body_;
    NUVParam* param_ = nullptr;
    ConnectionImpl* conn_ = nullptr;
    const AttrId* ids_ = nullptr;
    const nuvAttrType* types_ = nullptr;
    int count_ = 0;
};

}  // namespace kestiv::vesk
