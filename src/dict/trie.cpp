// Trie: insertion, lookups, word files and user patterns.
//
// The root's forward edges are kept sorted by letter (binary search); other nodes are short
// lists searched linearly. Every node holds at most one forward edge per letter.
#include "dict/trie.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Pattern class characters (U+2000 .. U+2005) in UTF-8.
const char* const kAlphaPatternText = "\xE2\x80\x80";
const char* const kDigitPatternText = "\xE2\x80\x81";
const char* const kAlphanumPatternText = "\xE2\x80\x82";
const char* const kPuncPatternText = "\xE2\x80\x83";
const char* const kLowerPatternText = "\xE2\x80\x84";
const char* const kUpperPatternText = "\xE2\x80\x85";

// Bidirectional classes that make a word right-to-left.
constexpr int kDirectionRightToLeft = 1;
constexpr int kDirectionRightToLeftArabic = 13;

// Reads the lines of a file (at most maximum bytes each, trailing CR/LF removed). A folder or a
// read error fails with a message naming the file and the reason (a folder opens, and would
// otherwise read as an empty list).
bool ReadLines(const std::string& path, int maximum, std::vector<std::string>* lines) {
  // Reads in chunks of at most maximum bytes, so a longer line comes back as several entries.
  // Blank lines are kept as empty strings, which the callers have to skip.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    tprintf("Error, %s is a folder, not a file of words or patterns\n", path.c_str());
    return false;
  }
  std::vector<char> buffer(maximum + 1);
  while (std::fgets(buffer.data(), maximum + 1, file) != nullptr) {
    std::string line(buffer.data());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines->push_back(line);
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may overwrite errno.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    tprintf("Error, cannot read %s: %s\n", path.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

// Byte length of the longest character of the set that starts the text (0 if none).
int LongestStep(const UnicharSet& unicharset, const char* text) {
  // Tries lengths from 30 bytes, or the rest of the text, down to 1, so a longer character wins
  // over a shorter one that begins it: with both "f" and "fi" in the set, "fish" gives 2.
  const int available = static_cast<int>(std::strlen(text));
  for (int length = std::min(available, 30); length > 0; --length) {
    if (unicharset.id_of(text, length) != INVALID_UNICHAR_ID) return length;
  }
  return 0;
}

}  // namespace

// The layout fixes how many bits of a record hold the letter, so it is set from the character-set
// size before the first edge is made. Node 0, the root, has to exist from the start because
// insertion indexes it directly.
Trie::Trie(DawgKind type, const std::string& lang, int permuter, int unicharset_size,
           int debug_level)
    : Dawg(type, lang, permuter, debug_level) {
  InitLayout(unicharset_size);
  nodes_.emplace_back();
}

// The root is put back at once, since the other methods rely on node 0. Edge references taken
// earlier no longer mean anything, while the layout and the pattern ids stay.
void Trie::Clear() {
  nodes_.clear();
  nodes_.emplace_back();
}

// Splits an edge reference into node (high bits) and position in that node's forward list (low
// bits); with a flag start bit of 8 and a letter mask of 0xFF, 0x203 is node 2, position 3. Bad
// references give null, which the accessors turn into their own "none" value. The pointer, and
// references to root edges, may go stale at the next insertion.
const EDGE_RECORD* Trie::RecordOf(EDGE_REF edge) const {
  if (edge < 0) return nullptr;
  const NODE_REF node = edge >> flag_start_bit_;
  const EDGE_REF position = edge & static_cast<EDGE_REF>(letter_mask_);
  if (node >= static_cast<NODE_REF>(nodes_.size())) return nullptr;
  const std::vector<EDGE_RECORD>& edges = nodes_[node].forward_edges;
  if (position >= static_cast<EDGE_REF>(edges.size())) return nullptr;
  return &edges[position];
}

// The node must be valid, as it is not checked here. The binary search at the root holds only
// while AddForwardEdge keeps that list sorted by letter. Returns -1 when the letter has no edge.
int Trie::FindForwardPosition(NODE_REF node, UnicharId unichar_id) const {
  const std::vector<EDGE_RECORD>& edges = nodes_[node].forward_edges;
  if (node == 0) {
    auto it = std::lower_bound(
        edges.begin(), edges.end(), unichar_id,
        [this](EDGE_RECORD record, UnicharId id) { return LetterOfRecord(record) < id; });
    if (it != edges.end() && LetterOfRecord(*it) == unichar_id) {
      return static_cast<int>(it - edges.begin());
    }
    return -1;
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    if (LetterOfRecord(edges[i]) == unichar_id) return static_cast<int>(i);
  }
  return -1;
}

EDGE_REF Trie::FindEdge(NODE_REF node, UnicharId unichar_id, bool word_end) const {
  if (node < 0 || node >= static_cast<NODE_REF>(nodes_.size())) return NO_EDGE;
  const int position = FindForwardPosition(node, unichar_id);
  if (position < 0) return NO_EDGE;
  if (word_end && !WordEndOfRecord(nodes_[node].forward_edges[position])) return NO_EDGE;
  return MakeEdgeRef(node, position);
}

// Appends to children without clearing it; with word_end set, edges that do not finish a word are
// left out.
void Trie::ListChildren(NODE_REF node, NodeChildVector* children, bool word_end) const {
  if (node < 0 || node >= static_cast<NODE_REF>(nodes_.size())) return;
  const std::vector<EDGE_RECORD>& edges = nodes_[node].forward_edges;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (!word_end || WordEndOfRecord(edges[i])) {
      children->emplace_back(LetterOfRecord(edges[i]), MakeEdgeRef(node, static_cast<int>(i)));
    }
  }
}

// A result of 0 does not lead back to the root: insertion stores 0 as the target of an edge that
// ends a word and has nothing after it.
NODE_REF Trie::TargetNode(EDGE_REF edge) const {
  const EDGE_RECORD* record = RecordOf(edge);
  return record == nullptr ? NO_EDGE : NextNodeOfRecord(*record);
}

bool Trie::IsWordEnd(EDGE_REF edge) const {
  const EDGE_RECORD* record = RecordOf(edge);
  return record != nullptr && WordEndOfRecord(*record);
}

UnicharId Trie::LetterOf(EDGE_REF edge) const {
  const EDGE_RECORD* record = RecordOf(edge);
  return record == nullptr ? INVALID_UNICHAR_ID : LetterOfRecord(*record);
}

// max_edges is one allowance for both lists together, so a long forward list can use it up before
// a backward edge is shown.
void Trie::DumpNode(NODE_REF node, int max_edges) const {
  if (node < 0 || node >= static_cast<NODE_REF>(nodes_.size())) return;
  const TrieNode& trie_node = nodes_[node];
  tprintf("%lld (%zu %zu)\n", static_cast<long long>(node), trie_node.forward_edges.size(),
          trie_node.backward_edges.size());
  int shown = 0;
  for (const auto* list : {&trie_node.forward_edges, &trie_node.backward_edges}) {
    for (EDGE_RECORD record : *list) {
      if (shown++ >= max_edges) return;
      tprintf("  next = %lld, unichar_id = '%d', %s %s %s\n",
              static_cast<long long>(NextNodeOfRecord(record)), LetterOfRecord(record),
              BackwardOfRecord(record) ? "BACKWARD" : "FORWARD",
              MarkerOfRecord(record) ? "REPEAT" : "      ", WordEndOfRecord(record) ? "EOW" : "");
    }
  }
}

// Growing nodes_ may move all nodes, so references into a node's edge list must be fetched again
// after this call.
NODE_REF Trie::AddNode() {
  nodes_.emplace_back();
  return static_cast<NODE_REF>(nodes_.size() - 1);
}

// The sorted insert at the root shifts the positions of the edges behind it; in the other nodes a
// new edge goes last and existing positions stay valid.
void Trie::AddForwardEdge(NODE_REF node, EDGE_RECORD record) {
  std::vector<EDGE_RECORD>& edges = nodes_[node].forward_edges;
  if (node == 0) {
    const UnicharId letter = LetterOfRecord(record);
    auto it =
        std::lower_bound(edges.begin(), edges.end(), letter,
                         [this](EDGE_RECORD r, UnicharId id) { return LetterOfRecord(r) < id; });
    edges.insert(it, record);
  } else {
    edges.push_back(record);
  }
}

void Trie::RemoveBackwardEdge(NODE_REF node, NODE_REF target, UnicharId unichar_id) {
  // The root collects one backward edge per word end, so its list is as long as the word list.
  // Words arrive sorted, and the edge to remove belongs to a word just before the one being
  // added: searching from the back and filling the hole with the last edge (the order of
  // backward edges means nothing) keeps loading linear.
  std::vector<EDGE_RECORD>& edges = nodes_[node].backward_edges;
  for (size_t i = edges.size(); i-- > 0;) {
    // In a backward edge the next-node field holds the node the edge came from, so target is the
    // parent here. One matching edge is removed, and nothing happens if there is none.
    if (NextNodeOfRecord(edges[i]) == target && LetterOfRecord(edges[i]) == unichar_id) {
      edges[i] = edges.back();
      edges.pop_back();
      return;
    }
  }
}

// Walks down from the root, sharing the edges that already exist and adding the missing ones. The
// ids and the length of repeats are checked before anything changes, so a false result leaves the
// trie as it was. repeats may be null, meaning that no letter repeats.
bool Trie::InsertWord(const std::vector<UnicharId>& word, const std::vector<bool>* repeats) {
  if (word.empty()) return false;
  for (UnicharId id : word) {
    if (id < 0 || id >= unicharset_size_) return false;
  }
  if (repeats != nullptr && repeats->size() < word.size()) return false;
  // A node has at most one edge per letter, and letters are below the character-set size,
  // so positions always fit below the flag start bit.
  if (debug_level_ > 1) tprintf("\nAdding word: ");
  NODE_REF node = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const UnicharId letter = word[i];
    const bool repeat = repeats != nullptr && (*repeats)[i];
    const bool last = i + 1 == word.size();
    if (debug_level_ > 1) tprintf("Adding letter %d\n", letter);
    const int position = FindForwardPosition(node, letter);
    int flags = repeat ? kMarkerFlag : 0;
    if (last) {
      // The word ends on an edge that is already there, as with "cat" after "cats": the edge gains
      // the word-end flag and keeps its target, so the longer word survives.
      if (position >= 0) {
        nodes_[node].forward_edges[position] |= static_cast<EDGE_RECORD>(kWordEndFlag | flags)
                                                << flag_start_bit_;
      } else {
        // Target 0 marks an edge with nothing after it. Its backward edge goes to the root, where
        // RemoveBackwardEdge looks for it if a longer word extends this one later.
        AddForwardEdge(node, MakeRecord(0, kWordEndFlag | flags, letter));
        nodes_[0].backward_edges.push_back(
            MakeRecord(node, kBackwardFlag | kWordEndFlag | flags, letter));
      }
      break;
    }
    if (position >= 0) {
      EDGE_RECORD& record = nodes_[node].forward_edges[position];
      NODE_REF next = NextNodeOfRecord(record);
      // This is the case of "cats" after "cat": the t edge has target 0 and must get a real node
      // before s can hang below it.
      if (next == 0) {
        // The edge ended a shorter word: give it a node of its own (keeping its word-end flag)
        // rather than adding a second edge with the same letter that lookups might not find.
        const NODE_REF created = AddNode();
        // AddNode may have moved the nodes, which leaves record dangling, so the edge is looked up
        // again.
        EDGE_RECORD& updated = nodes_[node].forward_edges[position];
        RemoveBackwardEdge(0, node, letter);
        const int old_flags = static_cast<int>((updated & flags_mask_) >> flag_start_bit_);
        updated = MakeRecord(created, old_flags, letter);
        // The backward edge moves from the root to the new node and loses the word-end flag there,
        // while the forward edge keeps it so that the shorter word is still found.
        nodes_[created].backward_edges.push_back(
            MakeRecord(node, kBackwardFlag | (old_flags & kMarkerFlag), letter));
        next = created;
      }
      // The marker is added to the edge and the other flags are left as they are.
      if (repeat) {
        nodes_[node].forward_edges[position] |= static_cast<EDGE_RECORD>(kMarkerFlag)
                                                << flag_start_bit_;
      }
      node = next;
    } else {
      // The node is made first because the forward edge has to store its number.
      const NODE_REF created = AddNode();
      AddForwardEdge(node, MakeRecord(created, flags, letter));
      nodes_[created].backward_edges.push_back(MakeRecord(node, kBackwardFlag | flags, letter));
      node = created;
    }
  }
  return true;
}

// Stops at the first word that cannot be inserted and leaves the earlier ones in place. Empty
// words, and words the character set cannot encode, are skipped without counting as errors.
bool Trie::InsertWords(const std::vector<std::string>& words, const UnicharSet& unicharset) {
  for (const std::string& text : words) {
    std::vector<UnicharId> ids;
    if (text.empty() || !unicharset.encode_string(text.c_str(), true, &ids, nullptr, nullptr)) {
      continue;
    }
    if (ids.empty()) continue;
    bool right_to_left = false;
    // One character of either right-to-left class is enough to turn the whole word around.
    for (UnicharId id : ids) {
      const int direction = unicharset.get_direction(id);
      if (direction == kDirectionRightToLeft || direction == kDirectionRightToLeftArabic) {
        right_to_left = true;
      }
    }
    if (right_to_left) {
      // Such words are stored in reversed order, and each character is replaced by its mirror so
      // that paired signs such as brackets still face the right way.
      std::reverse(ids.begin(), ids.end());
      for (UnicharId& id : ids) id = unicharset.get_mirror(id);
    }
    // Skips duplicates, including words left from an earlier list.
    if (IsWord(ids)) continue;
    if (!InsertWord(ids, nullptr) || !IsWord(ids)) {
      tprintf("Error: word '%s' not in DAWG after adding it\n", text.c_str());
      return false;
    }
  }
  return true;
}

bool Trie::LoadWordFile(const std::string& path, int debug_level, std::vector<std::string>* words) {
  std::vector<std::string> lines;
  if (!ReadLines(path, kMaxLineLength, &lines)) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    words->push_back(lines[i]);
    if (debug_level > 0 && (i + 1) % 10000 == 0) tprintf("Read %zu words so far\n", i + 1);
  }
  if (debug_level > 0) tprintf("Read %zu words total.\n", lines.size());
  // Sorting brings words with a common beginning together, the order RemoveBackwardEdge counts on
  // to find its edge near the end of the list. It covers the whole vector, including entries that
  // were there before the call.
  std::sort(words->begin(), words->end());
  return true;
}

bool Trie::ReadAndAddWordList(const std::string& path, const UnicharSet& unicharset) {
  std::vector<std::string> words;
  if (!LoadWordFile(path, debug_level_, &words) || !InsertWords(words, unicharset)) {
    tprintf("Error: failed to load %s\n", path.c_str());
    return false;
  }
  return true;
}

// Registers the six pattern classes as ordinary characters of the set, so a pattern can be
// inserted as a word whose letters are class ids. It changes the caller's character set and must
// run before read_pattern_list.
void Trie::initialize_patterns(UnicharSet* unicharset) {
  const char* const texts[] = {kAlphaPatternText, kDigitPatternText, kAlphanumPatternText,
                               kPuncPatternText,  kLowerPatternText, kUpperPatternText};
  // Runs parallel to texts: the entry at index i receives the id of the text at index i, so both
  // lists must keep the same order.
  UnicharId* const ids[] = {&alpha_pattern_, &digit_pattern_, &alphanum_pattern_,
                            &punc_pattern_,  &lower_pattern_, &upper_pattern_};
  for (int i = 0; i < 6; ++i) {
    unicharset->insert_unichar(texts[i], false);
    *ids[i] = unicharset->id_of(texts[i]);
  }
  // The class ids lie beyond the size the trie was made for; widen the layout while the trie
  // is still empty so they fit in the letter field.
  if (empty()) InitLayout(unicharset->size());
  initialized_patterns_ = true;
}

// Turns one line into ids with a repeat flag for each. "\d\*-\A" gives the digit class, "-" and
// the upper-case class, with repeats true, false, false. On failure the two outputs may hold a
// part of the line.
bool Trie::ParsePatternLine(const std::string& line, const UnicharSet& unicharset,
                            std::vector<UnicharId>* ids, std::vector<bool>* repeats) const {
  ids->clear();
  repeats->clear();
  const char* text = line.c_str();
  while (*text != '\0') {
    UnicharId id = INVALID_UNICHAR_ID;
    if (*text == '\\') {
      // For a backslash at the end of the line this reads the terminating zero, which falls to the
      // default case and rejects the line.
      const char next = text[1];
      switch (next) {
        case '\\':
          id = unicharset.id_of("\\");
          break;
        case 'c':
          id = alpha_pattern_;
          break;
        case 'd':
          id = digit_pattern_;
          break;
        case 'n':
          id = alphanum_pattern_;
          break;
        case 'p':
          id = punc_pattern_;
          break;
        case 'a':
          id = lower_pattern_;
          break;
        case 'A':
          id = upper_pattern_;
          break;
        default:
          return false;
      }
      if (id == INVALID_UNICHAR_ID) return false;
      text += 2;
    } else {
      const int step = LongestStep(unicharset, text);
      if (step == 0) return false;
      id = unicharset.id_of(text, step);
      text += step;
    }
    bool repeat = false;
    // The repeat mark belongs to the character just read, so one at the start of a line has
    // nothing to apply to and is rejected above as an unknown escape.
    if (text[0] == '\\' && text[1] == '*') {
      repeat = true;
      text += 2;
    }
    ids->push_back(id);
    repeats->push_back(repeat);
  }
  return !ids->empty();
}

bool Trie::read_pattern_list(const std::string& path, const UnicharSet& unicharset) {
  if (!initialized_patterns_) {
    tprintf("please call initialize_patterns() before read_pattern_list()\n");
    return false;
  }
  std::vector<std::string> lines;
  if (!ReadLines(path, kMaxLineLength, &lines)) {
    tprintf("Error opening pattern file %s\n", path.c_str());
    return false;
  }
  int valid = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::vector<UnicharId> ids;
    std::vector<bool> repeats;
    // A bad line is reported and skipped; the file still counts as read, even if no pattern in it
    // was valid.
    if (!ParsePatternLine(line, unicharset, &ids, &repeats)) {
      tprintf("Invalid user pattern %s\n", line.c_str());
      continue;
    }
    if (debug_level_ > 0) tprintf("Inserting expanded user pattern %s\n", line.c_str());
    if (!InsertWord(ids, &repeats) || !IsWord(ids)) {
      tprintf("Error: failed to insert pattern '%s'\n", line.c_str());
      continue;
    }
    ++valid;
  }
  if (debug_level_ > 0) tprintf("Read %d valid patterns from %s\n", valid, path.c_str());
  return true;
}

// Appends the classes a character belongs to: a lower-case letter gives alpha, alphanumeric and
// lower, a digit gives digit and alphanumeric. Before initialize_patterns has run, or for an id
// outside the set, nothing is added.
void Trie::PatternClassesOf(UnicharId unichar_id, const UnicharSet& unicharset,
                            std::vector<UnicharId>* classes) const {
  if (!initialized_patterns_ || unichar_id < 0 || unichar_id >= unicharset.size()) return;
  const bool alpha = unicharset.get_isalpha(unichar_id);
  if (alpha) {
    classes->push_back(alpha_pattern_);
    classes->push_back(alphanum_pattern_);
    if (unicharset.get_islower(unichar_id)) {
      classes->push_back(lower_pattern_);
    } else if (unicharset.get_isupper(unichar_id)) {
      classes->push_back(upper_pattern_);
    }
  }
  if (unicharset.get_isdigit(unichar_id)) {
    classes->push_back(digit_pattern_);
    // A character that is both a letter and a digit already has the alphanumeric class from above,
    // so it is not added twice.
    if (!alpha) classes->push_back(alphanum_pattern_);
  }
  if (unicharset.get_ispunctuation(unichar_id)) classes->push_back(punc_pattern_);
}

// A repeating edge is followed by staying on it: the same reference comes back if the edge carries
// the marker and the letter matches. After the digit class of "\d\*" has matched once, this lets
// it match the next digit as well.
EDGE_REF Trie::RepeatEdgeOf(EDGE_REF edge, UnicharId unichar_id, bool word_end) const {
  const EDGE_RECORD* record = RecordOf(edge);
  if (record == nullptr || !MarkerOfRecord(*record)) return NO_EDGE;
  if (LetterOfRecord(*record) != unichar_id) return NO_EDGE;
  if (word_end && !WordEndOfRecord(*record)) return NO_EDGE;
  return edge;
}

}  // namespace vellacore
