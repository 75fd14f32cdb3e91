#pragma once
// The place a telvora-db error is about. The engine names a table by its
// bare name ("Table 'PhoneBook' does not exist"), which says nothing about
// where it looked; the tool knows the path the user gave and puts it in
// front of the engine's message, with what the path itself shows (a folder
// that is not there, a table another program holds exclusively).
//
// One command runs at a time: the place is kept for the running command
// (thread-local), noted when its TABLE argument is parsed.

#include <string>

#include "tools/table_argument.h"

namespace telvora::tools {

// Notes the table the running command works on.
void NoteCommandTable(const TableArgument& table);
// Forgets it, before the next command.
void ForgetCommandTable();

// What goes in front of an engine error with this system error number
// (the engine's SystemErrorNumber): "PATH: " and, where it applies, why,
// e.g. "data/PhoneBook: the folder 'data/' does not exist: ". Empty when
// no table was noted.
std::string EngineErrorContext(unsigned system_error);

}  // namespace telvora::tools
