// Shared helpers of the layout tests: run the layout engine on a fixture image and read
// the layout listing back.
#ifndef VELLACORE_TESTS_TEXTORD_LAYOUT_FIXTURE_H
#define VELLACORE_TESTS_TEXTORD_LAYOUT_FIXTURE_H

#include <allheaders.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/ocrblock.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "textord/layoutdump.h"
#include "textord/textord.h"

namespace vellacore {
namespace testing_layout {

// Fixture images are loaded as bilevel pictures, laid out by LayoutRun over one whole-page block,
// and the textual listing of the result is parsed back into plain row and word records. Truth
// files are read into boxes of the same type, so results and truth can be compared by overlap. Run
// has to precede Rows, which lists the blocks that the run filled in.
inline std::string FixturePath(const std::string& name) {
  return std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/textord/" + name;
}

// A 1 bpp image read from the fixture directory (null when missing).
inline Pix* ReadBinary(const std::string& name) {
  Pix* pix = pixRead(FixturePath(name).c_str());
  // A null image and one that is already bilevel are returned as they are. Otherwise pixels darker
  // than 128 become black and the source image is freed, so the caller owns exactly one image
  // either way.
  if (pix == nullptr || pixGetDepth(pix) == 1) return pix;
  Pix* binary = pixConvertTo1(pix, 128);
  pixDestroy(&pix);
  return binary;
}

// Image-style box with y down, so top is less than bottom; right and bottom are exclusive.
struct BoxRecord {
  int left, top, right, bottom;
  // Overlap area divided by the area of the union. A 10 x 10 box and a copy shifted by 5 share 50
  // pixels of 150, which gives 0.33. Boxes that merely touch score 0, and the early return also
  // keeps two empty boxes from dividing zero by zero.
  double IoU(const BoxRecord& o) const {
    const int w = std::min(right, o.right) - std::max(left, o.left);
    const int h = std::min(bottom, o.bottom) - std::max(top, o.top);
    if (w <= 0 || h <= 0) return 0.0;
    const double inter = static_cast<double>(w) * h;
    const double a = static_cast<double>(right - left) * (bottom - top);
    const double b = static_cast<double>(o.right - o.left) * (o.bottom - o.top);
    return inter / (a + b - inter);
  }
};

// words, blob_counts and flags run in parallel: index i refers to the same word in each.
struct RowRecord {
  BoxRecord box;
  double baseline_left = 0, baseline_right = 0;
  std::vector<BoxRecord> words;
  std::vector<int> blob_counts;
  std::vector<unsigned> flags;
};

// Parses the listing of DumpLayout.
inline std::vector<RowRecord> ParseDump(const std::string& dump, int* block_count) {
  std::vector<RowRecord> rows;
  std::istringstream in(dump);
  std::string line;
  *block_count = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "block") {
      ++*block_count;
    } else if (kind == "row") {
      RowRecord row;
      fields >> row.box.left >> row.box.top >> row.box.right >> row.box.bottom;
      std::string baseline;
      fields >> baseline >> row.baseline_right;
      // The left height shares a token with its label, after the '=', while the right height is a
      // token of its own. Without an '=', find gives npos, npos + 1 wraps to 0 and the whole token
      // is parsed.
      row.baseline_left = std::stod(baseline.substr(baseline.find('=') + 1));
      rows.push_back(row);
    } else if (kind == "word" && !rows.empty()) {
      BoxRecord box;
      std::string blanks, blobs, flags;
      // blanks is read only to step past its field and reach the two after it.
      fields >> box.left >> box.top >> box.right >> box.bottom >> blanks >> blobs >> flags;
      rows.back().words.push_back(box);
      rows.back().blob_counts.push_back(std::stoi(blobs.substr(blobs.find('=') + 1)));
      rows.back().flags.push_back(
          static_cast<unsigned>(std::stoul(flags.substr(flags.find('=') + 1))));
    }
  }
  return rows;
}

struct TruthPage {
  std::vector<int> baselines;
  std::vector<std::vector<BoxRecord>> words;
};

// Reads whitespace-separated tokens until the input ends; a file that cannot be opened gives an
// empty page. A row entry must come before its word entries, since words are appended to the
// latest row.
inline TruthPage ReadTruth(const std::string& name) {
  TruthPage truth;
  std::ifstream in(FixturePath(name));
  std::string kind;
  while (in >> kind) {
    if (kind == "page") {
      std::string rest;
      std::getline(in, rest);
    } else if (kind == "row") {
      int y;
      in >> y;
      truth.baselines.push_back(y);
      // Opens the row's word list together with its baseline, so one index addresses both vectors.
      truth.words.emplace_back();
    } else if (kind == "word") {
      BoxRecord box;
      in >> box.left >> box.top >> box.right >> box.bottom;
      truth.words.back().push_back(box);
    }
  }
  return truth;
}

// One layout run over a whole-page block.
class LayoutRun {
 public:
  // Members are built in declaration order: the registry before the parameters that register with
  // it, and those before the engine that takes them. Reordering the fields would break this.
  LayoutRun() : params_(&registry_), engine_(params_) {}
  ~LayoutRun() { pixDestroy(&pix_); }

  EngineParams& params() { return params_; }
  LayoutEngine& engine() { return engine_; }
  BLOCK_LIST* blocks() { return &blocks_; }
  TO_BLOCK_LIST* to_blocks() { return &to_blocks_; }
  float gradient() const { return gradient_; }
  int height() const { return pix_ != nullptr ? pixGetHeight(pix_) : 0; }

  // Takes pix (owned). Returns LayoutTextPage's result.
  bool Run(Pix* pix, PageSegMode mode) {
    // Meant for one call per object, as the image pointer is replaced and another block is
    // appended each time. A null image is reported as false, so a missing fixture fails the test's
    // own assertion.
    pix_ = pix;
    if (pix_ == nullptr) return false;
    const int w = pixGetWidth(pix_), h = pixGetHeight(pix_);
    BLOCK_IT it(&blocks_);
    // Block corners are 16-bit, so a side of 40000 is capped at 32767 instead of wrapping to a
    // negative number. The engine still receives the uncapped size.
    it.add_to_end(new BLOCK("", true, 0, 0, 0, 0, static_cast<int16_t>(std::min(w, 32767)),
                            static_cast<int16_t>(std::min(h, 32767))));
    return engine_.LayoutTextPage(mode, FPOINT(1.0f, 0.0f), w, h, pix_, nullptr, nullptr, false,
                                  nullptr, &blocks_, &to_blocks_, &gradient_);
  }
  std::vector<RowRecord> Rows(int* block_count) {
    return ParseDump(DumpLayout(&blocks_, height()), block_count);
  }

 private:
  ParamRegistry registry_;
  EngineParams params_;
  LayoutEngine engine_;
  BLOCK_LIST blocks_;
  TO_BLOCK_LIST to_blocks_;
  Pix* pix_ = nullptr;
  float gradient_ = 0.0f;
};

}  // namespace testing_layout
}  // namespace vellacore

#endif  // VELLACORE_TESTS_TEXTORD_LAYOUT_FIXTURE_H
