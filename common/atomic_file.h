// Replacing a file without ever leaving it half written: the new content goes to a temporary
// file in the target's directory, which is flushed, synced and renamed over the target only
// when every byte is written. Until then the target keeps its old content; a failed or
// abandoned write removes the temporary file. A target that exists and is no regular file (a
// device such as /dev/null or /dev/stdout, a named pipe) is written directly: it cannot be
// replaced, and renaming a file over it would put an ordinary file in its place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelk {

class AtomicFile {
 public:
  // Sync: the content reaches the disk before the rename (survives a power failure). Flush:
  // the content reaches the system before the rename (survives the process being killed),
  // for writers that replace a file often.
  enum class Durability { Sync, Flush };

  AtomicFile() = default;
  ~AtomicFile() { Abandon(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `target` (or opens a target that is no regular file). A
  // target that is a symbolic link is replaced at the link's destination (the link stays); an
  // existing target's permissions carry over. False, with the reason, when the target is a
  // directory or the file cannot be created.
  bool Open(const std::string& target, std::string* reason);
  std::FILE* Stream() const { return stream_; }
  // Flushes, syncs and closes the temporary file and renames it over the target. False, with
  // the reason, when any write failed: the temporary file is removed, the target untouched.
  bool Commit(std::string* reason, Durability durability = Durability::Sync);
  // Removes the temporary file (if any); the target stays as it was.
  void Abandon();

 private:
  std::FILE* stream_ = nullptr;
  std::string target_;
  std::string temporary_;  // empty when the target is written directly
};

// Writes `bytes` as the whole new content of `target` through an AtomicFile. False, with the
// reason, when it cannot: the target keeps what it held and no partial file is left.
bool WriteWholeFile(const std::string& target, const std::vector<uint8_t>& bytes, std::string* reason,
                    AtomicFile::Durability durability = AtomicFile::Durability::Sync);

// True when both paths name the same existing file, also through symbolic or hard links.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace zelk
