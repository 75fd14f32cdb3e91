/*
 * Checks one open table for damage without changing it and returns a list of problems, each naming
 * a file, a place in it and a reason. A single Verifier copies every data slot first, then checks
 * slot contents, the deleted-record chain, the index file (header, each index's tree, free chain
 * and the text index's parameter pages) and, when the table has BLOB fields, the BLOB file. Later
 * steps read the copied slots and the active and deleted lists that the slot check fills, so
 * ReadSlots and CheckSlots must run first. Pages and blocks are claimed in maps shared by all
 * indexes and chains, so one reached by two owners, or reached twice by a looping chain, is
 * reported and ends that walk.
 */
#include "tools/table_verify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "storage/blob/blob_block_header.h"
#include "storage/blob/blob_file_header.h"
#include "storage/bytes/byte_image.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_key.h"
#include "storage/index/index_page_codec.h"
#include "storage/index/page_image.h"
#include "storage/index_cache/page.h"
#include "storage/records/record_image.h"

namespace telvora::tools {
namespace {

using storage::PageKind;
using Bytes = std::vector<std::uint8_t>;

// The cursor keeps at most this many levels of a tree.
constexpr int kMaxTreeDepth = 64;
// Problems of one kind listed per index or file before the rest are counted.
constexpr int kMaxListedPerKind = 12;
// Values of the null-flag byte that precedes each stored field value; anything else is reported as
// a bad flag.
constexpr std::uint8_t kFlagNull = 0;
constexpr std::uint8_t kFlagValue = 1;
// A string value may end in this character only when it fills the field's declared size.
constexpr char kBlank = ' ';

// Problems name each file by its last path component only, so the report does not depend on the
// directory the table was opened from.
std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Two lowercase digits per byte, high nibble first: the bytes {0x0a, 0xff} give "0aff". Used to
// print stored and expected keys side by side.
std::string Hex(const std::uint8_t* bytes, std::size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

// The primary index has no name of its own to show, so it gets a fixed label; every other slot is
// shown by its descriptor's name in quotes.
std::string IndexLabel(int slot, const storage::TIndexDescriptor& descriptor) {
  if (slot == storage::kPrimaryIndexSlot) return "index primary";
  return "index '" + descriptor.Name() + "'";
}

// What walking one index needs.
struct IndexWalk {
  // Which index slot this is; it decides the page format, the leaf-content rules and whether
  // contents are checked at all.
  int slot = 0;
  std::string label;
  storage::TPageFormat format;
  // Set only for indexes whose tree is walked; left default-constructed for an unavailable primary
  // index or an index without key fields.
  storage::TIndexKeyDefinition definition;
  storage::TIndexKeyOrder order;
};

// A leaf entry in key order, with the page it was found on.
struct LeafEntry {
  Bytes key;
  // The record number the leaf entry points to.
  std::int32_t record = 0;
  // The leaf page the entry was read from, used only to locate problems.
  std::int32_t page = 0;
};

// One check of one table: reads every slot once, then walks the deleted
// chain, every index and the BLOB chains over those images, claiming each
// page and block so that one reached twice is caught. Collects problems and
// never raises for what it finds; only a failed read raises. Used once.
class Verifier {
 public:
  // The three file names are taken once here so that every message about a file uses the same
  // short name.
  explicit Verifier(storage::TDataTable& table)
      : table_(table),
        data_name_(BaseName(table.data_file().file_name())),
        index_name_(BaseName(table.index_file().file_name())),
        blob_name_(BaseName(table.blob_file().file_name())) {}

  // The order of the calls matters: the slot copies and the active and deleted lists must exist
  // before the chain, index and BLOB checks read them.
  std::vector<TableProblem> Run() {
    ReadSlots();
    CheckSlots();
    CheckDeletedChain();
    CheckIndexFile();
    if (table_.data_file().BlobFieldCount() > 0) CheckBlobFile();
    // Each (file, kind) pair that went past the cap gets one summary line: with 15 problems of one
    // kind, 12 are listed and one line says "3 more problem(s)".
    for (const auto& [kind, count] : kind_counts_) {
      if (count > kMaxListedPerKind) {
        problems_.push_back({kind.first, "-", std::to_string(count - kMaxListedPerKind) + " more problem(s) like the above (" +
                                                   kind.second + ")"});
      }
    }
    // Moving the list out leaves the Verifier empty, which is fine because each Verifier is run
    // once.
    return std::move(problems_);
  }

 private:
  // A problem without a kind is always listed. One with a kind is counted under (file, kind), and
  // from the 13th onward only the count rises, which Run reports at the end.
  void Add(const std::string& file, std::string where, std::string reason, const std::string& kind = {}) {
    if (!kind.empty() && ++kind_counts_[{file, kind}] > kMaxListedPerKind) return;
    problems_.push_back({file, std::move(where), std::move(reason)});
  }

  // --- Data file ---

  void ReadSlots() {
    storage::TDataFile& data = table_.data_file();
    // Slot numbers run from 1 to this count, deleted slots included.
    physical_ = static_cast<std::int32_t>(data.PhysicalRecordCount());
    // One more entry than there are slots, so slot n sits at index n and index 0 stays empty.
    slots_.assign(static_cast<std::size_t>(physical_) + 1, Bytes{});
    for (std::int32_t n = 1; n <= physical_; ++n) {
      // Each slot is pinned only long enough to copy its bytes; every later check works on these
      // copies.
      const storage::TPinnedRecord record = data.PinRecord(n);
      // Under the shared lock no writer can have changed the table.
      if (!record) throw std::runtime_error("the table changed while it was being checked");
      const auto image = record->Image();
      slots_[static_cast<std::size_t>(n)].assign(image.begin(), image.end());
    }
    // The field descriptors are copied once so CheckValue and the BLOB walk need not go back to
    // the data file.
    for (const storage::TFieldDescriptor& d : data.Descriptors()) fields_.push_back(d);
  }

  std::string SlotWhere(std::int32_t n) const {
    // The byte offset is given alongside the slot number so the damage can be found in the file
    // directly.
    return "slot " + std::to_string(n) + " (offset " + std::to_string(table_.data_file().SlotPosition(n)) + ")";
  }

  void CheckSlots() {
    // Maps each record id to the first slot that used it, so a second slot with the same id can
    // name the first.
    std::map<std::int32_t, std::int32_t> ids;
    for (std::int32_t n = 1; n <= physical_; ++n) {
      Bytes& image = slots_[static_cast<std::size_t>(n)];
      storage::TRecordImage record(image);
      const std::string where = SlotWhere(n);
      const std::uint8_t flag = image[storage::TRecordImage::kDeletedFlagOffset];
      // The flag is checked and reported before the slot is classed; any nonzero flag, even an
      // invalid one, puts the slot in the deleted list below.
      if (flag > 1) Add(data_name_, where, "deleted flag " + std::to_string(flag) + ", expected 0 or 1", "deleted flag");
      const std::int32_t id = record.RecordId();
      if (auto [it, fresh] = ids.emplace(id, n); !fresh) {
        Add(data_name_, where, "record id " + std::to_string(id) + " already used by slot " + std::to_string(it->second),
            "record id");
      }
      // Ids are checked for uniqueness over all slots, deleted ones included.
      if (id <= 0) Add(data_name_, where, "record id " + std::to_string(id) + " not positive", "record id");
      if (flag != 0) {
        deleted_.push_back(n);
        // Deleted slots keep old bytes, so their field values are not checked.
        continue;
      }
      active_.push_back(n);
      for (const storage::TFieldDescriptor& d : fields_) CheckValue(where, record, d);
    }
  }

  // Checks one field of one active record: the null flag, that a null value's bytes are zero,
  // required fields, and per-type rules for strings, Booleans and BLOB references.
  void CheckValue(const std::string& slot_where, const storage::TRecordImage& record, const storage::TFieldDescriptor& d) {
    const storage::TFieldLayout field = storage::TFieldLayout::Of(d);
    // Autoincrement fields are skipped here and get no per-value check.
    if (field.IsAutoInc()) return;
    const auto bytes = record.Bytes();
    // A field reaching past the record image is left alone rather than read out of bounds.
    if (field.offset + 1u + field.stored_length > bytes.size()) return;  // the header check covers the layout
    const std::uint8_t flag = bytes[field.offset];
    const std::uint8_t* value = bytes.data() + field.offset + 1;
    const std::size_t length = field.stored_length;
    const std::string where = slot_where + ", field \"" + d.Name() + "\"";
    const std::string kind = "field " + d.Name();
    if (flag != kFlagNull && flag != kFlagValue) {
      Add(data_name_, where, "null flag byte " + std::to_string(flag) + ", expected 0 or 1", kind);
    }
    // An invalid flag has already been reported above; only a flag of exactly 0 takes this null
    // branch, and any other value is checked as a value.
    if (flag == kFlagNull) {
      bool clean = true;
      if (field.type == storage::kTypeString) {
        // For a null string only the first byte must be zero. For a null BLOB only the four-byte
        // first-block number is read, whatever the stored length. Every other type must be all
        // zero bytes.
        clean = length == 0 || value[0] == 0;
      } else if (field.type == storage::kTypeBlob) {
        clean = storage::LoadLittle<std::int32_t>(std::span<const std::uint8_t>(value, 4), 0) == 0;
      } else {
        clean = std::all_of(value, value + length, [](std::uint8_t b) { return b == 0; });
      }
      if (!clean) Add(data_name_, where, "null field whose value bytes are not zero", kind);
      if (d.Required()) Add(data_name_, where, "required field is null", kind);
      return;
    }
    if (field.type == storage::kTypeString) {
      // The value ends at its first zero byte; with no zero byte the whole stored length counts as
      // characters, after that is reported.
      const auto* end = std::find(value, value + length, std::uint8_t{0});
      if (end == value + length) Add(data_name_, where, "string value not zero-terminated", kind);
      const std::size_t chars = static_cast<std::size_t>(end - value);
      if (chars == 0) {
        Add(data_name_, where, "empty string stored with a value flag", kind);
      } else if (value[chars - 1] == kBlank && chars < d.DeclaredSize()) {
        Add(data_name_, where, "string value keeps trailing blanks", kind);
      }
      // The case rule is checked only for language 0, and then only on the ASCII letters A to Z
      // and a to z; the first offending character reports the field once.
      if (table_.data_file().LanguageId() == 0) {
        const bool lower = d.Case() == storage::CharacterCase::Lower;
        const bool upper = d.Case() == storage::CharacterCase::Upper;
        for (std::size_t i = 0; i < chars; ++i) {
          if ((lower && value[i] >= 'A' && value[i] <= 'Z') || (upper && value[i] >= 'a' && value[i] <= 'z')) {
            Add(data_name_, where, "string value breaks the field's character case", kind);
            break;
          }
        }
      }
    } else if (field.type == storage::kTypeBoolean) {
      // Booleans are read as a 16-bit little-endian value, so both bytes count: 0x0100 reads as
      // 256 and is refused.
      const auto b = storage::LoadLittle<std::uint16_t>(std::span<const std::uint8_t>(value, 2), 0);
      if (b > 1) Add(data_name_, where, "Boolean value " + std::to_string(b) + ", expected 0 or 1", kind);
    } else if (field.type == storage::kTypeBlob) {
      // A non-null BLOB field must hold a positive first-block number; whether that block exists
      // is checked later, in the BLOB chain walk.
      const auto first = storage::LoadLittle<std::int32_t>(std::span<const std::uint8_t>(value, 4), 0);
      if (first == 0) Add(data_name_, where, "BLOB flag 1 with first block 0", kind);
      if (first < 0) Add(data_name_, where, "BLOB reference " + std::to_string(first) + " is not a block number", kind);
    }
  }

  // Follows the chain that starts at the data header's head and continues through each slot's
  // record-number field, which here holds the next link. It stops at a link outside the slots or
  // at a slot reached twice, so a looping chain ends.
  void CheckDeletedChain() {
    const std::int32_t head = table_.data_file().Header().DeletedChainHead();
    std::set<std::int32_t> seen;
    // Until the first slot is reached, a bad link is blamed on the header's head field; after
    // that, on the slot that held the link.
    std::string where = "offset 9";
    for (std::int32_t n = head; n != 0;) {
      if (n < 1 || n > physical_) {
        Add(data_name_, where, "deleted-record chain points to record " + std::to_string(n) + ", outside 1.." +
                                   std::to_string(physical_));
        break;
      }
      if (!seen.insert(n).second) {
        Add(data_name_, SlotWhere(n), "deleted-record chain reaches slot " + std::to_string(n) + " twice");
        break;
      }
      const Bytes& image = slots_[static_cast<std::size_t>(n)];
      // Only a flag of exactly 1 counts as deleted here, while CheckSlots put every nonzero flag
      // in the deleted list.
      if (image[storage::TRecordImage::kDeletedFlagOffset] != 1) {
        Add(data_name_, SlotWhere(n), "member of the deleted-record chain is not deleted");
      }
      where = SlotWhere(n);
      n = storage::TRecordImage(slots_[static_cast<std::size_t>(n)]).RecordNumber();
    }
    const std::set<std::int32_t> all(deleted_.begin(), deleted_.end());
    // With the primary index available, the chain and the deleted slots must be the same set.
    // Without it, the chain must only not be longer.
    if (table_.index_file().PrimaryIndexUnavailable()) {
      // Deletes with the primary order unavailable start a new chain, so the
      // chain may hold fewer slots than are deleted.
      if (seen.size() > all.size()) Add(data_name_, "offset 9", "deleted-record chain longer than the deleted slots");
    } else if (seen != all) {
      std::string missing;
      int listed = 0;
      for (std::int32_t n : all) {
        // Lists at most ten deleted slots missing from the chain; the counts in the message give
        // the full size of the gap.
        if (seen.count(n) == 0 && listed++ < 10) missing += (missing.empty() ? "" : ", ") + std::to_string(n);
      }
      Add(data_name_, "offset 9",
          "deleted-record chain holds " + std::to_string(seen.size()) + " slots, the file has " +
              std::to_string(all.size()) + " deleted slots" + (missing.empty() ? "" : " (not in chain: " + missing + ")"));
    }
  }

  // --- Index file ---

  void CheckIndexFile() {
    storage::TIndexFile& index = table_.index_file();
    const storage::TIndexFileHeader& header = index.Header();
    // Page 0 counts as a page too: with a next page number of 10 the file must hold exactly 10
    // pages.
    next_page_ = header.NextPageNumber();
    const std::uint64_t length = index.FileSize();
    if (length != static_cast<std::uint64_t>(next_page_) * storage::kIndexPageSize) {
      Add(index_name_, "offset 9",
          "next page number " + std::to_string(next_page_) + " needs a file of " +
              std::to_string(static_cast<std::uint64_t>(next_page_) * storage::kIndexPageSize) + " bytes, the file has " +
              std::to_string(length));
    }
    // Pages that can be read are the fewer of what the header promises and what the file holds:
    // with a next page number of 10 but only 8 pages on disk, pages 1 to 7 are valid. A next page
    // number below 1 is treated as 1.
    pages_in_file_ = static_cast<std::int32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(next_page_, 1)), length / storage::kIndexPageSize));
    // The header's active count must match the slots that CheckSlots found not deleted.
    if (header.ActiveRecordCount() != static_cast<std::int32_t>(active_.size())) {
      Add(index_name_, "offset 3974",
          "active-record count " + std::to_string(header.ActiveRecordCount()) + ", the data file has " +
              std::to_string(active_.size()) + " active slots");
    }
    // The primary index is walked first, then secondaries 1 through the header's count, then the
    // record-id index and the text index, all sharing one page-ownership map.
    std::vector<int> slots = {storage::kPrimaryIndexSlot};
    for (int k = 1; k <= header.SecondaryIndexCount(); ++k) slots.push_back(k);
    slots.push_back(storage::kRecordIdIndexSlot);
    slots.push_back(storage::kTextIndexSlot);
    for (int slot : slots) {
      const storage::TIndexDescriptor descriptor = header.Descriptor(slot);
      // Temporary indexes are skipped entirely, so their pages are never claimed.
      if (descriptor.Temporary()) continue;
      IndexWalk walk;
      walk.slot = slot;
      walk.label = IndexLabel(slot, descriptor);
      walk.format = storage::TPageFormat::Of(slot, descriptor);
      // The text index's parameter pages are claimed before its tree, so a page shared by both is
      // blamed on the tree.
      if (slot == storage::kTextIndexSlot) WalkDataPages(walk, descriptor.DataPage());
      // The record-id index has no key fields but still has a tree, so it is never treated as
      // fieldless.
      const bool no_fields = slot != storage::kRecordIdIndexSlot && descriptor.KeyFieldCount() == 0;
      // The free chain below still runs in every case, so the pages of an unavailable primary
      // index and of a fieldless index are still claimed.
      if (slot == storage::kPrimaryIndexSlot && header.PrimaryIndexUnavailable()) {
        // No order to check; the pages it was given are still its own.
      } else if (no_fields) {
        if (descriptor.RootPage() != 0) Add(index_name_, walk.label, "index without key fields has a root page");
      } else {
        walk.definition = table_.IndexKey(slot);
        walk.order = table_.KeyOrder(walk.definition);
        WalkTree(walk, descriptor.RootPage());
      }
      WalkFreeChain(walk, descriptor.FreeChainHead());
    }
  }

  // Valid pages run from 1 to pages_in_file_ - 1. The first caller to claim a page owns it, and a
  // second claim is reported with the first owner's text and refused, which also ends loops in
  // chains.
  bool Claim(std::int32_t page, const std::string& what, const std::string& where) {
    if (page < 1 || page >= pages_in_file_) {
      Add(index_name_, where, what + ": page " + std::to_string(page) + " outside 1.." + std::to_string(pages_in_file_ - 1));
      return false;
    }
    if (auto it = page_owner_.find(page); it != page_owner_.end()) {
      Add(index_name_, where, "page " + std::to_string(page) + " reached " + what + " but already " + it->second);
      return false;
    }
    page_owner_[page] = what;
    return true;
  }

  // Returns a copy of the whole page, so decoded entries do not depend on any cache.
  std::array<std::uint8_t, storage::kIndexPageSize> ReadPage(std::int32_t page) {
    std::array<std::uint8_t, storage::kIndexPageSize> image{};
    table_.index_file().ReadPageImage(page, image);
    return image;
  }

  // A tree page with the sibling links stored in it, kept per level in the order the walk meets
  // the pages.
  struct Level {
    std::int32_t page, left, right;
  };

  struct TreeWalk {
    // Pages by depth; the depth-first walk visits children left to right, so each level's list is
    // in key order and neighbours in it should link to each other.
    std::map<int, std::vector<Level>> levels;
    // Depths at which a page could not be read, so that level's list is incomplete.
    std::set<int> broken;
    std::set<int> leaf_depths;
    std::vector<LeafEntry> leaves;
  };

  // The first key and the leaf entries below a page, or nothing when the
  // page could not be read as part of the tree.
  std::optional<std::pair<Bytes, std::int64_t>> Visit(const IndexWalk& walk, TreeWalk& tree, std::int32_t number,
                                                      int depth, const std::string& where) {
    // Caps the recursion so a page chain that goes ever deeper cannot exhaust the stack.
    if (depth >= kMaxTreeDepth) {
      Add(index_name_, where, "tree deeper than " + std::to_string(kMaxTreeDepth) + " levels");
      return std::nullopt;
    }
    if (!Claim(number, "in the tree of " + walk.label, where)) {
      tree.broken.insert(depth);
      return std::nullopt;
    }
    // Whatever the decoder finds wrong with the page's bytes is reported as it is, before the tree
    // rules below.
    const storage::TDecodedIndexPage page = storage::DecodeIndexPage(ReadPage(number), walk.format);
    const std::string here = "page " + std::to_string(number) + " (" + walk.label + ", level " + std::to_string(depth) + ")";
    for (const std::string& p : page.problems) Add(index_name_, here, p);
    const auto kind = static_cast<PageKind>(page.kind);
    // Depth 0 must be a root kind and every deeper level a non-root kind.
    const bool kind_ok = depth == 0 ? (kind == PageKind::RootBranch || kind == PageKind::RootLeaf)
                                    : (kind == PageKind::Branch || kind == PageKind::Leaf);
    if (!kind_ok) {
      // A kind that is no page kind at all the decode has reported.
      if (page.kind <= static_cast<std::uint8_t>(PageKind::Data)) {
        Add(index_name_, here, "page kind " + std::to_string(page.kind) + (depth == 0 ? " at the root" : " below the root"));
      }
      // A kind above RootLeaf stops the walk at this page. A wrong kind at or below RootLeaf is
      // reported and the page is still read: as a leaf if it is Leaf or RootLeaf, otherwise as a
      // branch.
      if (page.kind > static_cast<std::uint8_t>(PageKind::RootLeaf)) {
        tree.broken.insert(depth);
        return std::nullopt;
      }
    }
    // The page is recorded for the sibling check before its entries are looked at, so even an
    // empty page has its links compared.
    tree.levels[depth].push_back({number, page.left, page.right});
    if (depth == 0 && (page.left != 0 || page.right != 0)) Add(index_name_, here, "root page has sibling links");
    if (page.entries.empty()) {
      // An empty page has no first key for its parent to compare, so it is treated as unreadable.
      Add(index_name_, here, "empty page in a tree");
      return std::nullopt;
    }
    const std::size_t k = walk.format.key_length;
    if (kind == PageKind::Leaf || kind == PageKind::RootLeaf) {
      tree.leaf_depths.insert(depth);
      // Leaf capacity is checked only for uncompressed keys, where the entry count bounds the
      // space used.
      if (walk.format.compression == storage::KeyCompression::None && page.entries.size() > static_cast<std::size_t>(storage::LeafCapacity(k))) {
        Add(index_name_, here, std::to_string(page.entries.size()) + " entries exceed the leaf capacity " +
                                   std::to_string(storage::LeafCapacity(k)));
      }
      for (const storage::TIndexPageEntry& e : page.entries) tree.leaves.push_back({e.key, e.pointer, number});
      // For a leaf, the count returned is its own number of entries.
      return std::make_pair(page.entries.front().key, static_cast<std::int64_t>(page.entries.size()));
    }
    // The branch capacity depends on whether entries carry subtree counts, since those take room
    // in each entry.
    const int capacity = storage::BranchCapacity(k, walk.format.HasSubtreeCounts());
    if (page.entries.size() > static_cast<std::size_t>(capacity)) {
      Add(index_name_, here, std::to_string(page.entries.size()) + " entries exceed the branch capacity " +
                                 std::to_string(capacity));
    }
    // A root branch must have at least two children; a root with one child should be that child.
    if (depth == 0 && page.entries.size() < 2) Add(index_name_, here, "root branch with a single entry");
    std::int64_t total = 0;
    for (std::size_t j = 0; j < page.entries.size(); ++j) {
      const storage::TIndexPageEntry& e = page.entries[j];
      const std::string entry_where = here + ", entry " + std::to_string(j + 1);
      // A child that cannot be read marks its depth as broken, and its entry gets no key or count
      // check.
      const auto below = Visit(walk, tree, e.pointer, depth + 1, entry_where);
      if (!below) {
        tree.broken.insert(depth + 1);
        continue;
      }
      // Each branch entry must carry exactly the first key of the child it points to.
      if (below->first != e.key) {
        Add(index_name_, entry_where, "branch key differs from the first key of child page " + std::to_string(e.pointer),
            "branch key " + walk.label);
      }
      // Where entries carry subtree counts, each must equal the number of leaf entries found under
      // that child: a child whose two leaves hold 30 and 25 entries needs a count of 55.
      if (e.subtree_count && *e.subtree_count != below->second) {
        Add(index_name_, entry_where,
            "subtree count " + std::to_string(*e.subtree_count) + ", child page " + std::to_string(e.pointer) + " has " +
                std::to_string(below->second) + " leaf entries below it",
            "subtree count " + walk.label);
      }
      total += below->second;
    }
    // The total is summed over readable children only, so an unreadable child also makes the
    // parent's stored count look wrong.
    return std::make_pair(page.entries.front().key, total);
  }

  void WalkTree(const IndexWalk& walk, std::int32_t root) {
    TreeWalk tree;
    // A root of 0 means an empty tree; the content checks below then report every record as
    // missing its entry.
    if (root != 0) Visit(walk, tree, root, 0, walk.label + " root");
    if (tree.leaf_depths.size() > 1) Add(index_name_, walk.label, "leaves at different depths");
    for (const auto& [depth, pages] : tree.levels) {
      // Levels at or below the shallowest broken depth are skipped, because a missing page there
      // would make its neighbours' links look wrong: with broken depth 2, only levels 0 and 1 are
      // checked.
      if (!tree.broken.empty() && *tree.broken.begin() <= depth) continue;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        // The first page of a level must have left link 0 and the last must have right link 0.
        const std::int32_t left = i > 0 ? pages[i - 1].page : 0;
        const std::int32_t right = i + 1 < pages.size() ? pages[i + 1].page : 0;
        if (pages[i].left != left || pages[i].right != right) {
          Add(index_name_, "page " + std::to_string(pages[i].page) + " (" + walk.label + ", level " + std::to_string(depth) + ")",
              "sibling links left=" + std::to_string(pages[i].left) + " right=" + std::to_string(pages[i].right) +
                  ", expected left=" + std::to_string(left) + " right=" + std::to_string(right),
              "siblings " + walk.label);
        }
      }
    }
    CheckLeafOrder(walk, tree.leaves);
    if (walk.slot == storage::kTextIndexSlot) return;  // its words are the editing code's affair
    CheckLeafContents(walk, tree.leaves);
  }

  // Adjacent leaf entries must strictly increase under the index's order, over key_length bytes: a
  // pair that compares equal is reported as a duplicate, and a pair that falls is reported as out
  // of order.
  void CheckLeafOrder(const IndexWalk& walk, const std::vector<LeafEntry>& leaves) {
    for (std::size_t i = 1; i < leaves.size(); ++i) {
      const int c = walk.order.compare(leaves[i - 1].key.data(), leaves[i].key.data(), walk.format.key_length);
      const std::string where = "page " + std::to_string(leaves[i].page) + " (" + walk.label + ")";
      if (c > 0) {
        Add(index_name_, where, "leaf entry for record " + std::to_string(leaves[i].record) + " is out of order",
            "order " + walk.label);
      } else if (c == 0) {
        Add(index_name_, where,
            "duplicate key (records " + std::to_string(leaves[i - 1].record) + " and " + std::to_string(leaves[i].record) + ")",
            "order " + walk.label);
      }
    }
  }

  // Checks that each leaf entry belongs to a record, that no record has two entries, that each
  // stored key equals the key built from its record, and that no record is left without an entry.
  void CheckLeafContents(const IndexWalk& walk, const std::vector<LeafEntry>& leaves) {
    const bool record_ids = walk.slot == storage::kRecordIdIndexSlot;
    const std::string kind = "content " + walk.label;
    std::set<std::int32_t> seen;
    for (const LeafEntry& leaf : leaves) {
      const std::string where = "page " + std::to_string(leaf.page) + " (" + walk.label + ")";
      const std::int32_t n = leaf.record;
      // The record-id index must cover every slot, deleted ones too; other indexes only slots
      // whose byte 0 is zero.
      const bool in_range = n >= 1 && n <= physical_;
      const bool active = in_range && slots_[static_cast<std::size_t>(n)][0] == 0;
      if (!(record_ids ? in_range : active)) {
        Add(index_name_, where, "leaf entry points to record " + std::to_string(n) +
                                    (record_ids ? ", outside the slots" : ", which is not an active slot"), kind);
        // An entry pointing outside these rules is counted under its kind but not recorded as
        // seen, so its record, if active, is also reported as missing.
        continue;
      }
      if (!seen.insert(n).second) {
        Add(index_name_, where, "record " + std::to_string(n) + " has two entries", kind);
        continue;
      }
      Bytes image = slots_[static_cast<std::size_t>(n)];
      const storage::TRecordImage record(image);
      Bytes expected;
      if (record_ids) {
        // The record-id key combines the slot's deleted state (byte 0 nonzero) with its record id.
        const auto key = storage::RecordIdIndexKey(image[0] != 0, record.RecordId());
        expected.assign(key.begin(), key.end());
      } else {
        // The key is built with the same case folding as the index's order, so a case-insensitive
        // index compares folded keys.
        expected = storage::BuildKey(walk.definition, record, walk.order.upper_case);
      }
      if (expected != leaf.key) {
        Add(index_name_, where,
            "stored key of record " + std::to_string(n) + " (" + Hex(leaf.key.data(), leaf.key.size()) +
                ") differs from the key built from the record (" + Hex(expected.data(), expected.size()) + ")",
            kind);
      }
    }
    // The leaf count is compared with all slots for the record-id index and with the active
    // records otherwise.
    const std::size_t wanted = record_ids ? static_cast<std::size_t>(physical_) : active_.size();
    if (leaves.size() != wanted) {
      Add(index_name_, walk.label,
          std::to_string(leaves.size()) + " leaf entries, the table has " + std::to_string(wanted) +
              (record_ids ? " slots" : " active records"));
    }
    std::string missing;
    int listed = 0;
    // At most ten missing records are listed; the count mismatch above gives the scale of the gap.
    auto note_missing = [&](std::int32_t n) {
      if (seen.count(n) == 0 && listed++ < 10) missing += (missing.empty() ? "" : ", ") + std::to_string(n);
    };
    if (record_ids) {
      for (std::int32_t n = 1; n <= physical_; ++n) note_missing(n);
    } else {
      for (std::int32_t n : active_) note_missing(n);
    }
    if (!missing.empty()) Add(index_name_, walk.label, "records without an entry: " + missing);
  }

  // Freed pages are chained through their right link; each must have zero entries, a zero left
  // link and all bytes after the page header zero. Claiming each page stops the walk at a loop or
  // a page that is already in use.
  void WalkFreeChain(const IndexWalk& walk, std::int32_t head) {
    std::string where = walk.label + " free chain";
    for (std::int32_t n = head; n != 0;) {
      if (!Claim(n, "in the free chain of " + walk.label, where)) break;
      const auto image = ReadPage(n);
      const std::span<const std::uint8_t> bytes(image);
      const std::string here = "page " + std::to_string(n) + " (free, " + walk.label + ")";
      if (storage::LoadLittle<std::uint16_t>(bytes, storage::kPageCountOffset) != 0) Add(index_name_, here, "freed page with entries");
      if (storage::LoadLittle<std::int32_t>(bytes, storage::kPageLeftOffset) != 0) Add(index_name_, here, "freed page with a left link");
      if (std::any_of(image.begin() + storage::kPageHeaderSize, image.end(), [](std::uint8_t b) { return b != 0; })) {
        Add(index_name_, here, "freed page with entry bytes not zero");
      }
      where = here;
      n = storage::LoadLittle<std::int32_t>(bytes, storage::kPageRightOffset);
    }
  }

  // The text index's parameter pages are chained through their right link and each must be a Data
  // page; their contents are not examined.
  void WalkDataPages(const IndexWalk& walk, std::int32_t first) {
    std::string where = walk.label + " parameter pages";
    for (std::int32_t n = first; n != 0;) {
      if (!Claim(n, "as a parameter page of " + walk.label, where)) break;
      const auto image = ReadPage(n);
      where = "page " + std::to_string(n) + " (parameters, " + walk.label + ")";
      if (image[storage::kPageKindOffset] != static_cast<std::uint8_t>(PageKind::Data)) {
        Add(index_name_, where, "page kind " + std::to_string(image[0]) + " in the parameter chain (expected 4)");
      }
      n = storage::LoadLittle<std::int32_t>(std::span<const std::uint8_t>(image), storage::kPageRightOffset);
    }
  }

  // --- BLOB file ---

  void CheckBlobFile() {
    storage::TBlobFile& blob = table_.blob_file();
    // A closed BLOB file is reported once and the BLOB checks end there.
    if (!blob.is_open()) {
      Add(blob_name_, "-", "BLOB file missing although the table has BLOB fields");
      return;
    }
    block_size_ = table_.data_file().BlobBlockSize();
    const std::int32_t next = blob.NextBlockNumber();
    const std::uint64_t length = blob.FileSize();
    // The file must hold its header plus one block for each number below the next block: with a
    // next block number of 5 and 512-byte blocks, the header plus 2048 bytes.
    const std::uint64_t wanted = storage::kBlobFileHeaderSize + static_cast<std::uint64_t>(std::max(next, 1) - 1) * block_size_;
    if (length != wanted) {
      Add(blob_name_, "offset 13", "next block number " + std::to_string(next) + " needs a file of " + std::to_string(wanted) +
                                       " bytes, the file has " + std::to_string(length));
    }
    // Readable blocks run from 1 to the fewer of what the header promises and what the length
    // holds, so a short file cannot lead to reads past its end.
    blocks_in_file_ = static_cast<std::int32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max(next, 1)),
        length < storage::kBlobFileHeaderSize ? 1 : (length - storage::kBlobFileHeaderSize) / block_size_ + 1));
    // Maps each BLOB key to the first record field that used it, so a second use can name the
    // first.
    std::map<std::int32_t, std::string> keys;
    for (std::int32_t n : active_) {
      Bytes& image = slots_[static_cast<std::size_t>(n)];
      const storage::TRecordImage record(image);
      for (const storage::TFieldDescriptor& d : fields_) {
        if (d.Type() != storage::kTypeBlob) continue;
        const storage::TFieldLayout field = storage::TFieldLayout::Of(d);
        const std::int32_t first = record.GetBlobFirstBlock(field);
        // A first block of 0 or below was already reported by CheckValue and has no chain to walk.
        if (first <= 0) continue;
        const std::int32_t key = record.GetBlobKey(field);
        const std::string owner = "record " + std::to_string(n) + " field \"" + d.Name() + "\"";
        if (auto [it, fresh] = keys.emplace(key, owner); !fresh) {
          Add(blob_name_, owner, "BLOB key " + std::to_string(key) + " also used by " + it->second, "blob key");
        }
        WalkBlobChain(owner, first, key);
      }
    }
    std::string where = "offset 9";
    // The free chain is walked after all record chains, so a block that is both in use and free is
    // blamed on the free chain.
    for (std::int32_t n = blob.Header().FreeChainHead(); n != 0;) {
      if (!ClaimBlock(n, "in the free chain", where)) break;
      where = "block " + std::to_string(n) + " (free)";
      n = ReadBlock(n).first.next;
    }
  }

  // The same claim rules as for index pages: valid blocks run from 1 to blocks_in_file_ - 1, and
  // the first owner keeps the block.
  bool ClaimBlock(std::int32_t block, const std::string& what, const std::string& where) {
    if (block < 1 || block >= blocks_in_file_) {
      Add(blob_name_, where, what + ": block " + std::to_string(block) + " outside 1.." + std::to_string(blocks_in_file_ - 1));
      return false;
    }
    if (auto it = block_owner_.find(block); it != block_owner_.end()) {
      Add(blob_name_, where, "block " + std::to_string(block) + " reached " + what + " but already " + it->second);
      return false;
    }
    block_owner_[block] = what;
    return true;
  }

  // Reads one whole block and unpacks its header from the start of the bytes; callers here use
  // only the header.
  std::pair<storage::TBlobBlockHeader, Bytes> ReadBlock(std::int32_t block) {
    Bytes image(block_size_);
    table_.blob_file().ReadBlockImages(block, image);
    return {storage::TBlobBlockHeader::Unpack(image), std::move(image)};
  }

  // Walks one BLOB's blocks through their next links, checking each block's back link, its key
  // against the record's, where the total length is kept and how full each block is, then that the
  // used bytes add up to the total.
  void WalkBlobChain(const std::string& owner, std::int32_t first, std::int32_t key) {
    const std::size_t capacity = storage::BlobBlockDataSize(block_size_);
    std::int32_t previous = 0;
    std::int64_t total = 0;
    std::int64_t used_sum = 0;
    std::string where = owner;
    const std::string kind = "chain " + owner;
    for (std::int32_t n = first; n != 0;) {
      if (!ClaimBlock(n, "in the chain of " + owner, where)) break;
      const storage::TBlobBlockHeader header = ReadBlock(n).first;
      where = "block " + std::to_string(n) + " (" + owner + ")";
      if (header.previous != previous) {
        Add(blob_name_, where, "previous link " + std::to_string(header.previous) + ", expected " + std::to_string(previous), kind);
      }
      if (header.blob_key != key) {
        Add(blob_name_, where, "BLOB key " + std::to_string(header.blob_key) + ", the record holds " + std::to_string(key), kind);
      }
      // Only the first block carries the BLOB's total length; every later block must hold 0 there.
      if (previous == 0) {
        total = header.total_length;
      } else if (header.total_length != 0) {
        Add(blob_name_, where, "block after the first holds total length " + std::to_string(header.total_length), kind);
      }
      if (header.used_bytes > capacity) {
        Add(blob_name_, where, std::to_string(header.used_bytes) + " used bytes exceed the data part", kind);
      } else if (header.next != 0 && header.used_bytes != capacity) {
        Add(blob_name_, where, "block before the end of the chain uses " + std::to_string(header.used_bytes) + " of " +
                                   std::to_string(capacity) + " bytes", kind);
      }
      used_sum += header.used_bytes;
      previous = n;
      n = header.next;
    }
    // If the chain was cut short by a bad claim, the sum covers only the blocks read, so this
    // mismatch follows from that one as well.
    if (used_sum != total) {
      Add(blob_name_, owner, "used bytes of the chain sum to " + std::to_string(used_sum) + ", the first block says " +
                                 std::to_string(total), kind);
    }
  }

  storage::TDataTable& table_;
  std::string data_name_, index_name_, blob_name_;
  std::vector<TableProblem> problems_;
  // Counts per (file, kind); only problems given a kind are counted here.
  std::map<std::pair<std::string, std::string>, int> kind_counts_;

  std::int32_t physical_ = 0;
  // Copies taken in ReadSlots; every check reads these rather than the data file.
  std::vector<Bytes> slots_;  // slot n at index n
  std::vector<storage::TFieldDescriptor> fields_;
  // Slot numbers whose deleted flag is 0, in slot order; deleted_ holds the rest.
  std::vector<std::int32_t> active_;
  std::vector<std::int32_t> deleted_;

  std::int32_t next_page_ = 1;
  // Starts at 1 so that no page counts as valid until CheckIndexFile sets the real bound.
  std::int32_t pages_in_file_ = 1;
  // Each claimed page with the text describing its first owner.
  std::map<std::int32_t, std::string> page_owner_;

  std::uint16_t block_size_ = 0;
  std::int32_t blocks_in_file_ = 1;
  std::map<std::int32_t, std::string> block_owner_;
};

}  // namespace

// Renders a problem as "file: where: reason".
std::string TableProblem::Text() const { return file + ": " + where + ": " + reason; }

// Builds a fresh Verifier for each call, so the ownership maps and counts never carry over between
// tables.
std::vector<TableProblem> VerifyTable(storage::TDataTable& table) { return Verifier(table).Run(); }

}  // namespace telvora::tools
