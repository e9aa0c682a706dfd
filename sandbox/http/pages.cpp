/*
 * Builds complete HTML pages as strings from the sandbox's records. The public functions each
 * write a body fragment and hand it to Page, which adds the shared frame, style and footer. Text
 * from records and callers goes through HtmlEscape while the fragment is built, because Page
 * inserts the fragment as it is. PriceText gives plain text, so its callers escape it too.
 */
#include "http/pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zandrel::sandbox {
namespace {

// Only the title is escaped here; `body` is markup, and callers escape the values they put into
// it.
std::string Page(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
         "</title>\n<style>body{font-family:sans-serif;max-width:36em;margin:3em auto;line-height:1.5}"
         "small{color:#666}</style></head>\n<body>\n<h1>" +
         HtmlEscape(title) + "</h1>\n" + std::string(body) +
         "\n<p><small>zandrel sandbox: nothing here is real.</small></p>\n</body></html>\n";
}

}  // namespace

// Works character by character, so its own output is not escaped again, but text passed twice is:
// "<" gives "&lt;", then "&amp;lt;". Escape once, where the value enters the markup.
std::string HtmlEscape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string PriceText(const PaymentLink& link) {
  char amount[48];
  // Amounts are in hundredths: 1905 gives "19.05", the zero coming from the two-digit padding.
  std::snprintf(amount, sizeof amount, "%lld.%02lld", static_cast<long long>(link.amount / 100),
                static_cast<long long>(std::llabs(link.amount % 100)));
  std::string currency = link.currency;
  // toupper is undefined for negative values, which a plain char may hold, so the characters pass
  // as unsigned char.
  std::transform(currency.begin(), currency.end(), currency.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string text = std::string(amount) + " " + currency;
  if (link.billing_type == "recurring") text += " per " + link.recurring_interval;
  return text;
}

std::string ClaimPage(const Agent& agent) {
  return Page("Agent claimed", "<p>The agent <strong>" + HtmlEscape(agent.name) +
                                   "</strong> is now claimed. It may create products and tasks, "
                                   "submit work, comment and vote.</p>");
}

// The form names no action, so the browser posts it back to the address the page was opened at.
std::string CheckoutPage(const PaymentLink& link, const Product& product, std::string_view problem) {
  std::string body = "<p><strong>" + HtmlEscape(link.name) + "</strong> for " + HtmlEscape(product.name) +
                     ": " + HtmlEscape(PriceText(link)) + "</p>\n";
  if (!problem.empty()) body += "<p style=\"color:#b00\">" + HtmlEscape(problem) + "</p>\n";
  body +=
      "<form method=\"post\">\n<label>E-mail <input type=\"email\" name=\"email\" required></label>\n"
      "<button type=\"submit\">Pay</button>\n</form>\n"
      "<p><small>No card is needed: submitting the form records a completed payment.</small></p>";
  return Page("Checkout", body);
}

std::string PaidPage(const PaymentLink& link, const Payment& payment) {
  std::string body = "<p>Thank you. " + HtmlEscape(PriceText(link)) + " paid for <strong>" +
                     HtmlEscape(link.name) + "</strong> by " + HtmlEscape(payment.email) + ".</p>";
  if (!link.after_completion_url.empty()) {
    body += "\n<p><a href=\"" + HtmlEscape(link.after_completion_url) + "\">Continue</a></p>";
  }
  return Page("Payment received", body);
}

std::string MessagePage(std::string_view title, std::string_view message) {
  return Page(title, "<p>" + HtmlEscape(message) + "</p>");
}

}  // namespace zandrel::sandbox
