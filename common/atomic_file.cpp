#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelk {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The file a write to `path` finally reaches: symbolic links followed (a dangling link's
// destination included), other names unchanged.
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on links in a path
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string link(static_cast<size_t>(info.st_size) + 1, '\0');
    ssize_t n = readlink(current.c_str(), link.data(), link.size());
    if (n < 0) return current;
    link.resize(static_cast<size_t>(n));
    size_t slash = current.rfind('/');
    if (link.empty() || link[0] == '/' || slash == std::string::npos) {
      current = link;
    } else {
      current = current.substr(0, slash + 1) + link;
    }
  }
  return current;
}

}  // namespace

bool AtomicFile::Open(const std::string& target, std::string* reason) {
  Abandon();
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // A device or a pipe, reached through links as the system resolves them (/dev/stdout is a
    // link into /proc whose last step names no file).
    target_ = target;
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (stream_ == nullptr) {
      *reason = Reason(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    return true;
  }
  target_ = ResolveLinks(target);
  bool exists = stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    *reason = Reason(EISDIR);
    return false;
  }
  if (!target_.empty() && target_.back() == '/') {
    *reason = Reason(EISDIR);
    return false;
  }
  // A name that no other writer picks: the process id and a counter, created exclusively.
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary_ = target_ + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // umask applies
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *reason = Reason(errno);
    temporary_.clear();
    return false;
  }
  if (exists) fchmod(fd, info.st_mode & 07777);
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *reason = Reason(errno);
    close(fd);
    Abandon();
    return false;
  }
  return true;
}

bool AtomicFile::Commit(std::string* reason, Durability durability) {
  if (stream_ == nullptr) {
    *reason = Reason(EBADF);
    return false;
  }
  errno = 0;
  int error = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno != 0 ? errno : EIO;
  const bool direct = temporary_.empty();
  if (error == 0 && !direct && durability == Durability::Sync && fsync(fileno(stream_)) != 0 && errno != EINVAL) {
    error = errno;
  }
  if (std::fclose(stream_) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  stream_ = nullptr;
  if (error == 0 && !direct && std::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    *reason = Reason(error);
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void AtomicFile::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool WriteWholeFile(const std::string& target, const std::vector<uint8_t>& bytes, std::string* reason,
                    AtomicFile::Durability durability) {
  AtomicFile file;
  std::string why;
  bool ok = file.Open(target, &why);
  if (ok && std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
    why = std::strerror(errno != 0 ? errno : EIO);
    ok = false;
  }
  ok = ok && file.Commit(&why, durability);
  if (!ok && reason != nullptr) *reason = why;
  return ok;  // a failure leaves no file: the temporary one goes with `file`
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace zelk
