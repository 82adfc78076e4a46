// producer.h - enqueues messages on one connection.
#pragma once

#include <kestiv/vesk/aq/message.h>
#include <kestiv/vesk/bytes.h>
#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>

#include <string>

namespace kestiv::vesk {
class Connection;
}

namespace kestiv::vesk::aq {

class ProducerImpl;

// No setting is stored in Producer itself; it all sits behind ptr_, so the size of this exported
// class does not change when ProducerImpl grows.
class KESVESK_API Producer {
public:
    // The client's values.
    enum Visibility { ENQ_ON_COMMIT = 1, ENQ_IMMEDIATE = 2 };
    enum EnqueueSequence { ENQ_BEFORE = 1, ENQ_TOP = 2 };

    explicit Producer(const Connection* conn);
    Producer(const Connection* conn, const std::string& queue);
    Producer(const Producer& other);
    // Returns void, so assignments cannot be chained as a = b = c.
    void operator=(const Producer& other);
    ~Producer();

    void setVisibility(Visibility visibility);
    // Like the other getters of settings here, this is not const, so a const Producer can be asked
    // only isNull.
    Visibility getVisibility();
    void setSequenceDeviation(EnqueueSequence sequence);
    EnqueueSequence getSequenceDeviation();
    void setRelativeMessageId(const Bytes& id);
    Bytes getRelativeMessageId();
    void setTransformation(const std::string& name);
    std::string getTransformation();
    void setQueueName(const std::string& queue);
    std::string getQueueName();

    // Enqueues the message and returns its new id.
    Bytes send(Message& message, const std::string& queue);
    // Takes no queue, so the name has to come from the producer, through its constructor or
    // setQueueName.
    Bytes send(Message& message);

    void setNull();
    bool isNull() const;

private:
    Ptr<ProducerImpl> ptr_;
};

}  // namespace kestiv::vesk::aq
