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
#include "api/outputs.h"
#include "ccstruct/polyblk.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// ---- Geometry of polygons ----

struct Point {
  int x;
  int y;
};
using Edge = std::vector<Point>;

// y of the line a-b at x (a.x != b.x).
double LineY(const Point& a, const Point& b, int x) {
  return a.y + static_cast<double>(b.y - a.y) * (x - a.x) / (b.x - a.x);
}

// p lies outside the line a-b: above it (smaller y) for an upper edge, below for a lower one.
bool Outside(const Point& p, const Point& a, const Point& b, bool upper) {
  if (a.x == b.x) return false;
  const double y = LineY(a, b, p.x);
  return upper ? p.y < y : p.y > y;
}

// The step line bounding the horizontal segments given as point pairs.
Edge Envelope(const Edge& points, bool upper) {
  if (points.size() <= 2) return points;
  int minx = points[0].x, maxx = points[0].x;
  for (const Point& p : points) minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
  const int unset = upper ? INT32_MAX : INT32_MIN;
  std::vector<int> value(static_cast<size_t>(maxx - minx + 1), unset);
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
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
    if (v == unset || v == last) continue;
    result.push_back({x, last});
    result.push_back({x, v});
    last = v;
  }
  result.push_back({maxx, last});
  return result;
}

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
    if (std::abs(p1.y - p0.y) <= tolerance && std::abs(p2.y - p1.y) <= tolerance && p0.x != p2.x) {
      const double y = LineY(p0, p2, p1.x);
      if (upper ? y <= p1.y : y >= p1.y) {
        e.erase(e.begin() + static_cast<long>(i) + 1);
        continue;
      }
    }
    if (p0.x != p1.x && std::abs(p1.y - p0.y) <= 3 && std::abs(p1.x - p0.x) <= tolerance) {
      const int m = upper ? std::min(p0.y, p1.y) : std::max(p0.y, p1.y);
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
    if (p.x > maxx) {
      if (!result.empty() && result.back().x != p.x) {
        const Point& prev = result.back();
        result.push_back({maxx, static_cast<int>(LineY(prev, p, maxx))});
      }
      break;
    }
    result.push_back(p);
  }
  SimplifyEdge(&result, 3, true);
  SimplifyEdge(&result, 3, true);
  if (result.size() <= 1) result = {{minx, miny}, {maxx, miny}};
  return result;
}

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

Edge BoxCorners(int left, int top, int right, int bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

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
  if (!it->BoundingBox(level, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
  return Coords(BoxCorners(left, top, right, bottom));
}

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

std::string Confidence(float value) { return FormatGeneral(value / 100.0, 4); }

}  // namespace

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
    if (input_name.compare(0, strlen(scheme), scheme) == 0) is_url = true;
  }
  if (is_url) {
    head += " externalRef=\"" + XmlEscape(input_name) + "\" ";
  }
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm utc;
  if (gmtime_r(&now, &utc) != nullptr) strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &utc);
  head += ">\n\t\t<Creator>Vellacore - " VELLACORE_VERSION_STR "</Creator>\n\t\t<Created>" + std::string(stamp) +
          "</Created>\n\t\t<LastChange>" + stamp + "</LastChange>\n\t</Metadata>\n";
  return head;
}

std::string PageXmlPageText(ResultIterator* it, const PageInfo& page, bool polygon, int level) {
  const bool word_level = level == 1;
  std::string out = "\t<Page imageFilename=\"" + XmlEscape(page.input_name) + "\" imageWidth=\"" +
                    std::to_string(page.rect_width) + "\" imageHeight=\"" +
                    std::to_string(page.rect_height) + "\">\n";
  std::string reading_order =
      "\t\t<ReadingOrder>\n\t\t\t<OrderedGroup id=\"ro" +
      std::to_string(CityHash64(page.input_name.data(), page.input_name.size())) +
      "\" caption=\"Regions reading order\">\n";
  std::string regions;
  int rcnt = 0, lcnt = 0, wcnt = 0, region_refs = 0;
  // Region state.
  std::string region_lines, region_text, region_open, region_conf;
  Edge region_points;
  bool region_active = false;
  int orientation = 0;
  int direction = WRITING_LTR;
  bool trace = false;  // polygons traced from symbols
  // Line state.
  Edge line_top, line_bottom, line_baseline, rtl_top, rtl_bottom;
  std::string line_words, line_open, line_text, line_conf;

  while (it != nullptr && !it->IsEmpty(RIL_BLOCK)) {
    const BlockKind kind = it->GetBlockKind();
    if (BlockKindIsImage(kind) || BlockKindIsLine(kind)) {
      const char* element = BlockKindIsImage(kind) ? "GraphicRegion" : "SeparatorRegion";
      regions += std::string("\t\t<") + element + " id=\"r" + std::to_string(rcnt) + "\">\n" +
                 "\t\t\t" + PageBoxCoords(it, RIL_BLOCK) + "\t\t</" + element + ">\n";
      it->Next(RIL_BLOCK);
      ++rcnt;
      continue;
    }
    if (kind == PT_NOISE) {
      it->Next(RIL_BLOCK);
      continue;
    }
    if (it->IsEmpty(RIL_WORD)) {
      it->Next(RIL_WORD);
      continue;
    }
    if (it->IsAtStartOf(RIL_BLOCK) || !region_active) {
      reading_order += "\t\t\t\t<RegionRefIndexed index=\"" + std::to_string(region_refs) +
                       "\" regionRef=\"r" + std::to_string(rcnt) + "\"/>\n";
      ++region_refs;
      vellacore::Orientation o;
      WritingDirection d;
      TextlineOrder order;
      float deskew = 0.0f;
      it->GetOrientation(&o, &d, &order, &deskew);
      orientation = o;
      direction = d;
      trace = polygon && orientation % 2 == 0;
      region_open = "\t\t<TextRegion id=\"r" + std::to_string(rcnt) + "\" custom=\"" +
                    "readingOrder {index:" + std::to_string(rcnt) + ";} ";
      if (direction != WRITING_LTR) {
        region_open += std::string("readingDirection {") + DirectionName(direction) + ";} ";
      }
      region_open += "orientation {" + std::to_string(orientation) + ";}\">\n";
      region_conf = Confidence(it->GetConfidence(RIL_BLOCK));
      region_text.clear();
      region_lines.clear();
      region_points.clear();
      region_active = true;
      lcnt = 0;
      wcnt = 0;
      if (!word_level && !trace) region_open += "\t\t\t" + PageBoxCoords(it, RIL_BLOCK);
    }
    int word_direction = direction;
    if (direction != WRITING_TTB) {
      const ScriptDirection wd = it->GetWordDirection();
      if (wd == DIR_LTR) word_direction = WRITING_LTR;
      if (wd == DIR_RTL) word_direction = WRITING_RTL;
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      line_conf = Confidence(it->GetConfidence(RIL_TEXTLINE));
      char* text = it->GetText(RIL_TEXTLINE);
      line_text = text != nullptr ? text : "";
      delete[] text;
      while (!line_text.empty() && line_text.back() == '\n') line_text.pop_back();
      line_text = XmlEscape(line_text);
      line_open =
          "\t\t\t<TextLine id=\"r" + std::to_string(rcnt) + "l" + std::to_string(lcnt) + "\" ";
      if (word_direction != WRITING_LTR && word_direction != direction) {
        line_open += std::string("readingDirection=\"") + DirectionName(word_direction) + "\" ";
      }
      line_open += "custom=\"readingOrder {index:" + std::to_string(lcnt) + ";}\">\n";
      line_top.clear(), line_bottom.clear(), line_baseline.clear();
      rtl_top.clear(), rtl_bottom.clear();
      line_words.clear();
      if (!word_level && !trace) {
        int left, top, right, bottom;
        if (!it->BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom)) {
          left = top = right = bottom = 0;
        }
        line_top = {{left, top}, {right, top}};
        line_bottom = {{left, bottom}, {right, bottom}};
        int x1, y1, x2, y2;
        if (it->Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
          line_baseline = {{x1, y1}, {x2, y2}};
        } else {
          line_baseline = {{left, bottom}, {right, bottom}};
        }
      }
    }
    Edge word_top, word_bottom, word_baseline;
    std::string word_open;
    int left, top, right, bottom;
    if (!it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
    const bool box_edges = word_direction == WRITING_TTB || !trace;
    if (word_level) {
      word_open = "\t\t\t\t<Word id=\"r" + std::to_string(rcnt) + "l" + std::to_string(lcnt) + "w" +
                  std::to_string(wcnt) + "\" readingDirection=\"" + DirectionName(word_direction) +
                  "\" custom=\"readingOrder {index:" + std::to_string(wcnt) + ";}\">\n";
    }
    if (box_edges && (word_level || trace)) {
      word_top = {{left, top}, {right, top}};
      word_bottom = {{left, bottom}, {right, bottom}};
    }
    {
      int x1, y1, x2, y2;
      if (it->Baseline(RIL_WORD, &x1, &y1, &x2, &y2)) word_baseline = {{x1, y1}, {x2, y2}};
    }
    const std::string word_conf = Confidence(it->GetConfidence(RIL_WORD));
    const bool last_word_in_line = it->IsAtLastElement(RIL_TEXTLINE, RIL_WORD);
    const bool last_word_in_region = it->IsAtLastElement(RIL_BLOCK, RIL_WORD);
    std::string word_text;
    do {
      char* symbol = it->GetText(RIL_SYMBOL);
      if (symbol != nullptr && symbol[0] != '\0') {
        word_text += XmlEscape(symbol);
        int sl, st, sr, sb;
        if (trace && word_direction != WRITING_TTB &&
            it->BoundingBox(RIL_SYMBOL, &sl, &st, &sr, &sb)) {
          word_top.push_back({sl, st});
          word_top.push_back({sr, st});
          word_bottom.push_back({sl, sb});
          word_bottom.push_back({sr, sb});
        }
      }
      delete[] symbol;
      it->Next(RIL_SYMBOL);
    } while (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && !it->IsAtStartOf(RIL_WORD));
    if (word_top.empty() && (word_level || trace)) {
      word_top = {{left, top}, {right, top}};
      word_bottom = {{left, bottom}, {right, bottom}};
    }
    Edge word_polygon;
    if (word_level || trace) {
      word_top = Envelope(word_top, true);
      word_bottom = Envelope(word_bottom, false);
      if (word_direction == WRITING_RTL) {
        rtl_top.insert(rtl_top.begin(), word_top.begin(), word_top.end());
        rtl_bottom.insert(rtl_bottom.begin(), word_bottom.begin(), word_bottom.end());
      } else {
        line_top.insert(line_top.end(), rtl_top.begin(), rtl_top.end());
        line_bottom.insert(line_bottom.end(), rtl_bottom.begin(), rtl_bottom.end());
        rtl_top.clear(), rtl_bottom.clear();
        line_top.insert(line_top.end(), word_top.begin(), word_top.end());
        line_bottom.insert(line_bottom.end(), word_bottom.begin(), word_bottom.end());
      }
      word_polygon = word_top;
      word_polygon.insert(word_polygon.end(), word_bottom.rbegin(), word_bottom.rend());
    }
    if (word_direction == WRITING_RTL) std::reverse(word_baseline.begin(), word_baseline.end());
    if (word_level) {
      if (word_baseline.empty()) word_baseline = {{left, bottom}, {right, bottom}};
      // The schema has no Baseline inside a Word; the word baseline only shapes the line's.
      line_words += word_open + "\t\t\t\t\t" + Coords(word_polygon) +
                    "\t\t\t\t\t<TextEquiv index=\"1\" conf=\"" + word_conf +
                    "\">\n\t\t\t\t\t\t<Unicode>" + word_text +
                    "</Unicode>\n\t\t\t\t\t</TextEquiv>\n\t\t\t\t</Word>\n";
    }
    if (word_level || trace) {
      line_baseline.insert(line_baseline.end(), word_baseline.begin(), word_baseline.end());
    }
    const bool line_ends = last_word_in_line || last_word_in_region || it->IsEmpty(RIL_WORD);
    if (line_ends) {
      line_top.insert(line_top.end(), rtl_top.begin(), rtl_top.end());
      line_bottom.insert(line_bottom.end(), rtl_bottom.begin(), rtl_bottom.end());
      rtl_top.clear(), rtl_bottom.clear();
      if (word_level || trace) {
        // Consecutive points of the joined word edges form the segments of the line envelope.
        Edge top_pairs, bottom_pairs;
        for (size_t i = 0; i + 1 < line_top.size(); ++i) {
          top_pairs.push_back(line_top[i]);
          top_pairs.push_back(line_top[i + 1]);
        }
        for (size_t i = 0; i + 1 < line_bottom.size(); ++i) {
          bottom_pairs.push_back(line_bottom[i]);
          bottom_pairs.push_back(line_bottom[i + 1]);
        }
        line_top = Envelope(top_pairs.empty() ? line_top : top_pairs, true);
        line_bottom = Envelope(bottom_pairs.empty() ? line_bottom : bottom_pairs, false);
        SimplifyEdge(&line_top, 5, true);
        SimplifyEdge(&line_bottom, 5, false);
        std::sort(line_baseline.begin(), line_baseline.end(),
                  [](const Point& a, const Point& b) { return a.x < b.x; });
        Edge merged;
        for (const Point& p : line_baseline) {
          if (!merged.empty() && merged.back().x == p.x) {
            merged.back().y = std::min(merged.back().y, p.y);
          } else {
            merged.push_back(p);
          }
        }
        line_baseline = FitBaseline(line_bottom, merged);
        region_points.insert(region_points.end(), line_top.begin(), line_top.end());
        region_points.insert(region_points.end(), line_bottom.begin(), line_bottom.end());
      }
      Edge line_polygon = line_top;
      line_polygon.insert(line_polygon.end(), line_bottom.rbegin(), line_bottom.rend());
      if (word_level && !trace) line_polygon = BoundsOf(line_polygon);
      if (line_baseline.empty()) line_baseline = {{left, bottom}, {right, bottom}};
      region_lines += line_open + "\t\t\t\t" + Coords(line_polygon) + "\t\t\t\t" +
                      BaselineElement(line_baseline) + line_words +
                      "\t\t\t\t<TextEquiv index=\"1\" conf=\"" + line_conf +
                      "\">\n\t\t\t\t\t<Unicode>" + line_text +
                      "</Unicode>\n\t\t\t\t</TextEquiv>\n\t\t\t</TextLine>\n";
      region_text += line_text;
      if (!last_word_in_region) region_text += "\n";
      ++lcnt;
      wcnt = 0;
    } else {
      ++wcnt;
    }
    if (last_word_in_region || it->IsEmpty(RIL_BLOCK)) {
      regions += region_open;
      if (word_level || trace) regions += "\t\t\t" + Coords(BoundsOf(region_points));
      regions += region_lines + "\t\t\t<TextEquiv index=\"1\" conf=\"" + region_conf +
                 "\">\n\t\t\t\t<Unicode>" + region_text + "</Unicode>\n\t\t\t</TextEquiv>\n" +
                 "\t\t</TextRegion>\n";
      ++rcnt;
      lcnt = 0;
      region_active = false;
    }
  }
  reading_order += "\t\t\t</OrderedGroup>\n\t\t</ReadingOrder>\n";
  // A reading order group must not be empty; a page without text regions has none.
  if (region_refs > 0) out += reading_order;
  out += regions;
  return out;
}

// ---- Renderer ----

bool VellPAGERenderer::OnStartDocument() {
  first_document_.clear();
  first_ok_ = false;
  several_pages_ = discarded_;
  wrote_any_ = false;
  return IsHealthy();
}

std::string VellPAGERenderer::InputName(VellBaseAPI* api) {
  return api != nullptr && api->InputFileName() != nullptr ? api->InputFileName() : "";
}

char* VellPAGERenderer::PageText(VellBaseAPI* api) { return api->GetPageXmlText(); }

namespace {

const char kPageXmlTail[] = "\t</Page>\n</PcGts>\n";

}  // namespace

bool VellPAGERenderer::WriteNumberedPage(int index, const std::string& document) {
  return WriteNumberedPageFile(output_base_, std::to_string(index + 1) + ".page.xml", GetTitle(),
                               document, "PAGE");
}

bool VellPAGERenderer::OnAddPage(VellBaseAPI* api) {
  char* text = PageText(api);
  if (text == nullptr) return false;
  const std::string document = PageXmlDocumentHead(InputName(api)) + text + kPageXmlTail;
  delete[] text;
  if (OutputPath().empty()) {  // standard output: every page as a whole document
    WriteString(document.c_str());
    wrote_any_ = true;
    return IsHealthy();
  }
  if (GetPageIndex() == 0 && !several_pages_) {
    first_document_ = document;
    first_ok_ = true;
    return IsHealthy();
  }
  if (!several_pages_) {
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
  if (several_pages_) return IsHealthy();
  // One page, or none: the document itself, always well-formed.
  if (first_ok_) {
    WriteString(first_document_.c_str());
  } else if (!wrote_any_) {
    WriteString(PageXmlDocumentHead("").c_str());
    WriteString("</PcGts>\n");
  }
  first_document_.clear();
  return IsHealthy();
}

}  // namespace vellacore
