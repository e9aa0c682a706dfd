/*
 * Runs tables of inputs through the path functions and compares each result with an exact expected
 * string. Every table feeds a parameterised fixture whose one test body makes a single call, so
 * adding a case means adding a row. The clean and join tables pass the separator themselves, so
 * the Windows rows run on any system; only the Join test depends on the build's separator. The
 * functions get plain strings, and no row needs a real file or environment variable.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>


namespace zandrel::fs {
namespace {

struct CleanCase {
  std::string input;
  std::string want;
};

class PosixCleanTest : public ::testing::TestWithParam<CleanCase> {};

// The input is streamed into the failure message because the generated test name carries only the
// row's index.
TEST_P(PosixCleanTest, Cleans) {
  EXPECT_EQ(CleanWithSeparator(GetParam().input, '/'), GetParam().want) << GetParam().input;
}

// A ".." with nothing left to remove stays in a relative path and vanishes in a rooted one. In
// "abc/def/../../../ghi/jkl/../../../mno" two ".." remove def and abc and the third stays; the
// same happens after ghi/jkl, which gives "../../mno". "/abc/def/../../.." ends at "/". Names such
// as "..." and "..a" are ordinary elements.
INSTANTIATE_TEST_SUITE_P(
    Table, PosixCleanTest,
    ::testing::Values(CleanCase{"", "."}, CleanCase{"abc/def", "abc/def"}, CleanCase{".", "."},
                      CleanCase{"..", ".."}, CleanCase{"../../abc", "../../abc"},
                      CleanCase{"/", "/"}, CleanCase{"abc/", "abc"}, CleanCase{"/abc/", "/abc"},
                      CleanCase{"abc//def//ghi", "abc/def/ghi"}, CleanCase{"///abc", "/abc"},
                      CleanCase{"abc/./def", "abc/def"}, CleanCase{"/./abc/.", "/abc"},
                      CleanCase{"abc/def/ghi/../jkl", "abc/def/jkl"},
                      CleanCase{"abc/def/../..", "."}, CleanCase{"/abc/def/../../..", "/"},
                      CleanCase{"abc/def/../../..", ".."},
                      CleanCase{"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
                      CleanCase{"/../abc", "/abc"}, CleanCase{"abc//./../def", "def"},
                      CleanCase{"abc/../../././../def", "../../def"},
                      CleanCase{"a\\b/../c", "c"},  // a backslash is an ordinary byte here
                      CleanCase{"...", "..."}, CleanCase{"..a/.b", "..a/.b"}));

class WindowsCleanTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(WindowsCleanTest, Cleans) {
  EXPECT_EQ(CleanWithSeparator(GetParam().input, '\\'), GetParam().want) << GetParam().input;
}

// A drive without a backslash is a relative path: in "c:abc\..\..\.\.\..\def" the first ".."
// removes abc and the other two stay, giving "c:..\..\def", while "c:\..\abc" is rooted and drops
// its "..". A share acts as a root too, so the second ".." after foo cannot remove it. In
// "\\i\..\c$" the ".." stands in the share's place within the prefix and is therefore kept.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCleanTest,
    ::testing::Values(CleanCase{"", "."}, CleanCase{"c:", "c:."}, CleanCase{"c:\\", "c:\\"},
                      CleanCase{"c:\\abc\\", "c:\\abc"},
                      CleanCase{"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
                      CleanCase{"c:\\abc\\def\\..\\..", "c:\\"},
                      CleanCase{"c:\\..\\abc", "c:\\abc"}, CleanCase{"C:/x//y/./", "C:\\x\\y"},
                      CleanCase{"/", "\\"}, CleanCase{"a/b/../c", "a\\c"},
                      CleanCase{"\\\\host\\share", "\\\\host\\share"},
                      CleanCase{"\\\\host\\share\\foo\\..\\..\\bar", "\\\\host\\share\\bar"},
                      CleanCase{"//host/share/foo/../baz", "\\\\host\\share\\baz"},
                      CleanCase{"\\\\i\\..\\c$", "\\\\i\\..\\c$"}));

struct JoinCase {
  std::string a;
  std::string b;
  std::string want;
};

class PosixJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(PosixJoinTest, Joins) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(JoinWithSeparator(c.a, c.b, '/'), c.want) << c.a << " + " << c.b;
}

// Two empty parts give "", although cleaning "" alone gives ".". A rooted second part does not
// replace the first: "a" and "/b" give "a/b". Cleaning runs over the joined text, so "../c"
// removes the "b" of "a/b".
INSTANTIATE_TEST_SUITE_P(Table, PosixJoinTest,
                         ::testing::Values(JoinCase{"", "", ""}, JoinCase{"a", "", "a"},
                                           JoinCase{"", "b", "b"}, JoinCase{"a", "b", "a/b"},
                                           JoinCase{"a/", "b", "a/b"}, JoinCase{"/", "x", "/x"},
                                           JoinCase{"a", "/b", "a/b"},
                                           JoinCase{"a/b", "../c", "a/c"},
                                           JoinCase{"", "/x/./y/", "/x/y"}));

class WindowsJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(WindowsJoinTest, Joins) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(JoinWithSeparator(c.a, c.b, '\\'), c.want) << c.a << " + " << c.b;
}

// "C:" and "a" must not gain a backslash, which would turn a drive-relative path into a rooted
// one; "C:" and "\a" keep the backslash already there. "\" and "\a" must give a single leading
// backslash, since two would read as the start of a host prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsJoinTest,
    ::testing::Values(JoinCase{"directory", "file", "directory\\file"},
                      JoinCase{"C:\\Windows\\", "System32", "C:\\Windows\\System32"},
                      JoinCase{"C:\\Windows\\", "", "C:\\Windows"},
                      JoinCase{"C:\\", "Windows", "C:\\Windows"}, JoinCase{"C:", "a", "C:a"},
                      JoinCase{"C:", "\\a", "C:\\a"}, JoinCase{"\\", "\\a", "\\a"},
                      JoinCase{"C:/Users/u/", "AppData/Roaming", "C:\\Users\\u\\AppData\\Roaming"},
                      JoinCase{"", "AppData", "AppData"}));

// The expected text is built from kSeparator so that it holds on both platforms. The second check
// shows that a path joined with an empty part is still cleaned.
TEST(PathTest, JoinJoinsAndCleansWithTheBuildSeparator) {
  EXPECT_EQ(Join("a", "b"), std::string("a") + kSeparator + "b");
  EXPECT_EQ(Join(std::string("x") + kSeparator + "." + kSeparator, ""), "x");
}

struct FolderCase {
  std::string first;  // APPDATA or XDG_CONFIG_HOME
  std::string home;
  std::string want;
};

class WindowsFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WindowsFolderTest, FollowsAppDataThenHome) {
  EXPECT_EQ(WindowsUserConfigDir(GetParam().first, GetParam().home), GetParam().want);
}

// A non-empty first value wins and home is ignored, as the row with an empty home shows. Both
// sources are cleaned, and with both empty the result is a relative path.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsFolderTest,
    ::testing::Values(
        FolderCase{"C:\\Users\\ann\\AppData\\Roaming\\", "C:\\Users\\ann",
                   "C:\\Users\\ann\\AppData\\Roaming"},
        FolderCase{"D:/roaming//data/", "", "D:\\roaming\\data"},
        FolderCase{"", "C:\\Users\\ann", "C:\\Users\\ann\\AppData\\Roaming"},
        FolderCase{"", "C:\\Users\\ann\\", "C:\\Users\\ann\\AppData\\Roaming"},
        FolderCase{"", "", "AppData\\Roaming"}));

class XdgFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(XdgFolderTest, FollowsXdgConfigHomeThenHome) {
  EXPECT_EQ(XdgUserConfigDir(GetParam().first, GetParam().home), GetParam().want);
}

// The variable's value is used as the folder itself, with nothing appended; ".config" is added
// only to home.
INSTANTIATE_TEST_SUITE_P(Table, XdgFolderTest,
                         ::testing::Values(FolderCase{"/x/cfg/", "/home/ann", "/x/cfg"},
                                           FolderCase{"", "/home/ann", "/home/ann/.config"},
                                           FolderCase{"", "/home/ann/", "/home/ann/.config"},
                                           FolderCase{"", "", ".config"}));

}  // namespace
}  // namespace zandrel::fs
