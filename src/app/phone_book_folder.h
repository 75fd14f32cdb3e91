#pragma once
// Where the phone book's table lies.
//
// The program's own folder, when its user may write there: the build tree,
// a copy carried on a stick. An installed program's folder (/usr/bin) is
// the system's and every user's, so there the table lives in the user's own
// data folder instead, $XDG_DATA_HOME/telvora (by default
// ~/.local/share/telvora), and two users of one machine have two books.
//
// Only the file system and the environment are looked at; any thread.

#include <string>

namespace telvora::app {

// The folder under the user's data folder that holds the phone book.
inline constexpr char kUserDataFolderName[] = "telvora";

struct TPhoneBookFolder {
  std::string path;        // ends with '/'
  bool user_data = false;  // the user's data folder, not the program's own
};

// The folder of the running program's executable, with its trailing
// separator.
std::string ProgramFolder();

// $XDG_DATA_HOME/telvora/, or $HOME/.local/share/telvora/ when
// XDG_DATA_HOME is unset, empty or not an absolute path (such a value is
// to be ignored); the home folder comes from the password database when
// HOME is unset. Empty when the user has no home folder at all.
std::string UserDataFolder();

// The table's folder for a program in `program_folder`: that folder when
// its user may make files in it (judged by access(2), so a read-only mount
// counts as not writable even for root), else the user's data folder.
TPhoneBookFolder ChoosePhoneBookFolder(const std::string& program_folder);

// The running program's table folder.
TPhoneBookFolder FindPhoneBookFolder();

}  // namespace telvora::app
