#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tools/utf16_fixture.h"
#include "tools/contact_csv.h"

namespace telvora::tools {
namespace {

Contact Make(std::string name, std::string family, std::string tel1, std::string tel2, std::string mobile,
             std::string address) {
  return Contact{{std::move(name), std::move(family), std::move(tel1), std::move(tel2), std::move(mobile),
                  std::move(address)}};
}

TEST(ContactCsvTest, RoundTripKeepsEveryFieldWhateverItHolds) {
  const std::vector<Contact> contacts = {
      Make("\u0639\u0644\u06CC", "\u0631\u0636\u0627\u06CC\u06CC", "021-5550001", "", "0912 345 6789",
           "\u062A\u0647\u0631\u0627\u0646\u060C \u062E\u06CC\u0627\u0628\u0627\u0646 \u0622\u0632\u0627\u062F\u06CC"),
      Make("Anna, Maria", "O\"Brien", "", "+98 21 5550002", "", "line one\r\nline two"),
      Make("", "", "", "", "", ""),
      Make(" padded ", "x", "1", "2", "3", "a,b\nc"),
  };
  const std::string text = WriteContactsCsv(contacts);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Name,Family,Tel1,Tel2,Mobile,Address");
  EXPECT_NE(text.find("\"Anna, Maria\",\"O\"\"Brien\""), std::string::npos) << text;

  const std::vector<SourcedContact> read = ReadContactsCsv(text);
  ASSERT_EQ(read.size(), contacts.size());
  for (std::size_t i = 0; i < contacts.size(); ++i) EXPECT_EQ(read[i].contact, contacts[i]) << i;
  // Positions are the lines the records start on: the quoted line break of
  // the second record moves the third down.
  EXPECT_EQ(read[0].position, 2);
  EXPECT_EQ(read[1].position, 3);
  EXPECT_EQ(read[2].position, 5);
}

TEST(ContactCsvTest, HeaderInAnyOrderAndCaseWithLfLinesAndByteOrderMark) {
  const std::string text =
      "\xEF\xBB\xBF" "mobile,ADDRESS,Name,family,tel2,TEL1\n"
      "0912,Shiraz,Sara,Karimi,,071\n"
      "\n"
      "0935,\"Tabriz\",Reza,Ahmadi,041-2,041-1\n";
  const std::vector<SourcedContact> read = ReadContactsCsv(text);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].contact, Make("Sara", "Karimi", "071", "", "0912", "Shiraz"));
  EXPECT_EQ(read[1].contact, Make("Reza", "Ahmadi", "041-1", "041-2", "0935", "Tabriz"));
  EXPECT_EQ(read[1].position, 4);
}

// Small files in the shape each address book exports (their header rows
// shortened to a few of their columns, in the exporters' order), Persian
// and Latin, in the encodings and separators those programs use.
const std::string kGoogleOld =
    "Name,Given Name,Additional Name,Family Name,Nickname,Birthday,Notes,Group Membership,E-mail 1 - Type,"
    "E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,"
    "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
    "Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address\r\n"
    "علی رضایی,علی,,رضایی,,,,* myContacts,,,Mobile,۰۹۱۲ ۱۱۱ ۲۲۳۳,Home,021-88776655,Home,\"خیابان آزادی\n"
    "تهران\",خیابان آزادی,تهران,,,,,\r\n"
    "John Smith,John,Q.,Smith,,,,* myContacts,* Work,john@example.com,Work Fax,+1 555 0111,* Mobile,"
    "+1 555 0199 ::: +1 555 0198,Work,,12 Main St,Springfield,,IL,62704,USA,\r\n"
    ",,,,,,,* myContacts,* Home,only@example.com,,,,,,,,,,,,,\r\n";

const std::string kGoogleNew =
    "First Name,Middle Name,Last Name,Phonetic First Name,Nickname,File As,Birthday,Notes,Labels,E-mail 1 - Label,"
    "E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Address 1 - Label,"
    "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
    "Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address\n"
    "مریم,,احمدی,,,,,,* myContacts,,,Work,۰۲۱-۶۶۵۵۴۴۳۳,Home Fax,021-66554400,Home,\"Tehran, Valiasr St.\",,,,,,,\n"
    "Anna,,Smith,,,,,,,,,Mobile,+44 7700 900123,,,,,,,,,,,\n";

const std::string kOutlook =
    "\"Title\";\"First Name\";\"Middle Name\";\"Last Name\";\"Suffix\";\"Company\";\"Business Street\";"
    "\"Business City\";\"Business Postal Code\";\"Home Street\";\"Home City\";\"Home Postal Code\";"
    "\"Home Country/Region\";\"Business Fax\";\"Business Phone\";\"Home Fax\";\"Home Phone\";\"Mobile Phone\";"
    "\"E-mail Address\";\"Notes\"\r\n"
    "\"\";\"Reza\";\"\";\"Karimi\";\"\";\"Acme\";\"\";\"\";\"\";\"Valiasr St. 12\";\"Tehran\";\"1234567890\";\"Iran\";"
    "\"\";\"021-1111\";\"\";\"021-2222\";\"0912 333 4444\";\"reza@example.com\";\"\"\r\n"
    "\"\";\"سارا\";\"\";\"کریمی\";\"\";\"\";\"خیابان ولیعصر\";\"تهران\";\"\";\"\";\"\";\"\";\"\";\"021-5555\";\"\";\"\";"
    "\"\";\"\";\"\";\"\"\r\n"
    "\"\";\"Ali\";\"\";\"\";\"\";\"\";\"Azadi 5\";\"Tabriz\";\"\";\"Golestan 3\";\"Tabriz\";\"\";\"\";\"\";\"\";\"\";\"\";"
    "\"\";\"\";\"\"\r\n";

// Thunderbird's whole header, with the comma it leaves at the end of each line.
const std::string kThunderbird =
    "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,Work Phone,Home Phone,"
    "Fax Number,Pager Number,Mobile Number,Home Address,Home Address 2,Home City,Home State,Home ZipCode,"
    "Home Country,Work Address,Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,"
    "Organization,Web Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,Custom 4,Notes,\r\n"
    ",,نیما,,nima@example.com,,,,,,,۰۹۳۵ ۱۲۳ ۴۵۶۷,,,شیراز,,,,,,,,,,,,,,,,,,,,,,,\r\n"
    "Anna,Berg,Anna Berg,,,,,+46 8 123 456,+46 8 654 321,+46 8 123 457,,,,,,,,,Storgatan 1,,Stockholm,,111 22,"
    "Sweden,,,,,,,,,,,,,,\r\n";

TEST(ContactCsvTest, AddressBookExportsLandInTheSixFields) {
  struct Expected {
    Contact contact;
    int line;
    std::vector<std::string> notes;
  };
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Expected> contacts;
    std::string file_note;
  } cases[] = {
      {"Google, old header, UTF-8 with a byte order mark",
       "\xEF\xBB\xBF" + kGoogleOld,
       {{Make("علی", "رضایی", "021-88776655", "", "۰۹۱۲ ۱۱۱ ۲۲۳۳", "خیابان آزادی, تهران"), 2, {}},
        {Make("John Q.", "Smith", "", "+1 555 0111", "+1 555 0199", "12 Main St, Springfield, IL, 62704, USA"), 4,
         {"column \"Phone 2 - Value\": another Mobile \"+1 555 0198\" left out"}},
        // An e-mail-only contact: the import skips it.
        {Contact{}, 5, {}}},
       "read as a Google Contacts export; columns that no field takes, left out: \"Group Membership\", "
       "\"E-mail 1 - Type\", \"E-mail 1 - Value\""},
      {"Google, new header, LF",
       kGoogleNew,
       {{Make("مریم", "احمدی", "۰۲۱-۶۶۵۵۴۴۳۳", "021-66554400", "", "Tehran, Valiasr St."), 2, {}},
        {Make("Anna", "Smith", "", "", "+44 7700 900123", ""), 3, {}}},
       "read as a Google Contacts export; columns that no field takes, left out: \"Labels\""},
      {"Outlook, semicolons, UTF-16 LE",
       Utf16WithByteOrderMark(kOutlook, Utf16Order::kLittleEndian),
       {{Make("Reza", "Karimi", "021-1111", "", "0912 333 4444", "Valiasr St. 12, Tehran, 1234567890, Iran"), 2,
         {"column \"Home Phone\": another Tel1 \"021-2222\" left out"}},
        {Make("سارا", "کریمی", "", "021-5555", "", "خیابان ولیعصر, تهران"), 3, {}},
        {Make("Ali", "", "", "", "", "Azadi 5, Tabriz"), 4,
         {"the address from column \"Home Street\": another Address \"Golestan 3, Tabriz\" left out"}}},
       "read as an Outlook export; columns that no field takes, left out: \"Company\", \"E-mail Address\""},
      {"Thunderbird, UTF-16 BE",
       Utf16WithByteOrderMark(kThunderbird, Utf16Order::kBigEndian),
       {{Make("نیما", "", "", "", "۰۹۳۵ ۱۲۳ ۴۵۶۷", "شیراز"), 2, {}},
        {Make("Anna", "Berg", "+46 8 123 456", "+46 8 123 457", "", "Storgatan 1, Stockholm, 111 22, Sweden"), 3,
         {"column \"Home Phone\": another Tel1 \"+46 8 654 321\" left out"}}},
       "read as a Thunderbird export; columns that no field takes, left out: \"Primary Email\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> file_notes;
    const std::vector<SourcedContact> read = ReadContactsCsv(c.bytes, &file_notes);
    ASSERT_EQ(read.size(), c.contacts.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(read[i].contact, c.contacts[i].contact);
      EXPECT_EQ(read[i].position, c.contacts[i].line);
      EXPECT_EQ(read[i].notes, c.contacts[i].notes);
    }
    EXPECT_EQ(file_notes, std::vector<std::string>{c.file_note});
  }
}

TEST(ContactCsvTest, OurOwnHeaderWithSemicolonsAndOldMacLineEnds) {
  std::vector<std::string> file_notes;
  const std::vector<SourcedContact> read =
      ReadContactsCsv("Name;Family;Tel1;Tel2;Mobile;Address\r\"Ali, Reza\";Ahmadi;021;;;\"a;b\"\r", &file_notes);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].contact, Make("Ali, Reza", "Ahmadi", "021", "", "", "a;b"));
  EXPECT_EQ(read[0].position, 2);
  EXPECT_TRUE(file_notes.empty());  // our own format needs no word
}

TEST(ContactCsvTest, BadInputNamesWhatAndWhere) {
  const std::string header = "Name,Family,Tel1,Tel2,Mobile,Address\r\n";
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty", "", "line 1: empty file: the header row Name,Family,Tel1,Tel2,Mobile,Address is missing"},
      {"unknown column", "Name,Family,Phone,Tel2,Mobile,Address\r\n",
       "line 1: wrong header: unknown column \"Phone\" (expected Name, Family, Tel1, Tel2, Mobile, Address, or the header row of a Google "
       "Contacts, Outlook or Thunderbird export)"},
      {"missing column", "Name,Family,Tel1,Tel2,Mobile\r\n", "line 1: wrong header: column \"Address\" missing"},
      {"twice", "Name,Name,Family,Tel1,Tel2,Mobile,Address\r\n", "line 1: wrong header: column \"Name\" appears twice"},
      {"data as header", "Ali,Rezaei,1,2,3,Tehran\r\n",
       "line 1: wrong header: unknown column \"Ali\" (expected Name, Family, Tel1, Tel2, Mobile, Address, or the header "
       "row of a Google Contacts, Outlook or Thunderbird export)"},
      // One name an export also has is not yet an export's header.
      {"one known column", "Name,Phone\r\nAli,021\r\n",
       "line 1: wrong header: unknown column \"Phone\" (expected Name, Family, Tel1, Tel2, Mobile, Address, or the "
       "header row of a Google Contacts, Outlook or Thunderbird export)"},
      {"odd UTF-16", std::string("\xFF\xFEN\0a\0\n\0x", 9), "line 2: UTF-16 text with an odd number of bytes (truncated?)"},
      {"lone surrogate", std::string("\xFE\xFF\0a\xDC\x00", 6),
       "line 1: UTF-16 text with a surrogate U+DC00 without its pair"},
      {"field count", header + "a,b,c,d,e,f\r\na,b,c\r\n", "line 3: 3 fields, the header has 6"},
      {"truncated", header + "a,b,c,d,e,f\r\n\"Ali,Rez", "line 3: a quoted field is not closed before the end of the file (truncated?)"},
      {"after quote", header + "\"a\"x,b,c,d,e,f\r\n", "line 2: text after the closing quote of a field"},
      {"stray quote", header + "a\"b,b,c,d,e,f\r\n", "line 2: a quote inside an unquoted field"},
      {"binary", header + std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "line 4: a NUL byte: this is not a text file"},
      {"not utf-8", header + "a,b,c,d,e,f\r\n\xD1\xD6\xC7,b,c,d,e,f\r\n",
       "line 3: bytes that are not UTF-8 text (offset 51)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadContactsCsv(c.text);
      ADD_FAILURE() << "no error";
    } catch (const ContactFormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace telvora::tools
