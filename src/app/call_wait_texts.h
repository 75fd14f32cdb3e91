#pragma once
// The call-wait dialog's own texts, written here in UTF-8 to be read and
// held as the code page 1256 bytes the dialog shows and puts in its messages
// (ExactCp1256: a character the code page lacks stops the program at the
// first window instead of showing another letter).
//
// Threads: any (built once, on first use, and never changed).

#include <string>

#include "app/cp1256_text.h"

namespace telvora::app {

struct TCallWaitTexts {
  std::string caption = ExactCp1256("Telvora .:. Dial Widnow");

  // The sentence "... in 10 seconds ...", in three labels: the seconds
  // between its start and its end count down.
  std::string sentence_start = ExactCp1256("لطفا گوشي تلفن را برداريد.ارتباط تا");
  std::string design_seconds = ExactCp1256("10");
  std::string sentence_end = ExactCp1256("ثانيه ديگر قطع خواهد شد.");

  std::string number_caption = ExactCp1256("شماره تلفن مورد نظر:");
  std::string status_caption = ExactCp1256("وضعيت :");
  std::string status_dialling = ExactCp1256("در حال شماره گيري يا بوق آزاد");
  std::string hangup_caption = ExactCp1256("قطع");
  std::string redial_caption = ExactCp1256("شماره گيري مجدد");
  std::string leave_caption = ExactCp1256("خروج");

  // The status after the countdown's hang-up and after the hang-up button.
  std::string automatic_hangup = ExactCp1256("ارتباط مودم از خط تلفن به صورت خودکار قطع گرديد.");
  std::string manual_hangup = ExactCp1256("ارتباط مودم از خط تلفن به صورت دستي قطع گرديد.");

  // Messages.
  std::string dial_error_prefix = ExactCp1256("خطا:");
  std::string hangup_error_prefix = ExactCp1256("Error: ");
};

inline const TCallWaitTexts& CallWaitTexts() {
  static const TCallWaitTexts texts;
  return texts;
}

}  // namespace telvora::app
