// PAGE XML (2019-07-15 schema): the Page element of one page, built from a reading-order
// iterator, with box or polygon coordinates at line or word level, and the PAGE renderer.
//
// Notes:
//   (1) Polygons are traced from the symbol boxes of each word: the upper and lower envelopes
//       of the boxes, joined per line and simplified. Every point is clamped to the image.
//   (2) A PAGE file holds one page: the renderer writes a one-page document to
//       OUTPUTBASE.page.xml and a document of several pages to OUTPUTBASE.1.page.xml,
//       OUTPUTBASE.2.page.xml, ... (one complete file per page). Without any page it still
//       writes a well-formed document.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include "api/cityhash.h"
#include "api/renderers.h"
#include "api/pagewalk.h"
#include "ccstruct/polyblk.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// ---- Geometry of polygons ----

struct Point {
  // Coordinates are pixels with y growing downward, so the outer side of an upper edge is the
  // smaller y and that of a lower edge is the larger y.
  int x;
  int y;
};
using Edge = std::vector<Point>;

// y of the line a-b at x (a.x != b.x).
double LineY(const Point& a, const Point& b, int x) {
  // The cast comes before the multiplication, so neither the product nor the quotient is cut to an
  // integer. For the line (0,10)-(20,8) at x 5 the result is 10 - 2 * 5 / 20 = 9.5.
  return a.y + static_cast<double>(b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// p lies outside the line a-b: above it (smaller y) for an upper edge, below for a lower one.
bool Outside(const Point& p, const Point& a, const Point& b, bool upper) {
  // A vertical line has no single y at a given x, so no point counts as outside it. This also
  // keeps LineY from dividing by zero.
  if (a.x == b.x) return false;
  const double y = LineY(a, b, p.x);
  return upper ? p.y < y : p.y > y;
}

// The step line bounding the horizontal segments given as point pairs.
Edge Envelope(const Edge& points, bool upper) {
  // A single segment, or less, is already its own envelope and is returned with its points as
  // given, even when its two ends differ in height.
  if (points.size() <= 2) return points;
  int minx = points[0].x, maxx = points[0].x;
  for (const Point& p : points) minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
  // The marker is the worst possible height for the chosen side, so the first segment that covers
  // a column replaces it through the plain min or max below.
  const int unset = upper ? INT32_MAX : INT32_MIN;
  // One slot per pixel column from minx to maxx, both included. Segments may therefore come in any
  // order and overlap; each column simply keeps its outermost height.
  std::vector<int> value(static_cast<size_t>(maxx - minx + 1), unset);
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    // A slanted or vertical segment counts as flat at its outer end, so the envelope can lie
    // outside the segment but does not cut into it.
    const int y = upper ? std::min(a.y, b.y) : std::max(a.y, b.y);
    for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) {
      int& v = value[static_cast<size_t>(x - minx)];
      v = upper ? std::min(v, y) : std::max(v, y);
    }
  }
  Edge result;
  int last = value[0];
  result.push_back({minx, last});
  for (int x = minx + 1; x <= maxx; ++x) {
    const int v = value[static_cast<size_t>(x - minx)];
    // Columns that no segment covers keep the previous height, so a gap is bridged and the step
    // falls on the next covered column. For an upper edge with segments (0,10)-(4,10) and
    // (7,8)-(9,8), the result is (0,10) (7,10) (7,8) (9,8).
    if (v == unset || v == last) continue;
    result.push_back({x, last});
    result.push_back({x, v});
    last = v;
  }
  result.push_back({maxx, last});
  return result;
}

// Works in place on a sliding window that starts at point i. After a removal the same i is tested
// again with its new neighbours, and since each removal shortens the edge, the loop ends. The x of
// the first point and the whole last point stay untouched, so the edge keeps its end columns.
void SimplifyEdge(Edge* edge, int tolerance, bool upper) {
  Edge& e = *edge;
  size_t i = 0;
  while (i + 2 < e.size()) {
    const Point p0 = e[i], p1 = e[i + 1], p2 = e[i + 2];
    if (i + 3 < e.size()) {
      const Point p3 = e[i + 3];
      if (std::abs(p3.x - p0.x) <= 2 * tolerance && Outside(p1, p0, p3, upper) &&
          Outside(p2, p0, p3, upper)) {
        e.erase(e.begin() + static_cast<long>(i) + 1, e.begin() + static_cast<long>(i) + 3);
        continue;
      }
    }
    // A middle point with small height steps on both sides goes when it lies on or inside the
    // chord from p0 to p2, so dropping it can only move the edge outward. For an upper edge,
    // (0,10) (5,12) (10,10) loses its middle point, because the chord's y of 10 is above 12. The
    // test on x guards the division in LineY.
    if (std::abs(p1.y - p0.y) <= tolerance && std::abs(p2.y - p1.y) <= tolerance && p0.x != p2.x) {
      const double y = LineY(p0, p2, p1.x);
      if (upper ? y <= p1.y : y >= p1.y) {
        e.erase(e.begin() + static_cast<long>(i) + 1);
        continue;
      }
    }
    // Two close points at nearly the same height merge into one at p0's x and the outer of the two
    // heights. With an upper edge and tolerance 5, (0,10) (4,8) (20,8) becomes (0,8) (20,8).
    if (p0.x != p1.x && std::abs(p1.y - p0.y) <= 3 && std::abs(p1.x - p0.x) <= tolerance) {
      const int m = upper ? std::min(p0.y, p1.y) : std::max(p0.y, p1.y);
      // The merge is given up when p1 would stick out of the new segment, since the simplified
      // edge would then cut off a part that p1 enclosed.
      if (!Outside(p1, Point{p0.x, m}, p2, upper)) {
        e[i].y = m;
        e.erase(e.begin() + static_cast<long>(i) + 1);
        continue;
      }
    }
    ++i;
  }
}

// Keeps the baseline inside the x range of the line's bottom edge.
Edge FitBaseline(const Edge& bottom, const Edge& baseline) {
  if (bottom.empty()) return baseline;
  int minx = bottom[0].x, maxx = bottom[0].x, miny = bottom[0].y;
  for (const Point& p : bottom) {
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x), miny = std::min(miny, p.y);
  }
  Edge result;
  for (size_t i = 0; i < baseline.size(); ++i) {
    const Point& p = baseline[i];
    if (p.x < minx) continue;
    // The baseline must be sorted by x, because the first point past the right end stops the loop.
    // The segment that crosses the end is cut there by interpolation: with maxx 100, the points
    // (20,50) (120,60) give (20,50) (100,58).
    if (p.x > maxx) {
      if (!result.empty() && result.back().x != p.x) {
        const Point& prev = result.back();
        result.push_back({maxx, static_cast<int>(LineY(prev, p, maxx))});
      }
      break;
    }
    result.push_back(p);
  }
  // One pass only moves forward, so a removal can make an earlier group of points removable; the
  // second pass gets another chance at those.
  SimplifyEdge(&result, 3, true);
  SimplifyEdge(&result, 3, true);
  // Fewer than two points make no line, so a flat baseline across the whole bottom edge takes
  // over, at the height of that edge's highest point.
  if (result.size() <= 1) result = {{minx, miny}, {maxx, miny}};
  return result;
}

// The points attribute of PAGE takes "x,y" pairs separated by single spaces, as in "10,20 30,20".
std::string PointList(const Edge& points) {
  std::string text;
  for (const Point& p : points) {
    if (!text.empty()) text += ' ';
    text += std::to_string(p.x) + "," + std::to_string(p.y);
  }
  return text;
}

std::string Coords(const Edge& points) {
  return "<Coords points=\"" + PointList(points) + "\"/>\n";
}

std::string BaselineElement(const Edge& points) {
  return "<Baseline points=\"" + PointList(points) + "\"/>\n";
}

// The corners run around the box from the top left, so they can be written directly as a closed
// outline.
Edge BoxCorners(int left, int top, int right, int bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

// No points give no corners rather than a box at the origin.
Edge BoundsOf(const Edge& points) {
  if (points.empty()) return {};
  int minx = points[0].x, maxx = minx, miny = points[0].y, maxy = miny;
  for (const Point& p : points) {
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  }
  return BoxCorners(minx, miny, maxx, maxy);
}

std::string PageBoxCoords(const ResultIterator* it, PageIteratorLevel level) {
  int left, top, right, bottom;
  // An element without a box still gets four points, all 0,0, so its Coords element is never left
  // out.
  if (!it->BoundingBox(level, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
  return Coords(BoxCorners(left, top, right, bottom));
}

// Any value other than the three named directions comes out as bottom-to-top.
const char* DirectionName(int direction) {
  switch (direction) {
    case WRITING_LTR:
      return "left-to-right";
    case WRITING_RTL:
      return "right-to-left";
    case WRITING_TTB:
      return "top-to-bottom";
    default:
      return "bottom-to-top";
  }
}

// Result confidences are percentages, while the conf attribute of PAGE runs from 0 to 1. With 4
// significant digits, 95.1234 becomes 0.9512.
std::string Confidence(float value) { return FormatGeneral(value / 100.0, 4); }

}  // namespace

// Leaves the PcGts element open: the caller adds either a page and the tail that closes both, or
// the closing tag alone for a document without pages.
std::string PageXmlDocumentHead(const std::string& input_name) {
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15 "
      "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15/pagecontent.xsd\">\n"
      "\t<Metadata";
  bool is_url = false;
  for (const char* scheme : {"http:", "https:", "ftp:", "ssh:"}) {
    // The comparison is limited to the scheme's length and starts at 0, so names shorter than the
    // scheme, the empty name included, just fail to match.
    if (input_name.compare(0, strlen(scheme), scheme) == 0) is_url = true;
  }
  if (is_url) {
    head += " externalRef=\"" + XmlEscape(input_name) + "\" ";
  }
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm utc;
  // The time is UTC. If the conversion fails, stamp keeps its empty initial value and both date
  // elements are written empty.
  if (gmtime_r(&now, &utc) != nullptr) strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &utc);
  head += ">\n\t\t<Creator>Vellacore - " VELLACORE_VERSION_STR "</Creator>\n\t\t<Created>" + std::string(stamp) +
          "</Created>\n\t\t<LastChange>" + stamp + "</LastChange>\n\t</Metadata>\n";
  return head;
}

namespace {

// Consecutive points of the joined word edges form the segments of the line envelope.
Edge LineEnvelope(const Edge& edge, bool upper) {
  // The input holds joined step lines, while Envelope reads separate pairs, so each inner point is
  // used twice: as the end of one segment and the start of the next. The link between two words
  // becomes a segment too. An upper edge with one word ending at (40,12) and the next starting at
  // (50,9) is bridged at height 9.
  Edge pairs;
  for (size_t i = 0; i + 1 < edge.size(); ++i) {
    pairs.push_back(edge[i]);
    pairs.push_back(edge[i + 1]);
  }
  // A single point forms no pair, so the edge itself is passed on and comes back unchanged.
  return Envelope(pairs.empty() ? edge : pairs, upper);
}

// The word baselines of a line sorted by x, the higher point kept where two share an x.
Edge MergeBaselines(Edge baseline) {
  std::sort(baseline.begin(), baseline.end(),
            [](const Point& a, const Point& b) { return a.x < b.x; });
  Edge merged;
  for (const Point& p : baseline) {
    if (!merged.empty() && merged.back().x == p.x) {
      // Keeping the smaller y makes the result independent of the order in which the sort leaves
      // points of equal x. After this each x occurs once, which the interpolation in FitBaseline
      // relies on.
      merged.back().y = std::min(merged.back().y, p.y);
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

void Append(Edge* to, const Edge& from) { to->insert(to->end(), from.begin(), from.end()); }

// Builds the text regions and the reading order of a PAGE page from the walk's callbacks.
// Text blocks become TextRegions (ids "rN"), lines TextLines ("rNlM"), words Words
// ("rNlMwK", at word level only).
class PageXmlBuilder : public PageWalkVisitor {
 public:
  PageXmlBuilder(const PageInfo& page, bool polygon, bool word_level)
      : polygon_(polygon), word_level_(word_level) {
    reading_order_ = "\t\t<ReadingOrder>\n\t\t\t<OrderedGroup id=\"ro" +
                     std::to_string(CityHash64(page.input_name.data(), page.input_name.size())) +
                     "\" caption=\"Regions reading order\">\n";
  }

  // The reading order (when there are text regions) and the regions.
  std::string Finish() {
    // Closes the group in the stored text, so this may run only once, after the whole page has
    // been walked.
    reading_order_ += "\t\t\t</OrderedGroup>\n\t\t</ReadingOrder>\n";
    // A reading order group must not be empty; a page without text regions has none.
    return (region_refs_ > 0 ? reading_order_ : "") + regions_;
  }

  // Pictures and rules use up a region number but get no entry in the reading order. With a
  // picture first and a text block second, the text block is region r1 with reading-order index 0.
  void NonTextBlock(const ResultIterator& it, BlockKind kind) override {
    const char* element = BlockKindIsImage(kind) ? "GraphicRegion" : "SeparatorRegion";
    regions_ += std::string("\t\t<") + element + " id=\"r" + std::to_string(rcnt_) + "\">\n" +
                "\t\t\t" + PageBoxCoords(&it, RIL_BLOCK) + "\t\t</" + element + ">\n";
    ++rcnt_;
  }

  void BeginBlock(const ResultIterator& it, BlockKind /*kind*/) override {
    reading_order_ += "\t\t\t\t<RegionRefIndexed index=\"" + std::to_string(region_refs_) +
                      "\" regionRef=\"r" + std::to_string(rcnt_) + "\"/>\n";
    ++region_refs_;
    vellacore::Orientation o;
    WritingDirection d;
    TextlineOrder order;
    float deskew = 0.0f;
    it.GetOrientation(&o, &d, &order, &deskew);
    const int orientation = o;
    direction_ = d;
    // Symbol boxes are traced only when the orientation value is even, that is, for upright or
    // upside-down text. For sideways blocks the builder falls back to boxes even if polygons were
    // asked for.
    trace_ = polygon_ && orientation % 2 == 0;
    region_open_ = "\t\t<TextRegion id=\"r" + std::to_string(rcnt_) + "\" custom=\"" +
                   "readingOrder {index:" + std::to_string(rcnt_) + ";} ";
    if (direction_ != WRITING_LTR) {
      region_open_ += std::string("readingDirection {") + DirectionName(direction_) + ";} ";
    }
    region_open_ += "orientation {" + std::to_string(orientation) + ";}\">\n";
    region_conf_ = Confidence(it.GetConfidence(RIL_BLOCK));
    region_text_.clear();
    region_lines_.clear();
    region_points_.clear();
    lcnt_ = 0;
    wcnt_ = 0;
    // With line-level boxes the region's outline is the block box, known already. In the other
    // modes it depends on the lines, so EndBlock writes it; either way Coords comes ahead of the
    // text lines.
    if (!word_level_ && !trace_) region_open_ += "\t\t\t" + PageBoxCoords(&it, RIL_BLOCK);
  }

  void BeginLine(const ResultIterator& it, BlockKind /*kind*/) override {
    const int word_direction = WordDirection(it);
    line_conf_ = Confidence(it.GetConfidence(RIL_TEXTLINE));
    // GetText hands over a new[] buffer that must be freed here. The trailing newlines go because
    // EndLine adds its own separators, and the text is escaped once, so EndLine can reuse it for
    // the region without escaping it again.
    char* text = it.GetText(RIL_TEXTLINE);
    line_text_ = text != nullptr ? text : "";
    delete[] text;
    while (!line_text_.empty() && line_text_.back() == '\n') line_text_.pop_back();
    line_text_ = XmlEscape(line_text_);
    line_open_ =
        "\t\t\t<TextLine id=\"r" + std::to_string(rcnt_) + "l" + std::to_string(lcnt_) + "\" ";
    // The attribute is written only for a direction that differs from the region's and is not
    // left-to-right, so a left-to-right line in a right-to-left region carries none.
    if (word_direction != WRITING_LTR && word_direction != direction_) {
      line_open_ += std::string("readingDirection=\"") + DirectionName(word_direction) + "\" ";
    }
    line_open_ += "custom=\"readingOrder {index:" + std::to_string(lcnt_) + ";}\">\n";
    line_top_.clear(), line_bottom_.clear(), line_baseline_.clear();
    rtl_top_.clear(), rtl_bottom_.clear();
    line_words_.clear();
    // In this mode the words add nothing to the line's shape, so the edges and the baseline are
    // final here. A missing baseline is replaced by the bottom of the line box.
    if (!word_level_ && !trace_) {
      int left, top, right, bottom;
      if (!it.BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom)) {
        left = top = right = bottom = 0;
      }
      line_top_ = {{left, top}, {right, top}};
      line_bottom_ = {{left, bottom}, {right, bottom}};
      int x1, y1, x2, y2;
      if (it.Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
        line_baseline_ = {{x1, y1}, {x2, y2}};
      } else {
        line_baseline_ = {{left, bottom}, {right, bottom}};
      }
    }
  }

  void BeginWord(const ResultIterator& it) override {
    word_direction_ = WordDirection(it);
    if (!it.BoundingBox(RIL_WORD, &left_, &top_, &right_, &bottom_)) {
      left_ = top_ = right_ = bottom_ = 0;
    }
    word_top_.clear(), word_bottom_.clear(), word_baseline_.clear();
    word_text_.clear();
    // Vertical words use their box even in a traced region. Horizontal traced words start with
    // empty edges, which Symbol fills.
    const bool box_edges = word_direction_ == WRITING_TTB || !trace_;
    if (box_edges && (word_level_ || trace_)) {
      word_top_ = {{left_, top_}, {right_, top_}};
      word_bottom_ = {{left_, bottom_}, {right_, bottom_}};
    }
    int x1, y1, x2, y2;
    if (it.Baseline(RIL_WORD, &x1, &y1, &x2, &y2)) word_baseline_ = {{x1, y1}, {x2, y2}};
    word_conf_ = Confidence(it.GetConfidence(RIL_WORD));
  }

  void Symbol(const ResultIterator& it, const char* text) override {
    word_text_ += XmlEscape(text);
    int sl, st, sr, sb;
    if (trace_ && word_direction_ != WRITING_TTB &&
        it.BoundingBox(RIL_SYMBOL, &sl, &st, &sr, &sb)) {
      // Each symbol adds one left-right pair to each edge, the layout that Envelope expects.
      // Adding single points would shift the pairing of all later symbols.
      word_top_.push_back({sl, st});
      word_top_.push_back({sr, st});
      word_bottom_.push_back({sl, sb});
      word_bottom_.push_back({sr, sb});
    }
  }

  void EndWord(const ResultIterator& /*next*/, const WordEnd& end) override {
    // Kept for EndLine, which receives no arguments but must know whether another line follows in
    // the region.
    last_in_region_ = end.last_in_block;
    const bool shaped = word_level_ || trace_;
    // A traced word whose symbols gave no boxes takes the shape of its own box, so it still has an
    // outline.
    if (word_top_.empty() && shaped) {
      word_top_ = {{left_, top_}, {right_, top_}};
      word_bottom_ = {{left_, bottom_}, {right_, bottom_}};
    }
    Edge word_polygon;
    if (shaped) {
      word_top_ = Envelope(word_top_, true);
      word_bottom_ = Envelope(word_bottom_, false);
      // Right-to-left words arrive from the right, so each goes in front of the earlier ones to
      // keep the edges in rising x. Words read at x 80-100 and then 50-70 are stored as 50-70,
      // 80-100.
      if (word_direction_ == WRITING_RTL) {
        rtl_top_.insert(rtl_top_.begin(), word_top_.begin(), word_top_.end());
        rtl_bottom_.insert(rtl_bottom_.begin(), word_bottom_.begin(), word_bottom_.end());
      } else {
        // The finished right-to-left run precedes this word in reading order, so it must join the
        // line before the word's own edges do.
        FlushRightToLeft();
        Append(&line_top_, word_top_);
        Append(&line_bottom_, word_bottom_);
      }
      // The top edge runs left to right and the bottom edge is added backwards, so the points go
      // once around the word instead of crossing over.
      word_polygon = word_top_;
      word_polygon.insert(word_polygon.end(), word_bottom_.rbegin(), word_bottom_.rend());
    }
    if (word_direction_ == WRITING_RTL) std::reverse(word_baseline_.begin(), word_baseline_.end());
    if (word_level_) {
      if (word_baseline_.empty()) word_baseline_ = {{left_, bottom_}, {right_, bottom_}};
      // The schema has no Baseline inside a Word; the word baseline only shapes the line's.
      line_words_ += "\t\t\t\t<Word id=\"r" + std::to_string(rcnt_) + "l" +
                     std::to_string(lcnt_) + "w" + std::to_string(wcnt_) +
                     "\" readingDirection=\"" + DirectionName(word_direction_) +
                     "\" custom=\"readingOrder {index:" + std::to_string(wcnt_) + ";}\">\n" +
                     "\t\t\t\t\t" + Coords(word_polygon) +
                     "\t\t\t\t\t<TextEquiv index=\"1\" conf=\"" + word_conf_ +
                     "\">\n\t\t\t\t\t\t<Unicode>" + word_text_ +
                     "</Unicode>\n\t\t\t\t\t</TextEquiv>\n\t\t\t\t</Word>\n";
    }
    // With line-level boxes BeginLine has already set the line's baseline, and adding word
    // baselines would mix the two.
    if (shaped) Append(&line_baseline_, word_baseline_);
    // At the end of a line the counter is left alone because EndLine resets it to 0.
    if (!end.line_ends) ++wcnt_;
  }

  void EndLine() override {
    // A line that ends in right-to-left words still has them in the buffers; without this they
    // would be missing from the outline.
    FlushRightToLeft();
    if (word_level_ || trace_) {
      line_top_ = LineEnvelope(line_top_, true);
      line_bottom_ = LineEnvelope(line_bottom_, false);
      SimplifyEdge(&line_top_, 5, true);
      SimplifyEdge(&line_bottom_, 5, false);
      // The baseline is fitted to the bottom edge after that edge is simplified, so both cover the
      // same x range in the output. MergeBaselines has to come first because FitBaseline needs
      // points sorted by x.
      line_baseline_ = FitBaseline(line_bottom_, MergeBaselines(line_baseline_));
      Append(&region_points_, line_top_);
      Append(&region_points_, line_bottom_);
    }
    Edge line_polygon = line_top_;
    line_polygon.insert(line_polygon.end(), line_bottom_.rbegin(), line_bottom_.rend());
    // Word-level output without tracing keeps to rectangles: the stepped outline around the word
    // boxes is replaced by its bounding box.
    if (word_level_ && !trace_) line_polygon = BoundsOf(line_polygon);
    if (line_baseline_.empty()) line_baseline_ = {{left_, bottom_}, {right_, bottom_}};
    region_lines_ += line_open_ + "\t\t\t\t" + Coords(line_polygon) + "\t\t\t\t" +
                     BaselineElement(line_baseline_) + line_words_ +
                     "\t\t\t\t<TextEquiv index=\"1\" conf=\"" + line_conf_ +
                     "\">\n\t\t\t\t\t<Unicode>" + line_text_ +
                     "</Unicode>\n\t\t\t\t</TextEquiv>\n\t\t\t</TextLine>\n";
    region_text_ += line_text_;
    // The newline separates lines, so the region's text does not end with one.
    if (!last_in_region_) region_text_ += "\n";
    ++lcnt_;
    wcnt_ = 0;
  }

  void EndBlock() override {
    regions_ += region_open_;
    if (word_level_ || trace_) regions_ += "\t\t\t" + Coords(BoundsOf(region_points_));
    regions_ += region_lines_ + "\t\t\t<TextEquiv index=\"1\" conf=\"" + region_conf_ +
                "\">\n\t\t\t\t<Unicode>" + region_text_ + "</Unicode>\n\t\t\t</TextEquiv>\n" +
                "\t\t</TextRegion>\n";
    // The number advances only now because the ids of the region, its lines and its words all use
    // it, as in r2l0w3.
    ++rcnt_;
    lcnt_ = 0;
  }

 private:
  // The word's writing direction: the region's, unless the word's script says otherwise.
  int WordDirection(const ResultIterator& it) const {
    // In a top-to-bottom region the script of a word is not consulted. Elsewhere a word that is
    // neither clearly left-to-right nor right-to-left takes the region's direction.
    if (direction_ == WRITING_TTB) return direction_;
    const ScriptDirection wd = it.GetWordDirection();
    if (wd == DIR_LTR) return WRITING_LTR;
    if (wd == DIR_RTL) return WRITING_RTL;
    return direction_;
  }

  // A run of right-to-left words joins the line edges in reverse order once it ends.
  void FlushRightToLeft() {
    // Clearing the buffers makes a second call harmless, so EndWord and EndLine can both call this
    // without checking whether a run is open.
    Append(&line_top_, rtl_top_);
    Append(&line_bottom_, rtl_bottom_);
    rtl_top_.clear(), rtl_bottom_.clear();
  }

  const bool polygon_;
  const bool word_level_;
  std::string reading_order_, regions_;
  // rcnt_ numbers all regions and region_refs_ only the text regions, so the two drift apart once
  // a picture or rule has been met.
  int rcnt_ = 0, lcnt_ = 0, wcnt_ = 0, region_refs_ = 0;
  // The current region.
  std::string region_open_, region_lines_, region_text_, region_conf_;
  Edge region_points_;
  int direction_ = WRITING_LTR;
  bool trace_ = false;  // polygons traced from the symbol boxes
  // The current line.
  std::string line_open_, line_words_, line_text_, line_conf_;
  Edge line_top_, line_bottom_, line_baseline_, rtl_top_, rtl_bottom_;
  // The current word.
  int word_direction_ = WRITING_LTR;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  Edge word_top_, word_bottom_, word_baseline_;
  std::string word_text_, word_conf_;
  bool last_in_region_ = false;
};

}  // namespace

std::string PageXmlPageText(ResultIterator* it, const PageInfo& page, bool polygon, int level) {
  std::string out = "\t<Page imageFilename=\"" + XmlEscape(page.input_name) + "\" imageWidth=\"" +
                    std::to_string(page.rect_width) + "\" imageHeight=\"" +
                    std::to_string(page.rect_height) + "\">\n";
  // Level 1 selects word output; any other value gives lines only.
  PageXmlBuilder builder(page, polygon, level == 1);
  PageWalkRules rules;
  rules.open_block_when_closed = true;
  rules.line_ends_at_gap = true;
  rules.line_ends_with_block = true;
  rules.close_unopened_line = true;
  rules.block_ends_at_gap = true;
  WalkPage(it, rules, &builder);
  return out + builder.Finish();
}

// ---- Renderer ----

bool VellPAGERenderer::OnStartDocument() {
  first_document_.clear();
  first_ok_ = false;
  // Once the single output file has been discarded it cannot take a page again, so a later
  // document on the same renderer writes numbered files from its first page on.
  several_pages_ = discarded_;
  wrote_any_ = false;
  return IsHealthy();
}

std::string VellPAGERenderer::InputName(VellBaseAPI* api) {
  return api != nullptr && api->InputFileName() != nullptr ? api->InputFileName() : "";
}

char* VellPAGERenderer::PageText(VellBaseAPI* api) { return api->GetPageXmlText(); }

namespace {

// Closes the Page element that PageXmlPageText leaves open and the root element from the document
// head.
const char kPageXmlTail[] = "\t</Page>\n</PcGts>\n";

}  // namespace

bool VellPAGERenderer::WriteNumberedPage(int index, const std::string& document) {
  // Indexes count from 0 and file names from 1, so index 0 gives 1.page.xml.
  return WriteNumberedPageFile(output_base_, std::to_string(index + 1) + ".page.xml", GetTitle(),
                               document, "PAGE");
}

bool VellPAGERenderer::OnAddPage(VellBaseAPI* api) {
  char* text = PageText(api);
  // A page without text fails before any state changes, so first_ok_ stays false if this was the
  // first page.
  if (text == nullptr) return false;
  const std::string document = PageXmlDocumentHead(InputName(api)) + text + kPageXmlTail;
  delete[] text;
  if (OutputPath().empty()) {  // standard output: every page as a whole document
    WriteString(document.c_str());
    wrote_any_ = true;
    return IsHealthy();
  }
  // Whether the document has one page or several is not known yet, so the first page is held in
  // memory until a second page or the end of the document decides its file name.
  if (GetPageIndex() == 0 && !several_pages_) {
    first_document_ = document;
    first_ok_ = true;
    return IsHealthy();
  }
  if (!several_pages_) {
    // The second page switches to numbered files: the single output is dropped, the held first
    // page is written as number 1, and the current page follows below. The flag is set before any
    // writing, so a failed write does not make the next page repeat the switch.
    several_pages_ = true;
    discarded_ = true;
    DiscardOutput();
    // A first page that failed left nothing to write.
    const bool first_written = !first_ok_ || WriteNumberedPage(0, first_document_);
    first_document_.clear();
    if (!first_written) return false;
  }
  return WriteNumberedPage(GetPageIndex(), document);
}

bool VellPAGERenderer::OnFinishDocument() {
  // Numbered pages were each written in full as they arrived, so nothing is left to do.
  if (several_pages_) return IsHealthy();
  // One page, or none: the document itself, always well-formed.
  if (first_ok_) {
    WriteString(first_document_.c_str());
  } else if (!wrote_any_) {
    // wrote_any_ keeps this empty document from following pages already sent to standard output.
    // It consists of the head and the closing root tag, with no Page element.
    WriteString(PageXmlDocumentHead("").c_str());
    WriteString("</PcGts>\n");
  }
  first_document_.clear();
  return IsHealthy();
}

}  // namespace vellacore
