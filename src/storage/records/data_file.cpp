/*
 * Keeps a table's data file open with its header and field descriptors, and caches its fixed-size
 * record slots in memory. Each cached record is owned by sorted_, which orders records by number,
 * and is also threaded on a recency list from head_ (newest) to tail_ (oldest) through newer_ and
 * older_; eviction walks from the tail for a record that is neither modified nor pinned. GetRecord
 * hands out pinned records that ReleaseRecord must unpin, and records still pinned when the cache
 * is dropped wait in detached_ until their last release. Reads fill slots in blocks with
 * read-ahead, and writes go out as runs of consecutive slots; both pass slot bytes through
 * Scramble when the header says the table is encrypted. Open or Create must come before the rest,
 * and the owner, or default settings when owner_ is null, supplies settings and lock state.
 */
#include "storage/records/data_file.h"

#include <algorithm>
#include <cstring>

#include "storage/bytes/scrambler.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/errors/storage_errors.h"
#include "storage/fields/date_time_values.h"
#include "storage/records/record_image.h"
#include "storage/table/header_checks.h"
#include "storage/table/table_file_header_cycle.h"

namespace telvora::storage {
namespace {

// The owner of a data file that belongs to no table: unlocked, unshared,
// default settings.
class NoOwner final : public TTableFileOwner {
 public:
  const TTableSettings& Settings() const override { return settings_; }
  void MarkWritten() override {}
  bool TableLocked() const override { return false; }
  bool ShortReadAllowed() const override { return false; }
  bool PrimaryIndexUnavailable() const override { return false; }
  bool LockForRead() override { return false; }

 private:
  TTableSettings settings_;
};

// The data file's header stays plain in the file of an encrypted table too.
constexpr bool kHeaderScrambled = false;

// A function-local static built on first use and shared by every data file without an owner; of
// its members only Settings is called here.
NoOwner& DefaultOwner() {
  static NoOwner owner;
  return owner;
}

// Only grows, rounding up to a multiple of kScratchBufferStep (with a step s, a need of s + 1
// bytes gives 2s), so the buffer keeps its largest size.
void GrowScratch(std::vector<std::uint8_t>& buffer, std::size_t size) {
  if (buffer.size() < size) {
    buffer.resize((size + kScratchBufferStep - 1) / kScratchBufferStep * kScratchBufferStep);
  }
}

// Only ASCII a to z are folded; every other byte, non-ASCII included, compares as it is.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

TDataFile::TDataFile() = default;

// The qualified call runs this class's Close, which drops the record cache and then closes the
// handler.
TDataFile::~TDataFile() { TDataFile::Close(); }

// Errors name the table, or the file when no table name is set.
void TDataFile::RaiseTable(std::uint16_t code) const {
  RaiseTableError(code, table_name_.empty() ? file_name() : table_name_);
}

const TTableSettings& TDataFile::Settings() const {
  return (owner_ != nullptr ? *owner_ : static_cast<TTableFileOwner&>(DefaultOwner())).Settings();
}

void TDataFile::NoteWritten() {
  if (owner_ != nullptr) owner_->MarkWritten();
}

// The lesser of how many records fit in DataBufferBytes and DataBufferCount; for example, 65,536
// bytes, 100-byte records and a count of 500 give min(655, 500) = 500. A record size of 0 counts
// as 1, so the division never sees zero.
std::size_t TDataFile::SettingsCapacity() const {
  const TTableSettings& settings = Settings();
  const std::size_t record_size = std::max<std::size_t>(header_.RecordSize(), 1);
  // At least one record, so that a record larger than the buffer setting
  // still has a place without growing the cache at every read.
  return std::max<std::size_t>(
      1, std::min<std::size_t>(settings.DataBufferBytes / record_size, settings.DataBufferCount));
}

// Slot n is 1-based and comes after the header and one descriptor per field; with 3 fields and
// 50-byte records, slot 2 starts at kDataFileHeaderSize + 3 * kFieldDescriptorSize + 50.
std::uint64_t TDataFile::SlotPosition(std::int32_t n) const {
  return kDataFileHeaderSize + std::uint64_t{kFieldDescriptorSize} * header_.FieldCount() +
         static_cast<std::uint64_t>(n - 1) * header_.RecordSize();
}

// --- Opening, creating, closing ---

void TDataFile::Open() {
  // Opening a file that is already open does nothing.
  if (is_open()) return;
  TFileHandler::Open();
  // Any failure after the handler opened closes the file again and rethrows, so no half-read state
  // stays open.
  try {
    const TDataFileHeader header = ReadTableFileHeader<TDataFileHeader>(*this, kHeaderScrambled);
    CheckFieldCountOnOpen(header, table_name_.empty() ? file_name() : table_name_);
    const std::size_t block_size = std::size_t{kFieldDescriptorSize} * header.FieldCount();
    std::vector<std::uint8_t> block(block_size);
    if (block_size > 0) ReadAt(kDataFileHeaderSize, block.data(), block_size);
    descriptors_ = DecodeFieldDescriptorBlock(block, header.Encrypted());
    // header_ is replaced only after the descriptors have decoded.
    header_ = header;
    header_.ClearModified();
    descriptors_modified_ = false;
    // Capacity depends on the record size, so it is worked out after header_ is set.
    capacity_ = SettingsCapacity();
  } catch (...) {
    TDataFile::Close();
    throw;
  }
}

void TDataFile::Close() {
  // DropCache clears every modified flag, so unwritten records are lost unless
  // WriteModifiedRecords ran before Close; nothing is written here.
  DropCache();
  descriptors_.clear();
  descriptors_.shrink_to_fit();
  descriptors_modified_ = false;
  TFileHandler::Close();
}

void TDataFile::Create(const TDataFileCreation& creation, std::vector<TFieldDescriptor> descriptors) {
  if (is_open()) Close();
  // The header is built before the handler creates the file, so a creation that is refused raises
  // before the handler's Create is called.
  TDataFileHeader header =
      TDataFileHeader::Create(creation, descriptors, table_name_.empty() ? file_name() : table_name_);
  TFileHandler::Create();
  header_ = header;
  descriptors_ = std::move(descriptors);
  // Marked so that the next WriteDescriptors writes them; neither header nor descriptors reach the
  // file here.
  descriptors_modified_ = true;
  capacity_ = SettingsCapacity();
}

// --- Header ---

bool TDataFile::RereadHeaderIfChanged() {
  return RereadTableFileHeaderIfChanged(*this, header_, kHeaderScrambled);
}

void TDataFile::RereadHeader() { RereadTableFileHeader(*this, header_, kHeaderScrambled); }

bool TDataFile::WriteHeader(bool force) {
  // The stamp runs just before the write and gives the header the current local date and time;
  // only a write that happened is reported to the owner.
  const auto stamp = [](TDataFileHeader& header) { header.PrepareWrite(CurrentLocalDateTime()); };
  if (!WriteTableFileHeader(*this, header_, force, kHeaderScrambled, stamp)) return false;
  NoteWritten();
  return true;
}

void TDataFile::MarkModified() {
  // The owner is told at once, before anything is written.
  header_.MarkModified();
  NoteWritten();
}

bool TDataFile::WriteDescriptors() {
  // Written only when changed, right after the fixed header, and flushed when ForceBufferFlush is
  // set.
  if (!descriptors_modified_) return false;
  const std::vector<std::uint8_t> block = EncodeFieldDescriptorBlock(descriptors_, header_.Encrypted());
  if (!block.empty()) WriteAt(kDataFileHeaderSize, block.data(), block.size());
  if (Settings().ForceBufferFlush) Flush();
  descriptors_modified_ = false;
  NoteWritten();
  return true;
}

// --- Descriptors ---

std::optional<TFieldDescriptor> TDataFile::DescriptorAt(std::size_t position) const {
  // Positions are 1-based, so 0 and positions past the last field give nothing.
  if (position < 1 || position > descriptors_.size()) return std::nullopt;
  return descriptors_[position - 1];
}

std::optional<TFieldDescriptor> TDataFile::DescriptorByNumber(std::uint16_t number) const {
  // Linear search in which the first descriptor with that number wins.
  for (const TFieldDescriptor& d : descriptors_) {
    if (d.FieldNumber() == number) return d;
  }
  return std::nullopt;
}

std::size_t TDataFile::FindField(std::string_view name) const {
  // The result is 1-based, with 0 meaning that no name matched.
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    if (SameNameIgnoringCase(descriptors_[i].Name(), name)) return i + 1;
  }
  return 0;
}

// --- Recency and sorted lists ---

void TDataFile::LinkAtHead(TRecord* record) {
  // Pushes at the newest end, and the first record linked also becomes tail_.
  record->newer_ = nullptr;
  record->older_ = head_;
  if (head_ != nullptr) head_->newer_ = record;
  head_ = record;
  if (tail_ == nullptr) tail_ = record;
}

void TDataFile::Unlink(TRecord* record) {
  // A null neighbour means the record sat at that end, so head_ or tail_ moves instead; the
  // record's own links are cleared so it can be linked again.
  if (record->newer_ != nullptr) record->newer_->older_ = record->older_;
  else head_ = record->older_;
  if (record->older_ != nullptr) record->older_->newer_ = record->newer_;
  else tail_ = record->newer_;
  record->newer_ = record->older_ = nullptr;
}

void TDataFile::MoveToHead(TRecord* record) {
  if (head_ == record) return;
  Unlink(record);
  LinkAtHead(record);
}

TRecord* TDataFile::FindCached(std::int32_t n) const { return sorted_.Find(n); }

std::unique_ptr<TRecord> TDataFile::RemoveSorted(TRecord* record) {
  // A record missing from sorted_ means the two lists disagree, and that is reported as a corrupt
  // file.
  std::unique_ptr<TRecord> owned = sorted_.Remove(record);
  if (owned == nullptr) RaiseTable(VORA_FILECORRUPT);
  return owned;
}

// --- Record cache ---

TRecord* TDataFile::FindEvictable() const {
  // Walks from the oldest record and skips modified or pinned ones, so the result is the least
  // recently used record that can go without a write.
  for (TRecord* r = tail_; r != nullptr; r = r->newer_) {
    if (!r->modified_ && r->pin_count_ == 0) return r;
  }
  return nullptr;
}

// Gives an object for record n, linked newest and placed in sorted_ but not read. At capacity a
// victim is reused; when none is found and the table is not locked, modified records are written
// first to free some. Under a table lock nothing is written and the cache grows by
// kCacheGrowthStep instead.
TRecord* TDataFile::TakeRecordObject(std::int32_t n) {
  if (sorted_.size() >= capacity_) {
    TRecord* victim = FindEvictable();
    const bool locked = owner_ != nullptr && owner_->TableLocked();
    if (victim == nullptr && !locked) {
      WriteModifiedRecords();
      victim = FindEvictable();
    }
    if (victim != nullptr) {
      Unlink(victim);
      // Reused in place: the entries between its old and new places shift
      // once, where removing and inserting would shift the tails twice.
      if (!sorted_.Move(victim, n)) RaiseTable(VORA_FILECORRUPT);
      victim->Reset(this, n, header_.RecordSize());
      LinkAtHead(victim);
      return victim;
    }
    // Everything is pinned or must stay in memory: grow rather than fail.
    capacity_ += kCacheGrowthStep;
  }
  // Below capacity, or after growing, a spare object or a new one is taken.
  std::unique_ptr<TRecord> object = spares_.Take();
  object->Reset(this, n, header_.RecordSize());
  TRecord* record = object.get();
  sorted_.Insert(std::move(object));
  LinkAtHead(record);
  return record;
}

TRecord* TDataFile::Append(std::int32_t n) {
  // Bounds are checked before any object is taken. The record comes back pinned and modified, so
  // it is written even when nothing else changes it.
  const std::uint64_t end = SlotPosition(n) + header_.RecordSize();
  if (n > kMaxRecordNumber || end > kMaxDataFileEnd) RaiseTable(VORA_TABLEFULL);
  TRecord* record = TakeRecordObject(n);
  // A live record's link holds its own number, as NewRecordSlot and LoadSlots also set.
  record->SetLink(n);
  record->modified_ = true;
  record->Pin();
  header_.SetNextRecordNumber(n + 1);
  return record;
}

std::int32_t TDataFile::ReadAheadCount(std::int32_t n, ReadDirection direction, bool read_ahead,
                                       std::optional<std::int32_t> cursor_read_ahead) const {
  // Without read-ahead one slot is read. Otherwise the cursor's count is used, or as many records
  // as kDefaultReadAheadBytes holds, up to the end; the count is then clipped in the read
  // direction and to the capacity. For example, forward from n = 90 with next = 100, 100-byte
  // records, a default of 4,096 and capacity 20 gives min(40, 10) = 10, which loads 90 to 99.
  // Backward from n = 5 it is at most 5, so the read starts at slot 1 or later.
  if (!read_ahead) return 1;
  const std::int64_t to_end = std::int64_t{header_.NextRecordNumber()} - n;
  std::int64_t k = cursor_read_ahead
                       ? std::int64_t{*cursor_read_ahead}
                       : std::min<std::int64_t>(
                             std::max<std::int64_t>(1, kDefaultReadAheadBytes / std::max<std::uint16_t>(header_.RecordSize(), 1)),
                             to_end);
  // Never at or past the next record number, never before slot 1.
  k = std::min<std::int64_t>(k, direction == ReadDirection::kForward ? to_end : std::int64_t{n});
  // A read larger than the cache would evict its own first records.
  k = std::min<std::int64_t>(k, static_cast<std::int64_t>(std::max<std::size_t>(capacity_, 1)));
  return static_cast<std::int32_t>(std::max<std::int64_t>(k, 1));
}

void TDataFile::LoadSlots(std::int32_t first, std::int32_t count) {
  // One read fetches count slots into the scratch buffer, and each whole slot read is copied into
  // a cached record. A short read is an error unless the owner allows it, and then only the whole
  // slots are used.
  const std::size_t record_size = header_.RecordSize();
  const std::size_t bytes = record_size * static_cast<std::size_t>(count);
  GrowScratch(read_scratch_, bytes);
  const std::size_t got = ReadAt(SlotPosition(first), read_scratch_.data(), bytes, true);
  if (got < bytes && !(owner_ != nullptr && owner_->ShortReadAllowed())) RaiseTable(VORA_READERR);

  // While it exists, Writable refuses records numbered in first to first + count - 1, so a
  // write-out started by TakeRecordObject never writes a slot being filled. The destructor resets
  // the range to the empty 0 to -1 on return or on an exception.
  struct ReadingRange {
    TDataFile& file;
    ReadingRange(TDataFile& f, std::int32_t a, std::int32_t b) : file(f) {
      file.reading_first_ = a;
      file.reading_last_ = b;
    }
    ~ReadingRange() {
      file.reading_first_ = 0;
      file.reading_last_ = -1;
    }
  } reading(*this, first, first + count - 1);

  // Records loaded by this read are held until it ends, so that making room
  // for the later ones never evicts the earlier ones (record n among them).
  std::vector<Pinned> loaded;
  const std::size_t whole = got / record_size;
  loaded.reserve(whole);
  for (std::size_t i = 0; i < whole; ++i) {
    const auto n = static_cast<std::int32_t>(first + static_cast<std::int32_t>(i));
    const std::span<const std::uint8_t> slot(read_scratch_.data() + i * record_size, record_size);
    TRecord* record = FindCached(n);
    // A cached record that is modified or pinned keeps its memory image rather than the file's
    // bytes.
    if (record != nullptr && (record->modified_ || record->pin_count_ > 0)) continue;
    if (record == nullptr) record = TakeRecordObject(n);
    record->Pin();
    loaded.emplace_back(*this, record);
    std::span<std::uint8_t> image = record->MutableImage();
    std::memcpy(image.data(), slot.data(), record_size);
    // Unscrambled first: bytes 1-4 of the file image are scrambled too.
    if (header_.Encrypted()) Scramble(image, kDataKey);
    // A deleted slot keeps its link, which is the next slot on the deleted chain.
    if (!record->Deleted()) record->SetLink(n);
  }
}

TRecord* TDataFile::GetRecord(std::int32_t n, ReadDirection direction, bool read_ahead,
                              std::optional<std::int32_t> cursor_read_ahead) {
  const std::int32_t next = header_.NextRecordNumber();
  if (n < 1 || n > next) RaiseTable(VORA_FILECORRUPT);
  if (n == next) return Append(n);

  // The most recent records are the likeliest to be asked for again.
  TRecord* record = head_;
  // Only the four newest records are checked before the sorted lookup.
  for (int i = 0; i < 4 && record != nullptr; ++i, record = record->older_) {
    if (record->record_number_ == n) {
      MoveToHead(record);
      record->Pin();
      return record;
    }
  }
  record = FindCached(n);
  if (record == nullptr) {
    if (!Settings().StrictChangeDetection && owner_ != nullptr && owner_->LockForRead()) return nullptr;
    // The shared lock may have re-read a header that another writer moved.
    if (n >= header_.NextRecordNumber()) RaiseTable(VORA_FILECORRUPT);
    const std::int32_t k = ReadAheadCount(n, direction, read_ahead, cursor_read_ahead);
    // Backward reads end at n; for example, n = 50 and k = 8 load 43 to 50.
    LoadSlots(direction == ReadDirection::kForward ? n : n - k + 1, k);
    record = FindCached(n);
    // Only a short read that left slot n out gets here.
    if (record == nullptr) RaiseTable(VORA_FILECORRUPT);
  }
  MoveToHead(record);
  record->Pin();
  return record;
}

std::optional<std::int32_t> TDataFile::ReadSlotBlock(std::int32_t first, std::int32_t count,
                                                     std::span<std::uint8_t> into) {
  // Reads straight into the caller's buffer, which must hold count * RecordSize() bytes, and
  // returns how many leading slots it holds. It returns nothing when LockForRead stops it, as in
  // GetRecord.
  const auto past_end = [&] { return first < 1 || count < 1 || first > header_.NextRecordNumber() - count; };
  if (past_end()) RaiseTable(VORA_FILECORRUPT);
  if (!Settings().StrictChangeDetection && owner_ != nullptr && owner_->LockForRead()) return std::nullopt;
  // The shared lock may have re-read a header that another writer moved.
  if (past_end()) RaiseTable(VORA_FILECORRUPT);
  const std::size_t record_size = header_.RecordSize();
  const std::size_t bytes = record_size * static_cast<std::size_t>(count);
  const std::size_t got = ReadAt(SlotPosition(first), into.data(), bytes, true);
  if (got < bytes && !(owner_ != nullptr && owner_->ShortReadAllowed())) RaiseTable(VORA_READERR);
  auto held = static_cast<std::int32_t>(got / record_size);
  for (std::int32_t i = 0; i < held; ++i) {
    const std::span<std::uint8_t> slot = into.subspan(static_cast<std::size_t>(i) * record_size, record_size);
    // Unscrambled first: bytes 1-4 of the file image are scrambled too.
    if (header_.Encrypted()) Scramble(slot, kDataKey);
    TRecordImage image(slot);
    if (!image.Deleted()) image.SetRecordNumber(first + i);
  }
  // Cached records in the range overwrite the file's bytes, so unwritten changes are seen. A
  // cached record just past the last slot held adds one more slot, while one further on would
  // leave a gap and ends the loop. For example, with first = 10 and count = 5, a short read of 2
  // slots lets a cached 12 make held 3, and a cached 14 then stops the loop.
  for (auto it = sorted_.begin() + static_cast<std::ptrdiff_t>(sorted_.LowerBound(first));
       it != sorted_.end() && (*it)->record_number_ < first + count; ++it) {
    const std::int32_t i = (*it)->record_number_ - first;
    if (i > held) break;
    std::memcpy(into.data() + static_cast<std::size_t>(i) * record_size, (*it)->Image().data(), record_size);
    if (i == held) ++held;
  }
  return held;
}

void TDataFile::ReleaseRecord(TRecord* record) {
  // Null is ignored. A record detached from the cache while pinned goes to the spare stack at its
  // last release, while cached records only lose a pin.
  if (record == nullptr) return;
  record->Unpin();
  if (record->detached_ && record->pin_count_ == 0) {
    auto it = std::find_if(detached_.begin(), detached_.end(),
                           [record](const std::unique_ptr<TRecord>& r) { return r.get() == record; });
    if (it != detached_.end()) {
      std::unique_ptr<TRecord> owned = std::move(*it);
      detached_.erase(it);
      spares_.Give(std::move(owned));
    }
  }
}

TRecord* TDataFile::NewRecordSlot() {
  // Reuses the head of the deleted chain, or appends at the next record number when the chain is
  // empty or the primary index is unavailable. A reused slot's link becomes the new chain head.
  // Null from GetRecord returns before the chain is touched.
  const std::int32_t head = header_.DeletedChainHead();
  const bool unavailable = owner_ != nullptr && owner_->PrimaryIndexUnavailable();
  const std::int32_t target = (head != 0 && !unavailable) ? head : header_.NextRecordNumber();
  TRecord* record = GetRecord(target);
  if (record == nullptr) return nullptr;
  header_.SetDeletedChainHead(record->Deleted() ? record->Link() : 0);
  record->SetDeleted(false);
  record->SetLink(record->record_number_);
  return record;
}

void TDataFile::DeleteRecord(TRecord* record) {
  // Pushing a slot that is already on the chain would link it to itself,
  // and the next two new records would then share the slot.
  if (record->Deleted()) return;
  record->SetDeleted(true);
  const std::int32_t head = header_.DeletedChainHead();
  const std::int32_t next = header_.NextRecordNumber();
  const bool unavailable = owner_ != nullptr && owner_->PrimaryIndexUnavailable();
  const std::int32_t current = (head != 0 && !unavailable) ? head : next;
  // The link stores the previous chain head, or 0 when the chain was empty; for example, with a
  // chain of 7 then 3, deleting 12 stores 7 and makes 12 the head.
  record->SetLink(current == next ? 0 : current);
  header_.SetDeletedChainHead(record->record_number_);
}

bool TDataFile::Writable(const TRecord& r) const {
  // Only records that are modified, unpinned and outside the range LoadSlots is filling are
  // written out.
  return r.modified_ && r.pin_count_ == 0 && !(r.record_number_ >= reading_first_ && r.record_number_ <= reading_last_);
}

void TDataFile::ForEachPendingWrite(bool force_header, const RegionVisitor& visit) const {
  // Reports, without writing, each region a write would cover as offset and length: the header,
  // the descriptor block, then each writable slot in sorted_ order.
  if (force_header || header_.Modified()) visit(0, kDataFileHeaderSize);
  if (descriptors_modified_) visit(kDataFileHeaderSize, std::size_t{kFieldDescriptorSize} * header_.FieldCount());
  for (const auto& record : sorted_) {
    if (Writable(*record)) visit(SlotPosition(record->record_number_), header_.RecordSize());
  }
}

bool TDataFile::WriteModifiedRecords() {
  // Writable records whose numbers follow each other go out in one write. For example, writable 4,
  // 5, 6 and 9 give one write of three slots at slot 4's position, then one write of slot 9.
  // Scrambling works on the scratch copy, so cached images stay plain.
  const std::size_t record_size = header_.RecordSize();
  bool wrote = false;
  std::size_t i = 0;
  while (i < sorted_.size()) {
    if (!Writable(*sorted_[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // Record j belongs to the run when its number is record i's number plus their distance in
    // sorted_.
    while (j < sorted_.size() && Writable(*sorted_[j]) &&
           sorted_[j]->record_number_ == sorted_[i]->record_number_ + static_cast<std::int32_t>(j - i)) {
      ++j;
    }
    const std::size_t bytes = (j - i) * record_size;
    GrowScratch(write_scratch_, bytes);
    for (std::size_t k = i; k < j; ++k) {
      const std::span<std::uint8_t> slot(write_scratch_.data() + (k - i) * record_size, record_size);
      std::memcpy(slot.data(), sorted_[k]->Image().data(), record_size);
      if (header_.Encrypted()) Scramble(slot, kDataKey);
    }
    WriteAt(SlotPosition(sorted_[i]->record_number_), write_scratch_.data(), bytes);
    // Flags are cleared only after the run's WriteAt call has returned.
    for (std::size_t k = i; k < j; ++k) sorted_[k]->modified_ = false;
    wrote = true;
    i = j;
  }
  if (wrote) NoteWritten();
  return wrote;
}

void TDataFile::TrimCache() {
  // Shrinks the cache to the capacity from the settings by moving least recently used records to
  // the spare stack, writing modified ones first unless the table is locked. When pinned or
  // unwritten records stop it, capacity stays at least the number of records kept.
  capacity_ = SettingsCapacity();
  const bool locked = owner_ != nullptr && owner_->TableLocked();
  while (sorted_.size() > capacity_) {
    TRecord* victim = FindEvictable();
    if (victim == nullptr && !locked) {
      WriteModifiedRecords();
      victim = FindEvictable();
    }
    if (victim == nullptr) break;
    std::unique_ptr<TRecord> owned = RemoveSorted(victim);
    Unlink(victim);
    spares_.Give(std::move(owned));
  }
  capacity_ = std::max(sorted_.size(), capacity_);
}

void TDataFile::DropCache() {
  // Empties the cache without writing. Modified flags are cleared and unpinned records go to the
  // spare stack. Pinned ones move to detached_, so the pointers callers hold still point to live
  // objects until ReleaseRecord.
  for (std::unique_ptr<TRecord>& record : sorted_.ReleaseAll()) {
    record->modified_ = false;
    record->newer_ = record->older_ = nullptr;
    if (record->pin_count_ > 0) {
      record->detached_ = true;
      detached_.push_back(std::move(record));
    } else {
      spares_.Give(std::move(record));
    }
  }
  head_ = tail_ = nullptr;
  capacity_ = SettingsCapacity();
}

}  // namespace telvora::storage
