#pragma once
// The main function of a benchmark program: runs it and turns an exception
// into a message on standard error, named after the program, and exit
// status 1, so that the report gatherer shows why a benchmark failed.

#include <cstdio>
#include <exception>

namespace telvora::bench {

template <typename Run>
int RunReportingFailure(const char* program, Run run) {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return 1;
  }
}

}  // namespace telvora::bench
