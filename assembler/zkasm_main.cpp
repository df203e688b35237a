// zkasm: assembles a .zka file into a .zkx file (one hexadecimal word per line).
//
//   zkasm [--list] [-o OUT] FILE.zka
//
// Exit status: 0 success, 1 assembly or file error, 2 bad usage. On any error no output file
// is left behind: the words go to a temporary file beside the output, renamed on success.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: zkasm [--list] [-o OUT] FILE.zka\n"
    "  Assembles FILE.zka into FILE.zkx (the last extension replaced, or .zkx appended).\n"
    "  -o OUT   write the program to OUT instead\n"
    "  --list   print the listing (address, words, disassembly, source) on standard output\n"
    "  --help   show this text\n";

struct Arguments {
  std::string input;
  std::string output;
  bool listing = false;
  bool help = false;
};

// Parses the command line; nullopt on bad usage.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--list") {
      args.listing = true;
    } else if (arg == "-o") {
      if (i + 1 >= argc || !args.output.empty()) return std::nullopt;
      args.output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;
    } else {
      if (!args.input.empty()) return std::nullopt;
      args.input = arg;
    }
  }
  if (args.help) return args;
  if (args.input.empty()) return std::nullopt;
  if (args.output.empty()) args.output = std::filesystem::path(args.input).replace_extension(".zkx").string();
  return args;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    errno = EISDIR;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = buffer.str();
  return true;
}

// Writes `content` to a temporary file in the directory of `path`, then renames it to `path`.
bool WriteAtomically(const std::string& path, const std::string& content, std::string& reason) {
  std::filesystem::path target(path);
  std::filesystem::path directory = target.parent_path();
  std::string pattern = (directory / (target.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // mkstemp creates the file for its owner only; give it the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const char* data = content.data();
  size_t left = content.size();
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      data += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (!ok) reason = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (ok && std::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (!ok) std::remove(name.data());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> args = ParseArguments(argc, argv);
  if (!args) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  if (args->help) {
    std::cout << kUsage;
    return kExitOk;
  }
  std::string text;
  if (!ReadFile(args->input, text)) {
    std::cerr << "zkasm: error: cannot read " << args->input << ": " << std::strerror(errno) << "\n";
    return kExitError;
  }
  zelk::AsmOptions options;
  options.listing = args->listing;
  zelk::AsmResult result = zelk::Assemble(text, args->input, options);
  if (!result.ok) {
    std::cerr << result.error.Format() << "\n";
    return kExitError;
  }
  std::string reason;
  if (!WriteAtomically(args->output, zelk::FormatZkx(result.words), reason)) {
    std::cerr << "zkasm: error: cannot write " << args->output << ": " << reason << "\n";
    return kExitError;
  }
  if (args->listing) std::cout << zelk::FormatListing(result);
  return kExitOk;
}
