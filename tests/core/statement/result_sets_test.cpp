// What a statement hands out for its query and for a cursor out parameter.
#include "statement_fixture.h"

#include <kestiv/vesk/result_set.h>

namespace kvtest {
namespace {

using kv::ResultSet;
using kv::Statement;

TEST_F(StatementTest, QueryGivesResultSets) {
    run("CREATE TABLE t (k INTEGER)");
    Statement* s = make("INSERT INTO t VALUES (:1)");
    s->setMaxIterations(3);
    for (int k : {10, 20, 30}) {
        s->setInt(1, k);
        if (k != 30) s->addIteration();
    }
    s->execute();

    s->setSQL("SELECT k FROM t WHERE k > :1 ORDER BY k");
    s->setInt(1, 15);
    ResultSet* rs = s->executeQuery();
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(s->status(), Statement::RESULT_SET_READY);
    ASSERT_EQ(rs->next(), ResultSet::ROW_READY);
    EXPECT_EQ(rs->getInt(1), 20);
    // Closing a result set with rows left ends its fetch.
    s->closeResultSet(rs);
    s->closeResultSet(nullptr);

    // Each call builds a new result set over the same handle.
    s->execute();
    ResultSet* a = s->getResultSet();
    ResultSet* b = s->getResultSet();
    EXPECT_NE(a, b);
    s->closeResultSet(a);
    s->closeResultSet(b);
    conn_->rollback();
    conn_->terminateStatement(s);
}

TEST_F(StatementTest, CursorOutParameter) {
    run("CREATE TABLE t (k INTEGER)");
    run("INSERT INTO t VALUES (1)");
    run("INSERT INTO t VALUES (2)");
    Statement* s = make("BEGIN OPEN :c FOR SELECT k FROM t ORDER BY k; END;");
    s->registerOutParam(1, kv::TYPE_CURSOR);
    s->execute();
    ResultSet* rs = s->getCursor(1);
    ASSERT_NE(rs, nullptr);
    int sum = 0;
    while (rs->next() == ResultSet::ROW_READY) sum += rs->getInt(1);
    EXPECT_EQ(sum, 3);
    s->closeResultSet(rs);
    // A position that is no cursor gives none.
    s->setSQL("BEGIN :x := 1; END;");
    s->registerOutParam(1, kv::TYPE_INT);
    EXPECT_EQ(errorOf([&] { (void)s->getCursor(1); }), 32141);
    conn_->rollback();
    conn_->terminateStatement(s);
}

}  // namespace
}  // namespace kvtest
