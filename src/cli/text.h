// The texts of the command tree (use texts, help texts, flag names, usages
// and defaults). Nearly all are literals or rows of constant tables: those
// are kept as views, so that building the tree at every start copies none
// of them. A text made at run time (one that names the program or a path)
// is owned.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zandrel::cli {

class Text {
 public:
  Text() = default;
  // The conversions are implicit, as std::string_view's are, so that a
  // literal or a string stands wherever a text is asked for. A view is kept
  // as it is and must outlive the text: a literal or a constant table's row.
  Text(const char* literal) : view_(literal) {}
  Text(std::string_view literal) : view_(literal) {}
  // Shared, not copied, when the text is: flags are copied at every run.
  Text(std::string made)
      : owned_(std::make_shared<const std::string>(std::move(made))), view_(*owned_) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  bool empty() const { return view_.empty(); }

  friend bool operator==(const Text& a, std::string_view b) { return a.view_ == b; }

 private:
  std::shared_ptr<const std::string> owned_;  // null for a view
  std::string_view view_;                     // into *owned_ when owned
};

}  // namespace zandrel::cli
