// Reading and indexing the ambiguity tables.
#include "dict/ambigs.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// The lookups at the end return references, so an id outside the tables needs an empty list that
// outlives the call; these two serve that purpose.
const std::vector<AmbigEntry> kNoEntries;
const std::vector<UnicharId> kNoIds;

// Splits on single spaces: "a  b" has an empty middle field.
std::vector<std::string> SplitOnSpaces(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    // The last field runs to the end of the text, so there is at least one field, and a trailing
    // space adds an empty one. ParseLine relies on this: "m rn 0" gives three fields, while "m  rn
    // 0" gives four and is rejected.
    const size_t end = line.find(' ', start);
    fields.push_back(
        line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// Runs of spaces and tabs count as one separator here, so no token is empty, unlike the fields of
// SplitOnSpaces.
std::vector<std::string> SplitOnWhite(const std::string& line) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

// The whole text must be a decimal number within a million either side of zero. strtol clamps on
// overflow, so an oversized number fails the same range test. On failure *value is left untouched.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || v < -1000000 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

// The lower-case form of a character: its other-case partner when it is not lower case.
UnicharId LowerOf(const UnicharSet& charset, UnicharId id) {
  if (charset.get_islower(id)) return id;
  const UnicharId other = charset.get_other_case(id);
  // Without a partner in the set the character stands for itself, so the case test in LoadText
  // still has a valid id to compare.
  return charset.contains_unichar_id(other) ? other : id;
}

void InsertSortedDescending(std::vector<UnicharId>* list, UnicharId id) {
  // With std::greater, lower_bound finds the first element not greater than id, which is either id
  // itself or the place to insert it: 3 goes before the 2 in {5, 2}, giving {5, 3, 2}.
  auto pos = std::lower_bound(list->begin(), list->end(), id, std::greater<UnicharId>());
  if (pos == list->end() || *pos != id) list->insert(pos, id);
}

}  // namespace

// Compares the same three fields as operator==, which lets Store find duplicates by binary search.
// correct_text takes no part in either. Entries sharing a wrong n-gram end up next to each other.
bool AmbigEntry::operator<(const AmbigEntry& other) const {
  if (wrong_ngram != other.wrong_ngram) return wrong_ngram < other.wrong_ngram;
  if (correct_ids != other.correct_ids) return correct_ids < other.correct_ids;
  return type < other.type;
}

bool AmbigEntry::operator==(const AmbigEntry& other) const {
  return wrong_ngram == other.wrong_ngram && correct_ids == other.correct_ids && type == other.type;
}

void UnicharAmbigs::InitForCharset(const UnicharSet& charset) {
  const size_t n = static_cast<size_t>(std::max(0, charset.size()));
  dangerous_.assign(n, {});
  replaceable_.assign(n, {});
  one_to_one_.assign(n, {});
  adaption_.assign(n, {});
  reverse_adaption_.assign(n, {});
  stored_ = 0;
}

// Fills entry from one line, in the fielded form from version 2 and the counted form before it. A
// failure can leave entry partly filled, so the caller passes a fresh one for each line and
// discards it on false.
bool UnicharAmbigs::ParseLine(const std::string& line, int version, int line_number,
                              const UnicharSet& charset, int debug_level, AmbigEntry* entry) const {
  auto illegal = [&]() {
    if (debug_level > 0) tprintf("Illegal ambiguity specification on line %d\n", line_number);
    return false;
  };
  auto too_many = [&]() {
    if (debug_level > 0) tprintf("Too many unichars in ambiguity on line %d\n", line_number);
    return false;
  };
  if (version >= 2) {
    const std::vector<std::string> fields = SplitOnSpaces(line);
    if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) return illegal();
    if (!ParseInt(fields[2], &entry->type)) return illegal();
    if (!charset.encode_string(fields[0], true, &entry->wrong_ngram)) return illegal();
    if (!charset.encode_string(fields[1], true, &entry->correct_ids)) return illegal();
    if (entry->wrong_ngram.empty() || entry->correct_ids.empty()) return illegal();
    if (entry->wrong_ngram.size() > kMaxAmbigSize || entry->correct_ids.size() > kMaxAmbigSize) {
      return too_many();
    }
    entry->correct_text = fields[1];
    return true;
  }
  const std::vector<std::string> tokens = SplitOnWhite(line);
  size_t t = 0;
  // Reads a count and that many characters, advancing the shared t so that the next call starts
  // where this one stopped. Returns 1 on success, 0 for a malformed side, -1 for too many
  // characters and -2 for an unknown character, which has already been reported. For "1 m 2 r n
  // 0", t moves from 0 to 2, then to 5, where the version 1 type stands.
  auto read_side = [&](std::vector<UnicharId>* ids, std::string* text) {
    int count = 0;
    if (t >= tokens.size() || !ParseInt(tokens[t++], &count) || count < 1) return 0;
    if (count > kMaxAmbigSize) return -1;
    for (int i = 0; i < count; ++i) {
      if (t >= tokens.size()) return 0;
      const std::string& ch = tokens[t++];
      const UnicharId id = charset.id_of(ch);
      if (id == INVALID_UNICHAR_ID) {
        if (debug_level > 0) tprintf("Illegal unichar %s in ambiguity specification\n", ch.c_str());
        return -2;
      }
      ids->push_back(id);
      if (text != nullptr) *text += ch;
    }
    return 1;
  };
  std::vector<UnicharId> correct_chars;
  for (int side = 0; side < 2; ++side) {
    const int result = side == 0 ? read_side(&entry->wrong_ngram, nullptr)
                                 : read_side(&correct_chars, &entry->correct_text);
    if (result == 0) return illegal();
    if (result == -1) return too_many();
    if (result == -2) return false;
  }
  // Version 0 lines carry no type, so their entries are dangerous ones.
  entry->type = DANGEROUS_AMBIG;
  if (version >= 1) {
    if (t >= tokens.size() || !ParseInt(tokens[t++], &entry->type)) return illegal();
  }
  // The ids come from encoding the joined text, not from the tokens counted above, so their number
  // needs its own check against the limit.
  if (!charset.encode_string(entry->correct_text, true, &entry->correct_ids)) return illegal();
  if (entry->correct_ids.size() > kMaxAmbigSize) return too_many();
  return true;
}

// Files the entry under its first wrong character, which ParseLine guarantees to exist.
// written_type is passed separately because entry.type may already have been changed to
// CASE_AMBIG. Only REPLACE_AMBIG selects the replaceable table; every other number goes to the
// dangerous one.
void UnicharAmbigs::Store(AmbigEntry entry, int written_type, bool adaption) {
  const UnicharId first = entry.wrong_ngram[0];
  std::vector<AmbigEntry>& list =
      written_type == REPLACE_AMBIG ? replaceable_[first] : dangerous_[first];
  // pos stays valid until the insertion at the end because nothing in between changes this list.
  auto pos = std::lower_bound(list.begin(), list.end(), entry);
  if (pos != list.end() && *pos == entry) return;  // a duplicate is dropped
  const bool one_to_one = written_type == DEFINITE_AMBIG && entry.wrong_ngram.size() == 1 &&
                          entry.correct_ids.size() == 1;
  if (one_to_one) {
    std::vector<UnicharId>& definite = one_to_one_[first];
    if (std::find(definite.begin(), definite.end(), entry.correct_ids[0]) == definite.end()) {
      definite.push_back(entry.correct_ids[0]);
    }
  }
  if (adaption) {
    // Every wrong character is paired with every correct one: for "rn" read for "m", the lists of
    // both r and n receive m.
    for (UnicharId wrong : entry.wrong_ngram) {
      for (UnicharId correct : entry.correct_ids)
        InsertSortedDescending(&adaption_[wrong], correct);
    }
  }
  // The entry is moved only now, since the steps above still read it.
  list.insert(pos, std::move(entry));
  ++stored_;
}

// Splits the text into lines, takes the version from the first, then parses and stores the rest.
// Entries add to those of earlier calls, and the result counts only what this call added, without
// duplicates.
int UnicharAmbigs::LoadText(const std::string& text, const UnicharSet& charset, int debug_level,
                            bool adaption) {
  // Tables of the right size are kept, which lets a language's table build on the universal one; a
  // different size empties them all.
  if (static_cast<int>(dangerous_.size()) != charset.size()) InitForCharset(charset);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Long lines are read in pieces, as from a file.
    for (size_t piece = start; piece < end || piece == start; piece += kMaxAmbigLineLength) {
      // A 1500-character line becomes pieces of 669, 669 and 162, each parsed as a line of its
      // own. An empty line still yields one empty piece, which keeps its place in the line count.
      lines.push_back(text.substr(piece, std::min<size_t>(kMaxAmbigLineLength, end - piece)));
      if (end - piece <= kMaxAmbigLineLength) break;
    }
    start = end + 1;
  }
  for (std::string& line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  }
  // A table without a first line has no entries.
  if (lines.empty() || lines[0].empty()) return 0;
  if (debug_level >= 1) tprintf("Reading ambiguities\n");
  int version = 0;
  size_t first = 0;
  // Entries before version 2 begin with a count, so a leading 'v' can't be confused with one.
  // Without digits after it, atoi gives version 0.
  if (lines[0][0] == 'v') {
    version = std::atoi(lines[0].c_str() + 1);
    first = 1;
  }
  int stored = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (debug_level > 2) tprintf("read line %s\n", line.c_str());
    if (line.empty()) continue;
    AmbigEntry entry;
    if (!ParseLine(line, version, static_cast<int>(i + 1), charset, debug_level, &entry)) continue;
    // Kept before the type can change below: "o O 0" is stored as CASE_AMBIG, yet its written 0
    // still sends it to the dangerous table.
    const int written_type = entry.type;
    if (entry.wrong_ngram.size() == 1 && entry.correct_ids.size() == 1 &&
        LowerOf(charset, entry.wrong_ngram[0]) == LowerOf(charset, entry.correct_ids[0])) {
      entry.type = CASE_AMBIG;
    }
    // Store returns nothing, so the change in stored_ shows whether the entry was added or dropped
    // as a duplicate.
    const int before = stored_;
    Store(std::move(entry), written_type, adaption);
    stored += stored_ - before;
  }
  if (adaption) {
    // The reverse lists are rebuilt from the whole of adaption_, so they also cover pairs from
    // earlier loads. If the list of r holds m, the reverse list of m gets r.
    for (auto& list : reverse_adaption_) list.clear();
    for (size_t wrong = 0; wrong < adaption_.size(); ++wrong) {
      for (UnicharId correct : adaption_[wrong]) {
        if (charset.contains_unichar_id(correct)) {
          InsertSortedDescending(&reverse_adaption_[correct], static_cast<UnicharId>(wrong));
        }
      }
    }
  }
  if (debug_level > 1) {
    for (int kind = 0; kind < 2; ++kind) {
      const auto& table = kind == 0 ? dangerous_ : replaceable_;
      for (size_t id = 0; id < table.size(); ++id) {
        if (table[id].empty()) continue;
        tprintf("%s Ambiguities for %s:\n", kind == 0 ? "Dangerous" : "Replaceable",
                charset.debug_text(static_cast<UnicharId>(id)).c_str());
        for (const AmbigEntry& entry : table[id]) {
          tprintf("wrong_ngram: %s correct_fragments: %s type %d\n",
                  charset.debug_str(entry.wrong_ngram).c_str(), entry.correct_text.c_str(),
                  entry.type);
        }
      }
    }
  }
  return stored;
}

int UnicharAmbigs::Load(TFile* fp, const UnicharSet& charset, int debug_level, bool adaption) {
  std::string text;
  // Leaves room for the longest line, its newline and the terminating null.
  char buffer[kMaxAmbigLineLength + 2];
  while (fp->ReadLine(buffer, sizeof(buffer)) != nullptr) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    text += line;
    // Each chunk read gets its own newline, so LoadText sees it as a separate line.
    text += '\n';
  }
  return LoadText(text, charset, debug_level, adaption);
}

int UnicharAmbigs::LoadUniversal(const UnicharSet& charset) {
  // At debug level 0, lines the character set can't encode are skipped silently.
  return LoadText(kUniversalAmbigs, charset, 0, false);
}

// The reference points into the table, so don't hold it across another load or InitForCharset.
const std::vector<AmbigEntry>& UnicharAmbigs::Dangerous(UnicharId id) const {
  return id >= 0 && id < static_cast<int>(dangerous_.size()) ? dangerous_[id] : kNoEntries;
}
const std::vector<AmbigEntry>& UnicharAmbigs::Replaceable(UnicharId id) const {
  return id >= 0 && id < static_cast<int>(replaceable_.size()) ? replaceable_[id] : kNoEntries;
}
// These ids keep the order in which they were loaded, unlike the sorted adaptation lists.
const std::vector<UnicharId>& UnicharAmbigs::OneToOneDefinite(UnicharId id) const {
  return id >= 0 && id < static_cast<int>(one_to_one_.size()) ? one_to_one_[id] : kNoIds;
}
const std::vector<UnicharId>& UnicharAmbigs::AmbigsForAdaption(UnicharId id) const {
  return id >= 0 && id < static_cast<int>(adaption_.size()) ? adaption_[id] : kNoIds;
}
const std::vector<UnicharId>& UnicharAmbigs::ReverseAmbigsForAdaption(UnicharId id) const {
  return id >= 0 && id < static_cast<int>(reverse_adaption_.size()) ? reverse_adaption_[id]
                                                                    : kNoIds;
}

// Shape confusions common to printed Latin text; a language's own table adds to these.
const char kUniversalAmbigs[] =
    "v2\n"
    "'' \" 1\n"
    "`` \" 1\n"
    "‘‘ “ 1\n"
    "’’ ” 1\n"
    ",, „ 1\n"
    "m rn 0\n"
    "rn m 0\n"
    "m in 0\n"
    "in m 0\n"
    "d cl 0\n"
    "cl d 0\n"
    "vv w 0\n"
    "w vv 0\n"
    "t f 0\n"
    "f t 0\n"
    "a o 0\n"
    "o a 0\n"
    "e c 0\n"
    "c e 0\n"
    "0 o 0\n"
    "o 0 0\n"
    "O 0 0\n"
    "0 O 0\n"
    "o ó 0\n"
    "o ò 0\n"
    "o ö 0\n"
    "a á 0\n"
    "a à 0\n"
    "a ä 0\n"
    "e é 0\n"
    "e è 0\n"
    "u ü 0\n";

}  // namespace vellacore
