// A transport for the fuzz targets: it records each request and answers none,
// so that nothing leaves the process and a target can check what would have
// been sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transport/transport.h"

namespace zandrel::fuzz {

class RefusingTransport : public Transport {
 public:
  Result<HttpResponse> Send(const HttpRequest& request) override {
    requests.push_back(request);
    return Status::SendFailed("connect to " + request.url + ": connection refused");
  }

  std::vector<HttpRequest> requests;
};

}  // namespace zandrel::fuzz
