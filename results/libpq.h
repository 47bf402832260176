#pragma once
// The few calls of the PostgreSQL client library (libpq.so.5) that the
// PostgreSQL store makes, declared here and found in the library when a
// postgresql:// store is first opened: a run into SQLite, or with no record,
// never loads libpq and the libraries it brings (Kerberos, LDAP, TLS).
// Names and values are those of libpq's stable interface.
#include <string>

namespace results {

struct PGconn;
struct PGresult;
using Oid = unsigned int;
enum ConnStatusType { CONNECTION_OK = 0, CONNECTION_BAD = 1 };
enum ExecStatusType {
  PGRES_EMPTY_QUERY = 0,
  PGRES_COMMAND_OK = 1,
  PGRES_TUPLES_OK = 2,
  PGRES_COPY_OUT = 3,
  PGRES_COPY_IN = 4,
  PGRES_BAD_RESPONSE = 5,
  PGRES_NONFATAL_ERROR = 6,
  PGRES_FATAL_ERROR = 7,
  PGRES_COPY_BOTH = 8,
  PGRES_SINGLE_TUPLE = 9,
};
inline constexpr int PG_DIAG_SQLSTATE = 'C';
struct PQconninfoOption {
  char* keyword;
  char* envvar;
  char* compiled;
  char* val;
  char* label;
  char* dispchar;
  int dispsize;
};
using PQnoticeProcessor = void (*)(void* arg, const char* message);

// The library's entry points, once it is loaded.
struct Libpq {
  PGconn* (*connectdbParams)(const char* const*, const char* const*, int);
  ConnStatusType (*status)(const PGconn*);
  char* (*errorMessage)(const PGconn*);
  int (*connectionNeedsPassword)(const PGconn*);
  void (*finish)(PGconn*);
  PQnoticeProcessor (*setNoticeProcessor)(PGconn*, PQnoticeProcessor, void*);
  PQconninfoOption* (*conninfoParse)(const char*, char**);
  void (*conninfoFree)(PQconninfoOption*);
  void (*freemem)(void*);
  char* (*user)(const PGconn*);
  int (*socket)(const PGconn*);
  int (*sendQuery)(PGconn*, const char*);
  int (*sendPrepare)(PGconn*, const char*, const char*, int, const Oid*);
  int (*sendQueryPrepared)(PGconn*, const char*, int, const char* const*, const int*, const int*, int);
  int (*setSingleRowMode)(PGconn*);
  PGresult* (*getResult)(PGconn*);
  int (*isBusy)(PGconn*);
  int (*consumeInput)(PGconn*);
  ExecStatusType (*resultStatus)(const PGresult*);
  char* (*resultErrorMessage)(const PGresult*);
  char* (*resultErrorField)(const PGresult*, int);
  int (*ntuples)(const PGresult*);
  char* (*getvalue)(const PGresult*, int, int);
  int (*getisnull)(const PGresult*, int, int);
  char* (*cmdTuples)(PGresult*);
  void (*clear)(PGresult*);
};

// Loads libpq.so.5 at the first call; StoreError saying what to install
// when it is missing or lacks a call.
const Libpq& LoadLibpq();
// Where the library is looked for ("libpq.so.5"); a test names another.
void SetLibpqName(const std::string& name);

inline PGconn* PQconnectdbParams(const char* const* keys, const char* const* values, int expand) {
  return LoadLibpq().connectdbParams(keys, values, expand);
}
inline ConnStatusType PQstatus(const PGconn* c) { return LoadLibpq().status(c); }
inline char* PQerrorMessage(const PGconn* c) { return LoadLibpq().errorMessage(c); }
inline int PQconnectionNeedsPassword(const PGconn* c) { return LoadLibpq().connectionNeedsPassword(c); }
// Nothing to finish or clear is no reason to load the library.
inline void PQfinish(PGconn* c) {
  if (c) LoadLibpq().finish(c);
}
inline PQnoticeProcessor PQsetNoticeProcessor(PGconn* c, PQnoticeProcessor p, void* arg) {
  return LoadLibpq().setNoticeProcessor(c, p, arg);
}
inline PQconninfoOption* PQconninfoParse(const char* text, char** error) {
  return LoadLibpq().conninfoParse(text, error);
}
inline void PQconninfoFree(PQconninfoOption* o) {
  if (o) LoadLibpq().conninfoFree(o);
}
inline void PQfreemem(void* p) {
  if (p) LoadLibpq().freemem(p);
}
inline char* PQuser(const PGconn* c) { return LoadLibpq().user(c); }
inline int PQsocket(const PGconn* c) { return LoadLibpq().socket(c); }
inline int PQsendQuery(PGconn* c, const char* sql) { return LoadLibpq().sendQuery(c, sql); }
inline int PQsendPrepare(PGconn* c, const char* name, const char* sql, int n, const Oid* types) {
  return LoadLibpq().sendPrepare(c, name, sql, n, types);
}
inline int PQsendQueryPrepared(PGconn* c, const char* name, int n, const char* const* values, const int* lengths,
                               const int* formats, int result_format) {
  return LoadLibpq().sendQueryPrepared(c, name, n, values, lengths, formats, result_format);
}
inline int PQsetSingleRowMode(PGconn* c) { return LoadLibpq().setSingleRowMode(c); }
inline PGresult* PQgetResult(PGconn* c) { return LoadLibpq().getResult(c); }
inline int PQisBusy(PGconn* c) { return LoadLibpq().isBusy(c); }
inline int PQconsumeInput(PGconn* c) { return LoadLibpq().consumeInput(c); }
inline ExecStatusType PQresultStatus(const PGresult* r) { return LoadLibpq().resultStatus(r); }
inline char* PQresultErrorMessage(const PGresult* r) { return LoadLibpq().resultErrorMessage(r); }
inline char* PQresultErrorField(const PGresult* r, int field) { return LoadLibpq().resultErrorField(r, field); }
inline int PQntuples(const PGresult* r) { return LoadLibpq().ntuples(r); }
inline char* PQgetvalue(const PGresult* r, int row, int column) { return LoadLibpq().getvalue(r, row, column); }
inline int PQgetisnull(const PGresult* r, int row, int column) { return LoadLibpq().getisnull(r, row, column); }
inline char* PQcmdTuples(PGresult* r) { return LoadLibpq().cmdTuples(r); }
inline void PQclear(PGresult* r) {
  if (r) LoadLibpq().clear(r);
}

}  // namespace results
