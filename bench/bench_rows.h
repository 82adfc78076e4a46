// bench_rows.h - the rows of the fetch and insert programs, the interfaces
// they are read and written through (the library, SQLite's own and the
// peers that are built in), and the library's array insert of them.
#pragma once

#include <kestiv/vesk/vesk.h>

#include <sqlite3.h>
#ifdef KV_BENCH_SQLITECPP
#include <SQLiteCpp/SQLiteCpp.h>
#endif
#ifdef KV_BENCH_SOCI
#include <soci/soci.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace kvbench {

// The text column of rows 0..rows-1: 20 characters each.
inline std::vector<std::string> rowTexts(int rows) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(rows));
    char text[21];
    for (int k = 0; k < rows; ++k) {
        std::snprintf(text, sizeof text, "text-%015d", k);
        texts.emplace_back(text);
    }
    return texts;
}

// Inserts row k = (k, texts[k], k * 0.5) for every text into table (i, s, d)
// through the library's array execution, batch rows per execution.
inline void insertRows(kestiv::vesk::Connection* conn, const std::string& table,
                       const std::vector<std::string>& texts, unsigned batch) {
    kestiv::vesk::Statement* ins = conn->createStatement("INSERT INTO " + table + " VALUES (:1, :2, :3)");
    ins->setMaxIterations(batch);
    ins->setMaxParamSize(2, 20);
    const int rows = static_cast<int>(texts.size());
    unsigned inBatch = 0;
    for (int k = 0; k < rows; ++k) {
        if (inBatch) ins->addIteration();
        ins->setInt(1, k);
        ins->setString(2, texts[static_cast<std::size_t>(k)]);
        ins->setDouble(3, k * 0.5);
        if (++inBatch == batch || k + 1 == rows) {
            ins->executeArrayUpdate(inBatch);
            inBatch = 0;
        }
    }
    conn->terminateStatement(ins);
}

}  // namespace kvbench
