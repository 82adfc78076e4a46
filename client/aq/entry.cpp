// entry.cpp - the queuing entry points and the queue statements.
#include "aq/aq.h"
#include "engine/errors.h"
#include "engine/impl.h"
#include "session/session_api.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace nuv::aq {

namespace {

// Splits a statement at white space and makes each semicolon a word of its own. Those at the end
// are dropped, so "DROP QUEUE q;" gives three words. One in the middle stays and makes the parser
// reject the text.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    // Guards against empty words, so several spaces in a row count as one separator.
    auto flush = [&] {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
    };
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) flush();
        else if (c == ';') { flush(); out.push_back(";"); }
        else cur += c;
    }
    flush();
    while (!out.empty() && out.back() == ";") out.pop_back();
    return out;
}

bool is(const std::string& w, const char* k) { return strcasecmp(w.c_str(), k) == 0; }

// The next word of text from *i (letters only), advancing *i.
std::string nextWord(const std::string& text, std::size_t* i) {
    while (*i < text.size() && std::isspace(static_cast<unsigned char>(text[*i]))) ++*i;
    std::size_t start = *i;
    while (*i < text.size() && std::isalpha(static_cast<unsigned char>(text[*i])) && *i - start < 8) ++*i;
    // At most 8 letters are taken, enough to tell the keywords apart without scanning a long
    // statement. A longer word comes back cut and matches none of them: "CREATED" has 7 letters
    // and fails as it stands.
    return text.substr(start, *i - start);
}

}  // namespace

// Converts the text only for CREATE and DROP, the two kinds that can be queue statements. For
// others it returns an empty string, which isQueueStatement answers with false.
std::string queueStatementText(const NUVEnv* env, ub2 statementType, const std::string& envText) {
    if (statementType != NUV_STMT_CREATE && statementType != NUV_STMT_DROP) return std::string();
    return fromEnvText(env, envText.data(), envText.size());
}

bool isQueueStatement(const std::string& text) {
    std::size_t i = 0;
    std::string first = nextWord(text, &i);
    if (!is(first, "CREATE") && !is(first, "DROP")) return false;
    // The first word must end at white space, otherwise "CREATE1 QUEUE" would pass, since nextWord
    // stops at the digit.
    if (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) return false;
    std::string second = nextWord(text, &i);
    // What follows QUEUE is checked too: "DROP QUEUE_LOG" stops at the underscore and is not a
    // queue statement. A bare "CREATE QUEUE" is accepted, so that runQueueDdl can answer it with
    // the expected syntax.
    return is(second, "QUEUE") &&
           (i == text.size() || std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ';');
}

// Runs text if it is a queue statement. *handled tells the caller which case it was: false with
// NUV_SUCCESS means the statement is not for this function, and true means the returned code is
// the final result, even on failure.
sword runQueueDdl(NUVSvcCtx* svc, NUVError* err, const std::string& text, bool* handled) {
    *handled = false;
    if (!isQueueStatement(text)) return NUV_SUCCESS;
    std::vector<std::string> w = words(text);
    *handled = true;
    // w[0] and w[1] exist here, because isQueueStatement has already found both keywords.
    bool create = is(w[0], "CREATE");
    std::string name, payload;
    bool multi = false;
    // Used when the statement has no MAX RETRIES clause.
    int retries = 5;
    if (create) {
        // CREATE QUEUE name PAYLOAD kind [MULTIPLE CONSUMERS] [MAX RETRIES n]
        if (w.size() < 5 || !is(w[3], "PAYLOAD"))
            return setError(err, kSqlError,
                            "expected CREATE QUEUE name PAYLOAD RAW | ANYDATA | type_name"
                            " [MULTIPLE CONSUMERS] [MAX RETRIES n]");
        name = w[2];
        payload = w[4];
        // The options may come in either order, and a repeated MAX RETRIES overrides the earlier
        // one. Each branch moves i past the words it used; the loop adds the last step.
        for (std::size_t i = 5; i < w.size(); ++i) {
            if (is(w[i], "MULTIPLE") && i + 1 < w.size() && is(w[i + 1], "CONSUMERS")) {
                multi = true;
                ++i;
            } else if (is(w[i], "MAX") && i + 2 < w.size() && is(w[i + 1], "RETRIES")) {
                char* end = nullptr;
                // *end must be the terminator, so "10x" is refused. A number too large for long is
                // clamped by strtol and then fails the upper bound.
                long v = std::strtol(w[i + 2].c_str(), &end, 10);
                if (!end || *end || v < 0 || v > 1000000)
                    return setError(err, kSqlError, "MAX RETRIES takes a count from 0 to 1000000");
                retries = static_cast<int>(v);
                i += 2;
            } else {
                return setError(err, kSqlError, "unexpected \"" + w[i] + "\" in CREATE QUEUE");
            }
        }
    } else {
        if (w.size() != 3) return setError(err, kSqlError, "expected DROP QUEUE name");
        name = w[2];
    }
    // Looked up after parsing, so a syntax error is reported before the session is touched and
    // does not end its transaction.
    sqlite3* db = sessionDb(svc);
    if (!db) return NUV_INVALID_HANDLE;
    // A queue statement ends the session's transaction first, as every
    // definition does, then runs in one of its own.
    if (int rc = sessionCommit(svc))
        return commitFailed(err, svc, rc, [](const void* e, sqlite3*, int code) {
            return setError(e, kSqlError, sqlite3_errstr(code));
        });
    // IMMEDIATE takes SQLite's write lock at once, so a competing writer shows up here, before any
    // change is made, and is reported as recoverable.
    if (int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr))
        return setRecoverableError(err, kResourceBusy, std::string("resource busy: ") + sqlite3_errstr(rc));
    std::string msg;
    obj::SessionObjects* so = obj::sessionObjects(svc);
    std::string schema = so ? so->schema : std::string();
    bool ok = create ? createQueue(db, schema, name, payload, multi, retries, &msg) : dropQueue(db, name, &msg);
    if (!ok) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // The cause is recognized by its wording: the message must start with "queue " and contain
        // "does not exist". Changing that text in createQueue or dropQueue would change the error
        // code reported here.
        bool missing = msg.rfind("queue ", 0) == 0 && msg.find("does not exist") != std::string::npos;
        return setError(err, missing ? kQueueDoesNotExist : kSqlError, msg);
    }
    int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A COMMIT that fails can leave the transaction open in SQLite, so it is rolled back
        // before the session goes on.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return setError(err, kSqlError, sqlite3_errmsg(db));
    }
    // Called only after the commit succeeded, so a rolled-back statement is not announced as a
    // change.
    queuesChanged();
    return NUV_SUCCESS;
}

}  // namespace nuv::aq

namespace nuv::impl {

using namespace nuv;

namespace {
bool liveErr(const void* err) { return isLive(err, Kind::Handle, NUV_HTYPE_ERROR); }
// A null name becomes an empty string, since building a std::string from null is not allowed.
std::string queueText(const ntext* q) { return q ? reinterpret_cast<const char*>(q) : ""; }
}  // namespace

// Checks the handles and passes the work to aq::enqueue. A bad error handle or session can only be
// reported through the return code, so those checks come first and set no message. The option
// descriptor must be the enqueue kind; dequeue options fail isLive.
sword NUVAQEnq(NUVSvcCtx* svc, NUVError* err, const ntext* queue, NUVAQEnqOptions* opt,
               NUVAQMsgProperties* props, NUVType* tdo, void** payloadp, void** indpp,
               NUVRaw** msgidp, ub4 flags) {
    if (!liveErr(err) || !sessionDb(svc)) return NUV_INVALID_HANDLE;
    if (!isLive(opt, Kind::Descriptor, NUV_DTYPE_AQENQ_OPTIONS) ||
        !isLive(props, Kind::Descriptor, NUV_DTYPE_AQMSG_PROPERTIES))
        return NUV_INVALID_HANDLE;
    if (!tdo || !payloadp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no payload type or payload");
    return aq::enqueue(svc, err, queueText(queue), opt, props, tdo, payloadp, indpp, msgidp);
}

// The same checks as NUVAQEnq, but with dequeue options required.
sword NUVAQDeq(NUVSvcCtx* svc, NUVError* err, const ntext* queue, NUVAQDeqOptions* opt,
               NUVAQMsgProperties* props, NUVType* tdo, void** payloadp, void** indpp,
               NUVRaw** msgidp, ub4 flags) {
    if (!liveErr(err) || !sessionDb(svc)) return NUV_INVALID_HANDLE;
    if (!isLive(opt, Kind::Descriptor, NUV_DTYPE_AQDEQ_OPTIONS) ||
        !isLive(props, Kind::Descriptor, NUV_DTYPE_AQMSG_PROPERTIES))
        return NUV_INVALID_HANDLE;
    if (!tdo || !payloadp) return setError(err, NUV_ERR_INVALID_ARGUMENT, "no payload type or payload");
    return aq::dequeue(svc, err, queueText(queue), opt, props, tdo, payloadp, indpp, msgidp);
}

// Checks the error handle and the session here. The agents, their count and the wait go to
// aq::listen as given.
sword NUVAQListen(NUVSvcCtx* svc, NUVError* err, NUVAQAgent** agents, ub4 count, sb4 wait,
                  NUVAQAgent** agentp, ub4 flags) {
    if (!liveErr(err) || !sessionDb(svc)) return NUV_INVALID_HANDLE;
    return aq::listen(svc, err, agents, count, wait, agentp);
}

}  // namespace nuv::impl
