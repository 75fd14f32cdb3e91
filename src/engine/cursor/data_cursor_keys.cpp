// TDataCursor: choosing an order, key search and key ranges.

#include <algorithm>
#include <cctype>

#include "engine/cursor/data_cursor.h"
#include "engine/index_keys/key_bounds.h"
#include "engine/index_keys/key_compare.h"
#include "storage/bytes/byte_image.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/index/index_file_header.h"
#include "storage/records/record_image.h"

namespace telvora::engine {

namespace {

// Casting to unsigned char keeps std::toupper defined for bytes above 127, so "Name" and "NAME"
// match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

// --- Order ---

bool TDataCursor::IsNaturalOrder(std::uint8_t index) const {
  // The primary slot counts as natural order when the primary index is unavailable or has no key
  // fields. Every other index number is an ordered index.
  if (index == kNaturalOrder) return true;
  if (index != kPrimaryIndex) return false;
  const storage::TIndexFile& file = table_->index_file();
  return file.PrimaryIndexUnavailable() || file.Header().Descriptor(kPrimaryIndex).KeyFieldCount() == 0;
}

// In natural order all key state is cleared. For a real index, each key field takes
// kKeyFieldFlagLength flag bytes followed by its key_length bytes, and the loop stops at the key
// length so a longer field list cannot overrun.
void TDataCursor::LoadIndex(std::uint8_t index) {
  current_index_ = index;
  natural_ = IsNaturalOrder(index);
  key_string_byte_.clear();
  key_reversed_byte_.clear();
  if (natural_) {
    key_definition_ = {};
    key_order_ = {};
    index_name_.clear();
    position_.key.clear();
    return;
  }
  key_definition_ = table_->IndexKey(index);
  key_order_ = table_->KeyOrder(key_definition_);
  index_name_ = table_->index_file().Header().Descriptor(index).Name();
  position_.key.assign(key_definition_.key_length, 0);
  // Which bytes run in the locale's character order and which run
  // backwards, so that a partial key can be filled with the values that
  // sort first or last whatever the field.
  key_string_byte_.assign(key_definition_.key_length, false);
  // Bytes past the listed fields keep the direction of the whole key.
  key_reversed_byte_.assign(key_definition_.key_length, key_definition_.descending);
  std::size_t at = 0;
  for (const storage::TKeyField& field : key_definition_.fields) {
    // A descending field reverses its bytes only when the key is not in byte order, while a
    // descending key reverses every byte.
    const bool reversed = key_definition_.descending || (field.descending && !key_definition_.byte_order);
    const bool string = field.layout.type == kStringFieldTypeCode;
    for (std::size_t i = 0; i < kKeyFieldFlagLength + field.key_length && at < key_definition_.key_length; ++i, ++at) {
      key_reversed_byte_[at] = reversed;
      // Flag bytes are never string bytes, so a string field of key length 4 marks its flag bytes
      // false and only the next 4 true.
      key_string_byte_[at] = string && i >= kKeyFieldFlagLength;
    }
  }
}

// Empty in natural order, since LoadIndex clears it there.
std::string TDataCursor::IndexName() const { return index_name_; }

void TDataCursor::SelectIndex(const std::string& name) {
  Access([&] {
    const storage::TIndexFileHeader& header = table_->index_file().Header();
    // Slots run from 0 through SecondaryIndexCount inclusive, and the first name matching without
    // regard to case wins.
    for (int slot = 0; slot <= header.SecondaryIndexCount(); ++slot) {
      if (SameNameIgnoringCase(header.Descriptor(slot).Name(), name)) {
        SelectIndexNumber(static_cast<std::uint8_t>(slot));
        return;
      }
    }
    Raise(storage::VORA_INVALIDINDEXNAME, name);
  });
}

void TDataCursor::SelectIndexNumber(std::uint8_t index) {
  Access([&] {
    // Reselecting the current index does nothing and keeps any range.
    if (index == current_index_) return;
    if (index != kNaturalOrder && index > table_->index_file().Header().SecondaryIndexCount()) {
      Raise(storage::VORA_INVALIDINDEXNAME, std::to_string(index));
    }
    // The crack, record and physical record number are saved before LoadIndex resets the key.
    // Changing index always cancels the range, then repositions on the same record in the new
    // order.
    const TCrack crack = position_.crack();
    const std::vector<std::uint8_t> record = record_;
    const std::int32_t record_number = position_.physical_rec_no;
    ClearRange();
    LoadIndex(index);
    RecomputeRangePlaces();
    RecomputeSetMode();
    RestoreCrack(crack);
    if (crack == TCrack::kOnRecord) RepositionOnRecord(record, record_number);
  });
}

// --- Keys ---

int TDataCursor::CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) const {
  return key_order_.compare(a, b, length);
}

// The image is zero-padded or cut to record_size_, so a short image builds its missing fields from
// zero bytes.
std::vector<std::uint8_t> TDataCursor::BuildCurrentKey(std::span<const std::uint8_t> record_image) const {
  std::vector<std::uint8_t> image(record_size_, 0);
  std::copy_n(record_image.begin(), std::min(record_image.size(), image.size()), image.begin());
  return storage::BuildKey(key_definition_, storage::TRecordImage(image), key_order_.upper_case);
}

// A given key is cut or zero-padded to KeyLength: 3 bytes against a key length of 8 gain 5
// trailing zeros.
std::vector<std::uint8_t> TDataCursor::MakeKey(std::span<const std::uint8_t> key_or_record, bool is_key) const {
  if (!is_key) return BuildCurrentKey(key_or_record);
  std::vector<std::uint8_t> key(KeyLength(), 0);
  std::copy_n(key_or_record.begin(), std::min(key_or_record.size(), key.size()), key.begin());
  return key;
}

// Counts each field's key bytes plus its flag bytes, capped at KeyLength. A count of zero or less
// gives 0, and counts above the defined fields stop at the last one.
std::size_t TDataCursor::FieldsLength(int fields) const {
  std::size_t length = 0;
  for (int i = 0; i < fields && i < static_cast<int>(key_definition_.fields.size()); ++i) {
    length += key_definition_.fields[static_cast<std::size_t>(i)].key_length + kKeyFieldFlagLength;
  }
  return std::min(length, KeyLength());
}

void TDataCursor::FillKey(std::vector<std::uint8_t>& key, std::size_t from, bool low) const {
  for (std::size_t at = from; at < key.size(); ++at) {
    const bool string = key_string_byte_[at];
    // On a reversed byte the order runs backwards, so a low fill takes HighestKeyByte and a high
    // fill takes LowestKeyByte.
    const bool lowest = low != key_reversed_byte_[at];
    key[at] = lowest ? LowestKeyByte(locale_, char_map_, string) : HighestKeyByte(locale_, char_map_, string);
  }
}

// A key before the range start lands on the first place and one after the range end on the last;
// otherwise the lower bound is used, never before the first place. Only the first min(length,
// KeyLength) bytes are compared against the range keys.
void TDataCursor::SeekKey(const std::uint8_t* key, std::size_t length) {
  if (OrderEmpty()) {
    SetNoCurrent();
    return;
  }
  const std::int64_t first = FirstPlace();
  const std::int64_t last = LastPlace();
  std::int64_t seq = 0;
  if (range_active_ && CompareKeys(key, range_start_key_.data(), std::min(length, KeyLength())) < 0) {
    seq = first;
  } else if (range_active_ && CompareKeys(key, range_end_key_.data(), std::min(length, KeyLength())) > 0) {
    seq = last;
  } else {
    seq = std::max(Reader().LowerBound(key, length), first);
  }
  if (seq > last) {
    // Nothing at or after the key: the end crack, beside the last entry.
    PositionAfterLast();
    return;
  }
  const std::int64_t visible = VisibleNear(seq);
  // VisibleNear giving 0 means no visible entry was found, so there is no current record.
  if (visible == 0) {
    SetNoCurrent();
    return;
  }
  PositionAt(visible);
  position_.SetCrack(TCrack::kOnRecord);
}

void TDataCursor::RepositionOnRecord(std::span<const std::uint8_t> record_image, std::int32_t record_number) {
  Access([&] {
    // In natural order the record number, stored little-endian at offset 0, is the bookmark. In an
    // index order the key built from the record serves as the bookmark instead.
    if (natural_) {
      std::uint8_t bookmark[kNaturalBookmarkSize];
      storage::StoreLittle<std::int32_t>(bookmark, 0, record_number);
      GotoBookmarkBody(bookmark);
      return;
    }
    const std::vector<std::uint8_t> key = BuildCurrentKey(record_image);
    GotoBookmarkBody(key);
  });
}

bool TDataCursor::FindKey(std::span<const std::uint8_t> key_or_record, bool is_key, int field_count,
                          int partial_length, bool nearest, std::span<std::uint8_t> record_out) {
  bool found = false;
  Access([&] {
    // Natural order has no key, so the search returns false without moving.
    if (natural_) return;
    std::vector<std::uint8_t> key = MakeKey(key_or_record, is_key);
    const int key_fields = static_cast<int>(key_definition_.fields.size());
    // A search is partial with fewer fields than the key has, on a non-unique index even with a
    // full key, or with a byte length on the first field. The bytes after the significant part are
    // filled low, so the seek lands on the first key with that prefix.
    const bool partial = (field_count >= 1 && field_count < key_fields) || !key_definition_.unique ||
                         (field_count == 0 && partial_length > 0);
    if (partial) {
      // A field count of zero with no partial length means all fields.
      const int counted = (field_count == 0 && partial_length == 0) ? key_fields : field_count;
      std::size_t significant = FieldsLength(counted);
      if (partial_length > 0) {
        // With field_count 0 and partial_length 3, significant becomes 0 + 3 +
        // kKeyFieldFlagLength: the first field's flag bytes and its first 3 bytes.
        significant += static_cast<std::size_t>(partial_length) + kKeyFieldFlagLength;
      }
      significant = std::min(significant, KeyLength());
      FillKey(key, significant, true);
      SeekKey(key.data(), key.size());
      // Unlike the exact branch, a failed partial search leaves the cursor on the nearest entry.
      found = GetRecordCount() != 0 && position_.OnRecord() &&
              CompareKeys(position_.key.data(), key.data(), significant) == 0;
    } else {
      TCursorPosition before = position_;
      SeekKey(key.data(), key.size());
      found = position_.OnRecord() && CompareKeys(position_.key.data(), key.data(), key.size()) == 0;
      // A failed exact search leaves the cursor where it was.
      if (!found && !nearest) position_ = std::move(before);
    }
    // Landing past the end moves to the last visible record, so a record is still loaded.
    if (position_.crack() == TCrack::kAfterLast) PositionLastVisible();
    LoadRecord();
    if (!position_.NoRecord()) CopyRecordTo(record_out);
  });
  return found;
}

// --- Ranges ---

void TDataCursor::RecomputeRangePlaces() {
  // An empty span of 1 to 0 in natural order; 1 to count when no range is set.
  if (natural_) {
    range_first_ = 1;
    range_last_ = 0;
    return;
  }
  TIndexReader reader = Reader();
  const std::int64_t count = reader.Count();
  if (!range_active_) {
    range_first_ = 1;
    range_last_ = count;
    return;
  }
  const std::size_t k = KeyLength();
  // A start key above the end key gives an empty range of 0 to 0.
  if (CompareKeys(range_start_key_.data(), range_end_key_.data(), k) > 0) {
    range_first_ = range_last_ = 0;
    return;
  }
  const std::int64_t first = reader.LowerBound(range_start_key_.data(), k);
  const std::int64_t last = reader.UpperBound(range_end_key_.data(), k);
  // A lower bound past the last entry, or an upper bound before the first, both become 0.
  range_first_ = first > count ? 0 : first;
  range_last_ = last < 1 ? 0 : last;
}

// All zero and all 0xFF bytes are the widest bounds. range_last_ is left for RecomputeRangePlaces,
// which every caller runs afterwards.
void TDataCursor::ClearRange() {
  std::fill(range_start_key_.begin(), range_start_key_.end(), 0x00);
  std::fill(range_end_key_.begin(), range_end_key_.end(), 0xFF);
  range_active_ = false;
  range_first_ = 1;
}

void TDataCursor::SetRange(bool keys, std::span<const std::uint8_t> start, int start_fields,
                           std::span<const std::uint8_t> end, int end_fields) {
  Access([&] {
    if (natural_) return;
    const int key_fields = static_cast<int>(key_definition_.fields.size());
    // An empty bound stays all zero bytes. With fewer fields than the key, or on a non-unique
    // index, the start is filled low and the end high after the used fields, so a range on the
    // first field from B to D covers every key whose first field lies between them.
    auto bound = [&](std::span<const std::uint8_t> given, int fields, bool low) {
      std::vector<std::uint8_t> key(KeyLength(), 0);
      if (given.empty()) return key;
      key = MakeKey(given, keys);
      // A field count of zero or less, or above the key's field count, means all fields.
      const int used = (fields <= 0 || fields > key_fields) ? key_fields : fields;
      if (used < key_fields || !key_definition_.unique) FillKey(key, FieldsLength(used), low);
      return key;
    };
    const std::vector<std::uint8_t> start_key = bound(start, start_fields, true);
    const std::vector<std::uint8_t> end_key = bound(end, end_fields, false);
    // Both stored bounds are zeroed and overwritten, so range_start_key_ and range_end_key_ must
    // hold at least KeyLength bytes.
    std::fill(range_start_key_.begin(), range_start_key_.end(), 0);
    std::fill(range_end_key_.begin(), range_end_key_.end(), 0);
    std::copy(start_key.begin(), start_key.end(), range_start_key_.begin());
    std::copy(end_key.begin(), end_key.end(), range_end_key_.begin());
    range_active_ = true;
    RepositionAfterRangeChange();
  });
}

void TDataCursor::CancelRange() {
  Access([&] {
    // Natural order has no range to cancel.
    if (natural_) return;
    ClearRange();
    RepositionAfterRangeChange();
  });
}

// Filter sets were narrowed to the old range, so in set mode they are rebuilt before returning to
// the saved crack and key.
void TDataCursor::RepositionAfterRangeChange() {
  const TCrack crack = position_.crack();
  const std::vector<std::uint8_t> bookmark = position_.key;
  RecomputeRangePlaces();
  if (set_mode_) RebuildSets();
  ReturnTo(crack, bookmark);
}

}  // namespace telvora::engine
