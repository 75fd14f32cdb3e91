// The keys duplicates compares: one number written in the ways people
// write it gives one key with the region's rules, and one Persian name
// typed with either keyboard, vowel marks or joiners gives one key.

#include <gtest/gtest.h>

#include <string>

#include "tools/persian_name_key.h"
#include "tools/phone_number_key.h"

namespace telvora::tools {
namespace {

TEST(PhoneNumberKeyTest, WritingsOfOneNumberShareAKey) {
  struct Case {
    const char* text;
    const char* region;
    const char* key;
  };
  const Case cases[] = {
      {"0912 123 4567", "IR", "+989121234567"},
      {"+98 912 123 4567", "IR", "+989121234567"},
      {"00989121234567", "IR", "+989121234567"},
      {"989121234567", "IR", "+989121234567"},
      {"9121234567", "IR", "+989121234567"},
      {"0912-123-4567", "IR", "+989121234567"},
      {"۰۹۱۲ ۱۲۳ ۴۵۶۷", "IR", "+989121234567"},  // Persian digits
      {"٠٩١٢١٢٣٤٥٦٧", "IR", "+989121234567"},     // Arabic-Indic digits
      {"021 8888 7777", "IR", "+982188887777"},
      // Another region: its trunk prefix and international prefix, and a
      // number with a country code keeps it whatever the region.
      {"0912 123 4567", "DE", "+499121234567"},
      {"030 1234567", "DE", "+49301234567"},
      {"00989121234567", "DE", "+989121234567"},
      // What libphonenumber cannot read as a number keeps its digits.
      {"+999 123 456", "IR", "999123456"},
      {"1234567890123456789012", "IR", "1234567890123456789012"},
      {"۱", "IR", "1"},
      // The phone book's placeholders for "no number", and no number.
      {"0", "IR", ""},
      {"000", "IR", ""},
      {"-", "IR", ""},
      {"", "IR", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhoneNumberKey(c.text, c.region), c.key) << c.text << " in " << c.region;
  }
}

TEST(PhoneNumberKeyTest, RegionsAreLibphonenumbersTwoLetterCodes) {
  EXPECT_TRUE(IsKnownPhoneRegion("IR"));
  EXPECT_TRUE(IsKnownPhoneRegion("DE"));
  EXPECT_FALSE(IsKnownPhoneRegion("ZZ"));
  EXPECT_FALSE(IsKnownPhoneRegion("ir"));
  EXPECT_FALSE(IsKnownPhoneRegion(""));
}

TEST(PersianNameKeyTest, WritingsOfOneNameShareAKey) {
  struct Case {
    const char* name_a;
    const char* family_a;
    const char* name_b;
    const char* family_b;
  };
  const Case same[] = {
      {"علی", "رضایی", "علي", "رضايي"},               // Persian and Arabic yeh
      {"علی", "", "على", ""},                           // alef maksura
      {"کاظم", "کریمی", "كاظم", "كريمي"},             // keheh and Arabic kaf
      {"مُحَمَّد", "", "محمد", ""},                     // vowel marks and shadda
      {"أحمد", "", "احمد", ""},                         // alef with hamza
      {"آرش", "", "ارش", ""},                           // alef with madda
      {"مؤمن", "", "مومن", ""},                         // waw with hamza
      {"فاطمة", "", "فاطمه", ""},                       // teh marbuta
      {"محمدرضا", "", "محمد\u200Cرضا", ""},             // zero-width non-joiner
      {"محمدرضا", "", "محمد\u200Dرضا", ""},             // zero-width joiner
      {"محمدرضا", "", "محمد رضا", ""},                  // blank
      {"محمد", "", "محمـــد", ""},                      // tatweel
      {"Ali", "Rezaei", "ali", "REZAEI"},
  };
  for (const Case& c : same) {
    EXPECT_EQ(PersianNameKey(c.name_a, c.family_a), PersianNameKey(c.name_b, c.family_b))
        << c.name_a << " " << c.family_a << " / " << c.name_b << " " << c.family_b;
  }
  const Case different[] = {
      {"علی", "رضایی", "علی", "رضا"},
      {"علی رضا", "احمدی", "علی", "رضا احمدی"},  // the split between name and family
      {"سارا", "", "", "سارا"},
  };
  for (const Case& c : different) {
    EXPECT_NE(PersianNameKey(c.name_a, c.family_a), PersianNameKey(c.name_b, c.family_b))
        << c.name_a << " " << c.family_a << " / " << c.name_b << " " << c.family_b;
  }
}

TEST(PersianNameKeyTest, TheKeyIsTheFoldedNameAndFamily) {
  EXPECT_EQ(PersianNameKey("عَلي", "رضا\u200Cيي"), "علی رضایی");
  EXPECT_EQ(PersianNameKey("", ""), "");
  EXPECT_EQ(PersianNameKey("\u200C", "\u064E"), "");  // nothing but a joiner and a vowel mark
}

}  // namespace
}  // namespace telvora::tools
