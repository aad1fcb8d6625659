// Dictionary word graphs: the abstract Dawg, the compact read-only SquishedDawg, and the
// positions (DictPosition) that the letter test walks through them.
//
//   Dawg           kind, language, permuter, edge-record bit layout, prefix and word tests
//   SquishedDawg   all edges in one array; a node is the index of its first edge
//   DictPosition   one active place in a word graph plus the punctuation graph around it
//
// Notes:
//   (1) Edge record (64 bits): bits [0, L) the character id, [L, L+3) the flags marker,
//       backward, word end, [L+3, 64) the next node; L = ceil(log2(character-set size + 1)).
//   (2) Character id 0 inside graphs is the pattern character: the word/number slot of a
//       punctuation graph, "any digit" in a number graph.
//   (3) SquishedDawg::Load validates every edge (next node inside the graph, nodes closed by a
//       marker) so that lookups never leave the edge array, whatever the file held.
#ifndef VELLACORE_DICT_DAWG_H_
#define VELLACORE_DICT_DAWG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ccstruct/ratngs.h"
#include "ccutil/unicharset.h"

namespace vellacore {

class TFile;

using EDGE_RECORD = uint64_t;
using EDGE_REF = int64_t;
using NODE_REF = int64_t;

constexpr EDGE_REF NO_EDGE = -1;

enum DawgKind { DAWG_PUNCTUATION = 0, DAWG_WORD = 1, DAWG_NUMBER = 2, DAWG_PATTERN = 3 };
constexpr int kNumDawgKinds = 4;

// Flag bits, relative to the flag start bit.
constexpr int kMarkerFlag = 1;
constexpr int kBackwardFlag = 2;
constexpr int kWordEndFlag = 4;
constexpr int kNumFlagBits = 3;

// The stored graph's magic number.
constexpr int16_t kDawgMagicNumber = 42;

struct NodeChild {
  UnicharId unichar_id;
  EDGE_REF edge_ref;
  NodeChild(UnicharId id, EDGE_REF ref) : unichar_id(id), edge_ref(ref) {}
};
using NodeChildVector = std::vector<NodeChild>;

class Dawg {
 public:
  virtual ~Dawg() = default;

  DawgKind type() const { return type_; }
  const std::string& lang() const { return lang_; }
  int permuter() const { return permuter_; }
  int unicharset_size() const { return unicharset_size_; }
  int flag_start_bit() const { return flag_start_bit_; }
  int next_node_start_bit() const { return next_node_start_bit_; }

  // Edge leaving node with the character (and the word-end flag when required), or NO_EDGE.
  virtual EDGE_REF FindEdge(NODE_REF node, UnicharId unichar_id, bool word_end) const = 0;
  // Every edge of the node as (character, edge), optionally only those ending a word.
  virtual void ListChildren(NODE_REF node, NodeChildVector* children, bool word_end) const = 0;
  virtual NODE_REF TargetNode(EDGE_REF edge) const = 0;
  virtual bool IsWordEnd(EDGE_REF edge) const = 0;
  virtual UnicharId LetterOf(EDGE_REF edge) const = 0;
  virtual void DumpNode(NODE_REF node, int max_edges) const = 0;
  // Pattern classes a character belongs to (pattern graphs only).
  virtual void PatternClassesOf(UnicharId unichar_id, const UnicharSet& unicharset,
                                std::vector<UnicharId>* classes) const {}
  // The edge itself when it may repeat with this character and word-end flag (pattern graphs).
  virtual EDGE_REF RepeatEdgeOf(EDGE_REF edge, UnicharId unichar_id, bool word_end) const {
    return NO_EDGE;
  }

  // The word is a whole word of the graph.
  bool IsWord(const std::vector<UnicharId>& word) const { return Walk(word, true); }
  // The word is a prefix of some word of the graph (the empty word always is).
  bool IsPrefix(const std::vector<UnicharId>& word) const { return Walk(word, false); }

  // Edge-record field access.
  NODE_REF NextNodeOfRecord(EDGE_RECORD record) const {
    return static_cast<NODE_REF>((record & next_node_mask_) >> next_node_start_bit_);
  }
  bool MarkerOfRecord(EDGE_RECORD record) const {
    return (record & (static_cast<EDGE_RECORD>(kMarkerFlag) << flag_start_bit_)) != 0;
  }
  bool BackwardOfRecord(EDGE_RECORD record) const {
    return (record & (static_cast<EDGE_RECORD>(kBackwardFlag) << flag_start_bit_)) != 0;
  }
  bool WordEndOfRecord(EDGE_RECORD record) const {
    return (record & (static_cast<EDGE_RECORD>(kWordEndFlag) << flag_start_bit_)) != 0;
  }
  UnicharId LetterOfRecord(EDGE_RECORD record) const {
    return static_cast<UnicharId>(record & letter_mask_);
  }
  EDGE_RECORD MakeRecord(NODE_REF next_node, int flags, UnicharId unichar_id) const {
    return (static_cast<EDGE_RECORD>(next_node) << next_node_start_bit_) |
           (static_cast<EDGE_RECORD>(flags) << flag_start_bit_) |
           (static_cast<EDGE_RECORD>(unichar_id) & letter_mask_);
  }
  EDGE_RECORD next_node_mask() const { return next_node_mask_; }
  EDGE_RECORD flags_mask() const { return flags_mask_; }
  EDGE_RECORD letter_mask() const { return letter_mask_; }

 protected:
  Dawg(DawgKind type, const std::string& lang, int permuter, int debug_level)
      : type_(type), lang_(lang), permuter_(permuter), debug_level_(debug_level) {}

  // Sets the bit layout for a character set of the given size.
  void InitLayout(int unicharset_size);

  DawgKind type_;
  std::string lang_;
  int permuter_;
  int debug_level_;
  int unicharset_size_ = 0;
  int flag_start_bit_ = 0;
  int next_node_start_bit_ = 0;
  EDGE_RECORD next_node_mask_ = 0;
  EDGE_RECORD flags_mask_ = 0;
  EDGE_RECORD letter_mask_ = 0;

 private:
  bool Walk(const std::vector<UnicharId>& word, bool require_word_end) const;
};

class SquishedDawg : public Dawg {
 public:
  SquishedDawg(DawgKind type, const std::string& lang, int permuter, int debug_level)
      : Dawg(type, lang, permuter, debug_level) {}
  // Takes over a complete edge array (used by the graph writer and tests). Returns false, with
  // a message, when the array is not a well-formed graph.
  bool SetEdges(std::vector<EDGE_RECORD> edges, int unicharset_size);

  // Reads the stored form; false with a message on a bad magic number, bad header, short read
  // or an edge array that is not a well-formed graph.
  bool Load(TFile* fp);
  bool Save(TFile* fp) const;

  EDGE_REF FindEdge(NODE_REF node, UnicharId unichar_id, bool word_end) const override;
  void ListChildren(NODE_REF node, NodeChildVector* children, bool word_end) const override;
  NODE_REF TargetNode(EDGE_REF edge) const override {
    return ValidEdge(edge) ? NextNodeOfRecord(edges_[edge]) : NO_EDGE;
  }
  bool IsWordEnd(EDGE_REF edge) const override {
    return ValidEdge(edge) && WordEndOfRecord(edges_[edge]);
  }
  UnicharId LetterOf(EDGE_REF edge) const override {
    return ValidEdge(edge) ? LetterOfRecord(edges_[edge]) : INVALID_UNICHAR_ID;
  }
  void DumpNode(NODE_REF node, int max_edges) const override;

  int NumEdges() const { return static_cast<int>(edges_.size()); }
  const std::vector<EDGE_RECORD>& edges() const { return edges_; }

 private:
  bool ValidEdge(EDGE_REF edge) const {
    return edge >= 0 && edge < static_cast<EDGE_REF>(edges_.size());
  }
  bool UnusedSlot(EDGE_REF edge) const { return edges_[edge] == next_node_mask_; }
  bool ValidateEdges() const;
  void CountRootEdges();

  std::vector<EDGE_RECORD> edges_;
  int num_forward_root_edges_ = 0;
};

// One place in the word graphs of a dictionary set: a word graph and an edge in it, and the
// punctuation graph around the word with its edge; back_to_punc marks a word that has ended
// and returned to the trailing punctuation.
struct DictPosition {
  int8_t dawg_index = -1;
  EDGE_REF dawg_ref = NO_EDGE;
  int8_t punc_index = -1;
  EDGE_REF punc_ref = NO_EDGE;
  bool back_to_punc = false;

  DictPosition() = default;
  DictPosition(int dawg, EDGE_REF dawg_edge, int punc, EDGE_REF punc_edge, bool back)
      : dawg_index(static_cast<int8_t>(dawg)),
        dawg_ref(dawg_edge),
        punc_index(static_cast<int8_t>(punc)),
        punc_ref(punc_edge),
        back_to_punc(back) {}
  bool operator==(const DictPosition& other) const {
    return dawg_index == other.dawg_index && dawg_ref == other.dawg_ref &&
           punc_index == other.punc_index && punc_ref == other.punc_ref &&
           back_to_punc == other.back_to_punc;
  }
};

// A list of positions holding each distinct position once.
class DictPositionList : public std::vector<DictPosition> {
 public:
  // Adds the position unless present; returns true when it was added.
  bool AddUnique(const DictPosition& position, bool debug, const char* label);
};

}  // namespace vellacore

#endif  // VELLACORE_DICT_DAWG_H_
