// The page walk behind the hOCR, ALTO and PAGE XML builders: the order of its callbacks on
// pages built in memory (pictures, rules and noise, blocks, paragraphs, lines, words,
// symbols), and how the rules change where an unaligned walk opens and closes levels.
#include <memory>
#include <string>

#include "api/pagewalk.h"
#include "api/render_support.h"

namespace vellacore {
namespace {

using testing_page::TestPage;

// Writes every callback as a token: "{B" / "B}" block, "{P" / "P}" paragraph, "{L" / "L}" line,
// "w(a|b)" a word with its symbols, "pic" / "rule" the non-text blocks.
class Recorder : public PageWalkVisitor {
 public:
  std::string trace;

  void NonTextBlock(const ResultIterator&, BlockKind kind) override {
    Add(BlockKindIsImage(kind) ? "pic" : "rule");
  }
  void BeginBlock(const ResultIterator&, BlockKind) override { Add("{B"); }
  void BeginParagraph(const ResultIterator&) override { Add("{P"); }
  void BeginLine(const ResultIterator&, BlockKind) override { Add("{L"); }
  void BeginWord(const ResultIterator& it) override {
    Add("w(");
    first_symbol_ = true;
    // The iterator stands on the word itself.
    std::unique_ptr<char[]> text(it.GetText(RIL_WORD));
    word_ = text != nullptr ? text.get() : "";
    symbols_.clear();
  }
  void Symbol(const ResultIterator&, const char* text) override {
    trace += first_symbol_ ? "" : "|";
    trace += text;
    symbols_ += text;
    first_symbol_ = false;
  }
  void EndWord(const ResultIterator&, const WordEnd& end) override {
    trace += ")";
    if (end.line_ends) trace += "$";
    EXPECT_EQ(symbols_, word_) << "the symbols make up the word";
  }
  void EndLine() override { Add("L}"); }
  void EndParagraph() override { Add("P}"); }
  void EndBlock() override { Add("B}"); }

 private:
  void Add(const char* token) {
    if (!trace.empty()) trace += ' ';
    trace += token;
  }
  bool first_symbol_ = false;
  std::string word_, symbols_;
};

std::string Walk(ResultIterator* it, const PageWalkRules& rules) {
  Recorder recorder;
  WalkPage(it, rules, &recorder);
  return recorder.trace;
}

TEST(PageWalk, VisitsLevelsInReadingOrderAndClosesInnermostFirst) {
  TestPage page;
  page.AddBlock(PT_FLOWING_IMAGE, 0, 0, 100, 10);
  page.AddBlock(PT_NOISE, 0, 12, 10, 14);
  page.AddBlock(PT_HORZ_LINE, 0, 16, 300, 18);
  page.AddBlock(PT_FLOWING_TEXT, 0, 20, 400, 140);
  page.AddLine({"ab", "c"}, 20, 0);
  page.AddLine({"de"}, 60, 0);
  page.AddLine({"f"}, 100, 1);
  page.AddBlock(PT_FLOWING_TEXT, 0, 150, 400, 200);
  page.AddLine({"g"}, 160);
  page.Finish();
  const std::string expected =
      "pic rule {B {P {L w(a|b) w(c)$ L} {L w(d|e)$ L} P} {P {L w(f)$ L} P} B} "
      "{B {P {L w(g)$ L} P} B}";
  std::unique_ptr<ResultIterator> it(page.Iterator());
  EXPECT_EQ(Walk(it.get(), PageWalkRules()), expected);
  // On an aligned page every rule set gives the same walk.
  PageWalkRules all;
  all.open_block_when_closed = all.line_ends_at_gap = all.line_ends_with_block =
      all.close_unopened_line = all.block_ends_at_gap = true;
  it.reset(page.Iterator());
  EXPECT_EQ(Walk(it.get(), all), expected);
}

TEST(PageWalk, EmptyPagesAndNoIteratorGiveNoCallbacks) {
  EXPECT_EQ(Walk(nullptr, PageWalkRules()), "");
  TestPage page;
  page.AddBlock(PT_NOISE, 0, 0, 10, 10);
  page.Finish();
  std::unique_ptr<ResultIterator> it(page.Iterator());
  EXPECT_EQ(Walk(it.get(), PageWalkRules()), "");
}

// A walk that starts on the second word of a line: which levels are opened and closed depends
// on the rules; with the defaults the walk stays balanced, closing only what it opened.
TEST(PageWalk, RulesDecideAWalkStartedInsideALine) {
  struct Case {
    const char* name;
    PageWalkRules rules;
    const char* trace;
  };
  PageWalkRules open_and_close;
  open_and_close.open_block_when_closed = true;
  open_and_close.close_unopened_line = true;
  PageWalkRules close_line_only;
  close_line_only.close_unopened_line = true;
  const Case cases[] = {
      {"defaults", PageWalkRules(), "w(b)$ {L w(c)$ L}"},
      {"open block, close any line", open_and_close, "{B w(b)$ L} {L w(c)$ L} B}"},
      {"close any line", close_line_only, "w(b)$ L} {L w(c)$ L}"},
  };
  for (const Case& c : cases) {
    TestPage page;
    page.AddBlock();
    page.AddLine({"a", "b"}, 20);
    page.AddLine({"c"}, 60);
    page.Finish();
    std::unique_ptr<ResultIterator> it(page.Iterator());
    it->Next(RIL_WORD);
    EXPECT_EQ(Walk(it.get(), c.rules), c.trace) << c.name;
  }
}

}  // namespace
}  // namespace vellacore
