// consumer.h - dequeues messages from a queue over one connection.
#pragma once

#include <kestiv/vesk/aq/agent.h>
#include <kestiv/vesk/aq/message.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>

#include <string>

namespace kestiv::vesk {
class Connection;
}

namespace kestiv::vesk::aq {

class ConsumerImpl;

class KESVESK_API Consumer {
public:
    // The client's values.
    enum Visibility { DEQ_ON_COMMIT = 1, DEQ_IMMEDIATE = 2 };
    enum DequeueMode { DEQ_BROWSE = 1, DEQ_LOCKED = 2, DEQ_REMOVE = 3, DEQ_REMOVE_NODATA = 4 };
    enum Navigation { DEQ_FIRST_MSG = 1, DEQ_NEXT_TRANSACTION = 2, DEQ_NEXT_MSG = 3 };
    // Wait times with a meaning of their own.
    static constexpr unsigned int DEQ_NO_WAIT = 0;
    static constexpr unsigned int DEQ_WAIT_FOREVER = 0xFFFFFFFFu;

    explicit Consumer(const Connection* conn);
    Consumer(const Connection* conn, const Agent& agent);
    Consumer(const Connection* conn, const std::string& queue);
    Consumer(const Consumer& other);
    void operator=(const Consumer& other);
    ~Consumer();

    // Consumer name from the agent's name, queue from its address.
    void setAgent(const Agent& agent);
    void setConsumerName(const std::string& name);
    std::string getConsumerName();
    void setCorrelationId(const std::string& id);
    std::string getCorrelationId();
    void setDequeueMode(DequeueMode mode);
    DequeueMode getDequeueMode();
    void setPositionOfMessage(Navigation position);
    Navigation getPositionOfMessage();
    void setVisibility(Visibility visibility);
    Visibility getVisibility();
    void setWaitTime(unsigned int seconds);
    unsigned int getWaitTime() const;
    void setTransformation(const std::string& name);
    std::string getTransformation();
    void setMessageIdToDequeue(const Bytes& id);
    Bytes getMessageIdToDequeue();
    void setQueueName(const std::string& queue);
    std::string getQueueName();

    // Dequeues one message whose payload is of the kind named; the type and
    // schema names are read for object payloads only (an empty schema names
    // the connection's user).
    Message receive(Message::PayloadType type, const std::string& typeName = "",
                    const std::string& schemaName = "");

    void setNull();
    bool isNull() const;

private:
    Ptr<ConsumerImpl> ptr_;
};

}  // namespace kestiv::vesk::aq
