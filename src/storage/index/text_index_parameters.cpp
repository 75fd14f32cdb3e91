/*
 * Reads and writes a text index's parameters as length-prefixed units over a chain of data pages.
 * TDataPageStream holds the current page and offset. Each Read or Write first calls Place, which
 * moves to the next page when the unit would not fit. When writing past the chain's end, Place
 * makes and links a new page. It raises on a page seen before. Writing zeroes each page it enters,
 * so bytes after the last unit are zero. Defaults builds the parameters that apply while none are
 * stored.
 */
#include "storage/index/text_index_parameters.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "storage/bytes/byte_image.h"
#include "storage/errors/storage_errors.h"
#include "storage/errors/table_changed.h"

namespace telvora::storage {
namespace {

constexpr std::size_t kLengthWord = 4;
constexpr std::string_view kDefaultStopWords[] = {"A",  "AN", "AND",  "BE",   "FOR",  "HOW",   "IN",  "IS",
                                                  "IT", "OF", "ON",   "OR",   "THAT", "THE",   "THIS", "TO",
                                                  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
constexpr std::string_view kDefaultSeparatorMarks = "*+,-./:;<=>\\`";

// Walks the chain of data pages one unit at a time.
class TDataPageStream {
 public:
  TDataPageStream(TIndexCache& cache, std::int32_t first) : cache_(cache), number_(first) {}

  void Write(const std::uint8_t* bytes, std::size_t length) {
    Place(length, true);
    std::memcpy(page_->Data().data() + position_, bytes, length);
    position_ += length;
    page_->set_modified(true);
  }

  void Read(std::uint8_t* bytes, std::size_t length) {
    Place(length, false);
    std::memcpy(bytes, page_->Data().data() + position_, length);
    position_ += length;
  }

 private:
  [[noreturn]] void Corrupt() const { RaiseTableError(VORA_INDEXCORRUPT, cache_.file().TableName()); }

  // Makes room for a unit of length bytes: on this page, or at the start of
  // the next one (made when writing past the end of the chain).
  void Place(std::size_t length, bool writing) {
    // A unit longer than a whole data area could never fit, so the stream counts as corrupt.
    if (length > kPageDataSize) Corrupt();
    // Example: at offset 4,080 a 4-byte length would end at 4,084, beyond 4,083, so it starts the
    // next page and 3 bytes stay unused.
    if (page_ && position_ + length <= kPageDataSize) return;
    // On the first call no page is held yet, so the chain's first page number is used.
    std::int32_t next = number_;
    if (page_) {
      next = page_->right();
      if (next == 0 && writing) {
        TPinnedPage fresh = cache_.PinNewPage();
        fresh->set_kind(PageKind::Data);
        fresh->set_left(page_->number());
        page_->set_right(fresh->number());
        page_->set_modified(true);
        Enter(std::move(fresh), writing);
        return;
      }
    }
    // Reading past the chain's last page, or a first page of 0, means the chain ends early.
    if (next == 0) Corrupt();
    TPinnedPage page = cache_.PinPage(next);
    // No page: reading it found the table changed by another program, which
    // says nothing about the chain; the caller starts again.
    if (!page) throw ETableChanged{};
    if (page->kind() != PageKind::Data || page->freed()) Corrupt();
    Enter(std::move(page), writing);
  }

  void Enter(TPinnedPage page, bool writing) {
    // Every page entered is recorded, so a right link that points back into the chain raises
    // instead of looping.
    if (!visited_.insert(page->number()).second) Corrupt();
    page_ = std::move(page);
    number_ = page_->number();
    position_ = 0;
    // Clearing on entry keeps older bytes on this page from following the new units.
    if (writing) {
      const auto data = page_->Data();
      std::fill(data.begin(), data.end(), 0);
      page_->set_modified(true);
    }
  }

  TIndexCache& cache_;
  std::int32_t number_;
  TPinnedPage page_;
  std::size_t position_ = 0;
  std::set<std::int32_t> visited_;  // a chain that comes back is corrupt
};

void WriteLength(TDataPageStream& stream, std::size_t length) {
  std::uint8_t bytes[kLengthWord];
  StoreLittle<std::uint32_t>(bytes, 0, static_cast<std::uint32_t>(length));
  stream.Write(bytes, kLengthWord);
}

std::uint32_t ReadLength(TDataPageStream& stream) {
  std::uint8_t bytes[kLengthWord];
  stream.Read(bytes, kLengthWord);
  return LoadLittle<std::uint32_t>(bytes, 0);
}

}  // namespace

// Example: c = 65 is bit 1 of byte 8.
bool InCharacterSet(const TCharacterSet& set, std::uint8_t c) { return (set[c / 8] & (1u << (c % 8))) != 0; }

void AddToCharacterSet(TCharacterSet& set, std::uint8_t c) {
  set[c / 8] = static_cast<std::uint8_t>(set[c / 8] | (1u << (c % 8)));
}

TTextIndexParameters TTextIndexParameters::Defaults() {
  TTextIndexParameters parameters;
  for (std::string_view word : kDefaultStopWords) parameters.stop_words.emplace_back(word);
  // Control bytes 1 to 32, space included, separate words by default.
  for (int c = 1; c <= 32; ++c) AddToCharacterSet(parameters.separators, static_cast<std::uint8_t>(c));
  for (char c : kDefaultSeparatorMarks) AddToCharacterSet(parameters.separators, static_cast<std::uint8_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) AddToCharacterSet(parameters.word_characters, static_cast<std::uint8_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) AddToCharacterSet(parameters.word_characters, static_cast<std::uint8_t>(c));
  for (int c = '0'; c <= '9'; ++c) AddToCharacterSet(parameters.word_characters, static_cast<std::uint8_t>(c));
  AddToCharacterSet(parameters.word_characters, '_');
  // Byte values 128 to 254 are word characters; 0 and 255 are not.
  for (int c = 128; c <= 254; ++c) AddToCharacterSet(parameters.word_characters, static_cast<std::uint8_t>(c));
  return parameters;
}

void WriteTextIndexParameters(TIndexCache& cache, const TTextIndexParameters& parameters) {
  TIndexPageStore& file = cache.file();
  std::int32_t first = file.TextDataPage();
  // With no chain yet, one data page is started and its number is stored before the stream pins it
  // again to write.
  if (first == 0) {
    TPinnedPage page = cache.PinNewPage();
    page->set_kind(PageKind::Data);
    first = page->number();
    page.Release();
    file.SetTextDataPage(first);
  }
  TDataPageStream stream(cache, first);
  WriteLength(stream, parameters.stop_words.size());
  for (const std::string& word : parameters.stop_words) {
    // Capping a word at one data area keeps its unit on a single page; a longer word is stored cut
    // short.
    const std::size_t length = std::min(word.size(), kPageDataSize);
    WriteLength(stream, length);
    if (length > 0) stream.Write(reinterpret_cast<const std::uint8_t*>(word.data()), length);
  }
  // Each set is preceded by its length, so reading can check it against 32.
  WriteLength(stream, kCharacterSetSize);
  stream.Write(parameters.separators.data(), kCharacterSetSize);
  WriteLength(stream, kCharacterSetSize);
  stream.Write(parameters.word_characters.data(), kCharacterSetSize);
  file.PagesChanged();
}

std::optional<TTextIndexParameters> ReadTextIndexParameters(TIndexCache& cache) {
  const std::int32_t first = cache.file().TextDataPage();
  if (first == 0) return std::nullopt;
  TTextIndexParameters parameters;
  TDataPageStream stream(cache, first);
  const std::uint32_t count = ReadLength(stream);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = ReadLength(stream);
    std::string word(length, '\0');
    if (length > 0) stream.Read(reinterpret_cast<std::uint8_t*>(word.data()), length);
    parameters.stop_words.push_back(std::move(word));
  }
  for (TCharacterSet* set : {&parameters.separators, &parameters.word_characters}) {
    // A length other than 32 means the stream is out of step, so the chain is corrupt.
    if (ReadLength(stream) != kCharacterSetSize) {
      RaiseTableError(VORA_INDEXCORRUPT, cache.file().TableName());
    }
    stream.Read(set->data(), kCharacterSetSize);
  }
  return parameters;
}

}  // namespace telvora::storage
