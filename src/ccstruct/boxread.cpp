// boxread.cpp: box-file parsing and reading (see boxread.h).
#include "ccstruct/boxread.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ccutil/fileio.h"
#include "ccutil/tprintf.h"
#include "ccutil/unichar.h"

namespace vellacore {

namespace {

// Turns box-file text into boxes with their true text and page numbers. The two line loops pass
// candidate lines to ParseBoxLine, which splits off the text field, takes the numbers through
// ReadIntegers and checks everything before handing it out. ReadBoxFile finds the file through
// BoxPathFor, loads it whole and leaves the loop to ReadBoxText, whereas read_next_box takes lines
// from an open file and keeps its place in the caller's handle and line counter. Page filtering
// comes after parsing, so a malformed line is reported whatever page it was meant for.
const char kByteOrderMark[] = "\xEF\xBB\xBF";
const char kWordStr[] = "WordStr";
// Longest line read_next_box takes in one piece.
constexpr int kBoxReadLineBytes = 1022;

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

void StripLineEnd(std::string* text) {
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n')) text->pop_back();
}

// Reads up to max_count whitespace-separated decimal integers from text (classic digits only),
// stopping at the first field that is not one. Returns the count read; *rest points after them.
int ReadIntegers(const char* text, int max_count, long* values, const char** rest) {
  int count = 0;
  const char* position = text;
  while (count < max_count) {
    const char* start = position;
    while (*start == ' ' || *start == '\t') ++start;
    const char* digits = start;
    if (*digits == '-' || *digits == '+') ++digits;
    if (*digits < '0' || *digits > '9') break;
    char* end = nullptr;
    // strtol signals overflow through errno and does not clear it on success, so an old ERANGE
    // would otherwise reject a good number.
    errno = 0;
    const long value = strtol(start, &end, 10);
    // A number must end at a blank or at the end of the text. A field such as 12.5 or 12a fails
    // the whole call with -1 and leaves *rest unset, while a field such as #text merely ends the
    // reading at the break above.
    if (errno == ERANGE || (*end != '\0' && *end != ' ' && *end != '\t')) {
      return -1;  // out of range, or digits running into other characters
    }
    values[count++] = value;
    position = end;
  }
  *rest = position;
  return count;
}

bool FitsInt16(long value) { return value >= INT16_MIN && value <= INT16_MAX; }

}  // namespace

std::string BoxPathFor(const std::string& image_path) {
  // These double suffixes, 8 characters each, are tried first because the general rule below would
  // remove only .png and turn scan.nrm.png into scan.nrm.box.
  for (const char* suffix : {".nrm.png", ".bin.png", ".raw.png"}) {
    if (EndsWith(image_path, suffix)) return image_path.substr(0, image_path.size() - 8) + ".box";
  }
  const size_t slash = image_path.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = image_path.find_last_of('.');
  // A dot before the file name belongs to a folder: pages.d/scan has its dot at 5 and its name at
  // 8, so it becomes pages.d/scan.box.
  if (dot != std::string::npos && dot >= name_start) return image_path.substr(0, dot) + ".box";
  return image_path + ".box";
}

// The outputs are written only after every check has passed, so a failed parse leaves the caller's
// values as they were.
bool ParseBoxLine(const std::string& whole_line, std::string* text, TBOX* box, int* page) {
  std::string line = whole_line;
  StripLineEnd(&line);
  size_t position = 0;
  if (line.compare(0, 3, kByteOrderMark) == 0) position = 3;
  if (position >= line.size()) return false;
  // The text field: a leading space or tab is itself the text (a blank or end-of-line box).
  size_t field_end = position;
  if (line[position] == ' ' || line[position] == '\t') {
    field_end = position + 1;
  } else {
    while (field_end < line.size() && line[field_end] != ' ' && line[field_end] != '\t') {
      ++field_end;
    }
  }
  std::string field = line.substr(position, field_end - position);
  if (field_end < line.size()) ++field_end;  // the one separator
  long values[5] = {0, 0, 0, 0, 0};
  const char* rest = nullptr;
  const int count = ReadIntegers(line.c_str() + field_end, 5, values, &rest);
  // A count below 4 also catches the -1 from ReadIntegers. The page is optional and stays 0 when
  // only four numbers are given. Equal edges pass, but a reversed pair such as left 30 and right
  // 20 is rejected.
  if (count < 4 || !FitsInt16(values[0]) || !FitsInt16(values[1]) || !FitsInt16(values[2]) ||
      !FitsInt16(values[3]) || values[2] < values[0] || values[3] < values[1] ||
      values[4] < INT32_MIN || values[4] > INT32_MAX) {
    tprintf("Bad box coordinates in boxfile string! %s\n", line.c_str());
    return false;
  }
  if (field == kWordStr) {
    // The text is everything after the first #, so it may hold spaces and further # signs:
    // "WordStr 10 20 200 60 0 #two words" gives "two words". Without a # the text stays "WordStr".
    const size_t hash = line.find('#', field_end);
    if (hash != std::string::npos) field = line.substr(hash + 1);
  }
  if (field.size() > static_cast<size_t>(kBoxTextMaxBytes)) {
    tprintf("Box text of %zu bytes is longer than %d bytes\n", field.size(), kBoxTextMaxBytes);
    return false;
  }
  const int bad = Utf8InvalidOffset(field);
  if (bad >= 0) {
    tprintf("Bad UTF-8 str %s starts with 0x%02x at col %d\n", field.c_str() + bad,
            static_cast<unsigned char>(field[bad]), bad + 1);
    return false;
  }
  *text = field;
  *box = TBOX(static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
              static_cast<int>(values[3]));
  *page = static_cast<int>(values[4]);
  return true;
}

// Results are appended to the vectors without clearing them, and one box adds an entry to each
// vector given, so vectors that start out empty share the same indices.
bool ReadBoxText(int target_page, bool skip_blanks, const std::string& box_text,
                 bool continue_on_failure, std::vector<TBOX>* boxes,
                 std::vector<std::string>* texts, std::vector<int>* pages,
                 std::vector<int>* line_numbers) {
  int taken = 0;
  int line_number = 0;
  size_t start = 0;
  while (start < box_text.size()) {
    size_t end = box_text.find('\n', start);
    if (end == std::string::npos) end = box_text.size();
    const std::string line = box_text.substr(start, end - start);
    // For a last line without a line feed, end is the text size, so start moves past it and the
    // loop stops.
    start = end + 1;
    ++line_number;
    std::string stripped = line;
    StripLineEnd(&stripped);
    // Lines passed over here have already been counted, which keeps the reported numbers in step
    // with the file.
    if (stripped.empty() || stripped == kByteOrderMark) continue;
    std::string text;
    TBOX box;
    int page = 0;
    if (!ParseBoxLine(line, &text, &box, &page)) {
      tprintf("Box file format error on line %i; ignored\n", line_number);
      // Boxes taken before the failing line stay in the output vectors even though the result is
      // false.
      if (!continue_on_failure) return false;
      continue;
    }
    if (skip_blanks && (text == " " || text == "\t")) continue;
    if (target_page >= 0 && page != target_page) continue;
    if (boxes != nullptr) boxes->push_back(box);
    if (texts != nullptr) texts->push_back(text);
    if (pages != nullptr) pages->push_back(page);
    if (line_numbers != nullptr) line_numbers->push_back(line_number);
    ++taken;
  }
  return taken > 0;
}

bool ReadBoxFile(int target_page, bool skip_blanks, const std::string& image_path,
                 std::vector<TBOX>* boxes, std::vector<std::string>* texts, std::vector<int>* pages,
                 std::vector<int>* line_numbers) {
  const std::string path = BoxPathFor(image_path);
  std::vector<char> data;
  if (!ReadWholeFile(path, &data)) {
    tprintf("Cannot read box data from '%s'.\n", path.c_str());
    tprintf("Does it exists?\n");
    return false;
  }
  if (data.empty()) {
    tprintf("No box data found in '%s'.\n", path.c_str());
    return false;
  }
  return ReadBoxText(target_page, skip_blanks, std::string(data.begin(), data.end()), true, boxes,
                     texts, pages, line_numbers);
}

bool read_next_box(int target_page, int* line_number, FILE** box_file, std::string* text,
                   TBOX* box) {
  if (*box_file == nullptr) return false;
  char buffer[kBoxReadLineBytes + 1];
  while (fgets(buffer, sizeof(buffer), *box_file) != nullptr) {
    ++*line_number;
    std::string line = buffer;
    // A full buffer holds the whole line when the line feed or the end of the file comes next;
    // otherwise the line is longer than the buffer: drop the rest of it and report it.
    if (!line.empty() && line.back() != '\n') {
      // One character of look-ahead settles whether the line was complete; a line feed read here
      // is consumed, so the next fgets starts on a fresh line. An overlong line counts once in
      // *line_number, however many bytes are dropped.
      int c = fgetc(*box_file);
      if (c != EOF && c != '\n') {
        while ((c = fgetc(*box_file)) != EOF && c != '\n') {
        }
        tprintf("Box file format error on line %i; ignored\n", *line_number);
        continue;
      }
    }
    size_t position = line.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    if (position >= line.size()) continue;
    const char first = line[position];
    // A leading space or tab is passed over before parsing, so blank and end-of-line boxes are not
    // returned here, unlike in ReadBoxText without skip_blanks.
    if (first == '\n' || first == '\r' || first == ' ' || first == '\t') continue;
    int page = 0;
    // This fills *text and *box even for a line of another page, so they are meaningful to the
    // caller only when the result is true.
    if (!ParseBoxLine(line, text, box, &page)) {
      tprintf("Box file format error on line %i; ignored\n", *line_number);
      continue;
    }
    if (target_page < 0 || page == target_page) return true;
  }
  // With the handle set to null, a further call returns false at the check on entry and does not
  // touch the closed file.
  fclose(*box_file);
  *box_file = nullptr;
  return false;
}

}  // namespace vellacore
