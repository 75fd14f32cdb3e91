// The windows' own texts: each, written in UTF-8 for the reader, is held as
// exactly the code page 1256 bytes the windows had always stored, shown and
// compared (a Persian yeh or an Arabic kaf typed into the source would give
// another byte or none), and a character the code page has no byte of its
// own for is refused, never replaced.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/call_wait_texts.h"
#include "app/cp1256_text.h"
#include "app/form1_texts.h"
#include "app/select_number_form_texts.h"

namespace telvora::app::test {
namespace {

// Each case pairs one window text with the exact code page 1256 bytes expected for it. The bytes
// are written as escapes, so the source file's own encoding cannot change them.
TEST(WindowTexts, EachTextHoldsTheBytesTheWindowsStore) {
  struct Case {
    // A reference into the texts objects, so the check sees the strings the windows use rather
    // than a copy made here.
    const std::string& text;
    std::string_view stored;
  };
  // The three texts objects are taken once by const reference, and every case reads its members
  // from them.
  const TForm1Texts& form1 = Form1Texts();
  const TSelectNumberFormTexts& select_number = SelectNumberFormTexts();
  const TCallWaitTexts& call_wait = CallWaitTexts();
  // Some texts appear in more than one window with the same bytes, such as the three
  // dial_error_prefix cases, so each window's member is checked on its own.
  const Case cases[] = {
      {form1.name_caption, "\xE4\xC7\xE3 :"},
      {form1.family_caption, "\xE4\xC7\xE3 \xCE\xC7\xE4\xE6\xC7\xCF\x90\xED :"},
      {form1.tel1_caption, " \xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4 :"},
      {form1.tel2_caption, "\xD4\xE3\xC7\xD1\xE5 \xDD\x98\xD3 :"},
      {form1.mobile_caption, "\xE3\xE6\xC8\xC7\xED\xE1:"},
      {form1.address_caption, "\xC2\xCF\xD1\xD3:"},
      {form1.new_caption, "\xCC\xCF\xED\xCF"},
      {form1.new_hint, "\xC7\xED\xCC\xC7\xCF \xD1\x98\xE6\xD1\xCF \xCC\xCF\xED\xCF"},
      {form1.save_caption, "\xCB\xC8\xCA"},
      {form1.save_hint, "\xCB\xC8\xCA \xC7\xD8\xE1\xC7\xDA\xC7\xCA \xE6\xC7\xD1\xCF \xD4\xCF\xE5"},
      {form1.cancel_caption, "\xE1\xDB\xE6"},
      {form1.cancel_hint, "\xE1\xDB\xE6 \xC7\xD8\xE1\xC7\xDA\xC7\xCA \xE6\xC7\xD1\xCF \xD4\xCF\xE5"},
      {form1.delete_caption, "\xCD\xD0\xDD"},
      {form1.delete_hint, "\xCD\xD0\xDD \xD1\x98\xE6\xD1\xCF \xCC\xC7\xD1\xED"},
      {form1.search_by_caption, "\xCC\xD3\xCA\xCC\xE6 \xC8\xD1\xCD\xD3\xC8 :"},
      {form1.search_text_hint, "\xE3\xE6\xD6\xE6\xDA \xCC\xD3\xCA\xCC\xE6"},
      {form1.search_field_hint, "\xE3\xE4\xE6\xED \xC7\xE4\xCA\xCE\xC7\xC8 \xE3\xCA\xCF \xCC\xD3\xCA\xCC\xE6"},
      {form1.search_on_hint, "\xDD\xDA\xC7\xE1 \x98\xD1\xCF\xE4 \xDE\xD3\xE3\xCA \xCC\xD3\xCA\xCC\xE6"},
      {form1.dial_caption, "\xD4\xE3\xC7\xD1\xE5 \x90\xED\xD1\xED"},
      {form1.dial_hint,
       "\xE6\xD1\xE6\xCF \xC8\xE5 \xD5\xDD\xCD\xE5 \xC7\xE4\xCA\xCE\xC7\xC8 \xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4"},
      {form1.hangup_caption, "\xDE\xD8\xDA \xC7\xD1\xCA\xC8\xC7\xD8"},
      {form1.delete_question,
       "\xC2\xED\xC7 \xE3\xD8\xE3\xC6\xE4\xED\xCF \x98\xE5 \xE3\xED\xCE\xE6\xC7\xE5\xED\xCF \xD1\x98\xE6\xD1\xCF "
       "\xE3\xE6\xD1\xCF \xE4\xD9\xD1 \xD1\xC7 \xCD\xD0\xDD \x98\xE4\xED\xCF\xBF"},
      {form1.deleted_message,
       "\xD1\x98\xE6\xD1\xCF \xE3\xE6\xD1\xCF \xE4\xD9\xD1 \xD4\xE3\xC7 \xCD\xD0\xDD \x90\xD1\xCF\xED\xCF"},
      {form1.dial_error_prefix, "\xCE\xD8\xC7:"},
      {form1.address_title, "\xC2\xCF\xD1\xD3"},
      {form1.mobile_title, "\xD4\xE3\xC7\xD1\xE5 \xE3\xE6\xC8\xC7\xED\xE1"},
      {form1.tel2_title, "\xD4\xE3\xC7\xD1\xE5 \xDD\x98\xD3"},
      {form1.tel1_title, "\xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4 "},
      {form1.family_title, "\xE4\xC7\xE3 \xCE\xC7\xE4\xE6\xC7\xCF\x90\xED"},
      {form1.name_title, "\xE4\xC7\xE3"},
      {form1.search_fields[0].item, "\xE4\xC7\xE3"},
      {form1.search_fields[1].item, "\xE4\xC7\xE3 \xCE\xC7\xE4\xE6\xC7\xCF\x90\xED"},
      {form1.search_fields[2].item, "\xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4"},
      {form1.search_fields[3].item, "\xD4\xE3\xC7\xD1\xE5 \xE3\xE6\xC8\xC7\xED\xE1"},
      {form1.search_fields[4].item, "\xC2\xCF\xD1\xD3"},
      {select_number.tel1_caption, "\xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4 :"},
      {select_number.tel2_caption, "\xD4\xE3\xC7\xD1\xE5 \xDD\x98\xD3 :"},
      {select_number.mobile_caption, "\xD4\xE3\xC7\xD1\xE5 \xE3\xE6\xC8\xC7\xED\xE1 :"},
      {select_number.dial_caption, "\xD4\xE3\xC7\xD1\xE5 \x90\xED\xD1\xED"},
      {select_number.cancel_caption, "\xE1\xDB\xE6"},
      {select_number.no_dialable_number,
       "\xE5\xED\x8D \xD4\xE3\xC7\xD1\xE5 \xDD\xDA\xC7\xE1\xED \xC8\xD1\xC7\xED \xD4\xE3\xC7\xD1\xE5 \x90\xED\xD1\xED "
       "\xE6\xCC\xE6\xCF \xE4\xCF\xC7\xD1\xCF"},
      {select_number.dial_error_prefix, "\xCE\xD8\xC7:"},
      {call_wait.sentence_start,
       "\xE1\xD8\xDD\xC7 \x90\xE6\xD4\xED \xCA\xE1\xDD\xE4 \xD1\xC7 "
       "\xC8\xD1\xCF\xC7\xD1\xED\xCF.\xC7\xD1\xCA\xC8\xC7\xD8 \xCA\xC7"},
      {call_wait.sentence_end, "\xCB\xC7\xE4\xED\xE5 \xCF\xED\x90\xD1 \xDE\xD8\xDA \xCE\xE6\xC7\xE5\xCF \xD4\xCF."},
      {call_wait.number_caption, "\xD4\xE3\xC7\xD1\xE5 \xCA\xE1\xDD\xE4 \xE3\xE6\xD1\xCF \xE4\xD9\xD1:"},
      {call_wait.status_caption, "\xE6\xD6\xDA\xED\xCA :"},
      {call_wait.status_dialling,
       "\xCF\xD1 \xCD\xC7\xE1 \xD4\xE3\xC7\xD1\xE5 \x90\xED\xD1\xED \xED\xC7 \xC8\xE6\xDE \xC2\xD2\xC7\xCF"},
      {call_wait.hangup_caption, "\xDE\xD8\xDA"},
      {call_wait.redial_caption, "\xD4\xE3\xC7\xD1\xE5 \x90\xED\xD1\xED \xE3\xCC\xCF\xCF"},
      {call_wait.leave_caption, "\xCE\xD1\xE6\xCC"},
      {call_wait.automatic_hangup,
       "\xC7\xD1\xCA\xC8\xC7\xD8 \xE3\xE6\xCF\xE3 \xC7\xD2 \xCE\xD8 \xCA\xE1\xDD\xE4 \xC8\xE5 \xD5\xE6\xD1\xCA "
       "\xCE\xE6\xCF\x98\xC7\xD1 \xDE\xD8\xDA \x90\xD1\xCF\xED\xCF."},
      {call_wait.manual_hangup,
       "\xC7\xD1\xCA\xC8\xC7\xD8 \xE3\xE6\xCF\xE3 \xC7\xD2 \xCE\xD8 \xCA\xE1\xDD\xE4 \xC8\xE5 \xD5\xE6\xD1\xCA "
       "\xCF\xD3\xCA\xED \xDE\xD8\xDA \x90\xD1\xCF\xED\xCF."},
      {call_wait.dial_error_prefix, "\xCE\xD8\xC7:"},
  };
  // Every case is checked: EXPECT_EQ only records a mismatch, so one failure does not hide the
  // cases after it.
  for (const Case& c : cases) {
    // The expected bytes are decoded back to Unicode for the trace, so a failing case is named
    // readably rather than as raw escapes.
    SCOPED_TRACE(FromCp1256(c.stored).toStdString());
    // A byte-for-byte comparison: a text one byte longer or shorter, or different at any position,
    // fails.
    EXPECT_EQ(c.text, c.stored);
  }
}

// ExactCp1256 must refuse any input it cannot hold exactly. Instead of returning a lossy
// conversion, it throws std::invalid_argument naming the offending code point.
TEST(WindowTexts, ACharacterWithoutAByteOfItsOwnIsRefused) {
  struct Case {
    const char* utf8;
    const char* named;  // how the refusal names the character
  };
  const Case cases[] = {
      {"شماره گیری", "U+06CC"},  // Persian yeh: ToCp1256 would store 0xED for it
      {"تلفن ۱", "U+06F1"},      // Persian digit one: ToCp1256 would store '1'
      {"نام\u2067", "U+2067"},   // a direction mark the code page lacks
      {"\xC7\xE3", "U+FFFD"},    // code page 1256 bytes, not UTF-8
      {"\U0001F4DE", "U+D83D"},  // beyond U+FFFF: a surrogate pair
  };
  // The trace names the expected code point, so each refusal that fails is reported on its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    try {
      // The result is discarded: reaching the next line at all means the text was converted, which
      // counts as a failure.
      ExactCp1256(c.utf8);
      ADD_FAILURE() << "converted";
    } catch (const std::invalid_argument& refusal) {
      // The message must contain the U+XXXX name given in the case. For the character beyond
      // U+FFFF that is the first unit of its UTF-16 pair, and for bytes that are not UTF-8 it is
      // the replacement character. Any exception type other than invalid_argument escapes this
      // catch, and gtest reports it as an error.
      EXPECT_NE(std::string(refusal.what()).find(c.named), std::string::npos) << refusal.what();
    }
  }
}

}  // namespace
}  // namespace telvora::app::test
