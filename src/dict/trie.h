// Editable word graph (Trie) built at run time from user words and user patterns, and the
// source the graph writer squishes into a compact SquishedDawg.
//
//   Trie   nodes with forward and backward edge lists; InsertWord, word-file and pattern-file
//          reading, pattern classes.
//
// Notes:
//   (1) An edge reference is (node index << flag start bit) | position in the node's forward
//       list. InsertWord keeps one forward edge per letter in every node, which bounds the
//       position by the character-set size and keeps every inserted word reachable.
//   (2) In tries EDGE_MARKER marks a pattern element that may repeat.
//   (3) initialize_patterns adds six class characters to the character set and widens the
//       trie's bit layout to cover them; it must run before anything is inserted.
#ifndef VELLACORE_DICT_TRIE_H_
#define VELLACORE_DICT_TRIE_H_

#include <string>
#include <vector>

#include "dict/dawg.h"

namespace vellacore {

struct TrieNode {
  std::vector<EDGE_RECORD> forward_edges;
  std::vector<EDGE_RECORD> backward_edges;
};

class Trie : public Dawg {
 public:
  // Longest line of a word or pattern file, in bytes.
  static const int kMaxLineLength = 499;

  Trie(DawgKind type, const std::string& lang, int permuter, int unicharset_size, int debug_level);

  EDGE_REF FindEdge(NODE_REF node, UnicharId unichar_id, bool word_end) const override;
  void ListChildren(NODE_REF node, NodeChildVector* children, bool word_end) const override;
  NODE_REF TargetNode(EDGE_REF edge) const override;
  bool IsWordEnd(EDGE_REF edge) const override;
  UnicharId LetterOf(EDGE_REF edge) const override;
  void DumpNode(NODE_REF node, int max_edges) const override;
  void PatternClassesOf(UnicharId unichar_id, const UnicharSet& unicharset,
                        std::vector<UnicharId>* classes) const override;
  EDGE_REF RepeatEdgeOf(EDGE_REF edge, UnicharId unichar_id, bool word_end) const override;

  // Adds a word; repeats (one flag per character, may be null) marks pattern elements that may
  // repeat. Fails for an empty word or an id outside the character set.
  bool InsertWord(const std::vector<UnicharId>& word, const std::vector<bool>* repeats);
  // Encodes and inserts each word (skipping empty words and those with unknown characters;
  // right-to-left words are stored reversed with mirrored brackets).
  bool InsertWords(const std::vector<std::string>& words, const UnicharSet& unicharset);
  // Reads a word file (one word per line), sorted bytewise; false when it cannot be read.
  static bool LoadWordFile(const std::string& path, int debug_level,
                           std::vector<std::string>* words);
  // LoadWordFile + InsertWords, with the failure message.
  bool ReadAndAddWordList(const std::string& path, const UnicharSet& unicharset);

  void initialize_patterns(UnicharSet* unicharset);
  bool read_pattern_list(const std::string& path, const UnicharSet& unicharset);
  // Parses one pattern line into ids and repeat flags; false for an invalid line.
  bool ParsePatternLine(const std::string& line, const UnicharSet& unicharset,
                        std::vector<UnicharId>* ids, std::vector<bool>* repeats) const;

  void Clear();
  bool empty() const { return nodes_.size() <= 1 && nodes_[0].forward_edges.empty(); }
  const std::vector<TrieNode>& nodes() const { return nodes_; }

  UnicharId alpha_pattern() const { return alpha_pattern_; }
  UnicharId digit_pattern() const { return digit_pattern_; }
  UnicharId alphanum_pattern() const { return alphanum_pattern_; }
  UnicharId punc_pattern() const { return punc_pattern_; }
  UnicharId lower_pattern() const { return lower_pattern_; }
  UnicharId upper_pattern() const { return upper_pattern_; }

 private:
  EDGE_REF MakeEdgeRef(NODE_REF node, int position) const {
    return (static_cast<EDGE_REF>(node) << flag_start_bit_) | position;
  }
  // The record an edge reference names, or nullptr.
  const EDGE_RECORD* RecordOf(EDGE_REF edge) const;
  EDGE_RECORD* RecordOf(EDGE_REF edge) {
    return const_cast<EDGE_RECORD*>(static_cast<const Trie*>(this)->RecordOf(edge));
  }
  // Position of the forward edge with the letter in the node, or -1.
  int FindForwardPosition(NODE_REF node, UnicharId unichar_id) const;
  NODE_REF AddNode();
  void AddForwardEdge(NODE_REF node, EDGE_RECORD record);
  void RemoveBackwardEdge(NODE_REF node, NODE_REF target, UnicharId unichar_id);

  std::vector<TrieNode> nodes_;
  bool initialized_patterns_ = false;
  UnicharId alpha_pattern_ = INVALID_UNICHAR_ID;
  UnicharId digit_pattern_ = INVALID_UNICHAR_ID;
  UnicharId alphanum_pattern_ = INVALID_UNICHAR_ID;
  UnicharId punc_pattern_ = INVALID_UNICHAR_ID;
  UnicharId lower_pattern_ = INVALID_UNICHAR_ID;
  UnicharId upper_pattern_ = INVALID_UNICHAR_ID;
};

}  // namespace vellacore

#endif  // VELLACORE_DICT_TRIE_H_
