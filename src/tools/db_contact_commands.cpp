#include "tools/db_contact_commands.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tools/component_table.h"
#include "tools/contact_csv.h"
#include "tools/contact_file_text.h"
#include "tools/contact_format_error.h"
#include "tools/contact_table_io.h"
#include "tools/contact_vcard.h"
#include "tools/table_argument.h"
#include "tools/whole_file_output.h"

namespace telvora::tools {
namespace {

enum class ContactFormat { kCsv, kVcard };

ContactFormat ParseFormat(const std::string& text) {
  if (text == "csv") return ContactFormat::kCsv;
  if (text == "vcard") return ContactFormat::kVcard;
  throw UsageError("--format must be csv or vcard, not '" + text + "'");
}

bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  }
  return true;
}

// Without --format: the file's extension, else whether its text (as UTF-8)
// starts as a vCard does.
ContactFormat GuessFormat(const std::string& path, const std::string& text) {
  if (EndsWith(path, ".csv")) return ContactFormat::kCsv;
  if (EndsWith(path, ".vcf") || EndsWith(path, ".vcard")) return ContactFormat::kVcard;
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return EndsWith(text.substr(start, 11), "begin:vcard") ? ContactFormat::kVcard : ContactFormat::kCsv;
}

std::string ReadWholeFile(const std::string& path) {
  if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read '" + path + "'");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Long imports show how far they are, on a terminal only: scripts reading
// stderr see nothing but the one-line error.
ImportProgress TerminalProgress(std::size_t total) {
  if (total < 1000 || isatty(STDERR_FILENO) == 0) return {};
  return [step = total / 100](std::size_t done, std::size_t all) {
    if (done % step == 0 || done == all) {
      std::cerr << "\rtelvora-db: imported " << done << " of " << all << (done == all ? "\n" : "") << std::flush;
    }
  };
}

// "imported 3 contact(s); 12 already in the book; ..."
std::string ImportSummary(const ImportCounts& counts, const std::string& place_word) {
  std::string text = "imported " + std::to_string(counts.imported) + " contact(s)";
  if (counts.already_in_table > 0) text += "; " + std::to_string(counts.already_in_table) + " already in the book";
  if (counts.repeated > 0) text += "; " + std::to_string(counts.repeated) + " repeated earlier in the file";
  if (counts.without_fields > 0) {
    text += "; " + std::to_string(counts.without_fields) + " " + place_word +
            "(s) without a name, number or address skipped";
  }
  return text;
}

int RunImport(const std::vector<std::string>& args, std::ostream& out) {
  CommandLine line(args, {"format", "password"}, {"strict", "allow-duplicates"});
  line.ExpectPositional(2, "TABLE and FILE");
  const TableArgument table_argument = ParseTableArgument(line.positional()[0]);
  const std::string& path = line.positional()[1];
  const std::string bytes = ReadWholeFile(path);
  const std::optional<std::string> format_option = line.Value("format");

  // A file that cannot be read is refused before the table is opened.
  ContactFormat format = ContactFormat::kCsv;
  std::vector<SourcedContact> contacts;
  std::vector<std::string> file_notes;
  try {
    format = format_option ? ParseFormat(*format_option) : GuessFormat(path, ContactFileTextAsUtf8(bytes));
    contacts = format == ContactFormat::kCsv ? ReadContactsCsv(bytes, &file_notes) : ReadContactsVcard(bytes);
  } catch (const ContactFormatError& e) {
    throw std::runtime_error("'" + path + "' " + e.what() + "; nothing imported");
  }

  ComponentTable opened(table_argument, line.Value("password").value_or(""));
  const std::string place_word = format == ContactFormat::kCsv ? "line" : "card";
  ImportReport report;
  report.lines = file_notes;
  ImportOptions options;
  options.strict = line.Has("strict");
  options.allow_duplicates = line.Has("allow-duplicates");
  ImportCounts counts;
  try {
    counts = ImportContacts(opened.table(), contacts, place_word, options, report, TerminalProgress(contacts.size()));
  } catch (const StrictImportRefused&) {
    for (const std::string& l : report.lines) out << l << "\n";
    throw;
  }
  for (const std::string& l : report.lines) out << l << "\n";
  out << ImportSummary(counts, format == ContactFormat::kCsv ? "row" : "card") << "\n";
  return kExitSuccess;
}

int RunExport(const std::vector<std::string>& args, std::ostream& out) {
  CommandLine line(args, {"format", "out", "password"}, {});
  line.ExpectPositional(1, "one TABLE");
  const ContactFormat format = ParseFormat(line.Require("format"));
  const TableArgument table = ParseTableArgument(line.positional()[0]);
  const std::optional<std::string> out_path = line.Value("out");
  // Refused before anything is read or written: the export would replace
  // the very table it reads.
  if (out_path && IsFileOfTable(table, *out_path)) {
    throw std::runtime_error("--out '" + *out_path + "' is a file of the table being exported");
  }
  ComponentTable opened(table, line.Value("password").value_or(""));
  const std::vector<Contact> contacts = ExportContacts(opened.table());
  const std::string text = format == ContactFormat::kCsv ? WriteContactsCsv(contacts) : WriteContactsVcard(contacts);
  if (!out_path) {
    out << text;
    return kExitSuccess;
  }
  WriteFileWhole(*out_path, text);
  return kExitSuccess;
}

}  // namespace

DbCommand ImportCommand() {
  return DbCommand{
      "import", "TABLE FILE [--format csv|vcard] [--strict] [--allow-duplicates] [--password P]",
      "Import contacts from a CSV or vCard file, all or nothing.",
      "FILE (- for standard input) is CSV with a header row naming Name, Family, Tel1, Tel2, Mobile\n"
      "and Address, or a Google Contacts, Outlook or Thunderbird CSV export (comma or semicolon\n"
      "separated), or vCards (2.1, 3.0, 4.0; any line ends); UTF-8, or UTF-16 with a byte order\n"
      "mark. Without --format the extension (.csv, .vcf) or the text decides. Each value is made to\n"
      "fit its field and code page 1256; every value cut, replaced or left out is reported on a line\n"
      "of its own, and conversions that keep the meaning (Persian yeh, Persian digits) once per\n"
      "contact. With --strict any loss refuses the whole import. Contacts without a name, number or\n"
      "address are skipped, and so are contacts equal in all six fields to a record already in the\n"
      "table or to one earlier in the file, unless --allow-duplicates. The contacts are added in one\n"
      "transaction: a failure leaves the table unchanged.",
      RunImport};
}

DbCommand ExportCommand() {
  return DbCommand{"export", "TABLE --format csv|vcard [--out FILE] [--password P]",
                   "Export the table's contacts as CSV or vCard 3.0.",
                   "Writes to standard output, or to FILE (replaced only when the whole export is written).\n"
                   "CSV has a header row and RFC 4180 quoting; both are UTF-8.",
                   RunExport};
}

}  // namespace telvora::tools
