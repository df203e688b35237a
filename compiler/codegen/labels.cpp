/*
 * Builds label names, each ending in a colon. LabelGenerator numbers labels within one method:
 * SetOwner clears the method and restarts the count, SetMethod restarts it, and NewLabel returns
 * OWNER_METHOD_N: and then counts on.
 */
#include "compiler/codegen/labels.h"

namespace zelk {

std::string MethodLabel(std::string_view owner, std::string_view method) {
  std::string label;
  label.reserve(owner.size() + method.size() + 2);
  label.append(owner).append(1, '_').append(method).append(1, ':');
  return label;
}

std::string OwnerLabel(std::string_view owner, std::string_view suffix) {
  std::string label;
  label.reserve(owner.size() + suffix.size());
  label.append(owner).append(suffix);
  return label;
}

void LabelGenerator::SetOwner(std::string_view name) {
  owner_ = name;
  method_.clear();
  counter_ = 0;
}

void LabelGenerator::SetMethod(std::string_view name) {
  method_ = name;
  counter_ = 0;
}

// Owner Ball, method run and counter 3 give Ball_run_3: and leave the counter at 4.
std::string LabelGenerator::NewLabel() {
  std::string label = owner_;
  label.append(1, '_').append(method_).append(1, '_').append(std::to_string(counter_)).append(1, ':');
  ++counter_;
  return label;
}

}  // namespace zelk
