#pragma once
// The first start of an installed phone book. Its table belongs in the
// user's data folder (phone_book_folder.h), which holds nothing yet. The
// phone book never creates its table itself; as `make run` does for the
// build tree, its companion program `telvora-db create-phonebook` makes an
// empty one, so that the menu entry's first start opens an empty book.
//
// Threads: the GUI thread, with the application object made, before the
// main window is shown.

#include <string>

namespace telvora::app {

// The companion program's file name, beside the phone book's.
inline constexpr char kCompanionProgramName[] = "telvora-db";

// When `folder` holds no PhoneBook table: makes the folder (only its user may
// enter it: contacts are personal) and runs `companion create-phonebook
// folder`, which refuses to replace a table that appeared meanwhile. A
// failure is reported on standard error; opening the table then fails with
// the engine's message naming the folder. Returns whether the table is
// there afterwards.
bool MakeFirstPhoneBook(const std::string& folder, const std::string& companion);

}  // namespace telvora::app
