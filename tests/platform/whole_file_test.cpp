#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace {

struct Folder : TempDir {
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
  }
};

TEST(WholeFile, ReplacesTheFileOnlyWhenAllOfItIsWritten) {
  Folder dir;
  const std::string file = dir.path + "/report.html";
  ASSERT_FALSE(platform::WriteWholeFile(file, "first\n"));
  EXPECT_EQ(Slurp(file), "first\n");
  chmod(file.c_str(), 0640);

  // A limit on the size of files fails the write half-way: the old file stays.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<std::string> failure = platform::WriteWholeFile(file, std::string(5000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(failure, std::optional<std::string>("File too large"));
  EXPECT_EQ(Slurp(file), "first\n");
  EXPECT_EQ(dir.Entries(), 1u) << "no temporary file is left";

  // The new file keeps the old one's mode; through a link, the file it names is replaced.
  const std::string link = dir.path + "/link.html";
  ASSERT_EQ(symlink("report.html", link.c_str()), 0);
  ASSERT_FALSE(platform::WriteWholeFile(link, "second\n"));
  EXPECT_EQ(Slurp(file), "second\n");
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // What is no regular file is written as it is.
  EXPECT_FALSE(platform::WriteWholeFile("/dev/null", "gone\n"));
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(platform::WriteWholeFile("/dev/full", "x"), std::optional<std::string>("No space left on device"));
  }
  EXPECT_EQ(platform::WriteWholeFile(dir.path + "/none/x", "x"),
            std::optional<std::string>("No such file or directory"));
}

}  // namespace
