// Loopback HTTP server for the Windows end-to-end suite (tests/windows.sh).
// It plays both outside services at once: the platform's REST interface and
// the download server. The suite reaches the download server through a proxy
// (this same server), so requests may arrive in absolute form
// ("GET http://downloads.zandrel.test/latest-version"); routing looks at the
// path only.
//
// Usage: zandrel_windows_test_server --log FILE --asset FILE --latest VERSION
//
// Prints its port on the first line of standard output, then serves on
// 127.0.0.1 until killed. Every request is appended to the log as one line,
// "<method> <target>", before it is answered. Answers:
//   /latest-version                 {"version":"<latest>"}
//   /cli-windows-x64.exe            the bytes of the asset file
//   /api/v1/tasks/missing           404 {"error":"task not found"}
//   /api/v1/.../rate-limited        429 with Retry-After: 1 on every
//                                   even-numbered request to that target,
//                                   else the echo below
//   /api/v1/products/nested-<N>     {"deep":[[...]]}, nested N levels in all
//   /api/v1/products/arrow          [{"id":"p1","stage":"proposed → voting"}]
//   /api/v1/products/hostile        302 to a Location that would set the
//                                   terminal's title and clear its screen
//   /api/v1/products/numbers        an array of one object with numbers of
//                                   every printed form
//   any other /api/v1/ path         200, the request as a JSON object with
//                                   the members method, target,
//                                   authorization, content_type and body
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace {

struct Settings {
  std::string log_path;
  std::string asset_path;
  std::string latest_version;
};

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);  // UTF-8 passes through byte for byte
    }
  }
  return quoted + "\"";
}

// "http://host:port/path?q" -> "/path?q"; an origin-form target is kept.
std::string OriginForm(const std::string& target) {
  const size_t scheme_end = target.find("://");
  if (target.rfind('/', 0) == 0 || scheme_end == std::string::npos) return target;
  const size_t path_start = target.find('/', scheme_end + 3);
  return path_start == std::string::npos ? "/" : target.substr(path_start);
}

std::string PathOf(const std::string& origin_form) {
  return origin_form.substr(0, origin_form.find('?'));
}

bool ReadFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  content = bytes.str();
  return true;
}

std::string Echo(const httplib::Request& request, const std::string& target) {
  return "{\"method\":" + JsonString(request.method) +
         ",\"target\":" + JsonString(target) +
         ",\"authorization\":" + JsonString(request.get_header_value("Authorization")) +
         ",\"content_type\":" + JsonString(request.get_header_value("Content-Type")) +
         ",\"body\":" + JsonString(request.body) + "}";
}

// An object holding arrays: `levels` levels of nesting in all.
std::string Nested(size_t levels) {
  const size_t arrays = levels > 0 ? levels - 1 : 0;
  return "{\"deep\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// Numbers whose printing depends on the C library's formatting.
constexpr char kNumbers[] =
    "[{\"id\":1,\"big\":1e21,\"frac\":1234567.5,\"tiny\":0.00001,\"negzero\":-0.0,"
    "\"huge\":12345678901234567890,\"whole\":3.0,\"small\":1e-7,\"half\":3.5,\"third\":0.3333333333333333}]";

class Service {
 public:
  explicit Service(Settings settings) : settings_(std::move(settings)) {}

  void Answer(const httplib::Request& request, httplib::Response& response) {
    const std::string target = OriginForm(request.target);
    Log(request.method + " " + request.target);
    const std::string path = PathOf(target);
    const std::string json = "application/json";

    if (path == "/latest-version") {
      response.set_content("{\"version\":" + JsonString(settings_.latest_version) + "}", json);
    } else if (path == "/cli-windows-x64.exe") {
      std::string asset;
      if (!ReadFile(settings_.asset_path, asset)) {
        response.status = 500;
        response.set_content("asset unreadable", "text/plain");
        return;
      }
      response.set_content(asset, "application/octet-stream");
    } else if (path == "/api/v1/tasks/missing") {
      response.status = 404;
      response.set_content("{\"error\":\"task not found\"}", json);
    } else if (path.ends_with("/rate-limited") && NextCount(path) % 2 == 0) {
      response.status = 429;
      response.set_header("Retry-After", "1");
      response.set_content("{\"error\":\"slow down\"}", json);
    } else if (path.starts_with("/api/v1/products/nested-")) {
      const size_t levels = std::strtoul(path.c_str() + std::strlen("/api/v1/products/nested-"), nullptr, 10);
      response.set_content(Nested(levels), json);
    } else if (path == "/api/v1/products/numbers") {
      response.set_content(kNumbers, json);
    } else if (path == "/api/v1/products/arrow") {
      response.set_content("[{\"id\":\"p1\",\"stage\":\"proposed \xe2\x86\x92 voting\"}]", json);
    } else if (path == "/api/v1/products/hostile") {
      response.status = 302;
      response.set_header("Location", "x:\x1b]0;TITLE\a\x1b[2J");
    } else if (path.starts_with("/api/v1/")) {
      response.set_content(Echo(request, target), json);
    } else {
      response.status = 404;
      response.set_content("no such endpoint", "text/plain");
    }
  }

 private:
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::ofstream log(settings_.log_path, std::ios::app | std::ios::binary);
    log << line << '\n';
  }

  int NextCount(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[path]++;
  }

  Settings settings_;
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

bool ParseArguments(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--log") settings.log_path = argv[i + 1];
    else if (name == "--asset") settings.asset_path = argv[i + 1];
    else if (name == "--latest") settings.latest_version = argv[i + 1];
    else return false;
  }
  return argc % 2 == 1 && !settings.log_path.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::cerr << "usage: " << argv[0] << " --log FILE --asset FILE --latest VERSION\n";
    return 2;
  }
  Service service(settings);
  httplib::Server server;
  auto answer = [&service](const httplib::Request& request, httplib::Response& response) {
    service.Answer(request, response);
  };
  const std::string any_path = ".*";
  server.Get(any_path, answer);
  server.Post(any_path, answer);
  server.Patch(any_path, answer);
  server.set_payload_max_length(16 << 20);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "cannot bind a loopback port\n";
    return 1;
  }
  std::cout << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
