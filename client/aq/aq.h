// aq.h - the queue area of the client: raws, the queuing descriptors, the
// queue store and the notifications of subscriptions.
#pragma once

#include "engine/env.h"
#include "engine/handles.h"
#include "object/session_objects.h"
#include "object/value.h"
#include "object/anydata.h"
#include "object/catalogue.h"

#include <nuv/nuv_codes.h>
#include <nuv/nuv_types.h>

#include <string>
#include <vector>

struct sqlite3;

// An agent (descriptor 60).
struct NUVAQAgent {
    std::string name;      // environment's text form
    std::string address;
    ub1 protocol = 0;
};

// Enqueue options (descriptor 57).
struct NUVAQEnqOptions {
    ub4 visibility = NUV_ENQ_ON_COMMIT;
    ub4 sequence = 0;
    std::vector<ub1> relative;
    NUVRaw* relativeRaw = nullptr;   // what the getter hands out (child)
    std::string transformation;
};

// Dequeue options (descriptor 58).
struct NUVAQDeqOptions {
    std::string consumer;
    std::string correlation;
    std::string transformation;
    ub4 mode = NUV_DEQ_REMOVE;
    ub4 navigation = NUV_DEQ_NEXT_MSG;
    ub4 visibility = NUV_ENQ_ON_COMMIT;
    ub4 wait = NUV_DEQ_WAIT_FOREVER;
    std::vector<ub1> msgid;
    NUVRaw* msgidRaw = nullptr;      // what the getter hands out (child)
    // Browsing position: the last message seen on that queue (its place in
    // queue order: priority, lane generation, key).
    std::string lastQueue;
    sb8 lastPriority = 0;
    sb8 lastGen = 0;
    sb8 lastKey = 0;
    bool hasLast = false;
    sb8 lastGroup = 0;               // transaction group of the last message
};

// Message properties (descriptor 59).
struct NUVAQMsgProperties {
    sb4 priority = 0;
    sb4 delay = 0;
    sb4 expiration = -1;
    std::string correlation;
    std::string exceptionQueue;
    sb4 attempts = 0;
    NUVDate enqueued{};
    ub4 state = NUV_MSG_READY;
    std::vector<NUVAQAgent> recipients;
    bool hasSender = false;
    NUVAQAgent sender;
    NUVAQAgent* senderDesc = nullptr;   // what the getter hands out (child)
    bool hasOriginal = false;
    std::vector<ub1> original;
    NUVRaw* originalRaw = nullptr;      // what the getter hands out (child)
};

// A notification (descriptor 64), made by the client for one delivery.
struct NUVAQNotify {
    std::string consumer;
    std::string queue;
    NUVRaw* msgid = nullptr;
    NUVAQMsgProperties* properties = nullptr;
};

// A list of server names (descriptor 72).
struct NUVServerDNs {
    std::vector<std::string> names;
    std::vector<const char*> pointers;   // rebuilt for each read
};

// A subscription (handle 13).
struct NUVSubscription {
    NUVEnv* env = nullptr;
    std::string name;
    ub4 nameSpace = NUV_SUBSCR_NAMESPACE_ANONYMOUS;
    std::vector<ub1> payload;
    std::string recipient;
    ub4 protocol = 0;
    ub4 presentation = 0;
    void* callback = nullptr;
    void* context = nullptr;
    std::vector<std::string> servers;
};

namespace nuv::aq {

// Raws of the value model made by the queue area (payloads, ids), owned by
// parent; the raw that p designates, or null.
NUVRaw* newRaw(NUVEnv* env, const void* parent, const ub1* bytes, std::size_t n);
NUVRaw* liveRaw(const void* p);
std::vector<ub1> rawBytes(const NUVRaw* r);
void setRawBytes(NUVRaw* r, const std::vector<ub1>& bytes);

// A new property descriptor registered under parent (the notification,
// or the environment).
NUVAQMsgProperties* newProperties(NUVEnv* env, const void* parent);
// The sender and original id as child objects of the properties.
void refreshChildren(NUVEnv* env, NUVAQMsgProperties* p);

// ---- the queue store -----------------------------------------------------

// The text of a statement of the given kind as the queue statements read
// it (the client's UTF-8, whatever the environment's form) when it may be
// one (a CREATE or a DROP); empty otherwise.
std::string queueStatementText(const NUVEnv* env, ub2 statementType, const std::string& envText);
// True when text starts with CREATE QUEUE or DROP QUEUE (looks at the
// first two words only).
bool isQueueStatement(const std::string& text);
// CREATE QUEUE / DROP QUEUE when text is one of them: *handled is set and
// the result is the statement's status (records on err).
sword runQueueDdl(NUVSvcCtx* svc, NUVError* err, const std::string& text, bool* handled);
// The same from nuvadmin on an open database; false with *msg on failure.
// An object payload type without a schema is looked for in defaultSchema
// (none from nuvadmin: the type is named SCHEMA.TYPE there).
bool createQueue(sqlite3* db, const std::string& defaultSchema, const std::string& name,
                 const std::string& payload, bool multi,
                 int maxRetries, std::string* msg);
bool dropQueue(sqlite3* db, const std::string& name, std::string* msg);
// After a queue statement committed: what sessions know of queues is
// looked up again.
void queuesChanged();

// Entry-point bodies.
sword enqueue(NUVSvcCtx* svc, NUVError* err, const std::string& queue, NUVAQEnqOptions* opt,
              NUVAQMsgProperties* props, NUVType* tdo, void** payloadp, void** indpp,
              NUVRaw** msgidp);
sword dequeue(NUVSvcCtx* svc, NUVError* err, const std::string& queue, NUVAQDeqOptions* opt,
              NUVAQMsgProperties* props, NUVType* tdo, void** payloadp, void** indpp,
              NUVRaw** msgidp);
sword listen(NUVSvcCtx* svc, NUVError* err, NUVAQAgent** agents, ub4 count, sb4 wait,
             NUVAQAgent** agentp);

// ---- waits ------------------------------------------------------------------

// A change that may make a message available (a commit, an immediate
// enqueue, a message put back): wakes every waiter of the process.
void signalQueues();
// The generation of the last change, and a wait for the next one until the
// deadline (steady clock, milliseconds).
unsigned long long queueGeneration();
void waitForChange(unsigned long long seen, long long deadlineMs);
long long nowMs();          // steady clock
long long wallMs();         // system clock (stored times)

// ---- notifications ----------------------------------------------------------

// A message became visible on a queue: notifies the queue-namespace
// registrations "QUEUE" and "QUEUE:CONSUMER".
struct Visible {
    std::string queue;
    std::vector<std::string> consumers;   // recipients (empty: none named)
    std::vector<ub1> id;
    std::vector<ub1> payload;
    bool payloadIsRaw = true;
    NUVAQMsgProperties props;
};
void notifyVisible(std::vector<Visible> messages);
// True while the process has a queue-namespace registration: without one a
// commit has nobody to tell and builds no Visible records.
bool queueRegistrationsExist();

// A watch of a database for messages committed by other processes: its own
// connection, the last message number seen and the database's change
// counter when last read.
struct QueueWatch {
    sqlite3* db = nullptr;
    sb8 lastSeq = 0;
    sb8 dataVersion = -1;
};
// Opens a watch on the database of a connect string (false for one no
// other process can reach, or that cannot be opened).
bool openWatch(const std::string& connect, QueueWatch* w);
void closeWatch(QueueWatch* w);
// The messages other processes committed since the last poll.
std::vector<Visible> pollWatch(QueueWatch* w);

}  // namespace nuv::aq
