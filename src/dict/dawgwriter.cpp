// Word-graph writer: sub-graph merging and the stored form.
//
// Trie nodes are children of lower-numbered nodes, so visiting them from the highest index
// down sees every child before its parent; a node's signature (its edges' letters, word-end
// flags and merged targets) identifies equal sub-graphs.
#include "dict/dawgwriter.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

using EdgeSignature = std::tuple<UnicharId, bool, int64_t>;
using NodeSignature = std::vector<EdgeSignature>;

// Builds the trie of the encodable words; returns how many words were skipped.
int BuildTrie(const std::vector<std::string>& words, const UnicharSet& unicharset, Trie* trie) {
  int skipped = 0;
  for (const std::string& text : words) {
    std::vector<UnicharId> ids;
    if (text.empty() || !unicharset.encode_string(text, true, &ids) || ids.empty() ||
        !trie->InsertWord(ids, nullptr)) {
      ++skipped;
    }
  }
  return skipped;
}

}  // namespace

std::unique_ptr<SquishedDawg> SquishTrie(const Trie& trie) {
  const std::vector<TrieNode>& nodes = trie.nodes();
  const int64_t node_count = static_cast<int64_t>(nodes.size());
  // canonical[n]: merged node number (0 = leaf, no edges); unique node 0 is the root.
  std::vector<int64_t> canonical(node_count, 0);
  std::vector<NodeSignature> unique_nodes(1);
  std::map<NodeSignature, int64_t> by_signature;
  for (int64_t n = node_count - 1; n >= 0; --n) {
    NodeSignature signature;
    for (EDGE_RECORD record : nodes[n].forward_edges) {
      if (trie.MarkerOfRecord(record)) {
        tprintf("A word graph with repeatable pattern elements has no stored form\n");
        return nullptr;
      }
      const NODE_REF target = trie.NextNodeOfRecord(record);
      signature.emplace_back(trie.LetterOfRecord(record), trie.WordEndOfRecord(record),
                             target == 0 ? 0 : canonical[target]);
    }
    std::sort(signature.begin(), signature.end());
    if (n == 0) {
      unique_nodes[0] = signature;
      break;
    }
    if (signature.empty()) continue;
    auto found = by_signature.find(signature);
    if (found != by_signature.end()) {
      canonical[n] = found->second;
    } else {
      canonical[n] = static_cast<int64_t>(unique_nodes.size());
      by_signature.emplace(signature, canonical[n]);
      unique_nodes.push_back(signature);
    }
  }
  // Layout: the root's edges first, then each merged node's edges in turn.
  std::vector<int64_t> offsets(unique_nodes.size(), 0);
  int64_t total = std::max<int64_t>(1, static_cast<int64_t>(unique_nodes[0].size()));
  for (size_t u = 1; u < unique_nodes.size(); ++u) {
    offsets[u] = total;
    total += static_cast<int64_t>(unique_nodes[u].size());
  }
  auto dawg = std::make_unique<SquishedDawg>(trie.type(), trie.lang(), trie.permuter(), 0);
  // The layout of the result equals the trie's (same character-set size).
  std::vector<EDGE_RECORD> edges(total, trie.next_node_mask());
  for (size_t u = 0; u < unique_nodes.size(); ++u) {
    const NodeSignature& signature = unique_nodes[u];
    for (size_t e = 0; e < signature.size(); ++e) {
      const auto& [letter, word_end, target] = signature[e];
      int flags = word_end ? kWordEndFlag : 0;
      if (e + 1 == signature.size()) flags |= kMarkerFlag;
      edges[offsets[u] + e] = trie.MakeRecord(target == 0 ? 0 : offsets[target], flags, letter);
    }
  }
  if (!dawg->SetEdges(std::move(edges), trie.unicharset_size())) return nullptr;
  return dawg;
}

bool SerializeWordGraph(const std::vector<std::string>& words, const UnicharSet& unicharset,
                        std::vector<char>* bytes) {
  Trie trie(DAWG_WORD, "", PERMUTER_SYSTEM_DICTIONARY, unicharset.size(), 0);
  const int skipped = BuildTrie(words, unicharset, &trie);
  if (skipped > 0) {
    tprintf("Word graph: skipped %d of %zu words (empty or not in the character set)\n", skipped,
            words.size());
  }
  if (trie.empty()) {
    tprintf("Word graph: no word could be encoded\n");
    return false;
  }
  std::unique_ptr<SquishedDawg> dawg = SquishTrie(trie);
  if (dawg == nullptr) return false;
  TFile fp;
  fp.OpenWrite(bytes);
  return dawg->Save(&fp);
}

bool WriteWordGraph(const std::vector<std::string>& words, const UnicharSet& unicharset,
                    const std::string& path) {
  std::vector<char> bytes;
  if (!SerializeWordGraph(words, unicharset, &bytes)) return false;
  TFile fp;
  fp.OpenWrite(nullptr);
  if (fp.WriteItems(bytes.data(), 1, bytes.size()) != static_cast<int>(bytes.size()) ||
      !fp.CloseWrite(path)) {
    tprintf("Word graph: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace vellacore
