// Dictionary set: graph loading through the shared cache, successors, initial positions, the
// letter test, whole-word test, case test and the pending hyphenated word.
#include "dict/dict.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccutil/engineparams.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/velldatamanager.h"

namespace vellacore {

namespace {

// May a graph of kind `to` follow one of kind `from` (rows: from, columns: to)?
constexpr bool kSuccessorTable[kNumDawgKinds][kNumDawgKinds] = {
    {false, true, true, false},    // punctuation -> word, number
    {true, false, false, false},   // word -> punctuation
    {true, false, false, false},   // number -> punctuation
    {false, false, false, false},  // pattern -> nothing
};

struct ComponentInfo {
  int id;
  const char* name;
  DawgKind type;
  int permuter;
};

// The name column is the second half of the shared cache key that LoadCached builds, so two rows
// with the same name would answer for each other's graph. Kind and permuter are taken from this
// table, since LoadComponentGraph hands them to the graph before it reads the stored form.
const ComponentInfo kGraphComponents[] = {
    {VELLDATA_PUNC_DAWG, "punc-dawg", DAWG_PUNCTUATION, PERMUTER_PUNCTUATION},
    {VELLDATA_WORD_DAWG, "word-dawg", DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY},
    {VELLDATA_NUMBER_DAWG, "number-dawg", DAWG_NUMBER, PERMUTER_NUMBER},
    {VELLDATA_FREQ_DAWG, "freq-dawg", DAWG_WORD, PERMUTER_FREQUENT_WORDS_DICTIONARY},
    {VELLDATA_BIGRAM_DAWG, "bigram-dawg", DAWG_WORD, PERMUTER_COMPOUND},
    {VELLDATA_UNAMBIG_DAWG, "unambig-dawg", DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY},
    {VELLDATA_LSTM_PUNC_DAWG, "lstm-punc-dawg", DAWG_PUNCTUATION, PERMUTER_PUNCTUATION},
    {VELLDATA_LSTM_WORD_DAWG, "lstm-word-dawg", DAWG_WORD, PERMUTER_SYSTEM_DICTIONARY},
    {VELLDATA_LSTM_NUMBER_DAWG, "lstm-number-dawg", DAWG_NUMBER, PERMUTER_NUMBER},
};

// Returns nullptr for an id without a row. Both graph loaders test for that before they read, so
// asking for a component that is not a graph just yields no graph.
const ComponentInfo* FindComponent(int component_id) {
  for (const ComponentInfo& info : kGraphComponents) {
    if (info.id == component_id) return &info;
  }
  return nullptr;
}

// Case classes of the case state machine.
enum CaseClass { kCaseOther = 0, kCaseUpper = 1, kCaseLower = 2, kCaseDigit = 3 };

// Rows are the current state, columns the CaseClass of the next character, and -1 refuses the
// word. "USA" goes 0, 1, 3, 3 and passes; "McDo" goes 0, 1, 2 and fails on the D. A new CaseClass
// needs a column in each row, in enum order.
constexpr int kCaseTransitions[6][4] = {
    {0, 1, 5, 4},    // start
    {0, 3, 2, 4},    // after an initial capital
    {0, -1, 2, -1},  // after lower case
    {0, 3, -1, 4},   // after upper case
    {0, -1, -1, 4},  // after a digit
    {5, -1, 2, -1},  // after an initial lower-case letter
};

std::vector<UnicharId> IdsOf(const WERD_CHOICE& word) {
  std::vector<UnicharId> ids;
  for (unsigned i = 0; i < word.length(); ++i) ids.push_back(word.unichar_id(i));
  return ids;
}

}  // namespace

// The values are copied, so a later change to params does not reach a set configured earlier. The
// load switches and user file names must be in config() before a loader runs, because they are
// read during loading; the stopper and document thresholds are read afresh on each call.
DictConfig DictConfig::FromParams(const EngineParams& params) {
  DictConfig config;
  config.load_system_dawg = params.load_system_dawg;
  config.load_freq_dawg = params.load_freq_dawg;
  config.load_unambig_dawg = params.load_unambig_dawg;
  config.load_punc_dawg = params.load_punc_dawg;
  config.load_number_dawg = params.load_number_dawg;
  config.load_bigram_dawg = params.load_bigram_dawg;
  config.user_words_file = params.user_words_file.value();
  config.user_words_suffix = params.user_words_suffix.value();
  config.user_patterns_file = params.user_patterns_file.value();
  config.user_patterns_suffix = params.user_patterns_suffix.value();
  config.dawg_debug_level = params.dawg_debug_level;
  config.hyphen_debug_level = params.hyphen_debug_level;
  config.stopper_nondict_certainty_base = params.stopper_nondict_certainty_base;
  config.stopper_smallword_size = params.stopper_smallword_size;
  config.stopper_certainty_per_char = params.stopper_certainty_per_char;
  config.stopper_no_acceptable_choices = params.stopper_no_acceptable_choices;
  config.stopper_debug_level = params.stopper_debug_level;
  config.max_permuter_attempts = params.max_permuter_attempts;
  config.ambigs_debug_level = params.ambigs_debug_level;
  config.ambigs_training = params.velledit_ambigs_training;
  config.use_ambigs_for_adaption = params.use_ambigs_for_adaption;
  config.save_doc_words = params.save_doc_words;
  config.doc_dict_pending_threshold = params.doc_dict_pending_threshold;
  config.doc_dict_certainty_threshold = params.doc_dict_certainty_threshold;
  return config;
}

// The character set pointer is kept, not copied, so the set must outlive this object. It is not
// const because loading user patterns adds characters to it.
Dict::Dict(UnicharSet* unicharset) : unicharset_(unicharset), cache_(SharedDawgCache()) {}

Dict::~Dict() { End(); }

// Each graph goes back the way it came: owned ones are deleted, cached ones released. Running it
// twice is harmless, since the first run leaves the lists empty and the holder null; the
// destructor relies on that after an explicit End.
void Dict::End() {
  for (size_t i = 0; i < dawgs_.size(); ++i) {
    if (owned_[i]) {
      delete dawgs_[i];
    } else {
      cache_->Release(dawgs_[i]);
    }
  }
  // The bigram graph is not in dawgs_, so the loop above misses it and its cache reference has to
  // be given back separately.
  if (bigram_holder_ != nullptr) cache_->Release(bigram_holder_);
  bigram_holder_ = nullptr;
  dawgs_.clear();
  owned_.clear();
  successors_.clear();
  punc_dawg_ = nullptr;
  bigram_dawg_ = nullptr;
  unambig_dawg_ = nullptr;
  // This pointed at a trie that was owned through dawgs_ and has just been deleted, so it is
  // cleared here and not freed again.
  document_words_ = nullptr;
  pending_words_.reset();
}

std::unique_ptr<SquishedDawg> Dict::LoadComponentGraph(int component_id, const std::string& lang,
                                                       TFile* fp, int debug_level) {
  const ComponentInfo* info = FindComponent(component_id);
  if (info == nullptr) return nullptr;
  auto dawg = std::make_unique<SquishedDawg>(info->type, lang, info->permuter, debug_level);
  if (!dawg->Load(fp)) return nullptr;
  return dawg;
}

// Returns the graph without adding it to dawgs_; the caller decides where it goes. Whatever comes
// back has to be returned with cache_->Release, which End does for entries marked as not owned and
// for the bigram holder.
Dawg* Dict::LoadCached(int component_id, const std::string& lang, const std::string& container_name,
                       const ComponentReader& reader) {
  const ComponentInfo* info = FindComponent(component_id);
  if (info == nullptr) return nullptr;
  const int debug_level = config_.dawg_debug_level;
  // The key is the container name followed directly by the component name: container "eng" and the
  // word graph give "engword-dawg". The lambda captures this call's arguments by reference, so it
  // can be used only while Get is running.
  return cache_->Get(container_name + info->name, [&]() -> std::unique_ptr<Dawg> {
    TFile fp;
    if (!reader || !reader(component_id, &fp)) return nullptr;
    return LoadComponentGraph(component_id, lang, &fp, debug_level);
  });
}

// Runs at the start of both loaders and again in BuildSuccessors, so a set filled through
// AddOwnedGraph alone also gets its ids once its successors are built.
void Dict::FindSpecialCharacters() {
  apostrophe_unichar_id_ = unicharset_->id_of("'");
  question_unichar_id_ = unicharset_->id_of("?");
  slash_unichar_id_ = unicharset_->id_of("/");
  hyphen_unichar_id_ = unicharset_->id_of("-");
}

// dawgs_ and owned_ must grow together because End reads them by the same index. That index is
// also how a DictPosition names its graph, so the order of appending fixes the meaning of stored
// positions.
void Dict::AppendGraph(Dawg* dawg, bool owned) {
  dawgs_.push_back(dawg);
  owned_.push_back(owned);
}

// Takes ownership; a null graph is ignored. The first punctuation graph becomes punc_dawg_ only
// when none is set, so one loaded from the language data keeps its role.
void Dict::AddOwnedGraph(std::unique_ptr<Dawg> dawg) {
  if (dawg == nullptr) return;
  Dawg* raw = dawg.release();
  AppendGraph(raw, true);
  if (raw->type() == DAWG_PUNCTUATION && punc_dawg_ == nullptr) punc_dawg_ = raw;
}

// A component that is switched off, absent or unreadable is skipped and the rest still load.
// Graphs are added to those already held, so call End before loading a set anew. No document or
// pending trie is made here, so a set loaded only this way learns no document words.
bool Dict::LoadLSTM(const std::string& lang, const std::string& container_name,
                    const ComponentReader& reader) {
  FindSpecialCharacters();
  const std::pair<int, bool> wanted[] = {
      {VELLDATA_LSTM_PUNC_DAWG, config_.load_punc_dawg},
      {VELLDATA_LSTM_WORD_DAWG, config_.load_system_dawg},
      {VELLDATA_LSTM_NUMBER_DAWG, config_.load_number_dawg},
  };
  for (const auto& [component, enabled] : wanted) {
    if (!enabled) continue;
    Dawg* dawg = LoadCached(component, lang, container_name, reader);
    if (dawg == nullptr) continue;
    AppendGraph(dawg, false);
    if (component == VELLDATA_LSTM_PUNC_DAWG) punc_dawg_ = dawg;
  }
  LoadUserTries(lang);
  return BuildSuccessors();
}

// Works like LoadLSTM with the other component ids, then adds the ambiguity tables and the two
// document tries. The document trie is appended whatever else was found, so dawgs_ is not empty at
// the end and the result is true even when every component is absent.
bool Dict::Load(const std::string& lang, const std::string& container_name,
                const ComponentReader& reader) {
  FindSpecialCharacters();
  const std::pair<int, bool> wanted[] = {
      {VELLDATA_PUNC_DAWG, config_.load_punc_dawg},
      {VELLDATA_WORD_DAWG, config_.load_system_dawg},
      {VELLDATA_NUMBER_DAWG, config_.load_number_dawg},
      {VELLDATA_BIGRAM_DAWG, config_.load_bigram_dawg},
      {VELLDATA_FREQ_DAWG, config_.load_freq_dawg},
      {VELLDATA_UNAMBIG_DAWG, config_.load_unambig_dawg},
  };
  for (const auto& [component, enabled] : wanted) {
    if (!enabled) continue;
    Dawg* dawg = LoadCached(component, lang, container_name, reader);
    if (dawg == nullptr) continue;
    // Kept out of dawgs_ so that the letter test does not walk word pairs as if they were words;
    // IsKnownWordPair asks this graph directly.
    if (component == VELLDATA_BIGRAM_DAWG) {
      bigram_holder_ = dawg;
      bigram_dawg_ = dawg;
      continue;
    }
    AppendGraph(dawg, false);
    if (component == VELLDATA_PUNC_DAWG) punc_dawg_ = dawg;
    if (component == VELLDATA_UNAMBIG_DAWG) unambig_dawg_ = dawg;
  }
  LoadAmbigs(reader);
  LoadUserTries(lang);
  // Made after LoadUserTries, which may add class characters to the character set, so the size
  // passed here already counts them.
  auto document = std::make_unique<Trie>(DAWG_WORD, lang, PERMUTER_DOCUMENT_DICTIONARY,
                                         unicharset_->size(), config_.dawg_debug_level);
  // The plain pointer has to be taken before the move. Ownership passes to dawgs_, which also
  // makes each learned word visible to the letter test at once.
  document_words_ = document.get();
  AddOwnedGraph(std::move(document));
  // Not part of dawgs_, so a word waiting here for its second sighting does not yet count as a
  // dictionary word.
  pending_words_ = std::make_unique<Trie>(DAWG_WORD, lang, PERMUTER_NONE, unicharset_->size(),
                                          config_.dawg_debug_level);
  return BuildSuccessors();
}

namespace {

// The manager is captured as a plain pointer and must stay alive while the reader is in use. A
// null manager gives a reader that reports each component as absent.
Dict::ComponentReader ReaderOf(VelldataManager* manager) {
  return [manager](int component_id, TFile* fp) {
    return manager != nullptr && manager->GetComponent(static_cast<VelldataType>(component_id), fp);
  };
}

}  // namespace

bool Dict::LoadLSTM(const std::string& lang, VelldataManager* manager) {
  const std::string name = manager != nullptr ? manager->data_file_name() : std::string();
  return LoadLSTM(lang, name, ReaderOf(manager));
}

bool Dict::Load(const std::string& lang, VelldataManager* manager) {
  const std::string name = manager != nullptr ? manager->data_file_name() : std::string();
  return Load(lang, name, ReaderOf(manager));
}

// A full file name wins over a suffix. With the prefix "data/eng." and the suffix "user-words" the
// path is "data/eng.user-words". A list that cannot be read drops its trie without a failure
// result, so loading goes on without it.
void Dict::LoadUserTries(const std::string& lang) {
  if (!config_.user_words_file.empty() || !config_.user_words_suffix.empty()) {
    const std::string path = !config_.user_words_file.empty()
                                 ? config_.user_words_file
                                 : config_.data_path_prefix + config_.user_words_suffix;
    auto trie = std::make_unique<Trie>(DAWG_WORD, lang, PERMUTER_USER_DICTIONARY,
                                       unicharset_->size(), config_.dawg_debug_level);
    if (trie->ReadAndAddWordList(path, *unicharset_)) AddOwnedGraph(std::move(trie));
  }
  if (!config_.user_patterns_file.empty() || !config_.user_patterns_suffix.empty()) {
    const std::string path = !config_.user_patterns_file.empty()
                                 ? config_.user_patterns_file
                                 : config_.data_path_prefix + config_.user_patterns_suffix;
    auto trie = std::make_unique<Trie>(DAWG_PATTERN, lang, PERMUTER_USER_PATTERN,
                                       unicharset_->size(), config_.dawg_debug_level);
    // Has to come before the list is read, and changes the shared character set even if reading
    // the list then fails.
    trie->initialize_patterns(unicharset_);
    if (trie->read_pattern_list(path, *unicharset_)) AddOwnedGraph(std::move(trie));
  }
}

// Sizes the tables for the character set and loads the built-in table first, then the language's
// own. In training, without a reader or without the component, the built-in table is what remains.
void Dict::LoadAmbigs(const ComponentReader& reader) {
  ambigs_.InitForCharset(*unicharset_);
  ambigs_.LoadUniversal(*unicharset_);
  if (config_.ambigs_training || !reader) return;
  TFile fp;
  if (!reader(VELLDATA_UNICHARAMBIGS, &fp)) return;
  ambigs_.Load(&fp, *unicharset_, config_.ambigs_debug_level, config_.use_ambigs_for_adaption);
}

// Must run after the last graph is added: the letter test indexes successors_ by graph index and
// would run past its end for a graph added later. With punctuation, word, number and document
// graphs at 0 to 3, all of one language, the lists are {1, 2, 3}, {0}, {0} and {0}.
bool Dict::BuildSuccessors() {
  FindSpecialCharacters();
  successors_.assign(dawgs_.size(), std::vector<int>());
  if (dawgs_.empty()) return false;
  for (size_t i = 0; i < dawgs_.size(); ++i) {
    for (size_t j = 0; j < dawgs_.size(); ++j) {
      // Graphs of different languages are not linked, even where their kinds would allow it.
      if (dawgs_[i]->lang() == dawgs_[j]->lang() &&
          kSuccessorTable[dawgs_[i]->type()][dawgs_[j]->type()]) {
        successors_[i].push_back(static_cast<int>(j));
      }
    }
  }
  return true;
}

// Tests whether the punctuation graph accepts the pattern character (id 0) alone, which stands for
// a word with no punctuation around it. Without that entry a bare word could not be reached
// through punctuation, and InitialPositions then starts word graphs directly.
bool Dict::PuncDawgUsable() const {
  return punc_dawg_ != nullptr && punc_dawg_->FindEdge(0, 0, true) != NO_EDGE;
}

void Dict::DefaultInitialPositions(DictPositionList* positions, bool suppress_patterns) const {
  InitialPositions(positions, suppress_patterns, true);
}

// With punctuation, word and pattern graphs at 0, 1 and 2 and a usable punctuation graph, the
// starts are punctuation 0 and pattern 2; word graph 1 is entered later through successors_.
// Pattern graphs start directly in either case, as the successor table does not let them follow
// punctuation. Positions are added to the list without clearing it, so pass an empty one, except
// that a pending hyphenated word replaces the content.
void Dict::InitialPositions(DictPositionList* positions, bool suppress_patterns,
                            bool after_hyphen) const {
  const bool debug = config_.dawg_debug_level > 0;
  if (after_hyphen && Hyphenated()) {
    *positions = hyphen_positions_;
    if (config_.dawg_debug_level > 2) {
      for (const DictPosition& position : hyphen_positions_) {
        tprintf("Adding hyphen beginning dawg [%d, %lld]\n", position.dawg_index,
                static_cast<long long>(position.dawg_ref));
      }
    }
    return;
  }
  const bool punc_usable = PuncDawgUsable();
  for (size_t i = 0; i < dawgs_.size(); ++i) {
    const DawgKind type = dawgs_[i]->type();
    if (suppress_patterns && type == DAWG_PATTERN) continue;
    const int index = static_cast<int>(i);
    if (type == DAWG_PUNCTUATION) {
      positions->AddUnique(DictPosition(-1, NO_EDGE, index, NO_EDGE, false), false, "");
      if (debug) tprintf("Adding beginning punc dawg [%d, %lld]\n", index, -1LL);
    } else if (!punc_usable || !kSuccessorTable[DAWG_PUNCTUATION][type]) {
      positions->AddUnique(DictPosition(index, NO_EDGE, -1, NO_EDGE, false), false, "");
      if (debug) tprintf("Adding beginning dawg [%d, %lld]\n", index, -1LL);
    }
  }
}

// Number graphs hold one digit symbol, id 0, for all digits, so "3.5" and "8.1" both walk the
// edges 0 . 0. For other graph kinds the id passes through unchanged.
UnicharId Dict::LetterForDawg(UnicharId unichar_id, const Dawg* dawg,
                              const UnicharSet& unicharset) {
  if (dawg->type() == DAWG_NUMBER && unichar_id >= 0 && unichar_id < unicharset.size() &&
      unicharset.get_isdigit(unichar_id)) {
    return 0;
  }
  return unichar_id;
}

// An edge whose target is node 0 has nothing after it. Returning NO_EDGE for it keeps a finished
// word from starting over at the root, which is also node 0. Callers must test the result before
// they pass it to FindEdge.
NODE_REF Dict::StartNodeOf(const Dawg* dawg, EDGE_REF edge) {
  if (edge == NO_EDGE) return 0;
  const NODE_REF node = dawg->TargetNode(edge);
  return node == 0 ? NO_EDGE : node;
}

// Tries the character itself and each class PatternClassesOf gives for it, and keeps every match,
// so one position can turn into several. The results go into the caller's lists and permuter, as
// for any other graph.
void Dict::MatchPatternEdges(const Dawg* dawg, const DictPosition& position, UnicharId unichar_id,
                             bool word_end, const UnicharSet& unicharset, LetterTestArgs* args,
                             int* permuter) const {
  const bool debug = config_.dawg_debug_level > 0;
  std::vector<UnicharId> candidates(1, unichar_id);
  dawg->PatternClassesOf(unichar_id, unicharset, &candidates);
  const NODE_REF node = StartNodeOf(dawg, position.dawg_ref);
  for (UnicharId candidate : candidates) {
    // The second lookup starts from the edge, not from the node after it, so it is made even when
    // no node follows. A repeatable element at the end of a pattern can therefore still take more
    // characters.
    const EDGE_REF edges[2] = {
        node == NO_EDGE ? NO_EDGE : dawg->FindEdge(node, candidate, word_end),
        dawg->RepeatEdgeOf(position.dawg_ref, candidate, word_end)};
    for (EDGE_REF edge : edges) {
      if (edge == NO_EDGE) continue;
      if (debug) {
        tprintf("Pattern dawg: [%d, %lld] edge=%lld\n", position.dawg_index,
                static_cast<long long>(position.dawg_ref), static_cast<long long>(edge));
        tprintf("Letter found in pattern dawg %d\n", position.dawg_index);
      }
      *permuter = std::max(*permuter, dawg->permuter());
      if (dawg->IsWordEnd(edge)) args->valid_end = true;
      args->updated_dawgs->AddUnique(DictPosition(position.dawg_index, edge, position.punc_index,
                                                  position.punc_ref, position.back_to_punc),
                                     debug, "Append current dawg to updated active dawgs: ");
    }
  }
}

// Moves every active position one character on. A position passes through leading punctuation (no
// word graph yet), the word itself, and trailing punctuation (back_to_punc). For "(a)" the bracket
// follows the punctuation graph, the a takes its pattern edge and a word graph's root edge
// together, and the closing bracket returns to the punctuation graph. The two lists in args must
// be different, because the updated one is cleared before the active one is read.
int Dict::def_letter_is_okay(LetterTestArgs* args, const UnicharSet& unicharset,
                             UnicharId unichar_id, bool word_end) const {
  const bool debug = config_.dawg_debug_level > 0;
  // Id 0 is the pattern character inside the graphs and must not match as text. This exit leaves
  // updated_dawgs and valid_end as they were, so callers have to check the result before using
  // either.
  if (unichar_id == 0 || unichar_id == INVALID_UNICHAR_ID) {
    args->permuter = PERMUTER_NONE;
    return PERMUTER_NONE;
  }
  args->updated_dawgs->clear();
  args->valid_end = false;
  int permuter = PERMUTER_NONE;
  const int num_dawgs = static_cast<int>(dawgs_.size());
  for (const DictPosition& position : *args->active_dawgs) {
    const bool has_dawg = position.dawg_index >= 0 && position.dawg_index < num_dawgs;
    const bool has_punc = position.punc_index >= 0 && position.punc_index < num_dawgs;
    if (!has_dawg && !has_punc) {
      tprintf("Received DawgPosition with no dawg or punc_dawg.  wth?\n");
      continue;
    }
    const Dawg* punc = has_punc ? dawgs_[position.punc_index] : nullptr;
    if (!has_dawg) {
      // Inside leading punctuation: either the word starts here, or punctuation continues.
      const NODE_REF punc_node = StartNodeOf(punc, position.punc_ref);
      const EDGE_REF pattern_edge =
          punc_node == NO_EDGE ? NO_EDGE : punc->FindEdge(punc_node, 0, word_end);
      // The pattern edge marks the place of the word within the punctuation. The new position
      // remembers it as punc_ref, so trailing punctuation resumes from there once the word has
      // ended.
      if (pattern_edge != NO_EDGE) {
        for (int successor : successors_[position.punc_index]) {
          const Dawg* dawg = dawgs_[successor];
          const EDGE_REF edge =
              dawg->FindEdge(0, LetterForDawg(unichar_id, dawg, unicharset), word_end);
          if (edge == NO_EDGE) continue;
          args->updated_dawgs->AddUnique(
              DictPosition(successor, edge, position.punc_index, pattern_edge, false), debug,
              "Append transition from punc dawg to current dawgs: ");
          permuter = std::max(permuter, dawg->permuter());
          if (dawg->IsWordEnd(edge) && punc->IsWordEnd(pattern_edge)) args->valid_end = true;
        }
      }
      // Tried even if a word has just started with the same character: one such as an apostrophe
      // may be both, and both readings stay alive until later characters decide.
      const EDGE_REF punc_edge =
          punc_node == NO_EDGE ? NO_EDGE : punc->FindEdge(punc_node, unichar_id, word_end);
      if (punc_edge != NO_EDGE) {
        args->updated_dawgs->AddUnique(
            DictPosition(-1, NO_EDGE, position.punc_index, punc_edge, false), debug,
            "Extend punctuation dawg: ");
        permuter = std::max(permuter, static_cast<int>(PERMUTER_PUNCTUATION));
        if (punc->IsWordEnd(punc_edge)) args->valid_end = true;
      }
      continue;
    }
    const Dawg* dawg = dawgs_[position.dawg_index];
    // dawg_ref stays on the last edge of the word while punc_ref moves on, so this test also holds
    // for the second and later trailing marks.
    if (punc != nullptr && dawg->IsWordEnd(position.dawg_ref)) {
      // The word may have ended: try the character as trailing punctuation.
      const NODE_REF punc_node = StartNodeOf(punc, position.punc_ref);
      const EDGE_REF punc_edge =
          punc_node == NO_EDGE ? NO_EDGE : punc->FindEdge(punc_node, unichar_id, word_end);
      if (punc_edge != NO_EDGE) {
        args->updated_dawgs->AddUnique(DictPosition(position.dawg_index, position.dawg_ref,
                                                    position.punc_index, punc_edge, true),
                                       debug, "Return to punctuation dawg: ");
        permuter = std::max(permuter, dawg->permuter());
        if (punc->IsWordEnd(punc_edge)) args->valid_end = true;
      }
    }
    // Once trailing punctuation has begun, the word itself may not go on.
    if (position.back_to_punc) continue;
    if (dawg->type() == DAWG_PATTERN) {
      MatchPatternEdges(dawg, position, unichar_id, word_end, unicharset, args, &permuter);
      continue;
    }
    const NODE_REF node = StartNodeOf(dawg, position.dawg_ref);
    const EDGE_REF edge =
        node == NO_EDGE
            ? NO_EDGE
            : dawg->FindEdge(node, LetterForDawg(unichar_id, dawg, unicharset), word_end);
    if (config_.dawg_debug_level > 1) {
      tprintf("Active dawg: [%d, %lld] edge=%lld\n", position.dawg_index,
              static_cast<long long>(position.dawg_ref), static_cast<long long>(edge));
    }
    if (edge == NO_EDGE) continue;
    // With only "( 0 )" in the punctuation graph, the word in "(cat" ends while punc_ref is still
    // on the pattern edge, which ends nothing, so the position is dropped. When word_end is false
    // the position lives on and can still meet the closing mark.
    if (word_end && punc != nullptr && !punc->IsWordEnd(position.punc_ref)) {
      if (debug) tprintf("Punctuation constraint not satisfied at end of word.\n");
      continue;
    }
    permuter = std::max(permuter, dawg->permuter());
    // Set even when word_end is false: it tells the caller that the text could stop here, with
    // both word and punctuation complete.
    if (dawg->IsWordEnd(edge) && (punc == nullptr || punc->IsWordEnd(position.punc_ref))) {
      args->valid_end = true;
    }
    args->updated_dawgs->AddUnique(
        DictPosition(position.dawg_index, edge, position.punc_index, position.punc_ref, false),
        debug, "Append current dawg to updated active dawgs: ");
  }
  // A character that no graph accepts resets the permuter to none. Otherwise the new permuter
  // replaces the old, with two exceptions: punctuation does not replace an earlier permuter, and
  // compound stays once set. In "(cat" the bracket gives punctuation and the c replaces it with
  // the word graph's permuter.
  if (args->permuter == PERMUTER_NONE || permuter == PERMUTER_NONE ||
      (permuter != PERMUTER_PUNCTUATION && args->permuter != PERMUTER_COMPOUND)) {
    args->permuter = permuter;
  }
  if (config_.dawg_debug_level >= 2) {
    tprintf("Returning %d for permuter code for this character.\n", args->permuter);
  }
  return args->permuter;
}

// For the second part of a hyphenated word the saved positions are picked up and only the new
// characters are tested. An empty second part tests nothing and gives PERMUTER_NONE. A character
// that fails leaves PERMUTER_NONE in args, so breaking off early needs no result of its own.
int Dict::IsValidWord(const std::vector<UnicharId>& word, bool numbers_ok) const {
  std::vector<UnicharId> full;
  if (Hyphenated()) full = hyphen_word_;
  full.insert(full.end(), word.begin(), word.end());
  if (full.empty() || dawgs_.empty()) return PERMUTER_NONE;
  DictPositionList lists[2];
  // The hyphen's saved positions already cover the stored part of the word.
  const size_t first = Hyphenated() ? hyphen_word_.size() : 0;
  DefaultInitialPositions(&lists[0], false);
  LetterTestArgs args(&lists[0], &lists[1], PERMUTER_NONE);
  for (size_t i = first; i < full.size(); ++i) {
    if (def_letter_is_okay(&args, *unicharset_, full[i], i + 1 == full.size()) == PERMUTER_NONE) {
      break;
    }
    // Only the pointers change places; the two lists take turns as input and output.
    std::swap(args.active_dawgs, args.updated_dawgs);
  }
  const int permuter = args.permuter;
  // A range test on the permuter codes, so it depends on their numeric order: a code inserted
  // between these two would count as a dictionary word.
  if ((permuter >= PERMUTER_USER_PATTERN && permuter <= PERMUTER_COMPOUND) ||
      (numbers_ok && permuter == PERMUTER_NUMBER)) {
    return permuter;
  }
  return PERMUTER_NONE;
}

int Dict::IsValidWord(const WERD_CHOICE& word, bool numbers_ok) const {
  return IsValidWord(IdsOf(word), numbers_ok);
}

bool Dict::CaseIsOk(const WERD_CHOICE& word) const { return CaseIsOk(IdsOf(word)); }

// Ids outside the character set count as "other", which leads back to the start state from every
// state but 5. An empty word passes.
bool Dict::CaseIsOk(const std::vector<UnicharId>& word) const {
  int state = 0;
  for (UnicharId id : word) {
    CaseClass kind = kCaseOther;
    if (id >= 0 && id < unicharset_->size()) {
      if (unicharset_->get_isupper(id)) {
        kind = kCaseUpper;
      } else if (unicharset_->get_islower(id)) {
        kind = kCaseLower;
      } else if (unicharset_->get_isdigit(id)) {
        kind = kCaseDigit;
      }
    }
    state = kCaseTransitions[state][kind];
    if (state < 0) return false;
  }
  // State 5 means that a single lower-case letter has been seen with no second one after it. "a"
  // ends there and is refused, while "it" goes 5, 2 and passes.
  return state != 5;
}

// Script id 0 is taken to mean that the character set has no such script.
bool Dict::LanguageIsSpaceDelimited() const {
  return unicharset_->han_sid() == 0 && unicharset_->katakana_sid() == 0 &&
         unicharset_->thai_sid() == 0;
}

// With the default settings and no reject offset, a word outside the dictionary needs a certainty
// above -2.5. A five-letter dictionary word needs -2.5 + (5 - 2) * -0.5 = -4.0, so -3.5 is
// accepted for it. Numbers are tested with numbers_ok false and so get the plain base.
bool Dict::WordIsAcceptable(const WERD_RES& word) const {
  const WERD_CHOICE* choice = word.best_choice;
  if (choice == nullptr) return false;
  const std::vector<UnicharId> ids = IdsOf(*choice);
  const bool dictionary_word = IsValidWord(ids, false) != PERMUTER_NONE;
  const bool case_ok = CaseIsOk(ids);
  const bool single_choice = word.alternatives.length() <= 1;
  if (config_.stopper_debug_level >= 1) {
    std::string text;
    for (UnicharId id : ids)
      text += unicharset_->contains_unichar_id(id) ? unicharset_->text_of(id) : "";
    tprintf("\nRejecter: %s (word=%c, case=%c, unambig=%c, multiple=%c)\n", text.c_str(),
            dictionary_word ? 'y' : 'n', case_ok ? 'y' : 'n',
            choice->dangerous_ambig_found() ? 'n' : 'y', single_choice ? 'n' : 'y');
  }
  if (ids.empty() || !single_choice) return false;
  double threshold = config_.stopper_nondict_certainty_base - reject_offset_;
  if (dictionary_word && case_ok) {
    // The shortest run of letters decides how much a dictionary word is trusted.
    int shortest = 0;
    int run = 0;
    // Runs one step past the end so that a run reaching the last character is closed too.
    // "well-being" has runs of 4 and 5 and counts as 4.
    for (size_t i = 0; i <= ids.size(); ++i) {
      const bool alpha = i < ids.size() && unicharset_->contains_unichar_id(ids[i]) &&
                         unicharset_->get_isalpha(ids[i]);
      if (alpha) {
        ++run;
      } else if (run > 0) {
        shortest = shortest == 0 ? run : std::min(shortest, run);
        run = 0;
      }
    }
    threshold +=
        std::max(0, shortest - config_.stopper_smallword_size) * config_.stopper_certainty_per_char;
  }
  const bool accepted = choice->certainty() > threshold && !config_.stopper_no_acceptable_choices;
  if (config_.stopper_debug_level >= 1) {
    tprintf("Rejecter: Certainty = %4.1f, Threshold = %4.1f   ", choice->certainty(), threshold);
    tprintf(accepted ? "ACCEPTED\n" : "REJECTED\n");
  }
  return accepted;
}

// Keeps the candidate with the lowest rating; the first one must be below 100000. The last
// character, the hyphen, is dropped from the stored word, so positions must be those reached
// without it: IsValidWord resumes from them right after the stored part.
void Dict::SetHyphenWord(const std::vector<UnicharId>& word, float rating,
                         const DictPositionList& positions) {
  if (word.empty()) return;
  if (has_hyphen_word_ ? rating >= hyphen_rating_ : rating >= 100000.0f) return;
  hyphen_word_.assign(word.begin(), word.end() - 1);
  hyphen_rating_ = rating;
  hyphen_positions_ = positions;
  has_hyphen_word_ = true;
  if (config_.hyphen_debug_level > 0) {
    tprintf("set_hyphen_word: ");
    for (UnicharId id : hyphen_word_) tprintf("%s", unicharset_->text_of(id));
    tprintf("\n");
  }
}

// The stored word survives one step only, from the last word of a line to the first of the next. A
// call with true clears and sets the flag, SetHyphenWord stores, the next call with false keeps
// the word and makes Hyphenated() true, and a further call clears it. If the next line has a
// single word, its call passes true and clears at once.
void Dict::ResetHyphenVars(bool last_word_on_line) {
  if (last_word_on_line || !last_word_on_line_) {
    has_hyphen_word_ = false;
    hyphen_word_.clear();
    hyphen_positions_.clear();
  }
  if (config_.hyphen_debug_level > 0) {
    tprintf("reset_hyphen_vars: last_word_on_line %d -> %d\n", last_word_on_line_ ? 1 : 0,
            last_word_on_line ? 1 : 0);
  }
  last_word_on_line_ = last_word_on_line;
}

namespace {

// The characters of the word without its leading and trailing punctuation.
std::vector<UnicharId> StripPunctuation(const std::vector<UnicharId>& ids,
                                        const UnicharSet& charset) {
  size_t begin = 0, end = ids.size();
  auto punct = [&charset](UnicharId id) {
    return charset.contains_unichar_id(id) && charset.get_ispunctuation(id);
  };
  while (begin < end && punct(ids[begin])) ++begin;
  while (end > begin && punct(ids[end - 1])) --end;
  // A word of punctuation alone gives an empty result, which IsKnownWordPair handles separately.
  return std::vector<UnicharId>(ids.begin() + begin, ids.begin() + end);
}

}  // namespace

bool Dict::EndsWordInWordGraph(const DictPositionList& positions) const {
  for (const DictPosition& position : positions) {
    // Leading punctuation has no word graph and a fresh start has no edge, so both must be passed
    // over before IsWordEnd is asked.
    if (position.dawg_index < 0 || position.dawg_index >= NumDawgs() || position.back_to_punc ||
        position.dawg_ref == NO_EDGE) {
      continue;
    }
    const Dawg* dawg = dawgs_[position.dawg_index];
    if (dawg->type() == DAWG_WORD && dawg->IsWordEnd(position.dawg_ref)) return true;
  }
  return false;
}

// Filters run from cheap to specific: no pending hyphen, since ids would then be just half a word,
// at least two characters, ids within the character set, not yet known, no long repeats. The
// document trie is part of dawgs_, so a word learned earlier is refused as known.
bool Dict::LearnDocumentWord(const WERD_CHOICE& word, const std::string& doc_file) {
  if (document_words_ == nullptr || pending_words_ == nullptr) return false;
  const std::vector<UnicharId> ids = IdsOf(word);
  if (Hyphenated() || ids.size() < 2) return false;
  for (UnicharId id : ids) {
    if (!unicharset_->contains_unichar_id(id)) return false;
  }
  if (IsValidWord(ids, false) != PERMUTER_NONE) return false;
  // Refuses four equal characters in a row, as in "aaaa" or a dotted line.
  if (ids.size() > 3) {
    for (size_t i = 0; i + 3 < ids.size(); ++i) {
      if (ids[i] == ids[i + 1] && ids[i] == ids[i + 2] && ids[i] == ids[i + 3]) return false;
    }
  }
  const float certainty = word.certainty();
  // With the pending threshold set to -3.0 and the other at -2.25, a longer word at -2.5 waits in
  // pending_words_ the first time and is learned the second, and one at -3.5 is refused. At the
  // default pending threshold of 0.0 every negative certainty that gets here is refused.
  if (ids.size() == 2 || certainty < config_.doc_dict_certainty_threshold) {
    if (certainty < config_.doc_dict_pending_threshold) return false;
    if (!pending_words_->IsWord(ids)) {
      const bool both_upper = unicharset_->get_isupper(ids[0]) && unicharset_->get_isupper(ids[1]);
      // A two-character word that is not all upper case is not stored, so it cannot reach a second
      // sighting however often it is read.
      if (ids.size() != 2 || both_upper) pending_words_->InsertWord(ids, nullptr);
      return false;
    }
  }
  if (config_.save_doc_words && !doc_file.empty()) {
    FILE* fp = std::fopen(doc_file.c_str(), "a");
    // The file is a side record: if it cannot be opened, a message is printed and the word is
    // still learned.
    if (fp == nullptr) {
      tprintf("Error: Could not open file %s\n", doc_file.c_str());
    } else {
      std::string line;
      for (UnicharId id : ids) line += unicharset_->debug_text(id) + " ";
      line += "\n";
      std::fputs(line.c_str(), fp);
      std::fclose(fp);
    }
  }
  return document_words_->InsertWord(ids, nullptr);
}

// Builds one id sequence, first word, space, second word, and looks it up as a single entry.
bool Dict::IsKnownWordPair(const WERD_CHOICE& first, const WERD_CHOICE& second) const {
  if (bigram_dawg_ == nullptr) return false;
  const std::vector<UnicharId> ids1 = IdsOf(first), ids2 = IdsOf(second);
  const std::vector<UnicharId> w1 = StripPunctuation(ids1, *unicharset_);
  const std::vector<UnicharId> w2 = StripPunctuation(ids2, *unicharset_);
  // With nothing but punctuation on one side there is no pair to look up; a mark of one or two
  // characters, or an empty word, is accepted and a longer run is not.
  if (w1.empty()) return ids1.size() < 3;
  if (w2.empty()) return ids2.size() < 3;
  const UnicharId question = unicharset_->id_of("?");
  std::vector<UnicharId> sequence;
  auto append = [&](const std::vector<UnicharId>& word) {
    for (UnicharId id : word) {
      for (UnicharId normed : unicharset_->normed_ids(id)) {
        const std::string text = unicharset_->text_of(normed);
        const bool digit = text.size() == 1 && text[0] >= '0' && text[0] <= '9';
        sequence.push_back(digit && question != INVALID_UNICHAR_ID ? question : normed);
      }
    }
  };
  append(w1);
  sequence.push_back(UNICHAR_SPACE);
  append(w2);
  return bigram_dawg_->IsWord(sequence);
}

}  // namespace vellacore
