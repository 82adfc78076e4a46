// anydata.h - the client's any-data: one Value of the model with the
// cursor through which its attributes or elements are built and read.
//
// An any-data is made by NUVAnyDataConvert (a whole value), by
// NUVAnyDataBeginCreate (an object, collection or element under
// construction) or by the engine for bind and define slots.  `cursor` is
// the position of the next attribute (objects) or element (collections)
// that a set or get handles; EndCreate and the rewind flag put it back to
// 0.  A collection attribute of an object is filled and read in place,
// `elemCursor` counting its elements while it is read.
//
// The collection operations (NUVAnyDataCollAddElem, NUVAnyDataCollGetElem)
// build on the helpers below: fromCForm/toCForm move one value of a type
// code between its C form (as the call interface passes it) and the Value,
// so that an element kind is one case of those two functions.
#pragma once

#include "object/session_objects.h"
#include "object/value.h"

#include <nuv/nuv_types.h>

#include <string>

struct NUVAnyData {
    NUVEnv* env = nullptr;
    NUVSvcCtx* svc = nullptr;
    nuv::obj::Value value;
    bool building = false;
    std::size_t cursor = 0;
    std::size_t elemCursor = 0;
    std::string scratch;   // text handed out by the last attribute get
    bool lobsWritable = false;  // a row of an object table: its LOBs may be written
};

namespace nuv::obj {

// The live any-data behind p, or null.
NUVAnyData* liveAnyData(const void* p);
// A new registered any-data of the session (parent: the service context).
NUVAnyData* newAnyData(NUVEnv* env, NUVSvcCtx* svc);
// The TDO of a value's type for the any-data's session; null for
// untyped values.
NUVType* typeOfValue(NUVAnyData* ad, const Value& v);

// Reads a value of kind tc from its C form: value as the set calls of the
// interface pass it (attrForm: the text of NUVAnyDataAttrSet is bytes and
// len, elsewhere an NUVString).  ind -1 makes it NULL.  Objects come as an
// element any-data (isany).  False with *why.
bool fromCForm(NUVAnyData* ad, ub2 tc, NUVType* tdo, const sb2* ind, const void* value, ub4 len,
               bool attrForm, Value* out, std::string* why);
// Writes v into the destination the get calls designate (valuearg, *len,
// *ind); attrForm: text goes out as a pointer to client storage (the
// any-data's scratch), elsewhere into an NUVString.  Conversions between
// number and text, date and text are made when tc asks for them.
bool toCForm(NUVAnyData* ad, const Value& v, ub2 tc, sb2* ind, void* valuearg, ub4* len, bool attrForm,
             std::string* why);

}  // namespace nuv::obj
