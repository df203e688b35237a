// AtomicFile on targets that are no regular files: they are written directly, never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/atomic_file.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

bool IsCharacterDevice(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

// Renaming a file over /dev/null (possible for root) would have put a regular file there.
TEST(AtomicFile, DevicesAreWrittenNotReplaced) {
  AtomicFile null;
  std::string reason;
  ASSERT_TRUE(null.Open("/dev/null", &reason)) << reason;
  std::fputs("nothing", null.Stream());
  EXPECT_TRUE(null.Commit(&reason)) << reason;
  EXPECT_TRUE(IsCharacterDevice("/dev/null"));

  AtomicFile full;  // every write fails there as on a full disk
  ASSERT_TRUE(full.Open("/dev/full", &reason)) << reason;
  std::fputs("more than fits", full.Stream());
  EXPECT_FALSE(full.Commit(&reason));
  EXPECT_EQ(reason, "No space left on device");
  EXPECT_TRUE(IsCharacterDevice("/dev/full"));
}

TEST(AtomicFile, NamedPipeIsWrittenThrough) {
  fs::path dir = fs::temp_directory_path() / ("atomic-file-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(pipe, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    received = all.str();
  });
  AtomicFile file;
  std::string reason;
  ASSERT_TRUE(file.Open(pipe.string(), &reason)) << reason;
  std::fputs("through the pipe", file.Stream());
  EXPECT_TRUE(file.Commit(&reason)) << reason;
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelk
