// agent.h - a sender or receiver of queue messages: a name, an address (the
// queue it listens on) and a protocol, held in one agent descriptor.
#pragma once

#include <kestiv/vesk/config.h>
#include <kestiv/vesk/ref_counted.h>

#include <string>

struct NUVAQAgent;

namespace kestiv::vesk {
class Environment;
namespace detail {
struct ValueAccess;
}
}  // namespace kestiv::vesk

namespace kestiv::vesk::aq {

class AgentImpl;

class KESVESK_API Agent {
public:
    // A new agent whose name, address and protocol are not set.
    explicit Agent(const Environment* env);
    Agent(const Environment* env, const std::string& name, const std::string& address,
          unsigned int protocol = 0);
    Agent(const Agent& other);
    void operator=(const Agent& other);
    ~Agent();

    void setName(const std::string& name);
    std::string getName() const;
    void setAddress(const std::string& address);
    std::string getAddress() const;
    // Keeps the low 8 bits.
    void setProtocol(unsigned int protocol);
    unsigned int getProtocol() const;

    // Frees the descriptor (an agent that borrows its descriptor forgets it
    // without freeing it).
    void setNull();
    bool isNull() const;
    NUVAQAgent* getNUVAQAgent() const;

private:
    // Wraps a descriptor handed out by the client; owns decides whether the
    // agent frees it.
    Agent(const Environment* env, NUVAQAgent* agent, bool owns);

    friend struct kestiv::vesk::detail::ValueAccess;

    Ptr<AgentImpl> ptr_;
};

}  // namespace kestiv::vesk::aq
