// An expression text as a user types it into a filter, parsed with the
// allowed-construct flags of the first byte and checked against the phone
// book's six fields and one field of each other type.

#include <string_view>
#include <vector>

#include "engine/expressions/expression_checker.h"
#include "engine/expressions/expression_context.h"
#include "engine/expressions/expression_parser.h"
#include "fuzz_targets.h"
#include "storage/errors/engine_error.h"
#include "storage/fields/field_descriptor.h"
#include "storage/fields/field_specs.h"
#include "storage/fields/field_types.h"
#include "storage/records/record_image.h"

namespace telvora::fuzz {
namespace {

// Bits of byte 0 outside these flags are dropped, so every input byte maps to some combination of
// the allowed constructs.
constexpr std::uint32_t kAllFlags = engine::kAllowAggregates | engine::kAllowAllColumns |
                                    engine::kAllowExtendedPredicates | engine::kAllowParameters |
                                    engine::kAllowSubSelects;

// Built once on first use and shared by every run: the six phone-book strings, then one field of
// each other type, ending with a memo BLOB.
const std::vector<storage::TFieldDescriptor>& Fields() {
  static const std::vector<storage::TFieldDescriptor> fields = [] {
    const storage::TFieldSpec specs[] = {
        {"Name", storage::kTypeString, 0, 60, 0},     {"Family", storage::kTypeString, 0, 70, 0},
        {"Tel1", storage::kTypeString, 0, 12, 0},     {"Tel2", storage::kTypeString, 0, 12, 0},
        {"Mobile", storage::kTypeString, 0, 16, 0},   {"Address", storage::kTypeString, 0, 65, 0},
        {"Active", storage::kTypeBoolean, 0, 0, 0},   {"Age", storage::kTypeSmallInt, 0, 0, 0},
        {"Num", storage::kTypeInteger, 0, 0, 0},      {"Price", storage::kTypeFloat, 0, 0, 0},
        {"Amount", storage::kTypeBcd, 0, 0, 2},       {"Born", storage::kTypeDate, 0, 0, 0},
        {"At", storage::kTypeTime, 0, 0, 0},          {"Stamp", storage::kTypeTimeStamp, 0, 0, 0},
        {"Big", storage::kTypeLargeInt, 0, 0, 0},     {"W", storage::kTypeWord, 0, 0, 0},
        {"Raw", storage::kTypeBytes, 0, 4, 0},        {"Notes", storage::kTypeBlob, storage::kSubtypeMemo, 0, 0},
    };
    // The specs are laid out into a record, so each descriptor also carries its place in the
    // record image.
    return storage::DescribeLaidOutFields(specs);
  }();
  return fields;
}

}  // namespace

int FuzzExpression(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t flags = data[0] & kAllFlags;
  // The expression text is every byte after the flags byte and may be empty.
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The lookup is static, so every run resolves names against the same descriptors.
  static const engine::TColumnLookup lookup = engine::FieldColumnLookup(Fields());
  const engine::TExpressionContext context = engine::FilterExpressionContext("PhoneBook");
  engine::TExpressionParser parser(context);
  try {
    engine::TExpTokenPtr tree = parser.ParseExpression(text, flags);
    // A parse that returns normally must hand back a tree; only a thrown engine error may end it
    // without one.
    if (!tree) FuzzCheckFailed("expression", "a parse that succeeded left no tree");
    engine::CheckExpression(tree, lookup, context);
    // The tree is tested again after the check, so a check that returns normally but leaves it
    // null is reported.
    if (!tree) FuzzCheckFailed("expression", "a check that succeeded left no tree");
  } catch (const storage::EVoraEngineError&) {
  }
  return 0;
}

}  // namespace telvora::fuzz
