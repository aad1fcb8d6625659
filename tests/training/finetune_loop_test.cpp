// The whole user loop on a handful of line images in a face the shipped model reads poorly:
// make word-string boxes, correct their text, write line-training documents with the engine,
// and fine-tune the shipped checkpoint on the document list: the error rate on the lines falls.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program_runner.h"

namespace vellacore {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// Each .png in this folder needs a .gt.txt of the same stem beside it, which supplies the line's
// true text.
const std::string kLines = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/training/z003";
const std::string kCheckpoint = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata/eng.checkpoint";
const std::string kBin = std::string(VELLACORE_TEST_BINARY_DIR) + "/bin/";

// A status of -1 means that the program did not exit normally, so a check against 0 also catches a
// crash.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a built program (arguments without spaces or quotes) with its streams in files.
ToolRun RunTool(const std::vector<std::string>& args) {
  // Each call has its own directory, so the streams of one run cannot overwrite those of another.
  ScratchDir streams;
  std::string command;
  // The single quotes keep the shell from splitting or expanding an argument; a quote inside one
  // would end it early.
  for (const std::string& arg : args) command += "'" + arg + "' ";
  command += "> " + streams.File("out") + " 2> " + streams.File("err");
  ToolRun run;
  const int status = std::system(command.c_str());
  // system() returns a wait status, not an exit code, so it has to be unpacked before it is
  // compared.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(streams.File("out"));
  run.err = ReadFile(streams.File("err"));
  return run;
}

// The CER figures of vell_train's "Eval" lines (the last "CER N%" of each), in order.
std::vector<double> EvalErrorRates(const std::string& log) {
  std::vector<double> rates;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // In "Eval CER 12.5%", eval is 0, cer is 4 and the percent sign is at 13, so the number is the
    // 4 characters from 9: "12.5". Lines lacking any of the three marks are skipped.
    const size_t eval = line.find("Eval ");
    const size_t cer = line.rfind(" CER ");
    if (eval == std::string::npos || cer == std::string::npos || cer < eval) continue;
    const size_t percent = line.find('%', cer);
    if (percent == std::string::npos) continue;
    rates.push_back(std::stod(line.substr(cer + 5, percent - cer - 5)));
  }
  return rates;
}

// The number after "at iteration " where it is followed by " (Adam", or -1.
long long ResumeIteration(const std::string& log) {
  const std::string marker = "at iteration ";
  // The marker can also occur in other messages, such as the "Stopped at iteration" one, so the
  // search moves on until the text after the digits fits too.
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    size_t end = at + marker.size();
    while (end < log.size() && isdigit(static_cast<unsigned char>(log[end]))) ++end;
    // At least one digit is required, since stoll throws on an empty string.
    if (end > at + marker.size() && log.compare(end, 6, " (Adam") == 0) {
      return std::stoll(log.substr(at + marker.size(), end - at - marker.size()));
    }
  }
  return -1;
}

TEST(FinetuneLoopTest, EngineDocumentsFineTuneTheShippedModel) {
  ScratchDir scratch;
  std::string list;
  for (const auto& entry : std::filesystem::directory_iterator(kLines)) {
    if (entry.path().extension() != ".png") continue;
    const std::string stem = entry.path().stem().string();
    const std::string image = scratch.File(stem + ".png");
    // The image is copied because the box file and the document are written under the same base
    // name, which keeps them out of the source tree.
    std::filesystem::copy_file(entry.path(), image);
    const std::string base = scratch.File(stem);
    const ToolRun boxed = RunTool({kBin + "vellacore", image, base, "--psm", "7", "wordstrbox"});
    ASSERT_EQ(boxed.status, 0) << boxed.err;
    // The correction: the line's transcription replaces the recognised text.
    std::string truth = ReadFile(kLines + "/" + stem + ".gt.txt");
    // Only the first line is kept, since a newline inside the text would break the box line it is
    // put into. Without a newline, find gives npos and the whole text stays.
    truth = truth.substr(0, truth.find('\n'));
    std::string boxes = ReadFile(base + ".box");
    const size_t hash = boxes.find('#');
    ASSERT_NE(hash, std::string::npos) << boxes;
    // Just the text between the first '#' and the end of its line changes: for "#teh cat" 7
    // characters are replaced. What precedes the '#' and the lines that follow stay as the engine
    // wrote them.
    boxes.replace(hash + 1, boxes.find('\n', hash) - hash - 1, truth);
    WriteFile(base + ".box", boxes);
    // This run must follow the rewrite of the box file, so that the document carries the corrected
    // text.
    const ToolRun made = RunTool({kBin + "vellacore", image, base, "--psm", "7", "linetrain"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(std::filesystem::exists(base + ".lstmf"));
    // Entries are bare file names, as the list is saved in the same folder as the documents.
    list += stem + ".lstmf\n";
  }
  ASSERT_FALSE(list.empty());
  WriteFile(scratch.File("train.list"), list);

  // Both runs share these options and the starting checkpoint, so only the iteration limit sets
  // them apart. Training and evaluation use the same lines, so the result shows fitting to them,
  // not generalisation.
  const std::vector<std::string> common = {kBin + "vell_train",
                                           "--resume",
                                           kCheckpoint,
                                           "--train",
                                           scratch.File("train.list"),
                                           "--eval",
                                           scratch.File("train.list"),
                                           "--eval-every",
                                           "0",
                                           "--threads",
                                           "2",
                                           "--batch",
                                           "6",
                                           "--restart-schedule",
                                           "--reset-best",
                                           "--lr",
                                           "3e-4",
                                           "--warmup",
                                           "2"};
  std::vector<std::string> before = common, after = common;
  // Zero iterations give the error rate of the checkpoint as it stands, the baseline for the
  // second run.
  before.insert(before.end(), {"--out-dir", scratch.path(), "--max-iterations", "0"});
  after.insert(after.end(), {"--out-dir", scratch.path(), "--max-iterations", "15"});
  const ToolRun untrained = RunTool(before);
  ASSERT_EQ(untrained.status, 0) << untrained.err;
  const ToolRun trained = RunTool(after);
  ASSERT_EQ(trained.status, 0) << trained.err;
  const std::vector<double> start = EvalErrorRates(untrained.out);
  const std::vector<double> end = EvalErrorRates(trained.out);
  // One figure per run is expected; more would leave it unclear which to compare.
  ASSERT_EQ(start.size(), 1u) << untrained.out;
  ASSERT_EQ(end.size(), 1u) << trained.out;
  // The baseline must leave room for improvement, or halving it would mean little. From 12%, say,
  // the trained rate has to end below 6%.
  EXPECT_GT(start[0], 5.0);
  EXPECT_LT(end[0], start[0] / 2) << trained.out;
  // Counted from the resume point.
  const long long resumed = ResumeIteration(trained.out);
  ASSERT_GE(resumed, 0) << trained.out;
  // With a resume point of 1000, the limit of 15 has to stop the run at 1015, not at once because
  // 1000 already exceeds 15.
  const std::string stopped = "Stopped at iteration " + std::to_string(resumed + 15);
  EXPECT_NE(trained.out.find(stopped), std::string::npos) << trained.out;
}

}  // namespace
}  // namespace vellacore
