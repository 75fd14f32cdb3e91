// telvora-db: see tools/db_tool.h.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/db_tool.h"
#include "tools/whole_file_output.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = telvora::tools::RunDbTool(args, std::cout, std::cerr);
  // The last of the output may only fail at close (a file system that
  // reports errors late).
  errno = 0;
  if (std::fclose(stdout) != 0 && status != telvora::tools::kExitError) {
    std::cerr << "telvora-db: cannot write the output: " << telvora::tools::OutputFailureCause(errno) << "\n";
    return telvora::tools::kExitError;
  }
  return status;
}
