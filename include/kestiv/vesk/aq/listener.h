// listener.h - waits on one connection until a message is available for
// one agent of a list.
#pragma once

#include <kestiv/vesk/aq/agent.h>
#include <kestiv/vesk/config.h>

#include <vector>

struct NUVAQAgent;

namespace kestiv::vesk {
class Connection;
}

namespace kestiv::vesk::aq {

class KESVESK_API Listener {
public:
    explicit Listener(const Connection* conn);
    // The agents are kept (shared), so they may be dropped by the caller.
    Listener(const Connection* conn, std::vector<Agent>& agents, int waitTime);
    ~Listener();
    // A listener is owned by one place; copying it would share its array.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Waits (the wait time: 0 no wait, -1 forever, else seconds) and
    // returns the agent for which a message is available.
    Agent listen();
    void setAgentList(std::vector<Agent>& agents);
    std::vector<Agent> getAgentList() const;
    void setTimeOutForListen(int waitTime);
    int getTimeOutForListen() const;

private:
    void buildArray(std::vector<Agent>& agents);

    const Connection* conn_;
    NUVAQAgent** agents_ = nullptr;
    unsigned int count_ = 0;
    int waitTime_ = 0;
    std::vector<Agent> held_;
};

}  // namespace kestiv::vesk::aq
