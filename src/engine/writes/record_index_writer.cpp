/*
 * Keeps one table's key, record-slot and text indexes in step with record writes. The constructor
 * reads the index file header once to choose the key slots, caches their key definitions and case
 * rules by slot, and records the text-indexed field numbers. Every later call builds keys from
 * record images with those cached definitions and gets each tree afresh from the table. Check
 * methods only search; the other methods change trees, and a key expected but not found raises
 * VORA_INDEXCORRUPT.
 */
#include "engine/writes/record_index_writer.h"

#include <algorithm>

#include "engine/index_keys/text_index_words.h"
#include "engine/tables/text_index_order_check.h"
#include "storage/errors/engine_error.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_key.h"

namespace telvora::engine {
namespace {

using storage::TRecordImage;

// One entry for each key index slot, the primary slot plus kMaxSecondaryIndexes secondary slots,
// so definitions_ and upper_cases_ can be indexed by slot number directly.
constexpr int kKeySlotCount = storage::kMaxSecondaryIndexes + 1;

}  // namespace

TRecordIndexWriter::TRecordIndexWriter(storage::TDataTable& table)
    : table_(table),
      locale_{table.data_file().LanguageId(), table.data_file().SortId()},
      definitions_(kKeySlotCount),
      upper_cases_(kKeySlotCount) {
  const storage::TIndexFileHeader& header = table.index_file().Header();
  const auto add_slot = [&](int slot) {
    key_slots_.push_back(slot);
    definitions_[static_cast<std::size_t>(slot)] = table.IndexKey(slot);
    upper_cases_[static_cast<std::size_t>(slot)] =
        table.KeyOrder(definitions_[static_cast<std::size_t>(slot)]).upper_case;
  };
  // The primary slot is used only when the table does not mark its primary index unavailable and
  // the descriptor has key fields. Otherwise no primary key is ever built, checked or stored.
  if (!table.PrimaryIndexUnavailable() && header.Descriptor(storage::kPrimaryIndexSlot).KeyFieldCount() > 0) {
    add_slot(storage::kPrimaryIndexSlot);
  }
  // The header's secondary count is capped at kMaxSecondaryIndexes so every slot stays inside the
  // by-slot vectors; secondary indexes take slots 1 upward.
  const int secondary = std::min<int>(header.SecondaryIndexCount(), storage::kMaxSecondaryIndexes);
  for (int slot = 1; slot <= secondary; ++slot) add_slot(slot);
  const storage::TIndexDescriptor text = header.Descriptor(storage::kTextIndexSlot);
  // The text-indexed fields are the text index descriptor's key field numbers, at most
  // kMaxKeyFields of them.
  for (int i = 0; i < std::min<int>(text.KeyFieldCount(), storage::kMaxKeyFields); ++i) {
    text_fields_.push_back(text.KeyFieldNumber(i));
  }
}

std::vector<std::uint8_t> TRecordIndexWriter::Key(int slot, const TRecordImage& record) const {
  const auto s = static_cast<std::size_t>(slot);
  return storage::BuildKey(definitions_[s], record, upper_cases_[s]);
}

std::optional<std::int32_t> TRecordIndexWriter::FindEqual(int slot, const std::vector<std::uint8_t>& key) {
  storage::TIndexTree tree = table_.IndexTree(slot);
  // An equal key is both the first key not less and the last key not
  // greater than the searched one.
  const std::optional<storage::TKeyPosition> first = tree.Find(key.data(), key.size(), true);
  if (!first) return std::nullopt;
  const std::optional<storage::TKeyPosition> last = tree.Find(key.data(), key.size(), false);
  // If both searches land on the same leaf and entry, that entry equals the key. A different
  // position, or no last key, means no equal key is present.
  if (!last || last->leaf != first->leaf || last->entry != first->entry) return std::nullopt;
  return first->record_number;
}

void TRecordIndexWriter::RaiseDuplicate(int slot) const {
  storage::RaiseEngineError(storage::VORA_KEYVIOL,
                            {.table = table_.table_name(),
                             .index = table_.index_file().Header().Descriptor(slot).Name()});
}

void TRecordIndexWriter::RaiseCorrupt(int slot) const {
  storage::RaiseEngineError(storage::VORA_INDEXCORRUPT,
                            {.table = table_.table_name(),
                             .index = table_.index_file().Header().Descriptor(slot).Name()});
}

void TRecordIndexWriter::CheckInsert(const TRecordImage& record) {
  for (const int slot : key_slots_) {
    // Only unique indexes are searched; a non-unique index accepts any key.
    if (!definitions_[static_cast<std::size_t>(slot)].unique) continue;
    if (FindEqual(slot, Key(slot, record))) RaiseDuplicate(slot);
  }
}

void TRecordIndexWriter::CheckModify(const TRecordImage& old_record, const TRecordImage& new_record,
                                     std::int32_t record_number) {
  for (const int slot : key_slots_) {
    if (!definitions_[static_cast<std::size_t>(slot)].unique) continue;
    const std::vector<std::uint8_t> new_key = Key(slot, new_record);
    // An unchanged key cannot become a new duplicate, so its search is skipped. An entry found
    // with this record's own number is accepted as well.
    if (new_key == Key(slot, old_record)) continue;
    const std::optional<std::int32_t> found = FindEqual(slot, new_key);
    if (found && *found != record_number) RaiseDuplicate(slot);
  }
}

void TRecordIndexWriter::InsertKeys(const TRecordImage& record, std::int32_t record_number) {
  for (const int slot : key_slots_) {
    const std::vector<std::uint8_t> key = Key(slot, record);
    table_.IndexTree(slot).AddKey(key.data(), record_number);
  }
}

void TRecordIndexWriter::ReplaceKey(int slot, const std::uint8_t* old_key, const std::uint8_t* new_key,
                                    std::int32_t record_number) {
  storage::TIndexTree tree = table_.IndexTree(slot);
  // The old key is deleted before the new one is added. If the old key is missing, the error is
  // raised before anything is added, so that tree is left as it was found.
  if (!tree.DeleteKey(old_key)) RaiseCorrupt(slot);
  tree.AddKey(new_key, record_number);
}

void TRecordIndexWriter::ModifyKeys(const TRecordImage& old_record, const TRecordImage& new_record,
                                    std::int32_t record_number) {
  for (const int slot : key_slots_) {
    const std::vector<std::uint8_t> old_key = Key(slot, old_record);
    const std::vector<std::uint8_t> new_key = Key(slot, new_record);
    if (old_key != new_key) ReplaceKey(slot, old_key.data(), new_key.data(), record_number);
  }
  // Both record-slot keys are built with the deleted flag clear, and the key is replaced only when
  // the record id changed.
  const auto old_slot = storage::RecordIdIndexKey(false, old_record.RecordId());
  const auto new_slot = storage::RecordIdIndexKey(false, new_record.RecordId());
  if (old_slot != new_slot) ReplaceKey(storage::kRecordIdIndexSlot, old_slot.data(), new_slot.data(), record_number);
}

void TRecordIndexWriter::DeleteKeys(const TRecordImage& record) {
  for (const int slot : key_slots_) {
    const std::vector<std::uint8_t> key = Key(slot, record);
    if (!table_.IndexTree(slot).DeleteKey(key.data())) RaiseCorrupt(slot);
  }
}

// A record-slot key combines the deleted flag and the record id; a newly appended slot enters with
// the flag clear.
void TRecordIndexWriter::AddRecordSlot(std::int32_t record_id, std::int32_t record_number) {
  const auto key = storage::RecordIdIndexKey(false, record_id);
  table_.IndexTree(storage::kRecordIdIndexSlot).AddKey(key.data(), record_number);
}

// The old key is looked up with the deleted flag set, so reusing a slot that was never marked
// deleted raises VORA_INDEXCORRUPT.
void TRecordIndexWriter::ReuseRecordSlot(std::int32_t old_record_id, std::int32_t new_record_id,
                                         std::int32_t record_number) {
  const auto old_key = storage::RecordIdIndexKey(true, old_record_id);
  const auto new_key = storage::RecordIdIndexKey(false, new_record_id);
  ReplaceKey(storage::kRecordIdIndexSlot, old_key.data(), new_key.data(), record_number);
}

// The record id stays the same and only the flag changes, so the key moves within the index while
// its record number stays.
void TRecordIndexWriter::MarkRecordSlotDeleted(std::int32_t record_id, std::int32_t record_number) {
  const auto old_key = storage::RecordIdIndexKey(false, record_id);
  const auto new_key = storage::RecordIdIndexKey(true, record_id);
  ReplaceKey(storage::kRecordIdIndexSlot, old_key.data(), new_key.data(), record_number);
}

bool TRecordIndexWriter::IsTextIndexed(std::uint16_t field_number) const {
  return std::find(text_fields_.begin(), text_fields_.end(), field_number) != text_fields_.end();
}

const storage::TTextIndexParameters& TRecordIndexWriter::TextParameters() {
  // Read from the text index on the first call only; later calls return the cached parameters.
  if (!text_parameters_) {
    text_parameters_ = storage::ReadTextIndexParameters(table_.OpenIndex(storage::kTextIndexSlot))
                           .value_or(storage::TTextIndexParameters::Defaults());
  }
  return *text_parameters_;
}

std::optional<std::string> TRecordIndexWriter::FieldText(std::uint16_t field_number, const TRecordImage& record,
                                                         const MemoTextSource& memos) const {
  // An unknown field number gives no text, as does a field that is neither a string nor a BLOB, or
  // a null string.
  const std::optional<storage::TFieldDescriptor> field = table_.data_file().DescriptorByNumber(field_number);
  if (!field) return std::nullopt;
  if (field->Type() == storage::kTypeString) {
    const storage::TFieldLayout layout = storage::TFieldLayout::Of(*field);
    if (record.IsNull(layout)) return std::nullopt;
    return record.GetString(layout);
  }
  // An empty memos function gives no text, so the memo adds or removes no words.
  if (field->Type() == storage::kTypeBlob && memos) return memos(field_number);
  return std::nullopt;
}

std::vector<std::string> TRecordIndexWriter::Words(const std::optional<std::string>& text) {
  // With no text there are no words, and TextParameters is not read at all.
  if (!text) return {};
  return TextIndexWords(*text, TextParameters(), locale_);
}

void TRecordIndexWriter::AddFieldWords(std::uint16_t field_number, const std::vector<std::string>& words,
                                       std::int32_t record_id, std::int32_t record_number) {
  // Returns before the tree is opened when there is nothing to add.
  if (words.empty()) return;
  storage::TIndexTree tree = table_.IndexTree(storage::kTextIndexSlot);
  for (const std::string& word : words) {
    const auto key = storage::TextIndexKey(field_number, word, record_id);
    tree.AddKey(key.data(), record_number);
  }
}

void TRecordIndexWriter::RemoveFieldWords(std::uint16_t field_number, const std::vector<std::string>& words,
                                          std::int32_t record_id) {
  if (words.empty()) return;
  storage::TIndexTree tree = table_.IndexTree(storage::kTextIndexSlot);
  for (const std::string& word : words) {
    const auto key = storage::TextIndexKey(field_number, word, record_id);
    if (!tree.DeleteKey(key.data())) RaiseCorrupt(storage::kTextIndexSlot);
  }
}

void TRecordIndexWriter::AddWords(const TRecordImage& record, const MemoTextSource& memos,
                                  std::int32_t record_number) {
  // The order check runs before the first change, only for tables with text-indexed fields, and
  // does nothing once it has passed for this opening.
  if (!text_fields_.empty()) CheckTextIndexOrder(table_);
  for (const std::uint16_t field : text_fields_) {
    AddFieldWords(field, Words(FieldText(field, record, memos)), record.RecordId(), record_number);
  }
}

void TRecordIndexWriter::RemoveWords(const TRecordImage& record, const MemoTextSource& memos) {
  if (!text_fields_.empty()) CheckTextIndexOrder(table_);
  for (const std::uint16_t field : text_fields_) {
    RemoveFieldWords(field, Words(FieldText(field, record, memos)), record.RecordId());
  }
}

void TRecordIndexWriter::ReplaceWords(const TRecordImage& old_record, const MemoTextSource& old_memos,
                                      const TRecordImage& new_record, const MemoTextSource& new_memos,
                                      std::int32_t record_number) {
  if (!text_fields_.empty()) CheckTextIndexOrder(table_);
  for (const std::uint16_t field : text_fields_) {
    const std::optional<storage::TFieldDescriptor> descriptor = table_.data_file().DescriptorByNumber(field);
    const bool memo = descriptor && descriptor->Type() == storage::kTypeBlob;
    // A memo field is left alone when new_memos is empty or gives nothing for it, whereas string
    // fields are always compared.
    if (memo && !(new_memos && new_memos(field))) continue;
    const std::vector<std::string> old_words = Words(FieldText(field, old_record, old_memos));
    const std::vector<std::string> new_words = Words(FieldText(field, new_record, new_memos));
    // Only the differences found by WordsNotIn with the locale are touched. For example, old words
    // {cat, dog} and new words {dog, eel} remove cat under the old record id and add eel under the
    // new one, leaving dog's key in place.
    RemoveFieldWords(field, WordsNotIn(old_words, new_words, locale_), old_record.RecordId());
    AddFieldWords(field, WordsNotIn(new_words, old_words, locale_), new_record.RecordId(), record_number);
  }
}

}  // namespace telvora::engine
