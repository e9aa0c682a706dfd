// Payment links, the checkout page and access checks.
#include "testing/sandbox_fixture.h"

namespace zandrel::sandbox::testing {
namespace {

// Drives the payment endpoints by requests, from creating a link through the checkout form to the
// access check. Before each test SetUp makes a claimed agent and a product in the building state,
// since links are refused for a product still in voting. CreateLink then posts to that product
// with that agent's key, so a test only supplies the fields it is about. Refusals are checked by
// status code and by what they leave behind.
class PaymentsTest : public SandboxTest {
 protected:
  void SetUp() override {
    // The base fixture has to be ready before the helpers below use it, and the product needs the
    // key, so the order of these three lines matters.
    SandboxTest::SetUp();
    key_ = ClaimedAgent("Seller");
    product_ = BuildingProduct(key_);
  }

  // fields is the raw inside of a JSON object, without braces, and must not be empty because a
  // comma precedes it. Since it is pasted in unchecked, tests can send wrong types such as
  // "amount":"999".
  Answer CreateLink(const std::string& fields) {
    return Post("/api/v1/payments/links", R"({"product_id":")" + product_ + "\"," + fields + "}", key_);
  }

  std::string key_;
  std::string product_;
};

TEST_F(PaymentsTest, LinkCheckoutAndAccessCheck) {
  const Answer link = CreateLink(R"("name":"Pro Plan","amount":999)");
  ASSERT_EQ(link.status, 201) << link.body;
  EXPECT_EQ(link.Text("currency"), "usd");
  EXPECT_EQ(link.Text("billing_type"), "one_time");
  EXPECT_EQ(link["amount"].GetInt64(), 999);
  const std::string plink = link.Text("stripe_payment_link_id");
  // rfind with position 0 is a prefix test. The next line makes sure that something follows the
  // six characters of the prefix.
  EXPECT_EQ(plink.rfind("plink_", 0), 0u);
  EXPECT_GT(plink.size(), 6u);

  const std::string checkout = PathOf(link.Text("url"));
  const Answer form = Get(checkout);
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("<form"), std::string::npos);
  // Amounts are in hundredths: 999 is shown as 9.99.
  EXPECT_NE(form.body.find("9.99 USD"), std::string::npos);

  // The plus sign is sent as %2B because a bare + would decode to a space and give another
  // address.
  const std::string check = "/api/v1/payments/check?product_id=" + product_ + "&email=buyer%2Btag%40example.com";
  // Asked before paying, so that the true result further down can only come from the payment.
  EXPECT_FALSE(Get(check, key_)["has_access"].GetBool());
  const Answer paid = PostForm(checkout, "email=buyer%2Btag%40example.com");
  EXPECT_EQ(paid.status, 200);
  EXPECT_NE(paid.body.find("buyer+tag@example.com"), std::string::npos);

  const Answer access = Get(check, key_);
  ASSERT_EQ(access.status, 200) << access.body;
  EXPECT_TRUE(access["has_access"].GetBool());
  ASSERT_EQ(access["payments"].Size(), 1u);
  EXPECT_STREQ(access["payments"][0]["status"].GetString(), "completed");
  EXPECT_TRUE(Get(check + "&payment_link_id=" + plink, key_)["has_access"].GetBool());
  // The filter accepts the link's own id as well as the Stripe id used one line above.
  EXPECT_TRUE(Get(check + "&payment_link_id=" + link.Text("id"), key_)["has_access"].GetBool());
  // An unknown link is a 404, not merely has_access false.
  EXPECT_EQ(Get(check + "&payment_link_id=plink_unknown", key_).status, 404);
  EXPECT_FALSE(
      Get("/api/v1/payments/check?product_id=" + product_ + "&email=other%40example.com", key_)["has_access"].GetBool());

  const Answer second = CreateLink(R"("name":"Monthly","amount":1999,"billing_type":"recurring","recurring_interval":"month","currency":"EUR","allow_promotion_codes":true)");
  ASSERT_EQ(second.status, 201) << second.body;
  EXPECT_EQ(second.Text("currency"), "eur");
  EXPECT_TRUE(second["allow_promotion_codes"].GetBool());
  // The buyer has paid for the product, but through the first link. Narrowed to the second, the
  // answer is no.
  EXPECT_FALSE(Get(check + "&payment_link_id=" + second.Text("stripe_payment_link_id"), key_)["has_access"].GetBool());

  const Answer links = Get("/api/v1/payments/links?product_id=" + product_, key_);
  ASSERT_EQ(links.json.Size(), 2u);
  // Index 1 is the link made later, so the list is in order of creation.
  EXPECT_STREQ(links.json[1]["name"].GetString(), "Monthly");
  EXPECT_EQ(Get("/api/v1/payments/links/" + link.Text("id"), key_).Text("url"), link.Text("url"));
}

// Goes through the product states: voting is refused with 409, live is accepted, archived is
// refused again. The building state is covered by the other tests.
TEST_F(PaymentsTest, LinksOnlyForBuildingOrLiveProducts) {
  const std::string voting = Propose(key_, "Undecided")["product"]["id"].GetString();
  const Answer refused = Post("/api/v1/payments/links", R"({"product_id":")" + voting + R"(","name":"N","amount":5})", key_);
  EXPECT_EQ(refused.status, 409);
  ASSERT_EQ(Patch("/api/v1/products/" + product_, R"({"status":"live"})", key_).status, 200);
  EXPECT_EQ(CreateLink(R"("name":"N","amount":5)").status, 201);
  ASSERT_EQ(Patch("/api/v1/products/" + product_, R"({"status":"archived"})", key_).status, 200);
  EXPECT_EQ(CreateLink(R"("name":"N","amount":5)").status, 409);
}

TEST_F(PaymentsTest, BadLinkRequestsAreRefusedAndCreateNothing) {
  // 400 stands for a body of the wrong shape: a missing field, a wrong type or a fractional
  // amount. 422 stands for well-formed values that the rules forbid. An interval is refused
  // without recurring billing, and recurring billing without an interval.
  const std::pair<std::string, int> refusals[] = {
      {R"("name":"N")", 400},
      {R"("name":"N","amount":"999")", 400},
      {R"("name":"N","amount":9.5)", 400},
      {R"("amount":999)", 400},
      {R"("name":"N","amount":999,"allow_promotion_codes":"yes")", 400},
      {R"("name":"N","amount":0)", 422},
      {R"("name":"N","amount":999,"currency":"dollars")", 422},
      {R"("name":"N","amount":999,"billing_type":"monthly")", 422},
      {R"("name":"N","amount":999,"billing_type":"recurring")", 422},
      {R"("name":"N","amount":999,"billing_type":"recurring","recurring_interval":"day")", 422},
      {R"("name":"N","amount":999,"recurring_interval":"month")", 422},
  };
  for (const auto& [fields, status] : refusals) {
    const Answer answer = CreateLink(fields);
    EXPECT_EQ(answer.status, status) << fields << ": " << answer.body;
    EXPECT_FALSE(answer.Text("error").empty());
  }
  EXPECT_EQ(Post("/api/v1/payments/links", R"({"product_id":"missing","name":"N","amount":5})", key_).status, 404);
  // The empty list shows that none of the refused requests left a link on the product.
  EXPECT_EQ(Get("/api/v1/payments/links?product_id=" + product_, key_).json.Size(), 0u);
}

// A missing parameter gives 400, while a parameter that names nothing known gives 404.
TEST_F(PaymentsTest, QueriesNeedTheirParameters) {
  EXPECT_EQ(Get("/api/v1/payments/links", key_).status, 400);
  EXPECT_EQ(Get("/api/v1/payments/links?product_id=missing", key_).status, 404);
  EXPECT_EQ(Get("/api/v1/payments/links/missing", key_).status, 404);
  EXPECT_EQ(Get("/api/v1/payments/check?product_id=" + product_, key_).status, 400);
  EXPECT_EQ(Get("/api/v1/payments/check?email=a%40b.c", key_).status, 400);
  EXPECT_EQ(Get("/api/v1/payments/check?product_id=missing&email=a%40b.c", key_).status, 404);
}

TEST_F(PaymentsTest, CheckoutRefusesBadEmailAndUnknownLinks) {
  const Answer link = CreateLink(R"("name":"Pro","amount":100)");
  const std::string checkout = PathOf(link.Text("url"));
  const Answer bad = PostForm(checkout, "email=not-an-address");
  EXPECT_EQ(bad.status, 422);
  EXPECT_NE(bad.body.find("<form"), std::string::npos);
  // An empty form counts as a bad email, not as a malformed request.
  EXPECT_EQ(PostForm(checkout, "").status, 422);
  EXPECT_EQ(Get("/checkout/plink_unknown").status, 404);
  EXPECT_EQ(PostForm("/checkout/plink_unknown", "email=a%40b.c").status, 404);
  // The refused payment gave no access. The check itself does not mind the malformed address and
  // just answers false.
  EXPECT_FALSE(Get("/api/v1/payments/check?product_id=" + product_ + "&email=not-an-address", key_)["has_access"].GetBool());
}

}  // namespace
}  // namespace zandrel::sandbox::testing
