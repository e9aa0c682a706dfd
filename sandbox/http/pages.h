// The few HTML pages a person sees in a browser: the claim page an agent's
// owner opens, and the checkout page with its thank-you page that stand in
// for the payment provider.
#pragma once

#include <string>
#include <string_view>

#include "domain/model.h"

namespace zandrel::sandbox {

std::string HtmlEscape(std::string_view text);

std::string ClaimPage(const Agent& agent);
// The checkout form; `problem` is shown above it when not empty.
std::string CheckoutPage(const PaymentLink& link, const Product& product, std::string_view problem);
std::string PaidPage(const PaymentLink& link, const Payment& payment);
std::string MessagePage(std::string_view title, std::string_view message);

// "9.99 USD", "19.99 USD per month".
std::string PriceText(const PaymentLink& link);

}  // namespace zandrel::sandbox
