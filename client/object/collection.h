// collection.h - collections in SQL: TABLE(collection) in a FROM clause,
// over a bound collection or a collection column, through the unnesting
// table `nuv_unnest`.
#pragma once

#include <string>

struct sqlite3;

namespace nuv::obj {

// Every TABLE(expr) of a statement text becomes nuv_unnest(expr); other
// texts come back as given.
std::string rewriteTableCalls(const std::string& sql);
// Registers the unnesting table on a connection.
void prepareUnnest(sqlite3* db);

}  // namespace nuv::obj
