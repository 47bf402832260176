/*
 * Loads the PostgreSQL client library at run time and fills a table of function pointers from it,
 * so the program has no link-time need of it. The inline wrappers in the header call LoadLibpq on
 * each use; it returns the cached table while the library name is unchanged, and otherwise opens
 * the library and looks up every entry before replacing the table. Failures surface as StoreError.
 */
#include "results/libpq.h"

#include <dlfcn.h>

#include <mutex>

#include "results/store.h"

namespace results {

namespace {

std::string library_name = "libpq.so.5";

template <typename Entry>
bool Find(void* library, const char* name, Entry& entry, std::string& missing) {
  // The signature comes from the Libpq member passed in; dlsym checks only the name, so a wrong
  // declaration there would go unnoticed here.
  entry = reinterpret_cast<Entry>(dlsym(library, name));
  // Only the first absent name is kept: if PQstatus and PQfinish are both absent, the error names
  // PQstatus.
  if (!entry && missing.empty()) missing = name;
  return entry != nullptr;
}

}  // namespace

void SetLibpqName(const std::string& name) { library_name = name; }

const Libpq& LoadLibpq() {
  static std::mutex loading;
  static Libpq api{};
  static std::string loaded;
  std::lock_guard<std::mutex> hold(loading);
  // A failed load leaves this name unchanged, so the next call tries again.
  if (loaded == library_name) return api;
  // Kept loaded once found: its connections live to the program's end.
  void* library = dlopen(library_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror clears its message when read, hence one call, and it may return null.
    const char* why = dlerror();
    throw StoreError("a postgresql:// results store needs the PostgreSQL client library " + library_name +
                     ", which cannot be loaded (" + (why ? why : "not found") +
                     "): install the Debian package libpq5");
  }
  std::string missing;
  // Filled apart from the shared table, so a throw below never leaves that half replaced.
  Libpq found{};
  Find(library, "PQconnectdbParams", found.connectdbParams, missing);
  Find(library, "PQstatus", found.status, missing);
  Find(library, "PQerrorMessage", found.errorMessage, missing);
  Find(library, "PQconnectionNeedsPassword", found.connectionNeedsPassword, missing);
  Find(library, "PQfinish", found.finish, missing);
  Find(library, "PQsetNoticeProcessor", found.setNoticeProcessor, missing);
  Find(library, "PQconninfoParse", found.conninfoParse, missing);
  Find(library, "PQconninfoFree", found.conninfoFree, missing);
  Find(library, "PQfreemem", found.freemem, missing);
  Find(library, "PQuser", found.user, missing);
  Find(library, "PQsocket", found.socket, missing);
  Find(library, "PQsendQuery", found.sendQuery, missing);
  Find(library, "PQsendPrepare", found.sendPrepare, missing);
  Find(library, "PQsendQueryPrepared", found.sendQueryPrepared, missing);
  Find(library, "PQsetSingleRowMode", found.setSingleRowMode, missing);
  Find(library, "PQgetResult", found.getResult, missing);
  Find(library, "PQisBusy", found.isBusy, missing);
  Find(library, "PQconsumeInput", found.consumeInput, missing);
  Find(library, "PQresultStatus", found.resultStatus, missing);
  Find(library, "PQresultErrorMessage", found.resultErrorMessage, missing);
  Find(library, "PQresultErrorField", found.resultErrorField, missing);
  Find(library, "PQntuples", found.ntuples, missing);
  Find(library, "PQgetvalue", found.getvalue, missing);
  Find(library, "PQgetisnull", found.getisnull, missing);
  Find(library, "PQcmdTuples", found.cmdTuples, missing);
  Find(library, "PQclear", found.clear, missing);
  if (!missing.empty()) {
    dlclose(library);
    throw StoreError("the PostgreSQL client library " + library_name + " lacks " + missing +
                     ": install the Debian package libpq5 of this release");
  }
  api = found;
  loaded = library_name;
  return api;
}

}  // namespace results
