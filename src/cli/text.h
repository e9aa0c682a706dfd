// The texts of the command tree (use texts, help texts, flag names, usages
// and defaults). Nearly all are literals or rows of constant tables: those
// are kept as views, so that building the tree at every start copies none
// of them. A text made at run time (one that names the program or a path)
// is owned.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zandrel::cli {

class Text {
 public:
  Text() = default;
  // The conversions are implicit, as std::string_view's are, so that a
  // literal or a string stands wherever a text is asked for. A view is kept
  // as it is and must outlive the text: a literal or a constant table's row.
  Text(const char* literal) : view_(literal) {}
  Text(std::string_view literal) : view_(literal) {}
  Text(std::string made) : owned_(std::move(made)), is_owned_(true) {}

  std::string_view view() const { return is_owned_ ? std::string_view(owned_) : view_; }
  operator std::string_view() const { return view(); }
  bool empty() const { return view().empty(); }

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

 private:
  std::string owned_;
  std::string_view view_;
  bool is_owned_ = false;
};

}  // namespace zandrel::cli
