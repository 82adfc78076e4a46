// aq_support.cpp - attribute helpers, descriptor frees, raws and the
// payload type lookup shared by the queuing classes.
#include "aq/aq_impl.h"

#include "core/environment_impl.h"
#include "core/object_mode.h"
#include "core/ustring_convert.h"

#include <nuv/nuv_codes.h>

#include <string>

namespace kestiv::vesk::aq {

namespace attr {
void setText(void* h, ub4 type, const std::string& s, ub4 attribute, NUVError* err) {
    ErrorCheck(NUVAttrSet(h, type, const_cast<char*>(s.data()), static_cast<ub4>(s.size()),
                          attribute, err),
               err);
}
std::string getText(const void* h, ub4 type, ub4 attribute, NUVError* err) {
    void* bytes = nullptr;
    ub4 length = 0;
    ErrorCheck(NUVAttrGet(h, type, &bytes, &length, attribute, err), err);
    if (length == 0 || !bytes) return std::string();
    return std::string(static_cast<const char*>(bytes), length);
}
}  // namespace attr

void freeDescriptor(void* descriptor, ub4 type) {
    ErrorCheck(NUVDescriptorFree(descriptor, type), nullptr);
}
void freeDescriptorQuietly(void* descriptor, ub4 type) noexcept {
    try {
        freeDescriptor(descriptor, type);
    } catch (...) {
        // A destructor drops a failed free: nothing can be done about it.
    }
}

NUVRaw* newEmptyRaw(const ConnectionImpl* conn) {
    NUVError* err = conn->getNUVError();
    void* raw = nullptr;
    ErrorCheck(NUVObjectNew(conn->getNUVEnvironment(), err, conn->getNUVServiceContext(),
                            NUV_TYPECODE_RAW, nullptr, nullptr, NUV_DURATION_SESSION, 1, &raw),
               err);
    return static_cast<NUVRaw*>(raw);
}

NUVRaw* newRaw(const ConnectionImpl* conn, const unsigned char* bytes, unsigned int length) {
    NUVRaw* r = newEmptyRaw(conn);
    try {
        NUVError* err = conn->getNUVError();
        ErrorCheck(NUVRawAssignBytes(conn->getNUVEnvironment(), err, bytes, length, &r), err);
    } catch (...) {
        freeRaw(conn, r);
        throw;
    }
    return r;
}

void freeRaw(const ConnectionImpl* conn, NUVRaw* raw) noexcept {
    if (!raw) return;
    try {
        ErrorDiscard(NUVObjectFree(conn->getNUVEnvironment(), conn->getNUVError(), raw, 0),
                     conn->getNUVError());
    } catch (...) {
        // The raw stays with the session and goes when it ends.
    }
}

std::string environmentText(bool utf16, const std::string& text) {
    if (text.empty() || !utf16) return text;
    const UString wide = ConvertFromUTF8ToUTF16(text);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
}

namespace {
// An ASCII name's UTF-16 units as bytes, in the order the conversion of
// environmentText gives them (the machine's own).
std::string asciiAsUTF16(const char* name) {
    std::string bytes;
    for (; *name; ++name) {
        const char16_t unit = static_cast<unsigned char>(*name);
        bytes.append(reinterpret_cast<const char*>(&unit), sizeof unit);
    }
    return bytes;
}
}  // namespace

const BuiltInNames& builtInNames(bool utf16) {
    if (!utf16) {
        static const BuiltInNames narrow{"SYS", "RAW", "ANYDATA"};
        return narrow;
    }
    static const BuiltInNames wide{asciiAsUTF16("SYS"), asciiAsUTF16("RAW"), asciiAsUTF16("ANYDATA")};
    return wide;
}

NUVType* payloadType(const ConnectionImpl* conn, const void* schema, unsigned int schemaLength,
                     const void* type, unsigned int typeLength) {
    // The type map's lookup: outside object mode it refuses (21301), an
    // object type must be registered (32162).
    return namedTypeDescriptor(const_cast<ConnectionImpl*>(conn), schema, schemaLength, type,
                               typeLength, true);
}

}  // namespace kestiv::vesk::aq
