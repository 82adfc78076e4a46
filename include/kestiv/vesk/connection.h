// connection.h - one session with the database.
#pragma once

#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/metadata.h>
#include <kestiv/vesk/ustring.h>

#include <string>
#include <vector>

struct NUVServer;
struct NUVSvcCtx;
struct NUVSession;

namespace kestiv::vesk {

class Environment;
class Statement;
namespace aq {
class Subscription;
}

class KESVESK_API Connection {
public:
    // How a proxy session names its user; only PROXY_USER_NAME is tested.
    enum ProxyType { PROXY_USER_NAME = 0, PROXY_DISTINGUISHED_NAME = 1, PROXY_CERTIFICATE = 2 };
    // Whether a pooled session may be reused; PURITY_UNSET sets nothing.
    enum Purity { PURITY_UNSET = 0, PURITY_NEW = 1, PURITY_SELF = 2 };
    // The client's failover values, handed to the callback unchanged.
    enum FailOverType { FO_NONE = 0, FO_SESSION = 1, FO_SELECT = 2 };
    enum FailOverEventType {
        FO_BEGIN = 0,
        FO_END = 1,
        FO_ABORT = 2,
        FO_ERROR = 3,
        FO_REAUTH = 4,
    };
    using FailOverCallback = int (*)(Environment* env, Connection* conn, void* ctx,
                                     FailOverType type, FailOverEventType event);

    virtual ~Connection() = default;

    // A new statement of this session; a non-empty text (or tag) is
    // prepared at once.  With the statement cache on, the tag is the key
    // under which the statement is looked up.
    virtual Statement* createStatement(const UString& sql, const UString& tag) = 0;
    virtual Statement* createStatement(const std::string& sql, const std::string& tag) = 0;
    virtual Statement* createStatement(const UString& sql) = 0;
    virtual Statement* createStatement(const std::string& sql = "") = 0;
    // Releases the statement (back to the statement cache under tag, when
    // the cache is on) and deletes it.
    virtual void terminateStatement(Statement* statement, const UString& tag) = 0;
    virtual void terminateStatement(Statement* statement, const std::string& tag) = 0;
    virtual void terminateStatement(Statement* statement) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Describes the schema object named name as the kind given, or the
    // object type that a reference points to.
    virtual MetaData getMetaData(const UString& name,
                                 MetaData::ParamType type = MetaData::PTYPE_UNSPECIFIED) const = 0;
    virtual MetaData getMetaData(const RefAny& ref) const = 0;
    virtual MetaData getMetaData(const std::string& name,
                                 MetaData::ParamType type = MetaData::PTYPE_UNSPECIFIED) const = 0;
    virtual std::string getClientCharSet() const = 0;
    virtual std::string getClientNCHARCharSet() const = 0;
    virtual void changePassword(const UString& user, const UString& oldPassword,
                                const UString& newPassword) = 0;
    virtual void changePassword(const std::string& user, const std::string& oldPassword,
                                const std::string& newPassword) = 0;
    // Flushes the object cache of this session.
    virtual void flushCache() = 0;
    virtual NUVServer* getNUVServer() const = 0;
    virtual NUVSvcCtx* getNUVServiceContext() const = 0;
    virtual NUVSession* getNUVSession() const = 0;
    virtual UString getClientCharSetUString() const = 0;
    virtual UString getClientNCHARCharSetUString() const = 0;
    // The tag a stateless pool returned with the session (empty otherwise).
    virtual std::string getTag() const = 0;
    // The size of the session's statement cache; 0 switches it off for
    // statements made from then on.
    virtual void setStmtCacheSize(unsigned int size) = 0;
    virtual unsigned int getStmtCacheSize() const = 0;
    // Whether the session's statement cache holds the text (or the tag).
    virtual bool isCached(const UString& sql, const UString& tag) = 0;
    virtual bool isCached(const std::string& sql, const std::string& tag) = 0;
    // Registers the application's failover callback (null unregisters it).
    virtual void setTAFNotify(FailOverCallback callback, void* ctx) = 0;
    // The logical transaction id of the session; null when the client has
    // none.
    virtual Bytes getLTXID() const = 0;
    virtual std::string getServerVersion() const = 0;
    virtual UString getServerVersionUString() const = 0;
    // Asks the client to interrupt the call running on the session.
    virtual void cancel() = 0;
    virtual std::string getServerRelease2() const = 0;
    // Subscriptions of this session: registered for notifications, or
    // posted to (their payload goes to every registration of their name).
    virtual void registerSubscriptions(const std::vector<aq::Subscription>& subscriptions) = 0;
    virtual void unregisterSubscription(const aq::Subscription& subscription) = 0;
    virtual void postToSubscriptions(const std::vector<aq::Subscription>& subscriptions) = 0;
};

}  // namespace kestiv::vesk
