// zkasm: assembles a .zka file into a .zkx file (one hexadecimal word per line).
//
//   zkasm [--list] [-o OUT] FILE.zka
//
// Exit status: 0 success, 1 assembly or file error, 2 bad usage. On any error no output file
// is left behind and an earlier one stays as it was: the words go to a temporary file beside
// the output, renamed on success. An output that is the input itself (also through links) or
// a directory is refused before anything is read.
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
#include "common/atomic_file.h"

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

// Writes `content` to a temporary file beside `path`, renamed over `path` once complete.
bool WriteAtomically(const std::string& path, const std::string& content, std::string& reason) {
  zelk::AtomicFile file;
  if (!file.Open(path, &reason)) return false;
  std::fwrite(content.data(), 1, content.size(), file.Stream());
  return file.Commit(&reason);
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
  if (zelk::IsSameFile(args->input, args->output)) {
    std::cerr << "zkasm: error: " << args->output << " is the input file itself; it is left as it is\n";
    return kExitError;
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(args->output, ignored)) {
    std::cerr << "zkasm: error: cannot write " << args->output << ": " << std::strerror(EISDIR) << "\n";
    return kExitError;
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
