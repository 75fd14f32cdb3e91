#pragma once
// Output that either arrives whole or is reported as not written: a backup
// script that redirects telvora-db to a file on a full disk must see a
// failure, never an empty or half file with exit status 0.
//
// Any thread; WriteFileWhole changes nothing but the target and its own
// temporary file.

#include <string>
#include <string_view>

namespace telvora::tools {

// Why a file-system call failed, for a person: "the disk is full" for
// ENOSPC (and EDQUOT), "an input/output error" for EIO, else the C
// library's text.
std::string OutputFailureCause(int error);

// Puts `bytes` in the file at `path`, whole or not at all: they go to a
// new temporary file in the same folder, which is synced and then renamed
// over `path`. On any failure the temporary file is removed, whatever was
// at `path` stays as it was, and a std::runtime_error names the file and
// the cause.
void WriteFileWhole(const std::string& path, std::string_view bytes);

}  // namespace telvora::tools
