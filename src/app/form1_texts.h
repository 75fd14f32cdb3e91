#pragma once
// The main window's own texts, written here in UTF-8 to be read and held as
// the code page 1256 bytes the window shows, compares and puts in its
// messages (ExactCp1256: a character the code page lacks stops the program
// at the first window instead of showing another letter).
//
// Threads: any (built once, on first use, and never changed).

#include <array>
#include <string>

#include "app/cp1256_text.h"

namespace telvora::app {

struct TForm1Texts {
  // The record editor.
  std::string name_caption = ExactCp1256("نام :");
  std::string family_caption = ExactCp1256("نام خانوادگي :");
  std::string tel1_caption = ExactCp1256(" شماره تلفن :");  // with a space in front
  std::string tel2_caption = ExactCp1256("شماره فکس :");
  std::string mobile_caption = ExactCp1256("موبايل:");
  std::string address_caption = ExactCp1256("آدرس:");
  std::string new_caption = ExactCp1256("جديد");
  std::string new_hint = ExactCp1256("ايجاد رکورد جديد");
  std::string save_caption = ExactCp1256("ثبت");
  std::string save_hint = ExactCp1256("ثبت اطلاعات وارد شده");
  std::string cancel_caption = ExactCp1256("لغو");
  std::string cancel_hint = ExactCp1256("لغو اطلاعات وارد شده");
  std::string delete_caption = ExactCp1256("حذف");
  std::string delete_hint = ExactCp1256("حذف رکورد جاري");

  // The search strip and the dial button.
  std::string search_by_caption = ExactCp1256("جستجو برحسب :");
  std::string search_text_hint = ExactCp1256("موضوع جستجو");
  std::string search_field_hint = ExactCp1256("منوي انتخاب متد جستجو");
  std::string search_on_hint = ExactCp1256("فعال کردن قسمت جستجو");
  std::string dial_caption = ExactCp1256("شماره گيري");
  std::string dial_hint = ExactCp1256("ورود به صفحه انتخاب شماره تلفن");

  // The number columns' menu (dial_caption is its first item).
  std::string hangup_caption = ExactCp1256("قطع ارتباط");

  // The grid's column titles.
  std::string address_title = ExactCp1256("آدرس");
  std::string mobile_title = ExactCp1256("شماره موبايل");
  std::string tel2_title = ExactCp1256("شماره فکس");
  std::string tel1_title = ExactCp1256("شماره تلفن ");  // with its space at the end
  std::string family_title = ExactCp1256("نام خانوادگي");
  std::string name_title = ExactCp1256("نام");

  // The search list's items, in the list's order, and the filter prefix
  // each selects.
  struct SearchField {
    std::string item;
    const char* prefix;
  };
  std::array<SearchField, 5> search_fields = {{
      {ExactCp1256("نام"), "name="},
      {ExactCp1256("نام خانوادگي"), "family="},
      {ExactCp1256("شماره تلفن"), "Tel1="},
      {ExactCp1256("شماره موبايل"), "Mobile="},
      {ExactCp1256("آدرس"), "Address="},
  }};

  // Messages.
  std::string delete_question = ExactCp1256("آيا مطمئنيد که ميخواهيد رکورد مورد نظر را حذف کنيد؟");
  std::string deleted_message = ExactCp1256("رکورد مورد نظر شما حذف گرديد");
  std::string dial_error_prefix = ExactCp1256("خطا:");
  std::string hangup_error_prefix = ExactCp1256("Error: ");
  std::string activation_error_head =
      ExactCp1256("Error while activating the telephone device.\r\n\r\nTelephone device name: ");
  std::string activation_error_message = ExactCp1256("Error message: ");
};

inline const TForm1Texts& Form1Texts() {
  static const TForm1Texts texts;
  return texts;
}

}  // namespace telvora::app
