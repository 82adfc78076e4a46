// bfile.h - external files read as large objects.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ustring.h>

#include <string>

struct NUVLobLocator;

namespace kestiv::vesk {

namespace detail {
struct ValueAccess;
}

class Connection;
class ConnectionImpl;
class LobStreamImpl;
class Stream;

// A file in a directory the database names (a directory alias), read-only.
// Amounts and offsets count bytes; offsets start at 1.
class KESVESK_API Bfile {
public:
    Bfile();
    explicit Bfile(const Connection* connection);
    // The members are raw pointers, so a memberwise copy would leave two objects holding the same
    // locator_ and stream_; hence the hand-written copy operations.
    Bfile(const Bfile& other);
    Bfile& operator=(const Bfile& other);
    ~Bfile();

    bool isNull() const;
    void setNull();
    bool isInitialized() const;

    void setName(const std::string& dirAlias, const std::string& fileName);
    void setName(const UString& dirAlias, const UString& fileName);
    std::string getDirAlias() const;
    std::string getFileName() const;
    UString getUStringDirAlias() const;
    UString getUStringFileName() const;

    void open();
    void close();
    bool isOpen() const;
    bool fileExists() const;
    unsigned int length() const;
    // Because offsets start at 1, a read of 100 bytes at offset 1 covers bytes 1 to 100, and the
    // next piece starts at offset 101, not 100.
    unsigned int read(unsigned int amt, unsigned char* buffer, unsigned int bufsize,
                      unsigned int offset = 1) const;

    bool operator==(const Bfile& other) const;
    bool operator!=(const Bfile& other) const;

    Stream* getStream(unsigned int offset = 1, unsigned int amount = 0);
    void closeStream(Stream* stream);

private:
    // Private, so code outside the class can wrap an existing locator only through ValueAccess,
    // the one friend.
    Bfile(const Connection* connection, NUVLobLocator* locator, bool copy);
    NUVLobLocator* getLocator() const;
    void do_getDirAlias(void* buffer, unsigned short* length) const;
    void do_getFileName(void* buffer, unsigned short* length) const;
    // The untyped pointers let one body serve both the std::string and the UString form of
    // setName. The lengths are 16-bit: 65,535 is the largest that fits, and 65,536 would convert
    // to 0.
    void do_setName(void* dirAlias, unsigned short dirLength, void* fileName,
                    unsigned short fileLength);

    // A raw pointer cleans up nothing by itself, so the destructor, assignment and setNull each
    // have to account for it.
    NUVLobLocator* locator_;
    ConnectionImpl* connection_;
    LobStreamImpl* stream_;
    void* reserved_;

    friend struct detail::ValueAccess;
};

}  // namespace kestiv::vesk
