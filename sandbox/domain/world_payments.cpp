// Payment links, checkout payments and access checks. The sandbox plays
// both the platform and the payment provider: its checkout page records a
// completed payment directly.
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "domain/rules.h"
#include "domain/world.h"

namespace zandrel::sandbox {
namespace {

constexpr std::array<std::string_view, 2> kBillingTypes = {"one_time", "recurring"};
constexpr std::array<std::string_view, 3> kIntervals = {"week", "month", "year"};
// The limit is inclusive: 99,999,999 cents is 999,999.99 in a currency with cents, and 100,000,000
// is refused.
constexpr std::int64_t kLargestAmount = 99999999;  // cents

bool IsCurrencyCode(std::string_view code) {
  // Letters of either case pass and no list of currencies is consulted, so "abc" is accepted like
  // "usd". The parameter is an unsigned char because std::isalpha is undefined for negative
  // values.
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](unsigned char c) {
           return std::isalpha(c) != 0;
         });
}

bool LooksLikeEmail(std::string_view email) {
  const auto at = email.find('@');
  // The first "@" needs at least one character on each side and no white space may occur anywhere:
  // "a@b" passes, while "@b", "a@" and "a @b" fail.
  return at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
         email.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// Stored e-mail addresses and currencies go through this function, so that later comparisons can
// use plain equality.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// CreatePaymentLink and the fixture check CheckPayments share these rules. Currency and billing
// type are separate parameters because they are optional in a draft: the caller fills in the
// defaults first. From the draft itself only the amount and the interval are read.
Outcome CheckPrice(const LinkDraft& draft, std::string_view currency, std::string_view billing_type) {
  if (draft.amount < 1 || draft.amount > kLargestAmount) {
    return Unacceptable("amount must be a whole number of cents from 1 to " + std::to_string(kLargestAmount));
  }
  if (!IsCurrencyCode(currency)) return Unacceptable("currency must be a three-letter ISO 4217 code");
  if (!IsOneOf(kBillingTypes, billing_type)) {
    return Unacceptable("billing_type must be " + ListChoices(kBillingTypes));
  }
  const bool recurring = billing_type == "recurring";
  if (recurring && !IsOneOf(kIntervals, draft.recurring_interval)) {
    return Unacceptable("recurring billing needs recurring_interval " + ListChoices(kIntervals));
  }
  // A stray interval on a one-time price is refused rather than dropped, so a stored one-time link
  // has an empty interval.
  if (!recurring && !draft.recurring_interval.empty()) {
    return Unacceptable("recurring_interval applies only to billing_type recurring");
  }
  return Outcome::OK();
}

// The checks come before emplace_back, so a refused draft leaves no half-filled link behind. The
// returned pointer leads into state_.links, a deque, where later appends do not move existing
// elements.
Result<const PaymentLink*> World::CreatePaymentLink(const Agent& by, LinkDraft draft, TimePoint now) {
  const Product* product = FindById(state_.products, draft.product_id);
  if (product == nullptr) return NotFound("product", draft.product_id);
  if (product->status != "building" && product->status != "live") {
    return Conflict("payment links can only be created for a product in building or live status; product \"" +
                    product->id + "\" is " + product->status);
  }
  const std::string currency = Lowered(draft.currency.value_or("usd"));
  const std::string billing_type = draft.billing_type.value_or("one_time");
  if (Outcome price = CheckPrice(draft, currency, billing_type); !price.ok()) return price;

  PaymentLink& link = state_.links.emplace_back();
  link.id = NewId();
  link.stripe_payment_link_id = NewSecret("plink_", 24);
  // The address is built from the id set just above, so the two assignments must keep this order.
  // Pay looks the link up by that same id.
  link.url = public_base_url_ + "/checkout/" + link.stripe_payment_link_id;
  // The draft is taken apart only from here on, after CheckPrice has read it.
  link.product_id = std::move(draft.product_id);
  link.agent_id = by.id;
  link.name = std::move(draft.name);
  link.amount = draft.amount;
  link.currency = currency;
  link.billing_type = billing_type;
  link.recurring_interval = std::move(draft.recurring_interval);
  link.after_completion_url = std::move(draft.after_completion_url);
  link.allow_promotion_codes = draft.allow_promotion_codes;
  link.created_at = now;
  return &link;
}

std::vector<const PaymentLink*> World::PaymentLinks(std::string_view product_id) const {
  // Inactive links are left out of this list, but the two lookups by id below still return them.
  return Select(state_.links,
                [&](const PaymentLink& link) { return link.product_id == product_id && link.active; });
}

Result<const PaymentLink*> World::FindPaymentLink(std::string_view id) const {
  const PaymentLink* link = FindById(state_.links, id);
  if (link == nullptr) return NotFound("payment link", id);
  return link;
}

Result<const PaymentLink*> World::FindPaymentLinkByStripeId(std::string_view stripe_id) const {
  for (const PaymentLink& link : state_.links) {
    if (link.stripe_payment_link_id == stripe_id) return &link;
  }
  return NotFound("payment link", stripe_id);
}

// An unknown link is reported first, then an inactive one, then a malformed address, and nothing
// is stored until the three checks have passed.
Result<const Payment*> World::Pay(std::string_view stripe_id, std::string_view email, TimePoint now) {
  Result<const PaymentLink*> link = FindPaymentLinkByStripeId(stripe_id);
  if (!link.ok()) return link.status();
  if (!(*link)->active) return Conflict("this payment link is no longer active");
  if (!LooksLikeEmail(email)) return Unacceptable("enter a valid e-mail address");

  const PaymentLink& paid = **link;
  // Price, currency and billing type are copied from the link, so the payment keeps what was
  // charged. The address is lowercased because CheckAccess compares it with a lowercased query.
  return &state_.payments.emplace_back(Payment{NewId(), paid.id, paid.product_id, Lowered(email),
                                         paid.amount, paid.currency, paid.billing_type, "completed", now});
}

const PaymentLink* World::LinkOfProduct(std::string_view product_id, std::string_view any_link_id) const {
  for (const PaymentLink& link : state_.links) {
    // Either kind of id is accepted, but the product must match too: a link of another product
    // gives null, and CheckAccess then reports it as not found.
    if (link.product_id == product_id &&
        (link.id == any_link_id || link.stripe_payment_link_id == any_link_id)) {
      return &link;
    }
  }
  return nullptr;
}

// One-time payments grant access for good, and a subscription stays
// "completed" in the sandbox because nothing there cancels it.
Result<Access> World::CheckAccess(const AccessQuery& query) const {
  if (FindById(state_.products, query.product_id) == nullptr) return NotFound("product", query.product_id);
  Access access;
  if (!query.payment_link_id.empty()) {
    access.link = LinkOfProduct(query.product_id, query.payment_link_id);
    if (access.link == nullptr) {
      return Outcome::Error("payment link \"" + query.payment_link_id + "\" not found for product \"" +
                               query.product_id + "\"",
                           kHttpNotFound);
    }
  }
  const std::string email = Lowered(query.email);
  for (const Payment& payment : state_.payments) {
    if (payment.product_id != query.product_id || payment.email != email) continue;
    // Without a link in the query, a payment through any link of the product counts. With one,
    // payments through the product's other links are passed over.
    if (access.link != nullptr && payment.payment_link_id != access.link->id) continue;
    if (payment.status == "completed") access.payments.push_back(&payment);
  }
  access.has_access = !access.payments.empty();
  return access;
}

}  // namespace zandrel::sandbox
