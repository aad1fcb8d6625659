// Tests of the corpus builder and the evaluation script, run as programs on
// small inline inputs in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vellacore {
namespace {

// Each test writes its inputs into a folder of its own, runs Python code through the shell and
// judges it by exit status, captured output and the files it leaves. SetUp makes the folder and
// picks the interpreter before any test body runs, and the other helpers work on full paths made
// by Path. The corpus tests check the lines of train.txt and heldout.txt, while the evaluation
// tests put a fake OCR program in place of a real one, so the expected counts can be worked out by
// hand. The runs of one test share log.txt, and each run overwrites it.
class ScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. The path goes unquoted into shell commands, so it must not contain spaces.
    dir_ = std::filesystem::temp_directory_path() /
           ("vellacore-scripts-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    python_ = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // A non-zero status covers both a missing interpreter and one that cannot start. The skip made
    // here keeps the test body from running, but TearDown still runs and removes the folder made
    // above.
    if (std::system((python_ + " -c pass > /dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << "python3 is not available";
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteFile(const std::string& name, const std::string& text) const {
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // script reads it. Binary mode keeps the CRLF ends of kBook as they are. The stream makes no
    // folders, so a test that writes to "lines/" or "pages/" has to create that folder first.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string and no error.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  // Splits at "\n" only, so a stray "\r" stays in the line where a test can find it. A final
  // newline adds no empty line, and an empty file gives an empty vector.
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Runs a script from the source tree; returns its exit status, output in *out.
  int RunScript(const std::string& script, const std::string& arguments, std::string* out) const {
    const std::string log = Path("log.txt");
    // The variable keeps Python from leaving __pycache__ folders in the source tree. The arguments
    // are pasted in as they are, so a caller must quote for the shell any value that contains a
    // space.
    const std::string command = "PYTHONDONTWRITEBYTECODE=1 " + python_ + " " +
                                std::string(VELLACORE_TEST_SOURCE_DIR) + "/" + script + " " +
                                arguments + " > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    *out = ReadFile(log);
    // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2. The -1 stands for a shell that did not exit normally,
    // and no exit code can equal it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
  std::string python_;
};

// A book with a Gutenberg header and licence, CRLF line ends, a repeated
// paragraph and a hyphen broken across lines.
const char kBook[] =
    "The Project Gutenberg EBook of Nothing, by Nobody\r\n"
    "This eBook is for the use of anyone anywhere at no cost\r\n\r\n"
    "*** START OF THIS PROJECT GUTENBERG EBOOK NOTHING ***\r\n\r\n"
    "The quick brown fox jumps over the lazy dog while the cat\r\n"
    "watches from the old stone wall beside the river.\r\n\r\n"
    "A repeated paragraph that appears twice in the book text.\r\n\r\n"
    "A repeated paragraph that appears twice in the book text.\r\n\r\n"
    "Everyone agreed that the meeting was extra-\r\n"
    "ordinary, and nobody left before the very end of it all.\r\n\r\n"
    "*** END OF THIS PROJECT GUTENBERG EBOOK NOTHING ***\r\n"
    "Section 1. General Terms of Use and Redistributing Project Gutenberg-tm\r\n";

TEST_F(ScriptsTest, CorpusBuilderCleansDeduplicatesAndSplits) {
  WriteFile("book.txt", kBook);
  std::string paragraphs;
  // Each paragraph is 72 or 73 characters long, more than the 70 a corpus line may have, so none
  // can pass through as a single line. The number makes each one distinct and lets the split be
  // traced further down.
  for (int i = 0; i < 40; ++i) {
    paragraphs += "Paragraph number " + std::to_string(i) +
                  " talks about rivers, hills and valleys in some detail.\n\n";
  }
  WriteFile("more.txt", paragraphs);
  const std::string common = "--only-inputs --synthetic 0 --typographic 0 --input " +
                             Path("book.txt") + " --input " + Path("more.txt");
  std::string log;
  ASSERT_EQ(RunScript("scripts/training/build_corpus.py",
                      common + " --heldout-fraction 0.3 --seed 5 --out " + Path("a"), &log),
            0)
      << log;
  const std::vector<std::string> train = Lines(Path("a/train.txt"));
  const std::vector<std::string> heldout = Lines(Path("a/heldout.txt"));
  ASSERT_FALSE(train.empty());
  ASSERT_FALSE(heldout.empty());
  std::string all;
  // A multiset keeps repeats, which a set would hide. Lines of both files go into it, so a line
  // that is in train.txt and also in heldout.txt counts as a duplicate too.
  std::multiset<std::string> seen;
  for (const auto* set : {&train, &heldout}) {
    for (const std::string& line : *set) {
      EXPECT_GE(line.size(), 15u) << line;
      EXPECT_LE(line.size(), 70u) << line;
      EXPECT_EQ(line.find('\r'), std::string::npos);
      seen.insert(line);
      all += line + "\n";
    }
  }
  for (const std::string& line : seen) EXPECT_EQ(seen.count(line), 1u) << "duplicate: " << line;
  EXPECT_EQ(all.find("Gutenberg"), std::string::npos) << all;
  // The second header line says "eBook" but not "Gutenberg", so the check above would not notice
  // if it survived.
  EXPECT_EQ(all.find("eBook"), std::string::npos);
  EXPECT_NE(all.find("quick brown fox"), std::string::npos);
  EXPECT_NE(all.find("extraordinary"), std::string::npos);  // the broken word is joined
  // Held-out lines come from whole paragraphs: no paragraph number is on both sides.
  for (const std::string& line : heldout) {
    const size_t at = line.find("number ");
    if (at == std::string::npos) continue;
    // For "Paragraph number 7 talks", at is 10, the digits start at 17 and the next space is at
    // 18, so the tag is "number 7". If the line ends after the number, find gives npos and substr
    // stops at the end of the line. The space added in the search below keeps "number 1" from
    // matching "number 12".
    const std::string tag = line.substr(at, line.find(' ', at + 7) - at);
    for (const std::string& other : train)
      EXPECT_EQ(other.find(tag + " "), std::string::npos) << tag;
  }

  // The same seed gives the same files; the evaluation folder is refused.
  ASSERT_EQ(RunScript("scripts/training/build_corpus.py",
                      common + " --heldout-fraction 0.3 --seed 5 --out " + Path("b"), &log),
            0);
  EXPECT_EQ(ReadFile(Path("a/train.txt")), ReadFile(Path("b/train.txt")));
  EXPECT_EQ(ReadFile(Path("a/heldout.txt")), ReadFile(Path("b/heldout.txt")));
  // The exact status matters: an uncaught Python exception ends with 1, so 2 tells a refusal from
  // a crash.
  EXPECT_EQ(RunScript("scripts/training/build_corpus.py",
                      "--only-inputs --input /work/shared/eval/uw3-dev/x.gt.txt --out " + Path("c"),
                      &log),
            2);
}

TEST_F(ScriptsTest, CorpusBuilderAddsDocumentLikeSyntheticLines) {
  WriteFile("book.txt", kBook);
  std::string log;
  ASSERT_EQ(RunScript("scripts/training/build_corpus.py",
                      "--only-inputs --synthetic 0.9 --heldout-fraction 0 --input " +
                          Path("book.txt") + " --out " + Path("s"),
                      &log),
            0)
      << log;
  const std::vector<std::string> train = Lines(Path("s/train.txt"));
  int digits = 0;
  for (const std::string& line : train) {
    EXPECT_LE(line.size(), 70u) << line;
    // The body of the book has no digits, so a line with one points to synthetic text. The
    // comparison adds 0 or 1 per line.
    digits += line.find_first_of("0123456789") != std::string::npos;
  }
  EXPECT_GE(train.size(), 20u);
  EXPECT_GT(digits, static_cast<int>(train.size()) / 3);
  EXPECT_TRUE(Lines(Path("s/heldout.txt")).empty());
}

// Synthetic lines of each language follow its conventions (its quotation marks and question
// marks, decimal commas, month names), and the Debian Reference loses its held-out chapters.
TEST_F(ScriptsTest, LanguageCorpusFollowsEachLanguage) {
  WriteFile("check.py", R"(
import random, sys
sys.path.insert(0, sys.argv[1])
import lang_corpus as lc
words = ["haus", "maison", "casa", "wort", "stra\u00dfe", "\u00e9t\u00e9", "a\u00f1o"]
names = ["Anna", "Pierre", "Juan"]
marks = {"deu": "\u201e\u00bb\u201a", "fra": "\u00ab\u2039", "spa": "\u00bf\u00a1\u00ab",
         "ita": "\u00ab", "por": "\u201c\u00ab", "nld": "\u201e\u2018"}
for lang, conventions in sorted(lc.LANGS.items()):
    rng = random.Random(3)
    lines = [lc.synth_line(rng, conventions, words, names) for _ in range(400)]
    text = "\n".join(lines)
    assert any(m in text for m in marks[lang]), lang + ": no own quotation marks"
    assert any(month in text for month in conventions["months"].split()), lang + ": no month"
    assert any(ch.isdigit() and "," in line for line in lines for ch in line), lang
    if lang == "spa":
        assert "\u00bf" in text and "?" in text
ref = "Kapitel 11. Daten\nText elf.\nKapitel 12. Programmierung\nText zw\u00f6lf.\nAnhang A. Anhang\nMehr."
cut = lc.without_held_out_chapters(ref)
assert "Text elf." in cut and "zw\u00f6lf" not in cut and "Mehr" not in cut, cut
print("ok")
)");
  // RunScript looks below the source tree, but check.py lies in the temporary folder, so the
  // command is built here.
  const std::string command = "PYTHONDONTWRITEBYTECODE=1 " + python_ + " " + Path("check.py") +
                              " " + std::string(VELLACORE_TEST_SOURCE_DIR) +
                              "/scripts/training > " + Path("log.txt") + " 2>&1";
  EXPECT_EQ(0, std::system(command.c_str())) << ReadFile(Path("log.txt"));
  // Both output streams go to the log, so an exact match also rules out warnings.
  EXPECT_EQ("ok\n", ReadFile(Path("log.txt")));
}

// Document lines come on top of the corpus without changing it: the same lines as without
// them, plus leaders, listings, formulas with script marks and short lines.
TEST_F(ScriptsTest, CorpusBuilderAddsLeaderCodeFormulaAndShortLines) {
  WriteFile("book.txt", kBook);
  const std::string common = "--only-inputs --synthetic 0.5 --heldout-fraction 0 --seed 3 --input " +
                             Path("book.txt");
  std::string log;
  ASSERT_EQ(RunScript("scripts/training/build_corpus.py", common + " --out " + Path("p"), &log), 0)
      << log;
  ASSERT_EQ(RunScript("scripts/training/build_corpus.py",
                      common + " --document-lines 0.9 --out " + Path("d"), &log),
            0)
      << log;
  const std::vector<std::string> plain = Lines(Path("p/train.txt"));
  const std::vector<std::string> with_documents = Lines(Path("d/train.txt"));
  // In a set the count is 0 or 1, so the loop below asks only whether each plain line is still
  // there, wherever it now stands.
  const std::set<std::string> all(with_documents.begin(), with_documents.end());
  for (const std::string& line : plain) EXPECT_EQ(all.count(line), 1u) << line;
  ASSERT_GT(with_documents.size(), 2 * plain.size());
  const std::string superscript = "\xEE\x80\x80", subscript = "\xEE\x80\x81",
                    end = "\xEE\x80\x82", code = "\xEE\x80\x83", italic = "\xEE\x80\x84";
  int leaders = 0, braces = 0, scripts = 0, short_lines = 0, code_spans = 0, capitals = 0,
      italics = 0;
  for (const std::string& line : with_documents) {
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    leaders += line.find(". . . . .") != std::string::npos || line.find(".....") != std::string::npos;
    braces += line.find_first_of("{}#") != std::string::npos;
    // Every span is closed, and a line holds at most 70 characters besides its marks.
    size_t visible = 0;
    bool open = false;
    for (size_t i = 0; i < line.size();) {
      // Each mark is three bytes long. Near the end of the line substr returns fewer bytes, which
      // equal no mark, so the loop needs no bounds check.
      const std::string mark = line.substr(i, 3);
      if (mark == superscript || mark == subscript || mark == code || mark == italic) {
        open = true;
        scripts += mark == superscript;
        code_spans += mark == code;
        italics += mark == italic;
        i += 3;
      } else if (mark == end) {
        // This is a flag and not a depth: one end mark closes whatever was opened before it.
        open = false;
        i += 3;
      } else {
        // Counts characters, not bytes, by leaving out UTF-8 continuation bytes. An "é" is C3 A9:
        // C3 counts, while A9 masked with C0 gives 80 and does not.
        visible += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        ++i;
      }
    }
    EXPECT_FALSE(open) << line;
    EXPECT_LE(visible, 70u) << line;
    short_lines += visible < 15;
    int upper = 0, lower = 0;
    for (char c : line) {
      upper += c >= 'A' && c <= 'Z';
      lower += c >= 'a' && c <= 'z';
    }
    capitals += upper >= 3 && lower == 0;
  }
  // Each kind is checked by itself, so plenty of one cannot hide the absence of another.
  for (int count : {leaders, braces, scripts, short_lines, code_spans, capitals, italics}) {
    EXPECT_GT(count, 2);
  }
}

TEST_F(ScriptsTest, EvaluationScoresAnyCommand) {
  std::filesystem::create_directories(Path("lines"));
  // Ground truth and what the fake OCR program prints for each image.
  const struct {
    const char* name;
    const char* truth;
    const char* output;  // nullptr: the program fails
  } items[] = {
      {"a", "hello  world\n", "hallo world\n"},  // 1 char, 1 word of 11 chars, 2 words
      {"b", "abc", nullptr},                     // 3 chars, 1 word
      {"c", " spaced   out ", "spaced out"},     // folded: no error; 10 chars, 2 words
      {"d", "abababababababababababababababababababababababababababababababababababababab",
       "babababababababababababababababababababababababababababababababababababababa"},
  };
  // Item d is "ab" repeated, set against the same text shifted by one. Every position differs, yet
  // dropping the first "a" and adding one at the end makes them equal, so the edit distance is 2
  // and not 76.
  for (const auto& item : items) {
    WriteFile(std::string("lines/") + item.name + ".png", "not read by the fake program");
    WriteFile(std::string("lines/") + item.name + ".gt.txt", item.truth);
    // Item b gets no .out file, so cat fails on it, and its whole truth counts as errors.
    if (item.output) WriteFile(std::string("lines/") + item.name + ".out", item.output);
  }
  std::string log;
  // The rates are pooled over all lines: 6 of 100 characters is 6.00 and 3 of 6 words is 50.00. A
  // mean of the four character rates would be about 28. The single quotes keep the fake command
  // one argument in the shell.
  ASSERT_EQ(RunScript("bench/eval/eval.py",
                      "--no-vellacore --jobs 2 --lines " + Path("lines") +
                          " --system 'fake=cat {stem}.out'",
                      &log),
            0)
      << log;
  // Characters: 11 + 3 + 10 + 76 = 100, errors 1 + 3 + 0 + 2 = 6.
  // Words: 2 + 1 + 2 + 1 = 6, errors 1 + 1 + 0 + 1 = 3.
  EXPECT_NE(log.find("lines      fake              4     1     6.00    50.00"), std::string::npos)
      << log;
  EXPECT_EQ(RunScript("bench/eval/eval.py", "--no-vellacore --lines " + Path("lines"), &log), 2);
  EXPECT_EQ(RunScript("bench/eval/eval.py",
                      "--no-vellacore --lines " + Path("lines") + " --compare nonesuch", &log),
            2);
}

TEST_F(ScriptsTest, OldScanEvaluationCountsLostAndCutLines) {
  std::filesystem::create_directories(Path("pages"));
  WriteFile("pages/p.png", "not read by the fake program");
  WriteFile("pages/p.gt.txt",
            "The first line of the page stays whole\n"
            "A second line that the layout loses entirely\n"
            "The third line whose right-hand end was cut away\n"
            "tears.\n");
  // The fake program reads nothing but NAME.out beside the image.
  WriteFile("pages/p.out",
            "The first line of the page stays whole\nThe third line whose\ntears,\n");
  // The script turns its first argument from p.png into p.out and copies that to the second
  // argument with ".txt" added.
  WriteFile("fake.sh", "#!/bin/sh\ncp \"${1%.png}.out\" \"$2.txt\"\n");
  // A newly written file has no execute permission, and the script is started as a program.
  std::filesystem::permissions(Path("fake.sh"), std::filesystem::perms::owner_all);
  std::string log;
  ASSERT_EQ(RunScript("scripts/oldscans/eval_devset.py",
                      "--data " + Path("pages") + " --binary " + Path("fake.sh"), &log),
            0)
      << log;
  // Lost: the second line (nothing of it is found). Cut: the second and the third; one wrong
  // character of six in "tears." is not a cut.
  EXPECT_NE(log.find("%     1    2      4\n"), std::string::npos) << log;
  EXPECT_NE(RunScript("scripts/oldscans/eval_devset.py", "--data " + Path("missing"), &log), 0);
}

}  // namespace
}  // namespace vellacore
