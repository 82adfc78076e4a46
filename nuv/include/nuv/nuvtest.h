/*
 * nuvtest.h - the embedded client's test-control API.
 *
 * Not called by the library: tests use it to see what the library asked of
 * the client (the call journal), to show that everything made was released
 * (the ledger of live handles, descriptors, heap blocks and objects), and to
 * make the client fail on purpose (fault injection).
 */
#ifndef NUVTEST_H
#define NUVTEST_H

#include "nuv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NUVTEST_API __attribute__((visibility("default")))

/* ---- the call journal --------------------------------------------------
 * While on, every entry-point call is recorded with its name and its
 * arguments, each widened to 64 bits (pointers as addresses). */
NUVTEST_API void   nuvtest_journal_enable(int on);
NUVTEST_API void   nuvtest_journal_clear(void);
NUVTEST_API size_t nuvtest_journal_count(void);
/* Entry i: its name, argument count and arguments; 0 when i is too large. */
NUVTEST_API int    nuvtest_journal_entry(size_t i, const char** name,
                                         size_t* nargs, const ub8** args);
/* Index of the first entry at or after `from` with this name, or -1. */
NUVTEST_API long   nuvtest_journal_find(const char* name, size_t from);
/* Number of entries with this name. */
NUVTEST_API size_t nuvtest_journal_calls(const char* name);

/* ---- fault injection ---------------------------------------------------
 * The next call of `name` (after `skip` calls that pass) returns `status`
 * without running; with a negative status the call leaves record `code` on
 * its error handle, with status 1 an information record `code`, and with
 * status 99 or 100 a record `code` when `code` is not 0.  The status
 * NUVTEST_BAD_ALLOC makes the call meet an exhausted free store inside the
 * client instead. */
#define NUVTEST_BAD_ALLOC (-7777)
NUVTEST_API void nuvtest_fault_next(const char* name, sword status, sb4 code);
NUVTEST_API void nuvtest_fault_after(const char* name, unsigned skip,
                                     sword status, sb4 code);
/* The heap returns null for the next `count` allocations after `skip`. */
NUVTEST_API void nuvtest_fault_heap(unsigned skip, unsigned count);
NUVTEST_API void nuvtest_fault_clear(void);

/* ---- error records ----------------------------------------------------
 * Replaces the records of an error (2) or environment (1) handle with one
 * record: its number, its UTF-8 text (null: the catalogue's text) and its
 * recoverable flag (attribute 472).  0, or -2 for any other handle. */
NUVTEST_API sword nuvtest_set_record(void* h, sb4 code, const char* text, int recoverable);
/* Sets the failed rows of a batch execution on an error handle, as the
 * statement engine leaves them: count rows, row i with record codes[i]
 * (catalogue text) and offset offsets[i] (attribute 74).  0, or -2. */
NUVTEST_API sword nuvtest_set_batch_rows(void* err, ub4 count, const sb4* codes,
                                         const ub4* offsets);

/* ---- sessions -----------------------------------------------------------
 * Sessions got after this call report `name` (UTF-8; null: nothing) as
 * their effective user, session attribute 416. */
NUVTEST_API void nuvtest_session_effective_user(const char* name);
/* With on == 0, databases that sessions (and the client's other
 * connections) open after this call leave each commit's flush to the
 * system instead of waiting for it; on != 0, the default, waits again.
 * For tests of many sessions writing one file at once: there each session
 * waits for the commits of all the others ahead of it, and on a loaded
 * machine a single flush has taken close to a second, so the disk, not the
 * client, would decide whether a wait outlasts the sessions' 5 seconds. */
NUVTEST_API void nuvtest_session_flush_commits(int on);
/* The number of password verifications the client has run (logins and
 * password changes, known users or not). */
NUVTEST_API unsigned long nuvtest_password_verifications(void);
/* With on != 0 (nested, undone by on == 0), statements this thread
 * prepares and steps count as the client's own and reach its tables
 * (nuv_...): tests look into them with it. */
NUVTEST_API void nuvtest_client_access(int on);
/* Calls the failover function registered on the session's server handle
 * with (svc, env, its context, type, event); its result goes to *result.
 * 0, or -1 when the session has no registration. */
NUVTEST_API int  nuvtest_fire_failover(NUVSvcCtx* svc, ub4 type, ub4 event, sb4* result);
/* Runs SQL on the session's own database connection inside its
 * transaction (opened when none is).  An SQLite result code. */
NUVTEST_API int  nuvtest_session_exec(NUVSvcCtx* svc, const char* sql);
/* From now on every LOB reports n deduplicated regions (0: none, as the
 * engine stores nothing twice). */
NUVTEST_API void nuvtest_lob_regions(unsigned n);

/* ---- queues and notifications -------------------------------------------
 * With on set, notifications are delivered synchronously: inside the
 * posting call or the commit (or immediate enqueue) that makes a message
 * visible, on the caller's thread, instead of on the client's notification
 * thread.  nuvtest_notifier_running tells whether that thread is alive. */
NUVTEST_API void nuvtest_notify_synchronous(int on);
NUVTEST_API int  nuvtest_notifier_running(void);

/* ---- the ledger -------------------------------------------------------- */
NUVTEST_API size_t nuvtest_live_handles(ub4 type);      /* 0 = all types */
NUVTEST_API size_t nuvtest_live_descriptors(ub4 type);  /* 0 = all types */
NUVTEST_API size_t nuvtest_live_objects(void);
NUVTEST_API size_t nuvtest_live_heap_blocks(void);
/* A readable list of everything still live, for failure messages. */
NUVTEST_API size_t nuvtest_ledger_report(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* NUVTEST_H */
