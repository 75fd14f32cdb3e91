// TDataCursor: its filters: adding, switching and dropping them, and the
// record set each one gives.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expressions/expression_checker.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_messages.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/text_word_source.h"
#include "engine/filters/filter_evaluation.h"
#include "engine/filters/filter_index_ranges.h"
#include "engine/sessions/data_directory.h"
#include "storage/errors/engine_error_codes.h"
#include "storage/fields/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/index/text_index_parameters.h"

namespace telvora::engine {

namespace {

// TEXTSEARCH read from a record cuts words by the table's own text index
// parameters, as the index was written: the same filter gives the same
// records whether the index or the records answer it.
TEvaluationContext RecordContext(storage::TDataTable& table, const Locale& locale,
                                 std::span<const storage::TFieldDescriptor> fields) {
  TEvaluationContext context;
  context.locale = locale;
  context.column_reader = RecordColumnReader(fields);
  context.words = MakeTextWordSource(storage::ReadTextIndexParameters(table.OpenIndex(storage::kTextIndexSlot))
                                         .value_or(storage::TTextIndexParameters::Defaults()),
                                     locale);
  return context;
}

}  // namespace

// Matches by pointer identity alone, so a null pointer, or one that no entry in filters_ owns,
// raises VORA_NOSUCHFILTER before anything is dereferenced, including a pointer to a filter
// already dropped.
TFilter& TDataCursor::RequireFilter(TFilter* filter) const {
  const auto found = std::find_if(filters_.begin(), filters_.end(),
                                  [&](const std::unique_ptr<TFilter>& f) { return f.get() == filter; });
  if (filter == nullptr || found == filters_.end()) Raise(storage::VORA_NOSUCHFILTER);
  return *filter;
}

// False when there are no filters at all.
bool TDataCursor::AnyFilterActive() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const std::unique_ptr<TFilter>& f) { return f->active_; });
}

// Builds the plan from the filter's tree against the table's index ranges. It must run again
// whenever the tree changes, as ReplaceFilterExpression does.
void TDataCursor::AnalyseFilter(TFilter& filter) {
  TFilterIndexRanges ranges(*table_, locale_, char_map_, fields_, table_name_);
  filter.plan_ = AnalyseFilterTree(*filter.tree_, ranges, fields_, filter.switches_.cost_estimates);
}

// Keeps expression filters ahead of callbacks and goes_last filters. A normal filter goes in
// before the first such entry, so with [A, C] where C is a callback, adding B gives [A, B, C], and
// EvaluateFilter relies on this when a callback ANDs in the sets before it.
TFilter* TDataCursor::InsertFilter(std::unique_ptr<TFilter> filter) {
  TFilter* added = filter.get();
  if (filter->switches_.goes_last || filter->IsCallback()) {
    filters_.push_back(std::move(filter));
  } else {
    const auto first_last = std::find_if(filters_.begin(), filters_.end(), [](const std::unique_ptr<TFilter>& f) {
      return f->IsCallback() || f->switches_.goes_last;
    });
    filters_.insert(first_last, std::move(filter));
  }
  return added;
}

// Every check runs before insertion (open cursor, count limit, non-empty text, parse, field check,
// boolean type), so a filter that raises is never added. The returned pointer is owned by filters_
// and stays valid until DropFilter removes it.
TFilter* TDataCursor::AddFilter(std::string_view text, const TFilterSwitches& switches) {
  RequireOpen();
  if (filters_.size() >= kMaxFilters) Raise(storage::VORA_INTERNALLIMIT);
  if (text.empty()) RaiseFilterError(table_name_, messages::kFilterIsInvalid);
  TFilter* added = nullptr;
  Access([&] {
    const TExpressionContext context = FilterExpressionContext(table_name_);
    TExpressionParser parser(context);
    TExpTokenPtr tree = parser.ParseExpression(text, kFilterExpressionFlags);
    CheckExpression(tree, FieldColumnLookup(fields_), context);
    // The null test also covers a parse that produced no tree.
    if (!tree || tree->type != storage::kTypeBoolean) {
      RaiseFilterError(table_name_, messages::kFilterMustBeBoolean);
    }
    NormaliseFilterTree(tree);
    auto filter = std::make_unique<TFilter>(*this, switches);
    filter->tree_ = PrepareFilterTree(*tree, switches.options, locale_, table_name_);
    AnalyseFilter(*filter);
    added = InsertFilter(std::move(filter));
  });
  return added;
}

// Takes a tree that is already prepared: parsing, type checks, normalising and PrepareFilterTree
// are all skipped, and only the plan is built.
TFilter* TDataCursor::AddFilter(TExpTokenPtr prepared_tree, const TFilterSwitches& switches) {
  RequireOpen();
  if (filters_.size() >= kMaxFilters) Raise(storage::VORA_INTERNALLIMIT);
  if (!prepared_tree) RaiseFilterError(table_name_, messages::kFilterIsInvalid);
  auto filter = std::make_unique<TFilter>(*this, switches);
  filter->tree_ = std::move(prepared_tree);
  Access([&] { AnalyseFilter(*filter); });
  return InsertFilter(std::move(filter));
}

// Forcing goes_last keeps every callback behind all expression filters whatever the caller's
// switches. A callback filter has no tree, so no plan is analysed.
TFilter* TDataCursor::AddFilter(TFilterCallback callback, void* dataset, const TFilterSwitches& switches) {
  RequireOpen();
  if (filters_.size() >= kMaxFilters) Raise(storage::VORA_INTERNALLIMIT);
  if (!callback) RaiseFilterError(table_name_, messages::kFilterIsInvalid);
  auto filter = std::make_unique<TFilter>(*this, switches);
  filter->switches_.goes_last = true;
  filter->callback_ = std::move(callback);
  filter->dataset_ = dataset;
  return InsertFilter(std::move(filter));
}

// Each set starts from the live records, narrowed to the key range when one is active in an index
// order. An expression filter is then cut down through its plan.
void TDataCursor::EvaluateFilter(TFilter& filter) {
  TRecordsBitmap& set = *filter.set_;
  set.CopyFrom(*live_set_);
  if (range_active_ && !natural_) set.And(*range_set_);
  TFilterIndexRanges ranges(*table_, locale_, char_map_, fields_, table_name_);
  TFilterEvaluator evaluator(*table_, ranges, RecordContext(*table_, locale_, fields_), fields_,
                             filter.switches_.complement_ranges);
  if (filter.tree_) {
    evaluator.Evaluate(*filter.tree_, filter.plan_, set);
    return;
  }
  // The callback is asked only about records the filters before it keep.
  for (const auto& other : filters_) {
    if (other.get() == &filter) break;
    // An earlier set whose size differs from this one is skipped rather than combined.
    if (other->active_ && other->set_->Size() == set.Size()) set.And(*other->set_);
  }
  evaluator.EvaluateRecords(
      [&](std::span<const std::uint8_t> record, std::int32_t n) { return FilterPasses(filter, record, n); }, set);
}

// Tests a single record image directly against the tree, without the plan or range complementing.
bool TDataCursor::FilterPasses(TFilter& filter, std::span<const std::uint8_t> record, std::int32_t n) {
  if (filter.tree_) {
    TFilterIndexRanges ranges(*table_, locale_, char_map_, fields_, table_name_);
    TFilterEvaluator evaluator(*table_, ranges, RecordContext(*table_, locale_, fields_), fields_, false);
    return evaluator.Passes(*filter.tree_, record);
  }
  // The owner gets a copy: the cached record stays untouched whatever it
  // does with the buffer.
  const std::vector<std::uint8_t> copy(record.begin(), record.end());
  return filter.callback_(filter.dataset_, *this, copy, n);
}

// Saving the crack and a bookmark before the change and returning afterwards keeps the cursor on
// the same record, or crack, across the set rebuilds the change causes.
void TDataCursor::ChangeFilters(const std::function<void()>& change) {
  Access([&] {
    const TCrack crack = position_.crack();
    std::vector<std::uint8_t> bookmark(BookmarkSize());
    GetBookmark(bookmark);
    change();
    ReturnTo(crack, bookmark);
  });
}

// A null filter means every filter. Filters that are already active are marked again and, in set
// mode, evaluated again.
void TDataCursor::ActivateFilter(TFilter* filter) {
  RequireOpen();
  if (filter != nullptr) RequireFilter(filter);
  ChangeFilters([&] {
    std::vector<TFilter*> activated;
    for (const auto& f : filters_) {
      if (filter == nullptr || f.get() == filter) {
        f->active_ = true;
        activated.push_back(f.get());
      }
    }
    if (!set_mode_) {
      // The first active filter in an index order: set mode begins, and
      // every set is built.
      RecomputeSetMode();
      return;
    }
    for (TFilter* f : activated) EvaluateFilter(*f);
    RecomputeVisibleSet();
  });
}

// Set mode is kept only in natural order or while some filter is still active; otherwise the mode
// is worked out again with RecomputeSetMode.
void TDataCursor::DeactivateFilter(TFilter* filter) {
  RequireOpen();
  if (filter != nullptr) RequireFilter(filter);
  ChangeFilters([&] {
    for (const auto& f : filters_) {
      if (filter == nullptr || f.get() == filter) f->active_ = false;
    }
    if (set_mode_ && (natural_ || AnyFilterActive())) {
      RecomputeVisibleSet();
    } else {
      RecomputeSetMode();
    }
  });
}

// Deactivating first rebuilds the visible set without the filter; only then is it erased. A null
// filter drops all of them, and any pointer dropped is invalid afterwards.
void TDataCursor::DropFilter(TFilter* filter) {
  RequireOpen();
  if (filter != nullptr) RequireFilter(filter);
  DeactivateFilter(filter);
  std::erase_if(filters_, [&](const std::unique_ptr<TFilter>& f) { return filter == nullptr || f.get() == filter; });
}

// Only expression filters qualify: a callback filter has no tree and raises kFilterIsInvalid. The
// set is rebuilt only when the filter is active and the cursor is in set mode.
void TDataCursor::ReplaceFilterExpression(TFilter* filter, TExpTokenPtr prepared_tree) {
  RequireOpen();
  TFilter& target = RequireFilter(filter);
  if (!target.tree_ || !prepared_tree) RaiseFilterError(table_name_, messages::kFilterIsInvalid);
  target.tree_ = std::move(prepared_tree);
  target.plan_ = {};
  ChangeFilters([&] {
    AnalyseFilter(target);
    if (target.active_ && set_mode_) {
      EvaluateFilter(target);
      RecomputeVisibleSet();
    }
  });
}

}  // namespace telvora::engine
