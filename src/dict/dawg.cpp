// Word graphs: bit layout, word tests, the SquishedDawg lookups and its stored form.
//
// The stored form is: int16 magic 42, int32 character-set size, int32 edge count, then the
// edge records as uint64. Load refuses anything that would let a lookup leave the array.
#include "dict/dawg.h"

#include <algorithm>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// True only when exactly one item arrived, so a file that ends inside the header makes Load fail
// instead of using an unset value.
template <typename T>
bool ReadValue(TFile* fp, T* value) {
  return fp->ReadItemsEndian(value, sizeof(T), 1) == 1;
}

template <typename T>
bool WriteValue(TFile* fp, const T& value) {
  return fp->WriteItems(&value, sizeof(T), 1) == 1;
}

// Edges are read in blocks so that a forged count over a short file allocates little.
constexpr int kEdgeReadBlock = 1 << 16;

}  // namespace

// The layout depends on the size alone, which lets SetEdges restore an earlier one by calling this
// again. For 100 characters, 2^7 = 128 is the first power to reach 101, so letters take bits 0-6,
// flags bits 7-9 and the next node bits 10-63. A size of 127 still fits in 7 bits; 128 needs 8.
void Dawg::InitLayout(int unicharset_size) {
  unicharset_size_ = unicharset_size;
  int bits = 0;
  while ((static_cast<int64_t>(1) << bits) < static_cast<int64_t>(unicharset_size) + 1) ++bits;
  flag_start_bit_ = bits;
  next_node_start_bit_ = bits + kNumFlagBits;
  letter_mask_ = ~(~static_cast<EDGE_RECORD>(0) << flag_start_bit_);
  next_node_mask_ = ~static_cast<EDGE_RECORD>(0) << next_node_start_bit_;
  flags_mask_ = ~(letter_mask_ | next_node_mask_);
}

// Follows one edge per character from the root. The word-end flag is demanded on the last
// character only, since earlier edges may or may not end shorter words. An empty word is a prefix
// but not a word.
bool Dawg::Walk(const std::vector<UnicharId>& word, bool require_word_end) const {
  if (word.empty()) return !require_word_end;
  NODE_REF node = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const bool last = i + 1 == word.size();
    const EDGE_REF edge = FindEdge(node, word[i], last && require_word_end);
    if (edge == NO_EDGE) return false;
    if (last) return true;
    node = TargetNode(edge);
    // A next node of 0 marks a leaf. Going on with it would make FindEdge start again at the root,
    // so a word followed by another word would be accepted as one.
    if (node <= 0) return false;  // the word ran past a leaf
  }
  return false;
}

// The search is linear and compares all five fields, so positions that differ only in back_to_punc
// are both kept.
bool DictPositionList::AddUnique(const DictPosition& position, bool debug, const char* label) {
  if (std::find(begin(), end(), position) != end()) return false;
  push_back(position);
  if (debug) {
    tprintf("%s[%d, %lld] [punc: %lld%s]\n", label, position.dawg_index,
            static_cast<long long>(position.dawg_ref), static_cast<long long>(position.punc_ref),
            position.back_to_punc ? " returned" : "");
  }
  return true;
}

// The new array is installed before it is checked, because ValidateEdges reads the members and
// needs the new bit layout. On failure the old edges and layout come back; the root count was not
// yet touched and still matches them.
bool SquishedDawg::SetEdges(std::vector<EDGE_RECORD> edges, int unicharset_size) {
  if (unicharset_size <= 0 || edges.empty()) {
    tprintf("Word graph needs a positive character-set size and at least one edge\n");
    return false;
  }
  std::vector<EDGE_RECORD> old_edges;
  old_edges.swap(edges_);
  const int old_size = unicharset_size_;
  InitLayout(unicharset_size);
  edges_.swap(edges);
  if (!ValidateEdges()) {
    edges_.swap(old_edges);
    InitLayout(old_size);
    return false;
  }
  CountRootEdges();
  return true;
}

// Establishes what the lookups rely on: a next node is 0 or the first edge of a node inside the
// array, and a run of edges reaches a marker before an unused slot or the end of the array.
bool SquishedDawg::ValidateEdges() const {
  const EDGE_REF count = static_cast<EDGE_REF>(edges_.size());
  for (EDGE_REF i = 0; i < count; ++i) {
    if (UnusedSlot(i)) continue;
    const EDGE_RECORD record = edges_[i];
    const NODE_REF next = NextNodeOfRecord(record);
    // No test for a negative node is needed: SetEdges demands a size of at least 1, so at least
    // four low bits are shifted out and the result stays positive as a signed number.
    if (next >= count) {
      tprintf("Word graph edge %lld points to node %lld past the %lld edges\n",
              static_cast<long long>(i), static_cast<long long>(next),
              static_cast<long long>(count));
      return false;
    }
    // A node starts at a used slot whose predecessor is unused or closes another node. If edge 2
    // has the marker and edge 3 is used, 3 is a valid target; if edge 1 has no marker, 2 is not,
    // as it lies inside a node.
    if (next > 0 &&
        (UnusedSlot(next) || (!UnusedSlot(next - 1) && !MarkerOfRecord(edges_[next - 1])))) {
      tprintf("Word graph edge %lld points to %lld, which is not a node\n",
              static_cast<long long>(i), static_cast<long long>(next));
      return false;
    }
    if (!MarkerOfRecord(record) && (i + 1 == count || UnusedSlot(i + 1))) {
      tprintf("Word graph node ending at edge %lld has no last-edge marker\n",
              static_cast<long long>(i));
      return false;
    }
  }
  return true;
}

// The root's edges run from index 0 through the first marker, that edge included: a first marker
// at index 25 gives 26. The count stays 0 when slot 0 is unused or backward, and FindEdge then
// finds nothing at the root.
void SquishedDawg::CountRootEdges() {
  num_forward_root_edges_ = 0;
  if (edges_.empty() || UnusedSlot(0) || BackwardOfRecord(edges_[0])) return;
  for (size_t i = 0; i < edges_.size(); ++i) {
    ++num_forward_root_edges_;
    if (MarkerOfRecord(edges_[i])) break;
  }
}

bool SquishedDawg::Load(TFile* fp) {
  if (debug_level_ > 0) tprintf("Reading squished dawg\n");
  int16_t magic;
  if (!ReadValue(fp, &magic)) return false;
  if (magic != kDawgMagicNumber) {
    tprintf("Bad magic number on dawg: %d vs %d\n", magic, kDawgMagicNumber);
    return false;
  }
  int32_t unicharset_size;
  int32_t num_edges;
  if (!ReadValue(fp, &unicharset_size) || !ReadValue(fp, &num_edges)) return false;
  if (unicharset_size <= 0 || num_edges <= 0) {
    tprintf("Bad word graph header: character-set size %d, %d edges\n", unicharset_size, num_edges);
    return false;
  }
  // Edges collect in a local vector, so a short read leaves the graph already held by this object
  // unchanged.
  std::vector<EDGE_RECORD> edges;
  for (int32_t done = 0; done < num_edges;) {
    // For 150000 edges the blocks are 65536, 65536 and 18928. The array grows by at most 512 KiB
    // of records before the next read has to succeed.
    const int32_t block = std::min(kEdgeReadBlock, num_edges - done);
    edges.resize(done + block);
    if (fp->ReadItemsEndian(&edges[done], sizeof(EDGE_RECORD), block) != block) {
      tprintf("Word graph truncated: %d of %d edges present\n", done, num_edges);
      return false;
    }
    done += block;
  }
  if (!SetEdges(std::move(edges), unicharset_size)) return false;
  if (debug_level_ > 2) {
    tprintf("type: %d lang: %s perm: %d unicharset_size: %d num_edges: %d\n", type_, lang_.c_str(),
            permuter_, unicharset_size_, NumEdges());
    for (EDGE_REF i = 0; i < NumEdges(); ++i) {
      const EDGE_RECORD record = edges_[i];
      tprintf("%lld : next = %lld, unichar_id = '%d', %s %s %s\n", static_cast<long long>(i),
              static_cast<long long>(NextNodeOfRecord(record)), LetterOfRecord(record),
              BackwardOfRecord(record) ? "       " : "FORWARD",
              MarkerOfRecord(record) ? "LAST" : "    ", WordEndOfRecord(record) ? "EOW" : "");
    }
  }
  return true;
}

// Writes the fields in the order and widths that Load reads. Unused slots are written too, because
// next nodes are array indices and dropping a slot would shift them.
bool SquishedDawg::Save(TFile* fp) const {
  const int32_t unicharset_size = unicharset_size_;
  const int32_t num_edges = NumEdges();
  if (!WriteValue(fp, kDawgMagicNumber) || !WriteValue(fp, unicharset_size) ||
      !WriteValue(fp, num_edges)) {
    return false;
  }
  return fp->WriteItems(edges_.data(), sizeof(EDGE_RECORD), edges_.size()) == NumEdges();
}

EDGE_REF SquishedDawg::FindEdge(NODE_REF node, UnicharId unichar_id, bool word_end) const {
  if (node < 0 || node >= NumEdges()) return NO_EDGE;
  // The root is searched by bisection, so its edges must be in ascending letter order. With
  // letters 2, 4, 7, 9, 12, a search for 9 tries index 2, then finds it at 3.
  if (node == 0) {
    int low = 0;
    int high = num_forward_root_edges_ - 1;
    while (low <= high) {
      const int middle = low + (high - low) / 2;
      const EDGE_RECORD record = edges_[middle];
      const UnicharId letter = LetterOfRecord(record);
      if (letter == unichar_id && (!word_end || WordEndOfRecord(record))) return middle;
      if (letter < unichar_id) {
        low = middle + 1;
      } else {
        // Also taken when the letter matches but a required word end is missing, so among root
        // edges with the same letter the word-ending one must come first.
        high = middle - 1;
      }
    }
    return NO_EDGE;
  }
  if (UnusedSlot(node)) return NO_EDGE;
  // Other nodes are scanned one edge at a time up to the marker, so their edges may be in any
  // order.
  for (EDGE_REF edge = node; edge < NumEdges(); ++edge) {
    const EDGE_RECORD record = edges_[edge];
    if (LetterOfRecord(record) == unichar_id && (!word_end || WordEndOfRecord(record))) {
      return edge;
    }
    if (MarkerOfRecord(record)) break;
  }
  return NO_EDGE;
}

// Appends to `children` without clearing it, so a caller can gather several nodes in one list. The
// edges come in array order, and an invalid node adds nothing.
void SquishedDawg::ListChildren(NODE_REF node, NodeChildVector* children, bool word_end) const {
  if (node < 0 || node >= NumEdges() || UnusedSlot(node)) return;
  for (EDGE_REF edge = node; edge < NumEdges(); ++edge) {
    const EDGE_RECORD record = edges_[edge];
    if (!word_end || WordEndOfRecord(record)) {
      children->emplace_back(LetterOfRecord(record), edge);
    }
    if (MarkerOfRecord(record)) break;
  }
}

// Stops at the marker or after max_edges lines, whichever comes first; a limit of 0 prints
// nothing.
void SquishedDawg::DumpNode(NODE_REF node, int max_edges) const {
  if (node < 0 || node >= NumEdges() || UnusedSlot(node)) return;
  int shown = 0;
  for (EDGE_REF edge = node; edge < NumEdges() && shown < max_edges; ++edge, ++shown) {
    const EDGE_RECORD record = edges_[edge];
    tprintf("%lld : next = %lld, unichar_id = '%d', %s %s %s\n", static_cast<long long>(edge),
            static_cast<long long>(NextNodeOfRecord(record)), LetterOfRecord(record),
            BackwardOfRecord(record) ? "       " : "FORWARD",
            MarkerOfRecord(record) ? "LAST" : "    ", WordEndOfRecord(record) ? "EOW" : "");
    if (MarkerOfRecord(record)) break;
  }
}

}  // namespace vellacore
