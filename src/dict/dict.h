// The dictionary set of one language: its ordered word graphs, which graphs may follow which,
// and the letter-by-letter test (def_letter_is_okay) asked by the beam search, the word
// acceptance test and the legacy word search.
//
//   DictConfig       the dictionary parameters a set reads (copied from the engine's)
//   LetterTestArgs   active positions in, updated positions, permuter and valid end out
//   Dict             loading (shared cache + user tries), letter test, whole-word, case and
//                    acceptance tests, the pending hyphenated word
//
// Notes:
//   (1) Graphs from the shared cache are shared between sets; tries are owned by the set.
//   (2) The character set is not owned; user patterns add their six class characters to it.
#ifndef VELLACORE_DICT_DICT_H_
#define VELLACORE_DICT_DICT_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dict/ambigs.h"
#include "dict/dawg.h"
#include "dict/dawgcache.h"
#include "dict/trie.h"

namespace vellacore {

class TFile;
class VelldataManager;
class WERD_CHOICE;
class WERD_RES;
struct EngineParams;

struct DictConfig {
  bool load_system_dawg = true;
  bool load_freq_dawg = true;
  bool load_unambig_dawg = true;
  bool load_punc_dawg = true;
  bool load_number_dawg = true;
  bool load_bigram_dawg = true;
  std::string user_words_file;
  std::string user_words_suffix;
  std::string user_patterns_file;
  std::string user_patterns_suffix;
  int dawg_debug_level = 0;
  int hyphen_debug_level = 0;
  // Word acceptance.
  double stopper_nondict_certainty_base = -2.5;
  int stopper_smallword_size = 2;
  double stopper_certainty_per_char = -0.5;
  bool stopper_no_acceptable_choices = false;
  int stopper_debug_level = 0;
  // Ambiguity tables and the dictionary permutation.
  int max_permuter_attempts = 10000;
  int ambigs_debug_level = 0;
  bool ambigs_training = false;  // leave out the language's own table
  bool use_ambigs_for_adaption = false;
  // The document dictionary.
  bool save_doc_words = false;
  double doc_dict_pending_threshold = 0.0;
  double doc_dict_certainty_threshold = -2.25;
  // Data path prefix the suffix parameters are appended to (language data path + language).
  std::string data_path_prefix;

  // The engine's current values (the data path prefix is left empty).
  static DictConfig FromParams(const EngineParams& params);
};

struct LetterTestArgs {
  LetterTestArgs(DictPositionList* active, DictPositionList* updated, int initial_permuter)
      : active_dawgs(active), updated_dawgs(updated), permuter(initial_permuter) {}
  DictPositionList* active_dawgs;
  DictPositionList* updated_dawgs;
  int permuter;
  bool valid_end = false;
};

class Dict {
 public:
  // Opens component id of the language data into fp; false when absent.
  using ComponentReader = std::function<bool(int component_id, TFile* fp)>;

  explicit Dict(UnicharSet* unicharset);
  Dict(const Dict&) = delete;
  Dict& operator=(const Dict&) = delete;
  ~Dict();

  DictConfig& config() { return config_; }
  const DictConfig& config() const { return config_; }
  const UnicharSet& unicharset() const { return *unicharset_; }

  // Graph loaders. container_name keys the shared cache. Both finish with BuildSuccessors and
  // return false when the set ended up with no graph at all.
  bool LoadLSTM(const std::string& lang, const std::string& container_name,
                const ComponentReader& reader);
  bool Load(const std::string& lang, const std::string& container_name,
            const ComponentReader& reader);
  // The same, reading the components of a loaded language data container.
  bool LoadLSTM(const std::string& lang, VelldataManager* manager);
  bool Load(const std::string& lang, VelldataManager* manager);
  // Loads one stored graph for the given component (no cache); nullptr on failure or for a
  // component that is not a word graph.
  static std::unique_ptr<SquishedDawg> LoadComponentGraph(int component_id, const std::string& lang,
                                                          TFile* fp, int debug_level);

  // Adds a graph the set owns (user tries, tests, tools). Call BuildSuccessors afterwards.
  void AddOwnedGraph(std::unique_ptr<Dawg> dawg);
  // Loads the user words and user patterns tries named by the configuration.
  void LoadUserTries(const std::string& lang);
  // Rebuilds the successor lists; false when the set has no graphs.
  bool BuildSuccessors();
  // Releases every graph (cached ones back to the cache, owned ones deleted).
  void End();

  int NumDawgs() const { return static_cast<int>(dawgs_.size()); }
  const Dawg* GetDawg(int index) const { return dawgs_[index]; }
  const Dawg* GetPuncDawg() const { return punc_dawg_; }
  const Dawg* GetUnambigDawg() const { return unambig_dawg_; }
  const Dawg* GetBigramDawg() const { return bigram_dawg_; }
  const std::vector<int>& SuccessorsOf(int index) const { return successors_[index]; }

  // The positions a word starts from.
  void DefaultInitialPositions(DictPositionList* positions, bool suppress_patterns) const;
  // The same; without after_hyphen a pending hyphenated word is ignored (the start of the
  // second part of a compound).
  void InitialPositions(DictPositionList* positions, bool suppress_patterns,
                        bool after_hyphen) const;
  // Whether one of the positions has just completed a word of a word graph (not through
  // trailing punctuation).
  bool EndsWordInWordGraph(const DictPositionList& positions) const;
  // Whether the character can continue any active position; returns the permuter (0: no).
  int def_letter_is_okay(LetterTestArgs* args, const UnicharSet& unicharset, UnicharId unichar_id,
                         bool word_end) const;
  // Permuter of a dictionary word (user pattern .. compound, or number when allowed), else 0.
  int IsValidWord(const std::vector<UnicharId>& word, bool numbers_ok) const;
  int IsValidWord(const WERD_CHOICE& word, bool numbers_ok) const;
  bool CaseIsOk(const std::vector<UnicharId>& word) const;
  bool CaseIsOk(const WERD_CHOICE& word) const;
  bool LanguageIsSpaceDelimited() const;
  // The final acceptance test of a recognised word: its best choice is the only one and its
  // certainty beats a threshold that is lower for longer dictionary words of acceptable case.
  bool WordIsAcceptable(const WERD_RES& word) const;

  float reject_offset() const { return reject_offset_; }
  void set_reject_offset(float offset) { reject_offset_ = offset; }

  // Pending hyphenated word (legacy word search).
  bool Hyphenated() const { return has_hyphen_word_ && !last_word_on_line_; }
  bool last_word_on_line() const { return last_word_on_line_; }
  void SetHyphenWord(const std::vector<UnicharId>& word, float rating,
                     const DictPositionList& positions);
  void ResetHyphenVars(bool last_word_on_line);
  const std::vector<UnicharId>& hyphen_word() const { return hyphen_word_; }

  // Ids of the characters that word joining and the legacy search treat specially
  // (INVALID_UNICHAR_ID when absent); set by the loaders from the character set.
  UnicharId apostrophe_unichar_id() const { return apostrophe_unichar_id_; }
  UnicharId question_unichar_id() const { return question_unichar_id_; }
  UnicharId slash_unichar_id() const { return slash_unichar_id_; }
  UnicharId hyphen_unichar_id() const { return hyphen_unichar_id_; }

  // The built-in and the language's ambiguity tables (read by Load).
  const UnicharAmbigs& ambigs() const { return ambigs_; }
  UnicharAmbigs* mutable_ambigs() { return &ambigs_; }
  // Reads the built-in table and, unless ambigs_training, the unicharambigs component.
  void LoadAmbigs(const ComponentReader& reader);

  // Adds a word read in this document to the document dictionary: at once when it is
  // confident and has three or more characters, on its second sighting otherwise (a
  // two-character word only when both are upper case). With save_doc_words the word is also
  // appended to doc_file (when not empty). Returns whether the word entered the dictionary.
  bool LearnDocumentWord(const WERD_CHOICE& word, const std::string& doc_file);
  // Whether the two words, without leading and trailing punctuation and with single digits
  // counted alike, are a pair of the bigram graph; false without one.
  bool IsKnownWordPair(const WERD_CHOICE& first, const WERD_CHOICE& second) const;

  Trie* document_words() { return document_words_; }
  Trie* pending_words() { return pending_words_.get(); }

 private:
  // Fetches a component's graph through the shared cache and appends it.
  Dawg* LoadCached(int component_id, const std::string& lang, const std::string& container_name,
                   const ComponentReader& reader);
  void AppendGraph(Dawg* dawg, bool owned);
  void FindSpecialCharacters();
  bool PuncDawgUsable() const;
  static UnicharId LetterForDawg(UnicharId unichar_id, const Dawg* dawg,
                                 const UnicharSet& unicharset);
  // Node after an edge: root for NO_EDGE, none when the edge returns to the root.
  static NODE_REF StartNodeOf(const Dawg* dawg, EDGE_REF edge);
  void MatchPatternEdges(const Dawg* dawg, const DictPosition& position, UnicharId unichar_id,
                         bool word_end, const UnicharSet& unicharset, LetterTestArgs* args,
                         int* permuter) const;

  UnicharSet* unicharset_;
  DictConfig config_;
  DawgCache* cache_;
  std::vector<Dawg*> dawgs_;
  std::vector<bool> owned_;
  std::vector<std::vector<int>> successors_;
  const Dawg* punc_dawg_ = nullptr;
  const Dawg* bigram_dawg_ = nullptr;
  const Dawg* unambig_dawg_ = nullptr;
  Dawg* bigram_holder_ = nullptr;  // the bigram graph is not in dawgs_
  Trie* document_words_ = nullptr;
  std::unique_ptr<Trie> pending_words_;
  float reject_offset_ = 0.0f;
  UnicharAmbigs ambigs_;
  UnicharId apostrophe_unichar_id_ = INVALID_UNICHAR_ID;
  UnicharId question_unichar_id_ = INVALID_UNICHAR_ID;
  UnicharId slash_unichar_id_ = INVALID_UNICHAR_ID;
  UnicharId hyphen_unichar_id_ = INVALID_UNICHAR_ID;

  bool last_word_on_line_ = false;
  bool has_hyphen_word_ = false;
  float hyphen_rating_ = 0.0f;
  std::vector<UnicharId> hyphen_word_;
  DictPositionList hyphen_positions_;
};

}  // namespace vellacore

#endif  // VELLACORE_DICT_DICT_H_
