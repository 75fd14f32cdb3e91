// telvora: the phone book. Creates the application object, then the main
// window, the data module and the two dialogs in that order, shows the main
// window (which opens the PhoneBook table of the phone book's folder, see
// phone_book_folder.h) and runs until the main window is closed. An
// installed program's first start has the companion make an empty table in
// the user's data folder first (first_phone_book.h).
//
// Without a display the windows are served over VNC on the loopback address
// (or drawn offscreen into a PNG file); see headless_display.h.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/application.h"
#include "app/first_phone_book.h"
#include "app/form1.h"
#include "app/headless_display.h"
#include "app/phone_book_folder.h"
#include "app/phone_book_windows.h"

namespace {

namespace app = telvora::app;

// Beside the build tree's bin/ (build/screenshots/) for a program run from
// there; in the user's data folder for an installed one, whose own
// surroundings are not the user's to write.
std::string ScreenshotPath(const app::TPhoneBookFolder& folder) {
  const std::filesystem::path table_folder = std::filesystem::path(folder.path).parent_path();
  const std::filesystem::path base = folder.user_data ? table_folder : table_folder.parent_path();
  return (base / "screenshots" / "telvora.png").string();
}

}  // namespace

int main(int argc, char** argv) {
  const app::TPhoneBookFolder folder = app::FindPhoneBookFolder();
  const app::THeadlessPlan plan = app::PrepareHeadlessDisplay(ScreenshotPath(folder));
  app::TApplication application(argc, argv);
  app::StartHeadlessDisplay(plan);
  if (folder.user_data) app::MakeFirstPhoneBook(folder.path, app::ProgramFolder() + app::kCompanionProgramName);

  int result = 0;
  {
    app::TPhoneBookWindows windows;
    app::Form1->SetTableFolder(folder.path);
    app::Form1->show();
    app::ShowHeadlessWindow(plan, app::Form1);
    result = application.exec();
  }
  return result;
}
