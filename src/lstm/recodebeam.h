// Beam search over the network's per-position class probabilities: finds the best path of
// codes (CTC with a null class, or one character per position for simple-text models),
// optionally guided by the dictionary set, and turns it into words.
//
//   RecodeNode        one node of a path (code, character, permuter, flags, scores, previous)
//   RecodeBeam        the beam at one position: 60 bounded heaps + 3 best initial-word slots
//   RecodeBeamSearch  DecodeLine, BestPaths, PathToCharacters, PathToWords, choice mode
//
// Notes:
//   (1) Nodes live in the heaps of their position and point to nodes of earlier positions; the
//       steps of a line stay alive (and are reused) until the next DecodeLine.
//   (2) Heap index = (dictionary * 3 + continuation) * 10 + code length of the unfinished
//       character. Certainties are natural logs floored at kMinCertainty.
//   (3) DecodeLine refuses (message, no result) outputs that do not cover the recoder's codes or
//       the null class; decoded ids outside the character set are never emitted.
//   (4) Word boxes: x from the character boundaries (output positions × scale factor, offset by
//       the line box's left), y the line box's extent; bottom-left origin, page pixels.
//   (5) The null class is a network output index: a recoder code (the broken-character entry)
//       or an extra output beyond the recoder's codes; both decode alike.
#ifndef VELLACORE_LSTM_RECODEBEAM_H_
#define VELLACORE_LSTM_RECODEBEAM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ccstruct/ratngs.h"
#include "ccstruct/rect.h"
#include "dict/dawg.h"
#include "lstm/unicharcompress.h"

namespace vellacore {

class Dict;
class NetworkIO;
class WERD_RES;

// Rank of a class at the current position.
enum OutputRank { RANK_TOP2 = 0, RANK_TOPN = 1, RANK_OTHER = 2, RANK_COUNT = 3 };

// What may follow a node.
enum Continuation { CONT_ANY = 0, CONT_DUP_ONLY = 1, CONT_NO_DUP = 2, CONT_COUNT = 3 };

struct RecodeNode {
  RecodeNode() = default;
  RecodeNode(int code_in, int unichar_id_in, int permuter_in, bool dawg_start, bool word_start,
             bool word_end, bool duplicate_in, float certainty_in, float score_in,
             const RecodeNode* prev_in, std::unique_ptr<DictPositionList> dawgs_in, uint64_t hash)
      : code(code_in),
        unichar_id(unichar_id_in),
        permuter(permuter_in),
        start_of_dawg(dawg_start),
        start_of_word(word_start),
        end_of_word(word_end),
        duplicate(duplicate_in),
        certainty(certainty_in),
        score(score_in),
        prev(prev_in),
        dawgs(std::move(dawgs_in)),
        code_hash(hash) {}

  int code = -1;
  int unichar_id = INVALID_UNICHAR_ID;
  int permuter = PERMUTER_NONE;
  bool start_of_dawg = false;
  bool start_of_word = false;
  bool end_of_word = false;
  bool duplicate = false;
  float certainty = 0.0f;
  float score = 0.0f;
  const RecodeNode* prev = nullptr;
  std::unique_ptr<DictPositionList> dawgs;
  uint64_t code_hash = 0;
};

// A bounded heap of nodes with the worst score on top.
class RecodeHeap {
 public:
  int size() const { return static_cast<int>(nodes_.size()); }
  bool empty() const { return nodes_.empty(); }
  const RecodeNode& worst() const { return nodes_.front(); }
  const RecodeNode& get(int index) const { return nodes_[index]; }
  void clear() { nodes_.clear(); }
  void reserve(int capacity) { nodes_.reserve(capacity); }
  void Push(RecodeNode&& node);
  void PopWorst();
  // Replaces the entry at index by node and restores the heap order.
  void Replace(int index, RecodeNode&& node);

 private:
  std::vector<RecodeNode> nodes_;
};

struct RecodeBeam {
  static const int kNumLengths = RecodedCharID::kMaxCodeLen + 1;
  static const int kNumBeams = 2 * CONT_COUNT * kNumLengths;

  static int BeamIndex(bool is_dawg, Continuation cont, int length) {
    return (is_dawg * CONT_COUNT + cont) * kNumLengths + length;
  }
  void Clear();

  RecodeHeap beams[kNumBeams];
  RecodeNode best_initial_dawgs[CONT_COUNT];
};

// One decoded word in plain form (what PathToWords puts into a WERD_RES).
struct DecodedWord {
  std::vector<int> unichar_ids;
  std::vector<float> ratings;
  std::vector<float> certainties;
  std::vector<TBOX> boxes;  // one per character
  bool leading_space = false;
  float space_certainty = 0.0f;
  int permuter = PERMUTER_NONE;
  int end = 0;  // characters + 1 with a leading space
};

class RecodeBeamSearch {
 public:
  static constexpr float kMinCertainty = -20.0f;
  static constexpr double kDictRatio = 2.25;
  static constexpr double kCertOffset = -0.085;
  static const int kTopN = 5;
  static const int kBeamWidths[RecodeBeam::kNumLengths];

  // recoder (and dict, when given) must outlive the search.
  RecodeBeamSearch(const UnicharCompress& recoder, int null_char, bool simple_text, Dict* dict);
  ~RecodeBeamSearch();

  // Decodes the float outputs (positions × classes). Returns false, with a message and an
  // empty result, when the outputs cannot belong to this recoder.
  bool DecodeLine(const NetworkIO& output, double dict_ratio, double cert_offset,
                  double worst_dict_cert, const UnicharSet* charset, int lstm_choice_mode = 0);
  // The same over a plain matrix: rows are positions, each holding one value per class.
  bool DecodeLine(const std::vector<std::vector<float>>& outputs, double dict_ratio,
                  double cert_offset, double worst_dict_cert, const UnicharSet* charset,
                  int lstm_choice_mode = 0);

  // Best path of the last decode as characters with ratings, certainties and positions.
  void BestCharacters(std::vector<int>* unichar_ids, std::vector<float>* certainties,
                      std::vector<float>* ratings, std::vector<int>* xcoords) const;
  // Splits the best path into words (boxes from line_box and scale_factor, page pixels per
  // output position).
  void PathToWords(const TBOX& line_box, float scale_factor, bool debug, const UnicharSet* charset,
                   std::vector<DecodedWord>* words);
  // The same into WERD_RES objects (caller owns them), as the recogniser hands them on.
  void PathToWords(const TBOX& line_box, float scale_factor, bool debug, const UnicharSet* charset,
                   std::vector<WERD_RES*>* words, int lstm_choice_mode = 0);

  // Choice mode: alternative decode excluding already reported codes, and extraction.
  void DecodeAlternatives(const NetworkIO& output, double dict_ratio, double cert_offset,
                          double worst_dict_cert, const UnicharSet* charset);
  void DecodeAlternatives(const std::vector<std::vector<float>>& outputs, double dict_ratio,
                          double cert_offset, double worst_dict_cert, const UnicharSet* charset);
  void ExtractSymbolChoices(const UnicharSet* charset);
  void SegmentTimestepsByCharacters();
  void ClearChoiceState();

  // Results of the last decode.
  const std::vector<int>& character_boundaries() const { return character_boundaries_; }
  const std::vector<std::vector<std::pair<const char*, float>>>& timesteps() const {
    return timesteps_;
  }
  const std::vector<std::vector<std::vector<std::pair<const char*, float>>>>& segmented_timesteps()
      const {
    return segmented_timesteps_;
  }
  const std::vector<std::vector<std::pair<const char*, float>>>& ctc_choices() const {
    return ctc_choices_;
  }
  void ClearExclusions() { excluded_.clear(); }

  // ln(p) floored at kMinCertainty.
  static float CertaintyOf(float probability);

 private:
  using Beams = std::vector<std::unique_ptr<RecodeBeam>>;

  struct LineContext {
    double dict_ratio;
    double cert_offset;
    double worst_dict_cert;
    const UnicharSet* charset;
  };

  bool CheckOutputs(int num_classes) const;
  // Runs ranking and step advance over the rows into beams; skips (per position, may be null)
  // lists the excluded classes of each position.
  void DecodeRows(const float* const* rows, int width, int num_classes, const LineContext& context,
                  Beams* beams, const std::vector<const std::unordered_set<int>*>* skips);
  void AlternativesOverRows(const float* const* rows, int width, int num_classes,
                            const LineContext& context);
  void RankOutputs(const float* outputs, int num_outputs, const std::unordered_set<int>* skip);
  void AdvanceStep(int t, const float* outputs, const LineContext& context, Beams* beams);
  void ExtendContext(const RecodeNode* prev, int index, const float* outputs, OutputRank rank,
                     const LineContext& context, RecodeBeam* step);
  void ExtendCharacter(int code, int unichar_id, float cert, const LineContext& context,
                       bool use_dawgs, Continuation cont, const RecodeNode* prev, RecodeBeam* step);
  void ExtendDictionary(int code, int unichar_id, float cert, const LineContext& context,
                        Continuation cont, const RecodeNode* prev, RecodeBeam* step);
  void OfferPartial(int length, bool duplicate, int code, int unichar_id, float cert,
                    const LineContext& context, bool use_dawgs, Continuation cont,
                    const RecodeNode* prev, RecodeBeam* step);
  void OfferInitialDictionaryNode(int code, int unichar_id, int permuter, bool word_start,
                                  bool word_end, float cert, Continuation cont,
                                  const RecodeNode* prev, RecodeBeam* step);
  void OfferToHeap(int capacity, int code, int unichar_id, int permuter, bool dawg_start,
                   bool word_start, bool word_end, bool duplicate, float cert,
                   const RecodeNode* prev, std::unique_ptr<DictPositionList> dawgs,
                   RecodeHeap* heap);
  void OfferNodeToHeap(int capacity, const RecodeNode& node, RecodeHeap* heap);
  // Replaces an equal path in the heap when the new one scores higher; true when one existed.
  static bool MergeIfSame(RecodeNode* node, RecodeHeap* heap);
  uint64_t PathHash(int code, bool duplicate, const RecodeNode* prev) const;
  bool IsSpaceDelimited(const UnicharSet* charset, int unichar_id) const;

  void BestPaths(std::vector<const RecodeNode*>* best,
                 std::vector<const RecodeNode*>* second) const;
  static void ExtractPath(const RecodeNode* node, std::vector<const RecodeNode*>* path,
                          int limit = -1);
  static void PathToCharacters(const std::vector<const RecodeNode*>& path,
                               std::vector<int>* unichar_ids, std::vector<float>* certainties,
                               std::vector<float>* ratings, std::vector<int>* xcoords,
                               std::vector<int>* starts, std::vector<int>* ends);
  static void CharacterBoundaries(const std::vector<int>& starts, const std::vector<int>& ends,
                                  int width, std::vector<int>* boundaries);
  void DebugPath(const UnicharSet* charset, const std::vector<const RecodeNode*>& path) const;
  void SaveTimestepChoices(const float* outputs, int num_outputs, const UnicharSet* charset);
  const char* TextOf(const UnicharSet* charset, int unichar_id) const;

  const UnicharCompress& recoder_;
  int null_char_;
  bool is_simple_text_;
  Dict* dict_;
  bool space_delimited_;

  Beams beams_;
  Beams secondary_beams_;
  int beam_size_ = 0;
  int secondary_width_ = 0;
  std::vector<OutputRank> ranks_;
  // Index of each code in the recoder's final / continuation lists of the empty prefix (-1:
  // absent), and per top rank the current position's ranked codes found there, in list order.
  std::vector<int> start_final_position_;
  std::vector<int> start_next_position_;
  // Position of the null class among the start final codes (after all of them when the
  // recoder does not list it).
  int null_start_position_ = 0;
  std::vector<int> ranked_start_finals_[RANK_OTHER];
  std::vector<int> ranked_start_nexts_[RANK_OTHER];
  int top_code_ = -1;
  int second_code_ = -1;

  std::vector<int> character_boundaries_;
  std::vector<std::vector<std::pair<const char*, float>>> timesteps_;
  std::vector<std::vector<std::vector<std::pair<const char*, float>>>> segmented_timesteps_;
  std::vector<std::vector<std::pair<const char*, float>>> ctc_choices_;
  std::vector<std::unordered_set<int>> excluded_;
};

using BeamDecoder = RecodeBeamSearch;
using PathNode = RecodeNode;
using BeamStep = RecodeBeam;

}  // namespace vellacore

#endif  // VELLACORE_LSTM_RECODEBEAM_H_
