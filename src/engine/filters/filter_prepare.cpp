/*
 * Rewrites a filter expression before its analysis. PrepareFilterTree clones the tree and lets
 * TPreparer walk it bottom-up. At each node, children are prepared first, then FoldOperands
 * evaluates column-free operands into constants. Only after that are = / <> and LIKE nodes turned
 * into option compares, so those rewrites see folded constants. NormaliseFilterTree separately
 * swaps the operands of a root comparison and mirrors its code.
 */
#include "engine/filters/filter_prepare.h"

#include <cmath>
#include <utility>

#include "engine/expressions/expression_context.h"
#include "engine/expressions/expression_conversion.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_types.h"

namespace telvora::engine {

namespace {

constexpr char kStar = '*';
constexpr char kPercent = '%';
constexpr char kUnderscore = '_';

// Whether every `mark` of the text stands in one run that ends the text (and
// there is at least one).
bool OnlyTrailingRun(const std::string& text, char mark) {
  // 'ab**' has its first star at 2 and nothing but stars after it, so the result is true; 'a*b*'
  // and 'ab' give false.
  const std::size_t first = text.find(mark);
  if (first == std::string::npos) return false;
  return text.find_first_not_of(mark, first) == std::string::npos;
}

std::string WithoutTrailing(const std::string& text, char mark) {
  // A text made only of marks, such as '**', has no other character and becomes the empty string.
  const std::size_t end = text.find_last_not_of(mark);
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool IsStringConstant(const TExpToken& node) {
  return node.kind == ekConstant && IsStringType(node.type, node.subtype);
}

class TPreparer {
 public:
  TPreparer(const TFilterOptions& options, const Locale& locale, const std::string& table_name)
      : options_(options), table_name_(table_name) {
    context_.locale = locale;
  }

  void Prepare(TExpTokenPtr& node) {
    if (!node) return;
    Prepare(node->left);
    Prepare(node->right);
    for (TExpTokenPtr& argument : node->arguments) Prepare(argument);
    // Folding after the children and before the rewrites lets MakeStarCompare and MakeLikeCompare
    // find a constant where a column-free expression stood.
    FoldOperands(*node);
    if (node->kind == ekBinary && (node->code == ecEqual || node->code == ecNotEqual)) {
      MakeStarCompare(*node);
    } else if (node->kind == ekPredicate && (node->code == ecLike || node->code == ecNotLike)) {
      MakeLikeCompare(node);
    }
  }

 private:
  // The operands that hold no column become constants of the column side's
  // type.
  void FoldOperands(TExpToken& node) {
    if (node.kind == ekBinary && IsComparisonCode(node.code)) {
      // The left side is folded against itself; the right side is then converted to the type of
      // the left side as it stands after that fold.
      const TExpToken& column_side = *node.left;
      Fold(node.left, column_side);
      Fold(node.right, *node.left);
    } else if (node.kind == ekPredicate) {
      // IN SELECT arguments are not folded. Elsewhere, list items and BETWEEN bounds are converted
      // to the first argument's type before that argument itself is folded.
      if (node.code == ecInSelect || node.code == ecNotInSelect || node.arguments.empty()) return;
      for (std::size_t i = 1; i < node.arguments.size(); ++i) Fold(node.arguments[i], *node.arguments[0]);
      Fold(node.arguments[0], *node.arguments[0]);
    } else if (node.kind == ekFunction) {
      // Each function argument is folded against its own type, so it is evaluated and keeps that
      // type.
      for (TExpTokenPtr& argument : node.arguments) Fold(argument, *argument);
    }
  }

  // A written constant is converted as a computed one is: Qty = 2.5 and
  // Qty = -2.5 (a computed value) must compare the same way. A number with
  // a fraction is the exception next to a whole-number column: cut to the
  // column's type it would make Qty = 2.5 keep the records holding 2, so it
  // stays as it is and the records are compared with it as numbers (no
  // index range is made from it).
  void Fold(TExpTokenPtr& operand, const TExpToken& column_side) {
    if (!operand || ContainsColumn(*operand)) return;
    const std::uint8_t type = column_side.type;
    const std::uint8_t subtype = column_side.subtype;
    const int size = column_side.size;
    const int scale = column_side.scale;
    TExpTokenPtr value;
    try {
      value = EvaluateExpression(*operand, {}, context_);
      value->kind = ekConstant;
      value->text = operand->text;
      value->quoted = operand->quoted;
      // Example: an integer column with constant 2.5 gives trunc 2 != 2.5, so it stays a Float,
      // while 3.0 is converted to 3.
      const bool keeps_fraction = IsIntegerType(type) && value->type == storage::kTypeFloat &&
                                  std::trunc(value->real_value) != value->real_value;
      // NULL and string values keep their type, and kTypeNone on the column side means there is no
      // target type.
      if (!value->is_null && !keeps_fraction && !IsStringType(value->type, value->subtype) && value->type != type &&
          type != storage::kTypeNone) {
        ConvertValue(*value, type, subtype, size, scale);
      }
    } catch (const EExpressionConversionError& e) {
      RaiseFilterError(table_name_, e.what());
    }
    operand = std::move(value);
  }

  void MakeStarCompare(TExpToken& node) {
    if (!node.left || !node.right || !IsStringConstant(*node.right)) return;
    if (!IsStringType(node.left->type, node.left->subtype)) return;
    TExpToken& constant = *node.right;
    const bool trailing = OnlyTrailingRun(constant.string_value, kStar);
    // A case-sensitive constant with no trailing star run stays a plain comparison. Under
    // case_insensitive, 'a*b' becomes a whole-value option compare with partial length 0, since
    // nothing trails.
    if (!options_.case_insensitive && !trailing) return;
    node.kind = ekOptionCompare;
    node.case_insensitive = options_.case_insensitive;
    node.partial_length = 0;
    if (options_.no_partial_compare || constant.is_null) return;
    const std::string stripped = WithoutTrailing(constant.string_value, kStar);
    // Example: 'ab**' becomes 'ab' with partial length 2; the partial length stays 0 when nothing
    // was stripped.
    if (stripped.size() != constant.string_value.size()) node.partial_length = static_cast<int>(stripped.size());
    constant.string_value = stripped;
  }

  void MakeLikeCompare(TExpTokenPtr& node) {
    if (node->arguments.size() != 2) return;
    const TExpToken& pattern = *node->arguments[1];
    if (!IsStringConstant(pattern) || pattern.is_null) return;
    if (!IsStringType(node->arguments[0]->type, node->arguments[0]->subtype)) return;
    const std::string& text = pattern.string_value;
    // 'abc%' qualifies, while 'a%c', 'a_c%' and 'abc' stay LIKE predicates.
    if (text.find(kUnderscore) != std::string::npos || !OnlyTrailingRun(text, kPercent)) return;
    // A new node takes both operands and replaces the LIKE node in its parent's pointer.
    TExpTokenPtr compare = TExpTokenStack::Take();
    compare->kind = ekOptionCompare;
    compare->code = node->code == ecLike ? ecEqual : ecNotEqual;
    compare->text = node->text;
    compare->type = node->type;
    compare->subtype = node->subtype;
    compare->size = node->size;
    compare->left = std::move(node->arguments[0]);
    compare->right = std::move(node->arguments[1]);
    compare->right->string_value = WithoutTrailing(text, kPercent);
    // Example: 'abc%' becomes 'abc' with partial length 3, and '%' alone becomes '' with partial
    // length 0.
    compare->partial_length = static_cast<int>(compare->right->string_value.size());
    compare->case_insensitive = false;
    node = std::move(compare);
  }

  TFilterOptions options_;
  // This holds a reference, and the preparer is built and used within one PrepareFilterTree call.
  const std::string& table_name_;
  TEvaluationContext context_;
};

}  // namespace

// This relies on the six comparison codes being consecutive in TExpCode, from ecEqual to
// ecLessOrEqual.
bool IsComparisonCode(TExpCode code) { return code >= ecEqual && code <= ecLessOrEqual; }

TExpCode MirroredComparison(TExpCode code) {
  switch (code) {
    case ecLess: return ecGreater;
    case ecGreater: return ecLess;
    case ecLessOrEqual: return ecGreaterOrEqual;
    case ecGreaterOrEqual: return ecLessOrEqual;
    // = and <> are their own mirrors; any other code is returned unchanged.
    default: return code;
  }
}

void NormaliseFilterTree(TExpTokenPtr& tree) {
  TExpToken* node = tree.get();
  while (node != nullptr && node->kind == ekUnary && node->code == ecNot) node = node->left.get();
  if (node == nullptr || node->kind != ekBinary || !IsComparisonCode(node->code)) return;
  if (!node->left || !node->right) return;
  // The swap happens only when the right side alone holds a column; x < y and 1 < 2 are left as
  // they are.
  if (ContainsColumn(*node->right) && !ContainsColumn(*node->left)) {
    std::swap(node->left, node->right);
    node->code = MirroredComparison(node->code);
  }
}

TExpTokenPtr PrepareFilterTree(const TExpToken& tree, const TFilterOptions& options, const Locale& locale,
                               const std::string& table_name) {
  // The rewrites work on a clone, so the caller's tree is left as it was.
  TExpTokenPtr prepared = CloneExpression(tree);
  TPreparer(options, locale, table_name).Prepare(prepared);
  return prepared;
}

}  // namespace telvora::engine
