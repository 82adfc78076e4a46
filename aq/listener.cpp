// listener.cpp - Listener: waits for a message for one agent of a list.
#include "aq/aq_impl.h"

namespace kestiv::vesk::aq {

namespace {
const ConnectionImpl* testedConn(const Connection* conn) {
    if (!conn) throw SQLExceptionCreate(32110);
    return connImpl(conn);
}
}  // namespace

Listener::Listener(const Connection* conn) : conn_(testedConn(conn)) {}

Listener::Listener(const Connection* conn, std::vector<Agent>& agents, int waitTime)
    : conn_(testedConn(conn)), waitTime_(waitTime) {
    buildArray(agents);
}

namespace {
void freeArray(void* heap, void* block, const char* tag) noexcept {
    if (!block) return;
    if (heap) (void)NUVPHeapFree(heap, block, tag);
    else ::operator delete(block);
}
}  // namespace

Listener::~Listener() { freeArray(connImpl(conn_)->getHeap(), agents_, "Listener destr: agentList"); }

void Listener::buildArray(std::vector<Agent>& agents) {
    void* heap = connImpl(conn_)->getHeap();
    auto count = static_cast<unsigned int>(agents.size());
    // One entry at least, so that an empty list still gets a unique block.
    std::size_t bytes = sizeof(NUVAQAgent*) * (count ? count : 1);
    void* block = heap ? NUVPHeapAlloc(heap, static_cast<ub4>(bytes), "Listener: agentList")
                       : ::operator new(bytes, std::nothrow);
    if (!block) throw SQLExceptionCreate(32107);
    // The listener keeps its own copies of the agents: the descriptors in
    // its array then live as long as the listener needs them.
    std::vector<Agent> held;
    try {
        held = agents;
    } catch (...) {
        freeArray(heap, block, "Listener setAgentList:agentList");
        throw;
    }
    auto** array = static_cast<NUVAQAgent**>(block);
    for (unsigned int i = 0; i < count; ++i) array[i] = agents[i].getNUVAQAgent();
    freeArray(heap, agents_, "Listener setAgentList:agentList");
    agents_ = array;
    count_ = count;
    held_.swap(held);
}

void Listener::setAgentList(std::vector<Agent>& agents) { buildArray(agents); }

std::vector<Agent> Listener::getAgentList() const {
    std::vector<Agent> result;
    for (unsigned int i = 0; i < count_; ++i)
        result.push_back(
            detail::ValueAccess::QueueAccess::agent(connImpl(conn_)->getEnvironmentImpl(), agents_[i], false));
    return result;
}

Agent Listener::listen() {
    const ConnectionImpl* c = connImpl(conn_);
    NUVAQAgent* agent = nullptr;
    ErrorCheck(NUVAQListen(c->getNUVServiceContext(), c->getNUVError(), agents_, count_,
                           waitTime_, &agent, 0),
               c->getNUVError());
    try {
        return detail::ValueAccess::QueueAccess::agent(c->getEnvironmentImpl(), agent, true);
    } catch (...) {
        (void)NUVDescriptorFree(agent, NUV_DTYPE_AQAGENT);
        throw;
    }
}

void Listener::setTimeOutForListen(int waitTime) { waitTime_ = waitTime; }
int Listener::getTimeOutForListen() const { return waitTime_; }

}  // namespace kestiv::vesk::aq
