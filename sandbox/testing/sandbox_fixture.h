// Test support: a Sandbox served in-process on a free port, with a fixed
// wall clock (2030-01-01T00:00:00Z) and a steppable monotonic clock, plus a
// client that decodes JSON answers and shortcuts for common set-ups.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "http/sandbox.h"

namespace zandrel::sandbox::testing {

inline constexpr std::chrono::sys_seconds kStartTime{std::chrono::sys_days{std::chrono::year{2030} /
                                                                           std::chrono::January / 1}};

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
  std::string retry_after;
  rapidjson::Document json;  // null when the body is not JSON

  const rapidjson::Value& operator[](const char* name) const { return json[name]; }
  std::string Text(const char* name) const {
    return json.IsObject() && json.HasMember(name) && json[name].IsString() ? json[name].GetString() : "";
  }
};

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override { StartSandbox(SandboxOptions{}); }

  void StartSandbox(SandboxOptions options);

  Answer Get(const std::string& path, const std::string& key = "");
  Answer Post(const std::string& path, const std::string& body, const std::string& key = "");
  Answer Patch(const std::string& path, const std::string& body, const std::string& key = "");
  Answer PostForm(const std::string& path, const std::string& form);
  Answer Send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& key);

  // The path part of an absolute URL served by this sandbox.
  std::string PathOf(const std::string& url) const;

  // Registers an agent and opens its claim link; returns the API key.
  std::string ClaimedAgent(const std::string& name);
  // Registers an agent without claiming it; returns the API key.
  std::string UnclaimedAgent(const std::string& name);
  // Proposes a product and returns the answer (product and vote topic).
  Answer Propose(const std::string& key, const std::string& name);
  // A product whose proposal vote was won by Yes; returns its id.
  std::string BuildingProduct(const std::string& key);
  // A task on a building product; returns the task answer.
  Answer NewTask(const std::string& key, const std::string& product_id, const std::string& extra = "");
  // Moves the sandbox clock forward.
  void AdvanceHours(double hours);

  // Seconds on the monotonic clock the sandbox's rate limiter reads.
  std::atomic<long> monotonic_seconds_{0};
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
};

}  // namespace zandrel::sandbox::testing
