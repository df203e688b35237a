// Label names. Every label is made from the owner (the class or library being compiled) and
// the method: OWNER: (process entry), OWNER_METHOD: (a method), OWNER_INIT:, OWNER_RUN:,
// OWNER_EVENT:, OWNER_RUN_BODY:, and OWNER_METHOD_N: for the labels a method's statements ask
// for, numbered from 0 in every method in the order they are asked for.
#pragma once

#include <string>
#include <string_view>

namespace zelk {

// OWNER + "_" + METHOD + ":".
std::string MethodLabel(std::string_view owner, std::string_view method);
// OWNER + SUFFIX, the suffix with its colon ("_INIT:", ":").
std::string OwnerLabel(std::string_view owner, std::string_view suffix);

// The parser's label numbering (one per compilation).
class LabelGenerator {
 public:
  void SetOwner(std::string_view name);  // at the start of each class and library
  void SetMethod(std::string_view name);  // at the start of each method
  std::string NewLabel();
  const std::string& Owner() const { return owner_; }
  const std::string& Method() const { return method_; }

 private:
  std::string owner_;
  std::string method_;
  int counter_ = 0;
};

}  // namespace zelk
