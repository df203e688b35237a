// zkasm: assembles a .zka file into a .zkx file (one hexadecimal word per line).
//
//   zkasm [--list] [-o OUT] FILE.zka
//   zkasm --help | --version
//
// When the compiler's source map FILE.zka.map is there, the map of code addresses is written
// beside the output as OUT.map (a failure to write it is a warning) and the listing shows the
// source lines; without one, a stale OUT.map is removed.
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
#include "common/version.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: zkasm [--list] [-o OUT] FILE.zka\n"
    "  Assembles FILE.zka into FILE.zkx (the last extension replaced, or .zkx appended).\n"
    "  -o OUT      write the program to OUT instead\n"
    "  --list      print the listing (address, words, disassembly, source) on standard output\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

struct Arguments {
  std::string input;
  std::string output;
  bool listing = false;
  bool help = false;
  bool version = false;
};

// Parses the command line; nullopt on bad usage.
std::optional<Arguments> ParseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--version") {
      args.version = true;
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
  if (args.help || args.version) return args;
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

// The compiler's map of the input's lines, when there is a readable one.
std::optional<zelk::SourceMap> ReadSourceMap(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  std::string text;
  if (!ReadFile(path, text)) return std::nullopt;
  std::optional<zelk::SourceMap> map = zelk::SourceMap::Parse(text);
  if (!map || map->KeyKind() != zelk::SourceMap::Keys::ZkaLines) {
    std::cerr << "zkasm: warning: " << path << " is not a source map of assembly lines; ignored\n";
    return std::nullopt;
  }
  return map;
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
  if (args->version) {
    std::cout << zelk::VersionText("zkasm");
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
  std::optional<zelk::SourceMap> lines = ReadSourceMap(zelk::SourceMapPathOf(args->input));
  zelk::AsmOptions options;
  options.listing = args->listing || lines.has_value();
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
  const std::string mapPath = zelk::SourceMapPathOf(args->output);
  if (lines) {
    if (!WriteAtomically(mapPath, zelk::AddressMapOf(*lines, result).Format(), reason)) {
      std::cerr << "zkasm: warning: cannot write " << mapPath << ": " << reason << "\n";
    }
  } else {
    std::error_code ignored;
    std::filesystem::remove(mapPath, ignored);  // it belonged to an earlier program
  }
  if (args->listing) std::cout << zelk::FormatListing(result, lines ? &*lines : nullptr);
  return kExitOk;
}
