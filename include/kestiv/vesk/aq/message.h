// message.h - a queue message: its properties and a payload of raw bytes,
// a self-describing value or an application object.
#pragma once

#include <kestiv/vesk/aq/agent.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/date.h>
#include <kestiv/vesk/ref_counted.h>

#include <string>
#include <vector>

struct NUVAQMsgProperties;

namespace kestiv::vesk {
class AnyData;
class Connection;
class Environment;
class PObject;
}

namespace kestiv::vesk::aq {

class MessageImpl;

class KESVESK_API Message {
public:
    enum PayloadType { PAYLOAD_RAW = 0, PAYLOAD_ANYDATA = 1, PAYLOAD_OBJECT = 2 };
    // The client's message states.
    enum MessageState { MSG_READY = 0, MSG_WAITING = 1, MSG_PROCESSED = 2, MSG_EXPIRED = 3 };

    explicit Message(const Environment* env);
    Message(const Message& other);
    void operator=(const Message& other);
    ~Message();

    int getAttemptsToDequeue() const;
    void setCorrelationId(const std::string& id);
    std::string getCorrelationId() const;
    // Seconds before the message becomes ready.
    void setDelay(int seconds);
    int getDelay() const;
    // Seconds the message stays ready before it expires (-1: never).
    void setExpiration(int seconds);
    int getExpiration() const;
    void setPriority(int priority);
    int getPriority() const;
    void setExceptionQueueName(const std::string& queue);
    std::string getExceptionQueueName() const;
    Date getMessageEnqueuedTime() const;
    MessageState getMessageState() const;
    void setRecipientList(std::vector<Agent>& agents);
    void setSenderId(const Agent& sender);
    // The sender as an agent that borrows the message's descriptor: valid
    // while this message holds it.
    Agent getSenderId() const;
    void setOriginalMessageId(const Bytes& id);
    Bytes getOriginalMessageId() const;

    void setBytes(const Bytes& bytes);
    // The object stays the application's, which keeps it alive while the
    // message may be sent.
    void setObject(PObject* object);
    // The value is shared (not copied) with the message.
    void setAnyData(const AnyData& value);
    PayloadType getPayloadType() const;
    Bytes getBytes() const;
    AnyData getAnyData() const;
    // Hands the object (and its ownership) to the caller.
    PObject* getObject();

    void setNull();
    bool isNull() const;

private:
    Message(const Environment* env, const Connection* conn, NUVAQMsgProperties* properties,
            void* payload, unsigned int payloadLength, bool payloadIsNull, PayloadType type);
    NUVAQMsgProperties* getNUVMsgProperties() const;

    friend struct kestiv::vesk::detail::ValueAccess;

    Ptr<MessageImpl> ptr_;
};

}  // namespace kestiv::vesk::aq
