#pragma once
// The number selection dialog's own texts, written here in UTF-8 to be read
// and held as the code page 1256 bytes the dialog shows and puts in its
// messages (ExactCp1256: a character the code page lacks stops the program
// at the first window instead of showing another letter).
//
// Threads: any (built once, on first use, and never changed).

#include <string>

#include "app/cp1256_text.h"

namespace telvora::app {

struct TSelectNumberFormTexts {
  std::string caption = ExactCp1256("Select Number");
  std::string tel1_caption = ExactCp1256("شماره تلفن :");
  std::string tel2_caption = ExactCp1256("شماره فکس :");
  std::string mobile_caption = ExactCp1256("شماره موبايل :");
  std::string dial_caption = ExactCp1256("شماره گيري");
  std::string cancel_caption = ExactCp1256("لغو");

  // Messages.
  std::string no_dialable_number = ExactCp1256("هيچ شماره فعالي براي شماره گيري وجود ندارد");
  std::string dial_error_prefix = ExactCp1256("خطا:");
};

inline const TSelectNumberFormTexts& SelectNumberFormTexts() {
  static const TSelectNumberFormTexts texts;
  return texts;
}

}  // namespace telvora::app
