#include "app/app.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "testing/fake_env.h"
#include "testing/test_build.h"

namespace zandrel::app {
namespace {

// A transport whose every send runs out of memory, as a huge answer can.
class ExhaustedTransport : public Transport {
 public:
  Result<HttpResponse> Send(const HttpRequest&) override { throw std::bad_alloc(); }
};

TEST(RunTest, AnAllocationFailureEndsInAnErrorLineAndStatusOne) {
  testing::FakeEnv env;
  env.env["ZANDREL_API_KEY"] = "k";
  commands::Context ctx{env, [] { return std::make_unique<ExhaustedTransport>(); },
                        testing::TestBuild()};
  StringOutputStream out;
  StringOutputStream err;
  IOStreams io{out, err};
  EXPECT_EQ(app::Run({"tasks", "list", "--base-url", "http://127.0.0.1:1"}, io, ctx), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "Error: out of memory\n");
}

}  // namespace
}  // namespace zandrel::app
