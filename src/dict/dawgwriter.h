// Word-graph writer: word list -> Trie -> compact SquishedDawg -> stored form, for the training
// tools that build a language's dictionary components.
//
//   SquishTrie          merges equal sub-graphs of a trie into a SquishedDawg
//   SerializeWordGraph  words -> stored graph bytes (a container component's content)
//   WriteWordGraph      words -> stored graph file
//
// Notes:
//   (1) Every node of the result holds exactly one edge per letter; the root's edges are sorted
//       by letter, so the reader's binary search finds every word.
//   (2) Words are encoded with the given character set; empty words and words with characters
//       outside it are skipped (and counted in the message). The space (id 0) is kept: it is the
//       pattern character of punctuation and number graphs.
//   (3) Pattern tries (repeatable elements) have no stored form and are refused.
#ifndef VELLACORE_DICT_DAWGWRITER_H_
#define VELLACORE_DICT_DAWGWRITER_H_

#include <memory>
#include <string>
#include <vector>

#include "dict/dawg.h"
#include "dict/trie.h"

namespace vellacore {

// Compact graph with the words of the trie; nullptr (with a message) for a pattern trie.
std::unique_ptr<SquishedDawg> SquishTrie(const Trie& trie);

// Builds the graph of the words and appends its stored form to *bytes (cleared first).
bool SerializeWordGraph(const std::vector<std::string>& words, const UnicharSet& unicharset,
                        std::vector<char>* bytes);

// Builds the graph of the words and writes its stored form to path. Returns false, with a
// message, when no word could be encoded or the file cannot be written.
bool WriteWordGraph(const std::vector<std::string>& words, const UnicharSet& unicharset,
                    const std::string& path);

}  // namespace vellacore

#endif  // VELLACORE_DICT_DAWGWRITER_H_
