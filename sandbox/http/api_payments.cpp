// Endpoints for payment links and access checks, and the checkout page that
// a link's URL opens.
#include "http/api.h"
#include "http/call.h"
#include "http/pages.h"
#include "http/render.h"
#include "store/json_body.h"

namespace zandrel::sandbox {
namespace {

// Answers payment-link and access calls with JSON, and checkout calls with HTML. The JSON handlers
// need an API key, while the two checkout handlers take none and find the link by its Stripe id
// from the path. PayAtCheckout records a payment through World::Pay, and CheckPayment later
// reports access through World::CheckAccess. Lookup failures become JSON errors on the API side
// and one shared 404 page on the checkout side.
Reply UnknownLinkPage() {
  return HtmlReply(kHttpNotFound, MessagePage("Unknown payment link", "No payment link has this address."));
}

}  // namespace

Reply Api::CheckPayment(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  AccessQuery query{QueryValue(call, "product_id"), QueryValue(call, "email"), QueryValue(call, "payment_link_id")};
  // Both checks are evaluated before the loop starts, but the first failure wins: with both
  // parameters missing, the reply is about product_id. The payment_link_id stays optional and only
  // narrows the question.
  for (Outcome required : {RequiredQuery("product_id", query.product_id), RequiredQuery("email", query.email)}) {
    if (!required.ok()) return ErrorReply(required);
  }
  Result<Access> access = world_.CheckAccess(query);
  if (!access.ok()) return ErrorReply(access.status());

  Renderer render(world_);
  // Having no access is a normal 200 reply with has_access false, not an error. The link pointer
  // may be null, so it is tested before its Stripe id is read.
  return JsonReply(kHttpOk, render.Object()
                                .Bool("has_access", access->has_access)
                                .Text("product_id", query.product_id)
                                .Text("email", query.email)
                                .TextOrNull("payment_link_id", access->link != nullptr
                                                                   ? access->link->stripe_payment_link_id
                                                                   : "")
                                .Member("payments", render.Array(access->payments, [&](const Payment& payment) {
                                  return render.PaymentJson(payment);
                                }))
                                .Take());
}

Reply Api::ListPaymentLinks(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  const std::string product_id = QueryValue(call, "product_id");
  if (Outcome required = RequiredQuery("product_id", product_id); !required.ok()) return ErrorReply(required);
  // The product itself is not used. The lookup makes an unknown product_id an error instead of an
  // empty list.
  if (Result<const Product*> product = world_.FindProduct(product_id); !product.ok()) {
    return ErrorReply(product.status());
  }
  Renderer render(world_);
  return JsonReply(kHttpOk, render.Array(world_.PaymentLinks(product_id),
                                         [&](const PaymentLink& link) { return render.LinkJson(link); }));
}

Reply Api::CreatePaymentLink(const Call& call) {
  Result<const Agent*> agent = ClaimedCaller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<rapidjson::Document> body = ParseObject(call.body);
  if (!body.ok()) return ErrorReply(body.status());
  Fields fields(*body);
  // The order must match the members of LinkDraft, and braces guarantee that the reads run left to
  // right. currency and billing_type stay optional, so World can tell "not given" from a given
  // value and pick the default; for the interval and the completion URL, absent and empty become
  // the same.
  LinkDraft draft{fields.Text("product_id"),
                  fields.Text("name"),
                  fields.Integer("amount"),
                  fields.OptionalText("currency"),
                  fields.OptionalText("billing_type"),
                  fields.OptionalText("recurring_interval").value_or(""),
                  fields.OptionalText("after_completion_url").value_or(""),
                  fields.OptionalBool("allow_promotion_codes").value_or(false)};
  // Missing fields and wrong types stop here, before the draft is moved into World, which checks
  // the values themselves.
  if (!fields.ok()) return ErrorReply(fields.status());

  Result<const PaymentLink*> link = world_.CreatePaymentLink(**agent, std::move(draft), clock_.Now());
  if (!link.ok()) return ErrorReply(link.status());
  Renderer render(world_);
  return JsonReply(kHttpCreated, render.LinkJson(**link));
}

Reply Api::GetPaymentLink(const Call& call) {
  Result<const Agent*> agent = Caller(call);
  if (!agent.ok()) return ErrorReply(agent.status());
  Result<const PaymentLink*> link = world_.FindPaymentLink(call.path_params.at(0));
  if (!link.ok()) return ErrorReply(link.status());
  Renderer render(world_);
  return JsonReply(kHttpOk, render.LinkJson(**link));
}

Reply Api::ShowCheckout(const Call& call) {
  Result<const PaymentLink*> link = world_.FindPaymentLinkByStripeId(call.path_params.at(0));
  if (!link.ok()) return UnknownLinkPage();
  // A link whose product cannot be found gets the same 404 page as an unknown link.
  Result<const Product*> product = world_.FindProduct((*link)->product_id);
  if (!product.ok()) return UnknownLinkPage();
  // The last argument is the place where PayAtCheckout passes the reason for a refusal; a first
  // visit has none.
  return HtmlReply(kHttpOk, CheckoutPage(**link, **product, ""));
}

Reply Api::PayAtCheckout(const Call& call) {
  const std::string& stripe_id = call.path_params.at(0);
  const auto email = call.form.find("email");
  // A form without an email field is passed on as an empty address, so World::Pay refuses it by
  // the same rule as a bad one.
  Result<const Payment*> payment =
      world_.Pay(stripe_id, email == call.form.end() ? std::string_view() : email->second, clock_.Now());
  if (payment.ok()) {
    // The payment names its link by the link's own id, so this lookup differs from the one by
    // Stripe id below.
    Result<const PaymentLink*> link = world_.FindPaymentLink((*payment)->payment_link_id);
    return HtmlReply(kHttpOk, PaidPage(**link, **payment));
  }
  // The payment was refused. Link and product are fetched again to show the form once more.
  Result<const PaymentLink*> link = world_.FindPaymentLinkByStripeId(stripe_id);
  // If the link is unknown, its status is carried over into the product result, so the single
  // check below covers both lookups.
  Result<const Product*> product =
      link.ok() ? world_.FindProduct((*link)->product_id) : Result<const Product*>(link.status());
  if (!product.ok()) return UnknownLinkPage();
  // The form comes back with the code and message of the refused payment: a bad email gives 422
  // and another chance to type it.
  return HtmlReply(payment.status().code(), CheckoutPage(**link, **product, payment.status().message()));
}

}  // namespace zandrel::sandbox
