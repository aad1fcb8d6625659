// The tools' shared flag parser: values of every kind, switches and positional arguments, and
// each kind of error giving its message and the tool's status; --help gives status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "training/toolflags.h"

namespace vellacore {
namespace {

// Each test hands ParseArgs a list of arguments and gets back a Parsed with the parser's verdict,
// the status it set, both captured streams and the target of each flag. The initial values of the
// members act as the flags' defaults, since the parser writes through pointers to them. The tests
// take the three outcomes in turn: arguments accepted, usage asked for and arguments refused.
struct Parsed {
  bool run = false;
  // Starts at a value that is neither the 0 of --help nor the 2 of an error, so a status that was
  // never set shows up.
  int status = -1;
  std::string error;
  std::string out;
  std::string name = "unset";
  int count = 5;
  int64_t big = 0;
  uint32_t seed32 = 0;
  uint64_t seed = 0;
  double rate = 0.5;
  bool fast = false;
  int variants = 1;
  std::vector<std::string> files;
  std::vector<std::string> texts;
};

// The list is taken by value because the program name is added to it and argv points into its
// strings. A max_files of -1 sets no upper limit.
Parsed ParseArgs(std::vector<std::string> args, int min_files = 0, int max_files = -1) {
  Parsed p;
  ToolFlags flags("Usage: tool [--name X] [--count N] FILE...\n", 2);
  flags.AddString("--name", &p.name);
  flags.AddInt("--count", &p.count);
  flags.AddInt64("--big", &p.big);
  flags.AddUint32("--seed32", &p.seed32);
  flags.AddUint64("--seed", &p.seed);
  flags.AddDouble("--rate", &p.rate);
  flags.AddSwitch("--fast", &p.fast);
  // Both bounds are inclusive: 64 is accepted, while 0 and 65 are refused.
  flags.AddInt("--variants", &p.variants, 1, 64);
  flags.AddStrings("--text", &p.texts);
  flags.SetPositional(&p.files, min_files, max_files);
  // This must come before the pointers are taken, because inserting at the front moves the
  // strings.
  args.insert(args.begin(), "tool");
  std::vector<char*> argv;
  // The loop needs the reference: a pointer into a copy would dangle after each pass.
  for (std::string& arg : args) argv.push_back(arg.data());
  // Both captures end before ParseArgs returns, so a failure message from a test is not swallowed.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  p.run = flags.Parse(static_cast<int>(argv.size()), argv.data(), &p.status);
  p.out = testing::internal::GetCapturedStdout();
  p.error = testing::internal::GetCapturedStderr();
  return p;
}

TEST(ToolFlagsTest, ValuesSwitchesAndPositionalArguments) {
  // The values sit at the edges: "-x" looks like a flag but is taken as a value, 1e10 is a whole
  // number too big for 32 bits, and the two seeds are the largest 32-bit and 64-bit unsigned
  // values.
  const Parsed p = ParseArgs({"a.txt", "--name", "-x", "--count", "-3", "--big", "1e10", "--seed32",
                        "4294967295", "--seed", "18446744073709551615", "--rate", "2.5e-1",
                        "--fast", "--variants", "64", "--text", "t1", "b.txt", "--text", "t2"});
  ASSERT_TRUE(p.run) << p.error;
  EXPECT_EQ("-x", p.name);
  EXPECT_EQ(-3, p.count);
  EXPECT_EQ(10000000000, p.big);
  EXPECT_EQ(4294967295u, p.seed32);
  EXPECT_EQ(18446744073709551615ull, p.seed);
  EXPECT_DOUBLE_EQ(0.25, p.rate);
  EXPECT_TRUE(p.fast);
  EXPECT_EQ(64, p.variants);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}), p.files);
  EXPECT_EQ((std::vector<std::string>{"t1", "t2"}), p.texts);
  EXPECT_EQ("", p.error);
  // Flags not given keep their defaults.
  const Parsed defaults = ParseArgs({});
  ASSERT_TRUE(defaults.run);
  EXPECT_EQ("unset", defaults.name);
  EXPECT_EQ(5, defaults.count);
  EXPECT_FALSE(defaults.fast);
}

TEST(ToolFlagsTest, HelpPrintsTheUsageAndStopsWithStatusZero) {
  for (const char* help : {"--help", "-h"}) {
    // The unknown flag after the help flag shows that parsing stops there, or it would give an
    // error.
    const Parsed p = ParseArgs({"--count", "1", help, "--bogus"});
    EXPECT_FALSE(p.run);
    EXPECT_EQ(0, p.status);
    EXPECT_EQ(0u, p.out.find("Usage: tool")) << p.out;
    EXPECT_EQ("", p.error);
  }
}

TEST(ToolFlagsTest, ErrorsNameTheProblemAndGiveTheToolsStatus) {
  struct Case {
    std::vector<std::string> args;
    int min_files, max_files;
    const char* message;
  } cases[] = {
      {{"--bogus"}, 0, -1, "Unknown option --bogus\n"},
      {{"--count"}, 0, -1, "Missing value after --count\n"},
      {{"--rate", "fast"}, 0, -1, "--rate needs a number, not \"fast\"\n"},
      {{"--rate", ""}, 0, -1, "--rate needs a number, not \"\"\n"},
      {{"--rate", "inf"}, 0, -1, "--rate needs a number, not \"inf\"\n"},
      {{"--count", "2.5"}, 0, -1, "--count needs a whole number, not \"2.5\"\n"},
      {{"--count", "3000000000"}, 0, -1, "--count needs a whole number, not \"3000000000\"\n"},
      {{"--seed32", "-1"}, 0, -1, "--seed32 needs a whole number, not \"-1\"\n"},
      {{"--seed", "-1"}, 0, -1, "--seed needs a whole number, not \"-1\"\n"},
      {{"--seed", "18446744073709551616"}, 0, -1,
       "--seed needs a whole number, not \"18446744073709551616\"\n"},
      {{"--variants", "0"}, 0, -1, "--variants needs a whole number from 1 to 64, not \"0\"\n"},
      {{"--variants", "65"}, 0, -1, "--variants needs a whole number from 1 to 64, not \"65\"\n"},
      {{"a", "b", "c"}, 0, 2, "Unexpected argument c\n"},
      {{"a"}, 2, 2, "Missing argument\n"},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(c.args, c.min_files, c.max_files);
    EXPECT_FALSE(p.run) << c.message;
    EXPECT_EQ(2, p.status) << c.message;
    // Position 0 means that the message comes first and the usage follows it directly.
    EXPECT_EQ(0u, p.error.find(std::string(c.message) + "Usage: tool")) << p.error;
  }
}

}  // namespace
}  // namespace vellacore
