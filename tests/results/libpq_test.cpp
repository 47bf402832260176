#include "results/libpq.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "results/store.h"

namespace {

using testing::HasSubstr;

std::string OpenError(const std::string& library) {
  results::SetLibpqName(library);
  std::string message;
  try {
    results::OpenStore("postgresql://k9@127.0.0.1:1/results", false);
  } catch (const results::StoreError& e) {
    message = e.what();
  }
  results::SetLibpqName("libpq.so.5");
  return message;
}

TEST(Libpq, AMissingOrForeignLibraryIsToldWithWhatToInstall) {
  EXPECT_THAT(OpenError("libpq-missing.so.9"),
              AllOf(HasSubstr("needs the PostgreSQL client library libpq-missing.so.9"),
                    HasSubstr("install the Debian package libpq5")));
  EXPECT_THAT(OpenError("libsqlite3.so.0"), HasSubstr("libsqlite3.so.0 lacks PQconnectdbParams"));
  // Found again once it is there: the server's absence is told, not the library's.
  EXPECT_THAT(OpenError("libpq.so.5"), HasSubstr("results server"));
}

// The dynamic loader's own account of what the program loads.
int LibpqLoads(const std::string& folder, const std::string& arguments) {
  // The station's own database, where a run goes when the server is away, is in `folder`.
  const std::string command = "XDG_DATA_HOME=" + folder + " LD_DEBUG=files " + std::string(K9_PROGRAM) + " --script " + K9_SOURCE_DIR +
                              "/bench/full_checkout.scn " + arguments + " 2>&1 >/dev/null | grep -c 'file=libpq.so.5'";
  FILE* pipe = popen(command.c_str(), "r");
  char count[32] = "";
  if (!pipe || !std::fgets(count, sizeof count, pipe)) count[0] = '\0';
  if (pipe) pclose(pipe);
  return std::atoi(count);
}

TEST(Libpq, LoadedForAPostgresStoreOnly) {
  char folder[] = "/tmp/k9libpq-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  EXPECT_EQ(LibpqLoads(folder, "--no-results"), 0);
  EXPECT_EQ(LibpqLoads(folder, "--results " + std::string(folder) + "/results.db"), 0);
  EXPECT_GT(LibpqLoads(folder, "--results postgresql://k9@127.0.0.1:1/results"), 0);
  std::system(("rm -rf " + std::string(folder)).c_str());
}

}  // namespace
