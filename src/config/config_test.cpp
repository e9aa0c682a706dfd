/*
 * Tests the configuration functions mostly against real files in a temporary folder, with a
 * FakeEnv deciding where the configuration folder lies. The ConfigTest helpers write and read
 * config.json through RealEnv, so the state on disk is set up and checked independently of Save
 * and Load. The table-driven suites for the file format, the reading rules and the two resolvers
 * build on that fixture and run one test per row. Failures that cannot be staged on disk come from
 * RefusingEnv, which overrides the file calls themselves.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/fake_env.h"
#include "testing/temp_dir.h"
#include "testing/status_matchers.h"

namespace zandrel::config {
namespace {

using zandrel::testing::FakeEnv;
using zandrel::testing::RealEnv;
using zandrel::testing::PermissionBits;
using zandrel::testing::TempDir;

// A FakeEnv whose configuration folder is <temp>/xdg/zandrel.
class ConfigTest : public ::testing::Test {
 protected:
  // Runs before each test body, so Dir(sys_) and dir() name the same folder from the start.
  ConfigTest() { sys_.env["XDG_CONFIG_HOME"] = temp_ / "xdg"; }

  std::string dir() const { return temp_ / "xdg/zandrel"; }
  std::string file() const { return dir() + "/config.json"; }
  // Creates the folder first because the fixture does not. A failed ASSERT leaves only this
  // helper: the calling test goes on, with the failure recorded.
  void WriteConfigFile(const std::string& content) {
    ASSERT_TRUE(RealEnv().MakeDirs(dir(), 0755).ok());
    ASSERT_TRUE(RealEnv().WriteFile(file(), content, 0600).ok());
  }
  std::string ReadConfigFile() {
    // The check below is an EXPECT because gtest's fatal assertions work only in functions
    // returning void. An unreadable file therefore gives "" and a recorded failure.
    Result<std::string> content = RealEnv().ReadFile(file(), kNoSizeLimit);
    EXPECT_OK(content);
    return content.ok() ? *content : "";
  }

  TempDir temp_;
  FakeEnv sys_;
};

#if !defined(_WIN32) && !defined(__APPLE__)
TEST(ConfigDirTest, DirAndPathFollowTheEnvironment) {
  FakeEnv sys;
  sys.home = "/home/ann";
  EXPECT_EQ(Dir(sys), "/home/ann/.config/zandrel");
  // Set but empty must act like unset, so the folder under the home folder is still used.
  sys.env["XDG_CONFIG_HOME"] = "";
  EXPECT_EQ(Dir(sys), "/home/ann/.config/zandrel");
  // The slash at the end must not be doubled when the program's folder name is joined on.
  sys.env["XDG_CONFIG_HOME"] = "/etc/xdg/";
  EXPECT_EQ(Dir(sys), "/etc/xdg/zandrel");
  EXPECT_EQ(Path(sys), "/etc/xdg/zandrel/config.json");
}
#endif

// The text in want is the whole file, byte for byte: two-space indent, no newline at the end, and
// no member for an empty string.
struct FormatCase {
  Config config;
  std::string want;
};

class FileFormatTest : public ConfigTest, public ::testing::WithParamInterface<FormatCase> {};

// Checks the bytes on disk before loading them back, so a mistake that the encoder and decoder
// share, which a round trip alone would hide, still fails.
TEST_P(FileFormatTest, SaveWritesTheLayoutAndLoadReadsItBack) {
  ASSERT_TRUE(Save(sys_, GetParam().config).ok());
  EXPECT_EQ(ReadConfigFile(), GetParam().want);
  Result<Config> loaded = Load(sys_);
  ASSERT_OK(loaded);
  EXPECT_EQ(loaded->APIKey, GetParam().config.APIKey);
  EXPECT_EQ(loaded->BaseURL, GetParam().config.BaseURL);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileFormatTest,
    ::testing::Values(
        FormatCase{{"key-1", "https://api.test/"},
                   "{\n  \"api_key\": \"key-1\",\n  \"base_url\": \"https://api.test/\"\n}"},
        FormatCase{{"key-1", ""}, "{\n  \"api_key\": \"key-1\"\n}"},
        FormatCase{{"", "http://h"}, "{\n  \"base_url\": \"http://h\"\n}"},
        FormatCase{{"", ""}, "{}"},
        FormatCase{{"a&b<c>\"\\\n", ""},
                   "{\n  \"api_key\": \"a\\u0026b\\u003cc\\u003e\\\"\\\\\\n\"\n}"}));

struct ReadCase {
  std::string content;
  std::optional<Config> want;  // nullopt: a parsing error
};

class ReadingRulesTest : public ConfigTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingRulesTest, DecodesOrReportsAParsingError) {
  WriteConfigFile(GetParam().content);
  Result<Config> loaded = Load(sys_);
  if (!GetParam().want) {
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.status().message().starts_with("parsing config: "))
        << loaded.status().message();
    // Requires some text after the prefix, so an error that has lost the decoder's cause fails
    // here.
    EXPECT_GT(loaded.status().message().size(), std::string("parsing config: ").size());
    return;
  }
  ASSERT_OK(loaded);
  EXPECT_EQ(loaded->APIKey, GetParam().want->APIKey);
  EXPECT_EQ(loaded->BaseURL, GetParam().want->BaseURL);
}

// Member names match in any letter case, but an exact "api_key" wins whether it comes before or
// after another spelling. Unknown members are skipped whatever their value, and null leaves a
// field empty. A wrong value type, a blank file, a leading byte order mark, a top-level value that
// is neither an object nor null, text after the object and a missing closing brace are parsing
// errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingRulesTest,
    ::testing::Values(
        ReadCase{R"({"API_KEY":"k","Base_URL":"u"})", Config{"k", "u"}},
        ReadCase{R"({"api_key":"exact","API_KEY":"other"})", Config{"exact", ""}},
        ReadCase{R"({"Api_Key":"other","api_key":"exact"})", Config{"exact", ""}},
        ReadCase{R"({"api_key":null,"base_url":"u"})", Config{"", "u"}},
        ReadCase{R"({"other":1,"api_keys":"x","nested":{"api_key":[1]},"api_key":"k"})",
                 Config{"k", ""}},
        ReadCase{" \n{\"api_key\":\"k\\u0026\"}\n ", Config{"k&", ""}},
        ReadCase{"{}", Config{}},
        ReadCase{"null", Config{}},  // like a null member: nothing set
        ReadCase{R"({"api_key":5})", std::nullopt},
        ReadCase{R"({"base_url":["x"]})", std::nullopt},
        ReadCase{R"({"api_key":true})", std::nullopt},
        ReadCase{"", std::nullopt},
        ReadCase{"   ", std::nullopt},
        ReadCase{"\xEF\xBB\xBF{}", std::nullopt},
        ReadCase{"[]", std::nullopt},
        ReadCase{"\"api_key\"", std::nullopt},
        ReadCase{R"({"api_key":"k"} {})", std::nullopt},
        ReadCase{R"({"api_key":"k")", std::nullopt}));

// Pins the complete message for one input, where the table above checks only the prefix.
TEST_F(ConfigTest, EmptyFileGivesTheDecodersEndOfInputMessage) {
  WriteConfigFile("");
  Result<Config> loaded = Load(sys_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.status().message(), "parsing config: unexpected end of JSON input");
}

TEST_F(ConfigTest, MissingFileOrFolderLoadsAsEmpty) {
  Result<Config> loaded = Load(sys_);  // not even the folder exists
  ASSERT_OK(loaded);
  EXPECT_TRUE(loaded->APIKey.empty() && loaded->BaseURL.empty());
  // Now the folder exists and only the file is missing, which must load just as well.
  ASSERT_TRUE(RealEnv().MakeDirs(dir(), 0755).ok());
  EXPECT_OK(Load(sys_));
}

TEST_F(ConfigTest, UnreadableFileIsAReadingError) {
  // A folder in the file's place cannot be read, not even by root.
  ASSERT_TRUE(RealEnv().MakeDirs(file(), 0755).ok());
  Result<Config> loaded = Load(sys_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.status().message(), "reading config: read " + file() + ": is a directory");
}

// What is not a regular file of at most 1 MiB is refused at once with a
// plain cause: a FIFO would block the read forever, a link to /dev/zero
// would never end, and a huge file would cost its size in memory. A link to
// a regular file is fine, and so is a file of exactly the limit.
TEST_F(ConfigTest, SpecialAndOversizedFilesAreReadingErrors) {
  ASSERT_TRUE(RealEnv().MakeDirs(dir(), 0755).ok());
  ASSERT_TRUE(RealEnv().WriteFile(temp_ / "real.json", "{\"api_key\":\"linked\"}", 0600).ok());
  // The text around the key takes 14 bytes, 12 before it and 2 after, so a key of kMaxFileBytes -
  // 14 bytes makes the file exactly as large as the limit.
  const std::string at_limit = "{\"api_key\":\"" + std::string(kMaxFileBytes - 14, 'k') + "\"}";
  ASSERT_EQ(at_limit.size(), kMaxFileBytes);
  // Each make function receives the path of config.json and has to put its own kind of entry
  // there.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string cause;  // empty: loads
  };
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
       "not a regular file"},
      {"one byte over the limit",
       [](const std::string& path) {
         // A file of spaces would be a parsing error if it were decoded, so the expected reading
         // error shows that the size is tested first.
         ASSERT_OK(RealEnv().WriteFile(path, std::string(kMaxFileBytes + 1, ' '), 0600));
       },
       "the file is larger than 1 MiB"},
      {"exactly the limit",
       [&at_limit](const std::string& path) { ASSERT_OK(RealEnv().WriteFile(path, at_limit, 0600)); },
       ""},
      {"link to a regular file",
       [this](const std::string& path) {
         ASSERT_EQ(symlink((temp_ / "real.json").c_str(), path.c_str()), 0);
       },
       ""},
  };
  // The rows share one path, so whatever the previous row left is removed first: mkfifo and
  // symlink fail if the path exists. The first removal finds nothing, which is why its result is
  // ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)RealEnv().RemoveFile(file());
    c.make(file());
    Result<Config> loaded = Load(sys_);
    if (c.cause.empty()) {
      EXPECT_OK(loaded);
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.status().message(), "reading config: read " + file() + ": " + c.cause);
    }
  }
}

// Refuses what a file without permission bits or a read-only folder would
// refuse, which running as root cannot be made to do.
class RefusingEnv : public FakeEnv {
 public:
  // These messages name the path and the cause but no step, so a prefix seen in a test was added
  // by the function under test.
  Result<std::string> ReadFile(const std::string& path, uint64_t) override {
    return Status::Error("open " + path + ": permission denied");
  }
  Status WriteFileAtomic(const std::string& path, std::string_view, int) override {
    return Status::Error("open " + path + ": permission denied");
  }
  // This is not a busy error. LockForUpdate passes busy errors on to its caller but turns others
  // into a null lock, and this override leads to the second outcome.
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path,
                                             std::chrono::milliseconds) override {
    return Status::Error("open " + path + ": permission denied");
  }
};

TEST_F(ConfigTest, RefusedFilesAreReportedWithTheirStep) {
  RefusingEnv env;
  // Carries XDG_CONFIG_HOME over, so this second environment resolves to the same file() that the
  // fixture's helpers use.
  env.env = sys_.env;
  EXPECT_EQ(Load(env).status().message(), "reading config: open " + file() + ": permission denied");
  // A refused save is reported unprefixed, and the old file stays.
  WriteConfigFile("{\"api_key\":\"old\"}");
  EXPECT_EQ(Save(env, Config{"new", ""}).message(), "open " + file() + ": permission denied");
  EXPECT_EQ(ReadConfigFile(), "{\"api_key\":\"old\"}");
  // Where no lock file can be made there is no lock: nothing can be saved
  // there either, and the save says why in its own words.
  Result<std::unique_ptr<FileLock>> lock = LockForUpdate(env);
  // Success here does not mean that a lock is held; the null pointer checked next is what tells
  // the two apart.
  ASSERT_OK(lock);
  EXPECT_EQ(*lock, nullptr);
}

TEST_F(ConfigTest, SaveCreatesTheFolderAndReplacesWiderPermissions) {
  ASSERT_OK(Save(sys_, Config{"first", ""}));
  EXPECT_EQ(PermissionBits(file()), 0600);
  // Widens the mode by hand, so the second Save has to bring 0600 back and cannot pass by keeping
  // the old mode.
  ASSERT_TRUE(RealEnv().Chmod(file(), 0644).ok());
  ASSERT_OK(Save(sys_, Config{"second", ""}));
  EXPECT_EQ(PermissionBits(file()), 0600);
  EXPECT_EQ(ReadConfigFile(), "{\n  \"api_key\": \"second\"\n}");
}

// A config.json that a dotfile manager links in stays a link: the file it
// leads to gets the new record.
TEST_F(ConfigTest, SaveThroughASymbolicLinkKeepsTheLink) {
  ASSERT_OK(RealEnv().MakeDirs(temp_ / "dotfiles", 0755));
  ASSERT_OK(RealEnv().WriteFile(temp_ / "dotfiles/zandrel.json", "{\"api_key\":\"old\"}", 0600));
  ASSERT_OK(RealEnv().MakeDirs(dir(), 0755));
  // A relative target is resolved from the folder holding the link. Two steps up from xdg/zandrel
  // is the temporary folder, where dotfiles lies.
  ASSERT_EQ(::symlink("../../dotfiles/zandrel.json", file().c_str()), 0);
  ASSERT_OK(Save(sys_, Config{"new", ""}));
  struct stat info;
  // Uses lstat because stat would follow the link and report the regular file behind it.
  ASSERT_EQ(::lstat(file().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(*RealEnv().ReadFile(temp_ / "dotfiles/zandrel.json", kNoSizeLimit), "{\n  \"api_key\": \"new\"\n}");
  EXPECT_EQ(PermissionBits(temp_ / "dotfiles/zandrel.json"), 0600);
  EXPECT_EQ(Load(sys_)->APIKey, "new");
}

TEST_F(ConfigTest, SaveReportsAFolderThatCannotBeCreated) {
  // A regular file stands where the parent folder should be, so creating xdg/zandrel below it
  // fails even for root.
  ASSERT_OK(RealEnv().WriteFile(temp_ / "xdg", "a file, not a folder", 0644));
  Status saved = Save(sys_, Config{"k", ""});
  EXPECT_TRUE(saved.message().starts_with("creating config directory: mkdir ")) << saved.message();
  EXPECT_EQ(*RealEnv().ReadFile(temp_ / "xdg", kNoSizeLimit), "a file, not a folder");
}

TEST_F(ConfigTest, ClearRemovesOnlyTheFileAndAcceptsAMissingOne) {
  EXPECT_OK(Clear(sys_));  // no folder
  ASSERT_OK(Save(sys_, Config{"k", ""}));
  // The update check keeps its cache in this same folder, so Clear must delete the one file and
  // leave its neighbours and the folder alone.
  ASSERT_TRUE(RealEnv().WriteFile(dir() + "/update-check.json", "{}", 0600).ok());
  ASSERT_OK(Clear(sys_));
  EXPECT_FALSE(RealEnv().Exists(file()));
  EXPECT_TRUE(RealEnv().Exists(dir() + "/update-check.json"));
  EXPECT_OK(Clear(sys_));
}

TEST_F(ConfigTest, ClearReportsOtherFailures) {
  // A folder with something in it at the file's path makes the removal fail for a reason other
  // than "not found", the only failure Clear treats as success.
  ASSERT_TRUE(RealEnv().MakeDirs(file() + "/inside", 0755).ok());
  Status cleared = Clear(sys_);
  EXPECT_EQ(cleared.message(), "removing config: remove " + file() + ": directory not empty");
}

// In env, nullopt means the variable is never set and "" means it is set but empty; the resolver
// must move on to the file in both cases.
struct APIKeyCase {
  std::string flag;
  std::optional<std::string> env;
  std::optional<std::string> file;  // nullopt: no file
  std::string want;                 // the key, or the start of the error
  bool fails;
};

class ResolveAPIKeyTest : public ConfigTest, public ::testing::WithParamInterface<APIKeyCase> {};

TEST_P(ResolveAPIKeyTest, TakesFlagThenEnvironmentThenFile) {
  const APIKeyCase& c = GetParam();
  if (c.env) sys_.env[kAPIKeyEnvVar] = *c.env;
  if (c.file) WriteConfigFile(*c.file);
  Result<std::string> key = ResolveAPIKey(sys_, c.flag);
  if (c.fails) {
    ASSERT_FALSE(key.ok()) << *key;
    // For failing rows want is only the start of the message, so the parsing rows need not repeat
    // the decoder's wording.
    EXPECT_TRUE(key.status().message().starts_with(c.want)) << key.status().message();
  } else {
    ASSERT_OK(key);
    EXPECT_EQ(*key, c.want);
  }
}

// Spelled out without kAPIKeyEnvVar and kProgramName, so changing either constant makes these
// tests fail.
const char kNotSet[] =
    "API key not set. Provide --api-key, set ZANDREL_API_KEY, or run `zandrel configure --api-key "
    "<key>`";

// Broken JSON in the file does not matter while the flag or the variable supplies a key. Once the
// file is needed, the parsing error is reported instead of the "not set" text. A flag of two
// spaces counts as a key, since nothing is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveAPIKeyTest,
    ::testing::Values(
        APIKeyCase{"flag", "env", R"({"api_key":"file"})", "flag", false},
        APIKeyCase{"flag", std::nullopt, "not json", "flag", false},
        APIKeyCase{"", "env", "not json", "env", false},  // the file is not read
        APIKeyCase{"", "", R"({"api_key":"file"})", "file", false},
        APIKeyCase{"", std::nullopt, R"({"api_key":"file"})", "file", false},
        APIKeyCase{"  ", std::nullopt, std::nullopt, "  ", false},
        APIKeyCase{"", std::nullopt, std::nullopt, kNotSet, true},
        APIKeyCase{"", std::nullopt, R"({"base_url":"u"})", kNotSet, true},
        APIKeyCase{"", std::nullopt, "", "parsing config: ", true},
        APIKeyCase{"", "", "[1]", "parsing config: ", true}));

// Compares the whole message, which also rules out extra text at the end that the prefix check in
// the table would let through.
TEST_F(ConfigTest, APIKeyNotSetMessageIsExact) {
  Result<std::string> key = ResolveAPIKey(sys_, "");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.status().message(), kNotSet);
}

// Has no environment field, unlike APIKeyCase, because ResolveBaseURL consults no variable for the
// URL.
struct BaseURLCase {
  std::string flag;
  std::optional<std::string> file;
  std::string want;
};

// Ends without a slash, so the rows that fall back to it can expect it unchanged.
const std::string kDefault = "https://api.default.test";

class ResolveBaseURLTest : public ConfigTest, public ::testing::WithParamInterface<BaseURLCase> {};

TEST_P(ResolveBaseURLTest, TakesFlagThenFileThenDefault) {
  if (GetParam().file) WriteConfigFile(*GetParam().file);
  EXPECT_EQ(ResolveBaseURL(sys_, GetParam().flag, kDefault), GetParam().want);
}

// Slashes are stripped after the source is chosen: a flag of "///" or a stored "//" is not empty,
// so it wins and then shrinks to "". A file that is blank or holds a wrong type gives the default
// here, where ResolveAPIKey would return an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveBaseURLTest,
    ::testing::Values(BaseURLCase{"https://a.test///", R"({"base_url":"https://b"})", "https://a.test"},
                      BaseURLCase{"///", std::nullopt, ""},
                      BaseURLCase{"https://a/x/", "not json", "https://a/x"},
                      BaseURLCase{"", R"({"base_url":"https://b.test/"})", "https://b.test"},
                      BaseURLCase{"", R"({"base_url":"//"})", ""},
                      BaseURLCase{"", R"({"api_key":"k"})", kDefault},
                      BaseURLCase{"", std::nullopt, kDefault},
                      BaseURLCase{"", "", kDefault},
                      BaseURLCase{"", R"({"base_url":1})", kDefault}));

struct MaskCase {
  std::string key;
  std::string want;
};

class MaskKeyTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskKeyTest, ShowsOnlyTheLastFourBytes) {
  EXPECT_EQ(MaskKey(GetParam().key), GetParam().want);
}

// Keys of up to four bytes give the same "****", which hides their length; from five bytes on, the
// result is as long as the key. The 32-byte key becomes 28 stars and its last four bytes. The last
// row shows that bytes are counted, not characters: three two-byte sequences make 6 bytes, so 2
// are starred and the final two sequences stay whole.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskKeyTest,
    ::testing::Values(MaskCase{"", "****"}, MaskCase{"abc", "****"}, MaskCase{"abcd", "****"},
                      MaskCase{"abcde", "*bcde"},
                      MaskCase{"0123456789abcdef0123456789abWXYZ", std::string(28, '*') + "WXYZ"},
                      MaskCase{"\xC3\xA9\xC3\xA9\xC3\xA9", "**\xC3\xA9\xC3\xA9"}));

}  // namespace
}  // namespace zandrel::config
