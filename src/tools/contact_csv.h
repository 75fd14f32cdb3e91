#pragma once
// Contacts as CSV (RFC 4180): a header row, one record per contact.
//
// Reading: the header row is ours (naming each of Name, Family, Tel1,
// Tel2, Mobile and Address exactly once, in any order and letter case) or
// that of a Google Contacts, Outlook or Thunderbird export
// (contact_csv_layout.h says which columns go where). The file is UTF-8,
// with or without a byte order mark, or UTF-16 with one
// (contact_file_text.h). Fields are separated by commas, or by semicolons
// when the header row has more of those; a field in double quotes may hold
// separators, line breaks and doubled quotes. Records end with CRLF, LF,
// CR or CR CR LF; empty lines are skipped. Each record must have as many
// fields as the header. A file that is not text (a NUL byte or a malformed
// sequence), a quoted field still open at the end (a truncated file), text
// after a closing quote, or a header that is neither ours nor an export's
// raise ContactFormatError naming the line. A row carrying none of the six
// fields is returned as it is (empty): the import skips and counts it.
//
// Writing: the header row in table order, then one record per contact,
// CRLF after every record; a field is quoted when it holds a comma, a
// quote, a line break or blanks at either end.
//
// Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "tools/contact.h"
#include "tools/contact_format_error.h"

namespace telvora::tools {

// The position of each contact is the line its record starts on. For an
// export, `file_notes` (when given) gets one line naming the export and
// the columns whose values no field takes.
std::vector<SourcedContact> ReadContactsCsv(std::string_view bytes, std::vector<std::string>* file_notes = nullptr);

std::string WriteContactsCsv(const std::vector<Contact>& contacts);

}  // namespace telvora::tools
