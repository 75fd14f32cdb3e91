#include "tools/contact_csv.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "tools/contact_csv_layout.h"
#include "tools/contact_file_text.h"
#include "tools/utf8_text.h"

namespace telvora::tools {
namespace {

constexpr char kSeparator = ',';
// Spreadsheets in locales whose decimal mark is a comma separate with this.
constexpr char kOtherSeparator = ';';
constexpr char kQuote = '"';
constexpr std::string_view kRecordEnd = "\r\n";

int LineOf(std::string_view text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The separator the header row uses most, outside quotes: a header names
// its columns, so it has one separator fewer than columns.
char SeparatorOf(std::string_view text) {
  std::size_t commas = 0, semicolons = 0;
  bool quoted = false;
  for (const char c : text) {
    if (c == kQuote) quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') break;
    commas += c == kSeparator ? 1 : 0;
    semicolons += c == kOtherSeparator ? 1 : 0;
  }
  return semicolons > commas ? kOtherSeparator : kSeparator;
}

// Splits the text into records of raw fields, keeping each record's line.
// Records end with CRLF, LF, CR or CR CR LF, each one line.
class CsvScanner {
 public:
  CsvScanner(std::string_view text, char separator) : text_(text), separator_(separator) {}

  // The next non-empty record, or nothing at the end of the text.
  std::optional<std::vector<std::string>> Next(int* line) {
    while (at_ < text_.size() && SkipLineEnd()) {
    }
    if (at_ >= text_.size()) return std::nullopt;
    *line = line_;
    std::vector<std::string> fields;
    while (true) {
      fields.push_back(Field());
      if (at_ >= text_.size()) break;
      if (text_[at_] == separator_) {
        ++at_;
        continue;
      }
      SkipLineEnd();
      break;
    }
    return fields;
  }

 private:
  // Steps over one line end at the current place, if there is one.
  bool SkipLineEnd() {
    for (const std::string_view end : {"\r\r\n", "\r\n", "\n", "\r"}) {
      if (text_.substr(at_, end.size()) == end) {
        at_ += end.size();
        ++line_;
        return true;
      }
    }
    return false;
  }

  std::string Field() {
    std::string value;
    if (at_ < text_.size() && text_[at_] == kQuote) {
      const int opened = line_;
      ++at_;
      while (true) {
        if (at_ >= text_.size()) {
          throw ContactFormatError(opened, "a quoted field is not closed before the end of the file (truncated?)");
        }
        const char c = text_[at_++];
        if (c == '\n') ++line_;
        if (c != kQuote) {
          value += c;
        } else if (at_ < text_.size() && text_[at_] == kQuote) {
          value += kQuote;
          ++at_;
        } else {
          break;
        }
      }
      if (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\r' && text_[at_] != '\n') {
        throw ContactFormatError(line_, "text after the closing quote of a field");
      }
      return value;
    }
    while (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\r' && text_[at_] != '\n') {
      if (text_[at_] == kQuote) throw ContactFormatError(line_, "a quote inside an unquoted field");
      value += text_[at_++];
    }
    return value;
  }

  std::string_view text_;
  char separator_;
  std::size_t at_ = 0;
  int line_ = 1;
};

bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (value.front() == ' ' || value.back() == ' ') return true;
  return value.find_first_of(",\"\r\n") != std::string_view::npos;
}

void AppendField(std::string& out, std::string_view value) {
  if (!NeedsQuotes(value)) {
    out += value;
    return;
  }
  out += kQuote;
  for (char c : value) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  out += kQuote;
}

}  // namespace

std::vector<SourcedContact> ReadContactsCsv(std::string_view bytes, std::vector<std::string>* file_notes) {
  const std::string decoded = ContactFileTextAsUtf8(bytes);
  const std::string_view text = decoded;
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    throw ContactFormatError(LineOf(text, nul), "a NUL byte: this is not a text file");
  }
  if (const auto bad = FindInvalidUtf8(text)) {
    throw ContactFormatError(LineOf(text, *bad), "bytes that are not UTF-8 text (offset " + std::to_string(*bad) + ")");
  }
  CsvScanner scanner(text, SeparatorOf(text));
  int line = 1;
  const auto header = scanner.Next(&line);
  if (!header) throw ContactFormatError(1, "empty file: the header row Name,Family,Tel1,Tel2,Mobile,Address is missing");
  const CsvLayout layout = CsvLayout::Recognize(*header, line);

  std::vector<SourcedContact> contacts;
  std::vector<bool> unused_column_has_values(layout.column_count(), false);
  while (auto record = scanner.Next(&line)) {
    if (record->size() != layout.column_count()) {
      throw ContactFormatError(line, std::to_string(record->size()) + " fields, the header has " +
                                         std::to_string(layout.column_count()));
    }
    for (std::size_t i = 0; i < record->size(); ++i) {
      if (layout.CarriesNoField(i) && !(*record)[i].empty()) unused_column_has_values[i] = true;
    }
    contacts.push_back(layout.ContactOf(*record, line));
  }

  if (file_notes != nullptr && !layout.source().empty()) {
    std::string note = "read as " + layout.source();
    std::string unused;
    for (std::size_t i = 0; i < layout.column_count(); ++i) {
      if (!unused_column_has_values[i]) continue;
      unused += unused.empty() ? "" : ", ";
      unused += "\"" + layout.ColumnName(i) + "\"";
    }
    if (!unused.empty()) note += "; columns that no field takes, left out: " + unused;
    file_notes->push_back(note);
  }
  return contacts;
}

std::string WriteContactsCsv(const std::vector<Contact>& contacts) {
  std::string out;
  for (std::size_t i = 0; i < kContactFieldCount; ++i) {
    if (i > 0) out += kSeparator;
    out += kContactFieldNames[i];
  }
  out += kRecordEnd;
  for (const Contact& c : contacts) {
    for (std::size_t i = 0; i < kContactFieldCount; ++i) {
      if (i > 0) out += kSeparator;
      AppendField(out, c.fields[i]);
    }
    out += kRecordEnd;
  }
  return out;
}

}  // namespace telvora::tools
