#pragma once
// TFilterEvaluator: builds the record set of one filter from its candidate
// set S (the records the cursor could show: LiveSet, AND RangeSet with a
// range, AND for a callback filter the sets of the active filters before
// it).
//
// Every node leaves S holding exactly the records of S that pass it:
//   - a node the plan gives a level answers from the index (a column test:
//     S AND its key-range set), unless its estimates are known and reading
//     the candidates costs fewer bytes than the index range would
//     (candidates x record size < index bytes);
//   - NOT: S AND NOT (the child's answer on a copy of S);
//   - AND: the left side narrows S, then the right side narrows it further;
//   - OR: the union of both sides' answers on copies of S;
//   - TEXTSEARCH of a text-indexed column: S AND the records whose entries
//     in the text index hold every searched word (filter_text_search.h);
//   - any other node, and a column test whose constant has no key form,
//     reads the records of S and keeps those for which the node is true.
// Records are read in slot order by blocks of the data file
// (record_set_pass.h); a string option compare of a column is tested on
// each record image's bytes in place (in_place_option_compare.h), so that a
// full read of a large table neither decodes records nor builds value nodes
// per record.
//
// A read of records or index pages that finds the table changed throws
// ETableChanged (the caller rebuilds). Used by the cursor's thread.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/cursor/record_set_pass.h"
#include "engine/cursor/records_bitmap.h"
#include "engine/expressions/exp_token.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/filters/filter_analysis.h"
#include "engine/filters/filter_index_ranges.h"
#include "storage/table/data_table.h"

namespace telvora::engine {

class TFilterEvaluator {
 public:
  TFilterEvaluator(storage::TDataTable& table, TFilterIndexRanges& ranges, TEvaluationContext context,
                   std::span<const storage::TFieldDescriptor> fields, bool complement_ranges);

  // S becomes the records of S that pass the tree.
  void Evaluate(const TExpToken& root, const TFilterPlan& plan, TRecordsBitmap& set);
  // S becomes the records of S that the test keeps.
  void EvaluateRecords(const TRecordTest& test, TRecordsBitmap& set);
  // Whether one record image passes the tree.
  bool Passes(const TExpToken& root, std::span<const std::uint8_t> record) const;

 private:
  void Node(const TExpToken& node, const TFilterPlan& plan, TRecordsBitmap& set);
  void Chain(const TExpToken& top, const TFilterPlan& plan, TRecordsBitmap& set);
  bool ByIndex(const TExpToken& node, const TFilterPlan& plan, const TRecordsBitmap& set) const;
  void ReadRecords(const TExpToken& node, TRecordsBitmap& set);
  std::unique_ptr<TRecordsBitmap> Copy(const TRecordsBitmap& set) const;

  storage::TDataTable& table_;
  TFilterIndexRanges& ranges_;
  TEvaluationContext context_;
  std::vector<storage::TFieldDescriptor> fields_;
  bool complement_ranges_;
};

}  // namespace telvora::engine
