// Small helpers of the business rules, shared by the World's source files:
// look-ups by id and by filters, the wording of refusals and of a list of choices, and the
// checks that both new records and fixtures pass.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "domain/drafts.h"
#include "domain/outcome.h"

namespace zandrel::sandbox {

template <typename T>
const T* FindById(const std::deque<T>& items, std::string_view id) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

template <typename T>
T* FindById(std::deque<T>& items, std::string_view id) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// The records `keep` accepts, in the order they are held.
template <typename T, typename Keep>
std::vector<const T*> Select(const std::deque<T>& items, Keep keep) {
  std::vector<const T*> found;
  for (const T& item : items) {
    if (keep(item)) found.push_back(&item);
  }
  return found;
}

// A list filter left empty lets every value through.
inline bool Passes(std::string_view filter, std::string_view value) {
  return filter.empty() || value == filter;
}

template <typename Choices>
bool IsOneOf(const Choices& choices, std::string_view value) {
  return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

// "a, b or c"
template <typename Choices>
std::string ListChoices(const Choices& choices) {
  std::string text;
  const auto count = std::size(choices);
  std::size_t index = 0;
  for (std::string_view choice : choices) {
    if (index > 0) text += index + 1 == count ? " or " : ", ";
    text += choice;
    ++index;
  }
  return text;
}

// The text in double quotation marks, for messages.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

inline Outcome NotFound(std::string_view kind, std::string_view id) {
  return Outcome::Error(std::string(kind) + " " + Quoted(id) + " not found", kHttpNotFound);
}

inline Outcome Conflict(std::string message) { return Outcome::Error(std::move(message), kHttpConflict); }

inline Outcome Unacceptable(std::string message) {
  return Outcome::Error(std::move(message), kHttpUnprocessable);
}

// At least two distinct, non-empty option labels (422 otherwise).
Outcome CheckOptions(const std::vector<std::string>& labels);
// Amount, currency, billing type and interval of a payment link (422).
Outcome CheckPrice(const LinkDraft& draft, std::string_view currency, std::string_view billing_type);
std::string Lowered(std::string_view text);

}  // namespace zandrel::sandbox
