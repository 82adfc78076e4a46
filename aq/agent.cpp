// agent.cpp - Agent and its body.
#include "aq/aq_impl.h"

#include <nuv/nuv_codes.h>

namespace kestiv::vesk::aq {

namespace {
// A null environment is refused with error 32143 here, before newAgent reads the heap from it and
// before the body reads its error handle.
const EnvironmentImpl* testedEnv(const Environment* env) {
    if (!env) throw SQLExceptionCreate(32143);
    return envImpl(env);
}
// The forwarded arguments choose the body's constructor: none allocates a descriptor, name,
// address and protocol allocate and fill one, and a descriptor with an ownership flag wraps an
// existing one. A null allocation becomes error 32107.
template <typename... Args>
AgentImpl* newAgent(const EnvironmentImpl* env, const char* tag, Args&&... args) {
    auto* body = new (env->getHeap(), tag) AgentImpl(env, std::forward<Args>(args)...);
    if (!body) throw SQLExceptionCreate(32107);
    return body;
}
}  // namespace

AgentImpl::AgentImpl(const EnvironmentImpl* env)
    : HeapAlloc<RefCounted>(env->getHeap()), env_(env) {
    // The client returns the descriptor through an untyped pointer. agent_ takes it only after the
    // status has passed, so it stays null if the allocation fails.
    void* d = nullptr;
    ErrorCheck(NUVDescriptorAlloc(env->getNUVEnvironment(), &d, NUV_DTYPE_AQAGENT, 0, nullptr),
               env->getNUVError());
    agent_ = static_cast<NUVAQAgent*>(d);
}

AgentImpl::AgentImpl(const EnvironmentImpl* env, const std::string& name,
                     const std::string& address, unsigned int protocol)
    : AgentImpl(env) {
    // The delegated constructor has finished: a failure from here on runs
    // the destructor, which frees the descriptor.
    setName(name);
    setAddress(address);
    // Only the low byte of the protocol is stored: 300 is 0x12C, so 0x2C, or 44, reaches the
    // descriptor.
    attr::setScalar<ub1>(agent_, NUV_DTYPE_AQAGENT, static_cast<ub1>(protocol & 0xFF), 0,
                         NUV_ATTR_AGENT_PROTOCOL, env_->getNUVError());
}

// Wraps a descriptor that already exists and allocates nothing. With owns false, as in
// Listener::getAgentList, the descriptor must outlive this body; with true, as in
// Listener::listen, the destructor or setNull frees it.
AgentImpl::AgentImpl(const EnvironmentImpl* env, NUVAQAgent* agent, bool owns)
    : HeapAlloc<RefCounted>(env->getHeap()), env_(env), agent_(agent), owns_(owns) {}

AgentImpl::~AgentImpl() {
    // Uses the quiet form because an exception must not leave a destructor. After setNull the
    // pointer is null, so nothing is freed twice.
    if (owns_ && agent_) freeDescriptorQuietly(agent_, NUV_DTYPE_AQAGENT);
}

void AgentImpl::setName(const std::string& name) {
    attr::setText(agent_, NUV_DTYPE_AQAGENT, name, NUV_ATTR_AGENT_NAME, env_->getNUVError());
}
std::string AgentImpl::getName() const {
    return attr::getText(agent_, NUV_DTYPE_AQAGENT, NUV_ATTR_AGENT_NAME, env_->getNUVError());
}
void AgentImpl::setAddress(const std::string& address) {
    attr::setText(agent_, NUV_DTYPE_AQAGENT, address, NUV_ATTR_AGENT_ADDRESS,
                  env_->getNUVError());
}
std::string AgentImpl::getAddress() const {
    return attr::getText(agent_, NUV_DTYPE_AQAGENT, NUV_ATTR_AGENT_ADDRESS, env_->getNUVError());
}
void AgentImpl::setProtocol(unsigned int protocol) {
    attr::setScalar<ub1>(agent_, NUV_DTYPE_AQAGENT, static_cast<ub1>(protocol & 0xFF), 1,
                         NUV_ATTR_AGENT_PROTOCOL, env_->getNUVError());
}
unsigned int AgentImpl::getProtocol() const {
    return attr::getScalar<ub1>(agent_, NUV_DTYPE_AQAGENT, NUV_ATTR_AGENT_PROTOCOL,
                                env_->getNUVError());
}

void AgentImpl::setNull() {
    // A borrowed descriptor is forgotten (never freed), so that isNull()
    // tells the truth about what the agent still refers to.
    NUVAQAgent* d = agent_;
    // Cleared before the free, which can throw: the destructor then finds null and does not try
    // the same descriptor again.
    agent_ = nullptr;
    if (owns_ && d) freeDescriptor(d, NUV_DTYPE_AQAGENT);
}

Agent::Agent(const Environment* env) {
    const EnvironmentImpl* e = testedEnv(env);
    ptr_ = newAgent(e, "Agent::Agent");
}
Agent::Agent(const Environment* env, const std::string& name, const std::string& address,
             unsigned int protocol) {
    const EnvironmentImpl* e = testedEnv(env);
    ptr_ = newAgent(e, "Agent::Agent", name, address, protocol);
}
Agent::Agent(const Environment* env, NUVAQAgent* agent, bool owns) {
    const EnvironmentImpl* e = testedEnv(env);
    ptr_ = newAgent(e, "AgentImpl::AgentImpl", agent, owns);
}
Agent::Agent(const Agent& other) = default;
// Assignment shares the body instead of cloning the descriptor, so a later setName or setNull
// through either handle shows in both.
void Agent::operator=(const Agent& other) { ptr_ = other.ptr_; }
Agent::~Agent() = default;

void Agent::setName(const std::string& name) { ptr_->setName(name); }
std::string Agent::getName() const { return ptr_->getName(); }
void Agent::setAddress(const std::string& address) { ptr_->setAddress(address); }
std::string Agent::getAddress() const { return ptr_->getAddress(); }
void Agent::setProtocol(unsigned int protocol) { ptr_->setProtocol(protocol); }
unsigned int Agent::getProtocol() const { return ptr_->getProtocol(); }
void Agent::setNull() { ptr_->setNull(); }
bool Agent::isNull() const { return ptr_->isNull(); }
NUVAQAgent* Agent::getNUVAQAgent() const { return ptr_->getNUVAQAgent(); }

}  // namespace kestiv::vesk::aq
