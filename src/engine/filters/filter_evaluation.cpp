#include "engine/filters/filter_evaluation.h"

#include <algorithm>

#include "engine/cursor/index_reader.h"
#include "engine/filters/filter_column_condition.h"
#include "engine/filters/filter_text_search.h"
#include "engine/filters/in_place_option_compare.h"

namespace telvora::engine {

namespace {

// Returns a set to the pool when it goes.
struct TPooledSet {
  std::unique_ptr<TRecordsBitmap> set;
  ~TPooledSet() { TRecordsBitmapStack::Instance().Release(std::move(set)); }
};

}  // namespace

TFilterEvaluator::TFilterEvaluator(storage::TDataTable& table, TFilterIndexRanges& ranges,
                                   TEvaluationContext context, std::span<const storage::TFieldDescriptor> fields,
                                   bool complement_ranges)
    : table_(table),
      ranges_(ranges),
      context_(std::move(context)),
      fields_(fields.begin(), fields.end()),
      complement_ranges_(complement_ranges) {}

std::unique_ptr<TRecordsBitmap> TFilterEvaluator::Copy(const TRecordsBitmap& set) const {
  std::unique_ptr<TRecordsBitmap> copy = TRecordsBitmapStack::Instance().Take();
  copy->CopyFrom(set);
  return copy;
}

void TFilterEvaluator::Evaluate(const TExpToken& root, const TFilterPlan& plan, TRecordsBitmap& set) {
  Node(root, plan, set);
}

bool TFilterEvaluator::ByIndex(const TExpToken& node, const TFilterPlan& plan, const TRecordsBitmap& set) const {
  const TNodePlan here = plan.Of(node);
  return here.level != olNone &&
         !(here.estimated && static_cast<std::int64_t>(set.Count()) * table_.data_file().RecordSize() < here.index_bytes);
}

void TFilterEvaluator::Node(const TExpToken& node, const TFilterPlan& plan, TRecordsBitmap& set) {
  if (!ByIndex(node, plan, set)) {
    ReadRecords(node, set);
    return;
  }
  if (node.kind == ekBinary && (node.code == ecAnd || node.code == ecOr)) {
    Chain(node, plan, set);
    return;
  }
  const TNodePlan here = plan.Of(node);
  if (node.kind == ekUnary && node.code == ecNot) {
    TPooledSet child{Copy(set)};
    Node(*node.left, plan, *child.set);
    child.set->Not();
    set.And(*child.set);
    return;
  }
  if (const std::optional<TTextSearchTest> search = RecogniseTextSearch(node, ranges_.TextFields())) {
    TTextIndexSearch(table_, context_.locale, table_.table_name()).Narrow(*search, set);
    return;
  }
  const std::optional<TColumnCondition> test = RecogniseColumnCondition(node, fields_);
  std::optional<TIndexPlaces> places;
  if (test && here.slot >= 0) places = ranges_.Places(*test, here.slot);
  if (!places) {
    ReadRecords(node, set);
    return;
  }
  TPooledSet found{TRecordsBitmapStack::Instance().Take()};
  if (!places->superset) {
    ranges_.FillSet(*places, complement_ranges_, set.Size(), *found.set);
    set.And(*found.set);
    return;
  }
  // The entries that may match, decided from their keys (for <>: the
  // records whose = holds, which then leave S).
  ranges_.FillMatchingSet(*test, *places, set.Size(), *found.set);
  const bool negated = places->negated;
  if (negated) {
    found.set->Not();
    set.And(*found.set);
  } else {
    set.And(*found.set);
  }
}

// An AND or OR answered from the indexes, and below it on its left side
// every link of the same operator that is too: a chain a OR b OR c ...
// leans left and may be thousands of links long, so its links are taken in
// a loop, not by recursion. The operands are taken in the order the
// recursion took them (leftmost first), each decision on the set as it
// would have been then.
void TFilterEvaluator::Chain(const TExpToken& top, const TFilterPlan& plan, TRecordsBitmap& set) {
  const TExpCode code = top.code;
  std::vector<const TExpToken*> rights;
  const TExpToken* bottom = &top;
  while (bottom->kind == ekBinary && bottom->code == code && (bottom == &top || ByIndex(*bottom, plan, set))) {
    rights.push_back(bottom->right.get());
    bottom = bottom->left.get();
  }
  if (code == ecAnd) {
    // Each operand narrows the set in turn.
    Node(*bottom, plan, set);
    for (auto right = rights.rbegin(); right != rights.rend(); ++right) Node(**right, plan, set);
    return;
  }
  // Each operand narrows its own copy of the set; the result is their union.
  TPooledSet left{Copy(set)};
  Node(*bottom, plan, *left.set);
  for (auto right = rights.rbegin(); right != rights.rend(); ++right) {
    TPooledSet here{Copy(set)};
    Node(**right, plan, *here.set);
    left.set->Or(*here.set);
  }
  set.CopyFrom(*left.set);
}

bool TFilterEvaluator::Passes(const TExpToken& node, std::span<const std::uint8_t> record) const {
  // One record: the in-place test would have nothing to remember.
  return IsTrue(*EvaluateExpression(node, record, context_));
}

void TFilterEvaluator::ReadRecords(const TExpToken& node, TRecordsBitmap& set) {
  // The phone book's search, name = 'abc*', on every record of a table
  // without an index on the column: compared in place.
  if (std::optional<TInPlaceOptionCompare> in_place = TInPlaceOptionCompare::Of(node, fields_, context_.locale)) {
    EvaluateRecords([&](std::span<const std::uint8_t> record, std::int32_t) { return in_place->Passes(record); },
                    set);
    return;
  }
  EvaluateRecords(
      [&](std::span<const std::uint8_t> record, std::int32_t) {
        return IsTrue(*EvaluateExpression(node, record, context_));
      },
      set);
}

void TFilterEvaluator::EvaluateRecords(const TRecordTest& test, TRecordsBitmap& set) {
  TRecordSetPass(table_.data_file()).Narrow(set, test);
}

}  // namespace telvora::engine
