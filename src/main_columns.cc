// A step replaces one stretch, so only that stretch's columns are written
// anew; the columns after it move with the text. Positions past the end
// stand nowhere (npos), as a text no step could point into.
#include "main_columns.h"

#include <algorithm>
#include <string>

namespace relalg {

void FollowStep(QueryColumns& columns, StepKind kind, std::size_t replaced_from,
                std::size_t replaced_length, std::size_t replacement_length) {
  if (replaced_from > columns.size()) return;
  replaced_length = std::min(replaced_length, columns.size() - replaced_from);
  const std::size_t first = replaced_from < columns.size()
                                ? columns[replaced_from]
                                : std::string::npos;
  const bool in_place =
      kind == StepKind::kGroup || kind == StepKind::kCondition;
  std::vector<std::size_t> kept;
  if (in_place) {
    kept.resize(std::min(replacement_length, replaced_length));
    for (std::size_t k = 0; k < kept.size(); ++k) {
      kept[k] = columns[replaced_from + k];
    }
  }
  columns.Replace(replaced_from, replaced_length, kept,
                  replacement_length - kept.size(), first);
}

QueryColumns::QueryColumns(const std::vector<std::size_t>& columns) {
  for (const std::size_t column : columns) Push(front_, {column, 1, true});
  front_size_ = columns.size();
}

// Adds a run to the top of a stack, joined to the run on top when the two
// read as one run. The back stack holds its runs last first: there the new
// run stands in front of the one on top.
void QueryColumns::Push(std::vector<Run>& stack, Run run) {
  if (run.length == 0) return;
  if (!stack.empty()) {
    Run& top = stack.back();
    const bool onto_front = &stack == &front_;
    const Run& before = onto_front ? top : run;
    const Run& after = onto_front ? run : top;
    const bool before_constant = before.constant || before.length == 1;
    const bool after_constant = after.constant || after.length == 1;
    const bool before_rising = !before.constant || before.length == 1;
    const bool after_rising = !after.constant || after.length == 1;
    const std::size_t last = before.At(before.length - 1);
    if (before_constant && after_constant && after.column == last) {
      top = {before.column, before.length + after.length, true};
      return;
    }
    if (before_rising && after_rising && after.column == last + 1) {
      top = {before.column, before.length + after.length, false};
      return;
    }
  }
  stack.push_back(run);
}

void QueryColumns::SplitAt(std::size_t index) {
  while (front_size_ > index) {
    Run run = front_.back();
    front_.pop_back();
    front_size_ -= run.length;
    if (front_size_ < index) {
      const std::size_t left = index - front_size_;
      front_.push_back({run.column, left, run.constant});
      front_size_ += left;
      run = {run.At(left), run.length - left, run.constant};
    }
    back_.push_back(run);
    back_size_ += run.length;
  }
  while (front_size_ < index && !back_.empty()) {
    Run run = back_.back();
    back_.pop_back();
    back_size_ -= run.length;
    if (front_size_ + run.length > index) {
      const std::size_t left = index - front_size_;
      back_.push_back({run.At(left), run.length - left, run.constant});
      back_size_ += run.length - left;
      run.length = left;
    }
    front_.push_back(run);
    front_size_ += run.length;
  }
}

std::size_t QueryColumns::operator[](std::size_t index) const {
  if (index < front_size_) {
    std::size_t start = front_size_;
    for (auto run = front_.rbegin(); run != front_.rend(); ++run) {
      start -= run->length;
      if (index >= start) return run->At(index - start);
    }
  }
  std::size_t start = front_size_;
  for (auto run = back_.rbegin(); run != back_.rend(); ++run) {
    if (index < start + run->length) return run->At(index - start);
    start += run->length;
  }
  return std::string::npos;
}

void QueryColumns::Replace(std::size_t from, std::size_t length,
                           const std::vector<std::size_t>& head,
                           std::size_t tail_length, std::size_t tail_column) {
  SplitAt(from);
  // The stretch now heads the back stack: drop it.
  std::size_t left = length;
  while (left > 0 && !back_.empty()) {
    Run& run = back_.back();
    const std::size_t taken = std::min(left, run.length);
    back_size_ -= taken;
    left -= taken;
    if (taken == run.length) {
      back_.pop_back();
    } else {
      run = {run.At(taken), run.length - taken, run.constant};
    }
  }
  for (const std::size_t column : head) Push(front_, {column, 1, true});
  Push(front_, {tail_column, tail_length, true});
  front_size_ += head.size() + tail_length;
}

}  // namespace relalg
