// handles.h - the registry of live handles and descriptors.
//
// Every handle and descriptor the client hands out is entered here with its
// kind, type, environment and parent, so that a call given a null, freed or
// mistyped pointer is answered with NUV_INVALID_HANDLE instead of touching
// it, and so that freeing an environment (or a parent handle) can release
// everything still made from it.  The registry is also the ledger that the
// test-control API reports.
//
// Objects are plain structs owned by their area of the client; the registry
// does not require any common base, so descriptors can keep their value
// record at offset 0 as the library expects.
#pragma once

#include <nuv/nuv_types.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace nuv {

enum class Kind : ub1 { Handle = 1, Descriptor = 2, Object = 3 };

// Releases one registered object.  Called with the registry unlocked.
using FreeFn = void (*)(void* obj);

struct Entry {
    Kind kind;
    ub4 type;
    NUVEnv* env;      // environment the object belongs to (itself for type 1)
    const void* parent;  // the handle it was made from, or null
    FreeFn free;
};

// Enters obj.  Returns false only when obj is null or already registered.
bool registerObject(void* obj, Kind kind, ub4 type, NUVEnv* env,
                    const void* parent, FreeFn free);
// Removes obj without freeing it (the heap blocks it owns are freed); false
// when it was not registered.  Its live children stay live, with no parent.
bool unregisterObject(const void* obj);
// The entry of a live object, copied out; false when obj is not live.
bool lookup(const void* obj, Entry* out);
// True when obj is live and of the given kind and type.
bool isLive(const void* obj, Kind kind, ub4 type);
// The environment of any live object; null for anything else.
NUVEnv* envOf(const void* obj);

// Frees obj and, first, every live object whose parent chain leads to it
// (children before parents).  Returns false when obj is not live.
bool releaseTree(const void* obj);

// The live objects made from parent (direct children only), oldest first.
std::vector<void*> childrenOf(const void* parent);

// The blocks of the client's heap (heap.cpp) are listed with the entry of
// their owner, under the registry's lock, so that releasing an object takes
// its blocks along without a search.  Each block begins with a HeapNode.
struct HeapNode {
    HeapNode* prev = nullptr;
    HeapNode* next = nullptr;
    void* list = nullptr;  // the owner's entry while listed, else null
};
// Lists node with owner; false when owner is not live.
bool listHeapNode(const void* owner, HeapNode* node);
// Takes node out of its owner's list; false when it is in none.
bool unlistHeapNode(HeapNode* node);

// Ledger counts: live objects of a kind (and type, 0 = every type).
std::size_t liveCount(Kind kind, ub4 type = 0);

// Typed lookup: the object as T*, or null when it is not a live object of
// that kind and type.
template <typename T>
T* as(const void* obj, Kind kind, ub4 type) {
    return isLive(obj, kind, type) ? static_cast<T*>(const_cast<void*>(obj)) : nullptr;
}

// Per-type constructors and destructors, registered by each area of the
// client at start-up (a static registrar object in its own source file).
using HandleMakeFn = sword (*)(const void* parent, NUVEnv* env, void** out);
void registerHandleType(ub4 type, HandleMakeFn make);
HandleMakeFn handleMaker(ub4 type);
// The FreeFn of an object that is a plain struct T.
template <typename T>
void deleteObject(void* obj) {
    delete static_cast<T*>(obj);
}

// The HandleMakeFn of a handle that is a plain struct T with an env member:
// makes it, enters it under parent with free and hands it out.
template <typename T, ub4 Type, FreeFn Free>
sword makePlainHandle(const void* parent, NUVEnv* env, void** out) {
    auto* h = new (std::nothrow) T;
    if (!h) return NUV_ERROR;
    h->env = env;
    registerObject(h, Kind::Handle, Type, env, parent, Free);
    *out = h;
    return NUV_SUCCESS;
}

using DescriptorMakeFn = sword (*)(NUVEnv* env, void** out);
void registerDescriptorType(ub4 type, DescriptorMakeFn make);
DescriptorMakeFn descriptorMaker(ub4 type);

// Attribute handlers for a handle or descriptor type (NUVAttrGet/NUVAttrSet).
using AttrGetFn = sword (*)(const void* h, void* out, ub4* sizep, ub4 attr, NUVError* err);
using AttrSetFn = sword (*)(void* h, void* value, ub4 size, ub4 attr, NUVError* err);
void registerAttrHandlers(ub4 type, AttrGetFn get, AttrSetFn set);
AttrGetFn attrGetter(ub4 type);
AttrSetFn attrSetter(ub4 type);

// Writes a scalar attribute value for an AttrGetFn; sizep receives its width
// when given.
template <typename T>
sword putScalar(void* out, ub4* sizep, T v) {
    if (!out) return NUV_ERROR;
    std::memcpy(out, &v, sizeof v);
    if (sizep) *sizep = sizeof v;
    return NUV_SUCCESS;
}

// NUVParamGet by the handle type it is asked for: statement columns (4),
// batch-error rows (2), describe lists (53), describe handles (7).
using ParamGetFn = sword (*)(const void* h, NUVError* err, void** param, ub4 pos);
void registerParamGetter(ub4 htype, ParamGetFn get);
ParamGetFn paramGetter(ub4 htype);

}  // namespace nuv
