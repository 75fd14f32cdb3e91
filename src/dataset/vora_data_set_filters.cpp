// TVoraDataSet: the filters (the expression of Filter and FilterOptions,
// and the record filter that asks OnFilterRecord), switched on and off
// together, and the Find operations that go through them.

#include "dataset/vora_data_set.h"

#include <utility>

#include "dataset/application_error_handler.h"
#include "dataset/temp_state.h"

namespace telvora::dataset {

void TVoraDataSet::SetOnFilterRecord(TFilterRecordHandler handler) {
  if (!Active()) {
    on_filter_record_ = std::move(handler);
    return;
  }
  CheckBrowseMode();
  FreeSearchCursor();
  DropRecordFilter();
  on_filter_record_ = std::move(handler);
  if (on_filter_record_) {
    BuildRecordFilter();
    if (filters_active_) cursor_->ActivateFilter(record_filter_);
  }
  if (filtered_) First();
}

bool TVoraDataSet::AcceptRecord(std::span<const std::uint8_t> record) {
  if (!on_filter_record_) return true;
  bool accept = true;
  // The event reads the tested record through the fields; a copy, so that
  // a field write inside it cannot reach the cursor's own image.
  filter_record_.assign(record.begin(), record.end());
  filter_record_.resize(layout_.RecordSize(), 0);
  const std::span<std::uint8_t> saved = state_buffer_;
  state_buffer_ = filter_record_;
  TempState temp(state_, TDataSetState::Filtering);
  try {
    on_filter_record_(*this, accept);
  } catch (const std::exception& e) {
    // The move goes on: the user is shown the error and the record counts
    // as the event left it.
    HandleApplicationException(e);
  }
  state_buffer_ = saved;
  return accept;
}

void TVoraDataSet::SetFilter(const std::string& value) {
  if (!Active()) {
    filter_text_ = value;
    return;
  }
  CheckBrowseMode();
  if (value != filter_text_) ReplaceExpressionFilter(value, filter_options_);
  if (filtered_) First();
}

void TVoraDataSet::SetFilterOptions(TFilterOptions value) {
  if (!Active()) {
    filter_options_ = value;
    return;
  }
  CheckBrowseMode();
  if (!(value == filter_options_)) ReplaceExpressionFilter(filter_text_, value);
  if (filtered_) First();
}

void TVoraDataSet::ReplaceExpressionFilter(const std::string& text, TFilterOptions options) {
  const std::string old_text = filter_text_;
  const TFilterOptions old_options = filter_options_;
  FreeSearchCursor();
  DropExpressionFilter();
  filter_text_ = text;
  filter_options_ = options;
  try {
    BuildExpressionFilter();
  } catch (...) {
    // The refused text is not kept, and the filter that was there before
    // stays in force: Filter never names an expression the cursor does
    // not apply.
    filter_text_ = old_text;
    filter_options_ = old_options;
    BuildExpressionFilter();
    throw;
  }
}

void TVoraDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (value != filtered_) {
      FreeSearchCursor();
      ActivateFilters(value);
      filtered_ = value;
    }
    First();
    return;
  }
  filtered_ = value;
}

void TVoraDataSet::ActivateFilters(bool active) {
  for (engine::TFilter* filter : {expression_filter_, record_filter_}) {
    if (filter == nullptr) continue;
    if (active) {
      cursor_->ActivateFilter(filter);
    } else {
      cursor_->DeactivateFilter(filter);
    }
  }
  filters_active_ = active;
}

void TVoraDataSet::BuildExpressionFilter() {
  if (filter_text_.empty()) return;
  engine::TFilterSwitches switches;
  switches.options.case_insensitive = filter_options_.foCaseInsensitive;
  switches.options.no_partial_compare = filter_options_.foNoPartialCompare;
  expression_filter_ = cursor_->AddFilter(filter_text_, switches);
  if (filters_active_) cursor_->ActivateFilter(expression_filter_);
}

void TVoraDataSet::DropExpressionFilter() {
  if (expression_filter_ == nullptr) return;
  engine::TFilter* filter = std::exchange(expression_filter_, nullptr);
  cursor_->DropFilter(filter);
}

void TVoraDataSet::BuildRecordFilter() {
  record_filter_ = cursor_->AddFilter(
      [this](void*, engine::TDataCursor&, std::span<const std::uint8_t> record, std::int32_t) {
        return AcceptRecord(record);
      },
      this, engine::TFilterSwitches{});
}

void TVoraDataSet::DropRecordFilter() {
  if (record_filter_ == nullptr) return;
  engine::TFilter* filter = std::exchange(record_filter_, nullptr);
  cursor_->DropFilter(filter);
}

// --- Find operations ---

bool TVoraDataSet::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  BeforeScroll(*this);
  found_ = false;
  const bool was_active = filters_active_;
  ActivateFilters(true);
  try {
    UpdateCursorPos();
    if (restart) {
      if (forward) {
        cursor_->MoveFirst();
      } else {
        cursor_->MoveLast();
      }
    }
    auto spare = Buffer(record_count_);
    found_ = GetRecord(spare, forward ? GetMode::gmNext : GetMode::gmPrior) == GetResult::grOK;
  } catch (...) {
    ActivateFilters(was_active);
    CursorPosChanged();
    throw;
  }
  ActivateFilters(was_active);
  CursorPosChanged();
  if (found_) {
    Resync(false);
    AfterScroll(*this);
  }
  return found_;
}

bool TVoraDataSet::FindFirst() { return FindRecord(true, true); }

bool TVoraDataSet::FindLast() { return FindRecord(true, false); }

bool TVoraDataSet::FindNext() { return FindRecord(false, true); }

bool TVoraDataSet::FindPrior() { return FindRecord(false, false); }

}  // namespace telvora::dataset
