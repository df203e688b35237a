/*
 * Hands the arguments after the program name to RunZlc and exits with its result.
 */
#include <string>
#include <vector>

#include "compiler/frontend/driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return zelk::RunZlc(arguments);
}
