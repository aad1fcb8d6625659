// Orientation and script detection: sampling, the four-way classification of each blob and
// the orientation and script votes.
#include "ccmain/osdetect.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ccmain/pagesegmain.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/normalis.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/polyblk.h"
#include "ccstruct/ratngs.h"
#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "classify/classify.h"
#include "textord/edgblob.h"
#include "textord/imagefind.h"
#include "textord/linefind.h"

namespace vellacore {

namespace {

// Estimates which way up a page is and which script it uses. Page blobs are filtered by shape, and
// a spread sample of them is classified in four quarter-turn positions. Each blob adds a log share
// to the four orientation scores and, where one script clearly leads, a vote to that orientation's
// script table. The votes build up in one OsdResult, from which the best orientation is picked
// first and then the best script for that orientation. While sampling runs, the engine's shared
// matching switches are changed, and they are put back afterwards.
constexpr int kMinOsdResolution = 70;
constexpr float kSizeRatioToReject = 2.0f;
constexpr int kMinAcceptableBlobHeight = 10;
// Sets the upper limit on samples as a multiple of min_characters_to_try.
constexpr int kSamplesPerMinimum = 5;
// How far, in certainty, the best script must lead another before a blob may vote.
constexpr float kNonAmbiguousMargin = 1.0f;
// A Han character is used in both Korean and Japanese text, so its extra vote is split between
// them, 0.7 and 0.3.
constexpr float kHanRatioInKorean = 0.7f;
constexpr float kHanRatioInJapanese = 0.3f;
// A best score 1.3 times the second gives a script confidence of exactly 1.
constexpr float kScriptAcceptRatio = 1.3f;
constexpr float kOrientationCertaintyWeight = 0.05f;

// Returns the text "NULL" and never a null pointer, so callers can print or compare the name
// directly.
const char* ScriptNameOf(const UnicharSet* unicharset, int script_id) {
  if (unicharset == nullptr || script_id < 0 || script_id >= unicharset->script_table_size()) {
    return "NULL";
  }
  const char* name = unicharset->script_name_of(script_id);
  return name != nullptr ? name : "NULL";
}

// The script ids the script vote treats specially, looked up by name; -1 when the character
// set has no such script, so that a vote never lands outside the table.
struct SpecialScripts {
  explicit SpecialScripts(const UnicharSet& unicharset) {
    auto find = [&unicharset](const char* name) {
      const int id = unicharset.script_index_of(name);
      // Id 0 is refused along with missing ids, which is why later checks on these members test
      // for values above 0.
      return id > 0 && id < kMaxNumberOfScripts ? id : -1;
    };
    katakana = find("Katakana");
    hiragana = find("Hiragana");
    han = find("Han");
    hangul = find("Hangul");
    japanese = find("Japanese");
    korean = find("Korean");
    latin = find("Latin");
    fraktur = find("Fraktur");
  }
  int katakana, hiragana, han, hangul, japanese, korean, latin, fraktur;
};

// True when text is one UTF-8 encoded character.
bool IsSingleCharacter(const char* text) {
  if (text == nullptr || text[0] == '\0') return false;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes are expected. A
  // choice that reads "fi" as two letters has an ASCII lead and length 2, so it is not single.
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  return std::char_traits<char>::length(text) == length;
}

bool ScriptAllowed(const std::vector<int>* allowed, int script_id) {
  // The range test comes first and applies even without an allowed list, because callers use the
  // id as an array index.
  if (script_id < 0 || script_id >= kMaxNumberOfScripts) return false;
  return allowed == nullptr || allowed->empty() ||
         std::find(allowed->begin(), allowed->end(), script_id) != allowed->end();
}

// The four choice lists of one blob, classified after turning it by 0, 1, 2 and 3 quarter
// turns anticlockwise and normalising its height (its width when turned) to the x-height.
void ClassifyFourWays(Vellacore* engine, BLOBNBOX* bbox, BLOB_CHOICE_LIST choices[4]) {
  Classify* classifier = engine->classifier();
  EngineParams& params = engine->engine_params();
  std::unique_ptr<PolygonBlob> blob(MakePolygonWord(params.poly_allow_detailed_fx, bbox->cblob()));
  // All four lists stay empty, so the blob adds nothing to either vote.
  if (blob == nullptr) return;
  const TBOX box = blob->bounding_box();
  // At least 1, so that a flat blob cannot cause a division by zero in the scale.
  const int width = std::max<int>(1, box.width());
  const int height = std::max<int>(1, box.height());
  FPOINT rotation(1.0f, 0.0f);
  const FPOINT quarter_turn(0.0f, 1.0f);
  for (int i = 0; i < 4; ++i) {
    // After an odd number of quarter turns the blob's width stands upright, so the width sets the
    // scale.
    const float scale = static_cast<float>(kBlnXHeight) / (i % 2 == 0 ? height : width);
    float x_origin = 0.0f, y_origin = 0.0f;
    // Picks the middle of the side that ends up at the bottom after the turn: bottom, left, top
    // and right for 0 to 3 turns. That point is placed on the baseline, so every position is
    // judged as if it were upright.
    switch (i) {
      case 0:
        x_origin = (box.left() + box.right()) / 2.0f;
        y_origin = box.bottom();
        break;
      case 1:
        x_origin = box.left();
        y_origin = (box.bottom() + box.top()) / 2.0f;
        break;
      case 2:
        x_origin = (box.left() + box.right()) / 2.0f;
        y_origin = box.top();
        break;
      default:
        x_origin = box.right();
        y_origin = (box.bottom() + box.top()) / 2.0f;
        break;
    }
    NormalisationRecord denorm;
    denorm.Setup(nullptr, &rotation, nullptr, x_origin, y_origin, scale, scale, 0.0f,
                 static_cast<float>(kBlnBaselineOffset));
    // Each turn starts from a fresh copy, since normalising changes the blob in place.
    PolygonBlob copy(*blob);
    NormaliseBlob(&copy, denorm);
    classifier->ClassifyCharacter(copy, &choices[i]);
    // Multiplies the two rotations as complex numbers: (1, 0), (0, 1), (-1, 0), (0, -1). The new
    // value is used in the next pass.
    rotation = FPOINT(rotation.x() * quarter_turn.x() - rotation.y() * quarter_turn.y(),
                      rotation.x() * quarter_turn.y() + rotation.y() * quarter_turn.x());
  }
}

// The first choice of the list whose script is allowed, or null.
BLOB_CHOICE* FirstAllowedChoice(const UnicharSet& unicharset, const std::vector<int>* allowed,
                                BLOB_CHOICE_LIST* choices) {
  // Takes the first match in list order and does not compare certainties. Without an allowed list,
  // the first choice is returned whatever its script.
  BLOB_CHOICE_IT it(choices);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const int script = unicharset.get_script(it.data()->unichar_id());
    if (allowed == nullptr || ScriptAllowed(allowed, script)) return it.data();
  }
  return nullptr;
}

// Turns the best certainty of each position into a share of the total and adds the logarithm of
// that share. Summing logs over blobs multiplies their shares.
void VoteOrientation(const UnicharSet& unicharset, const std::vector<int>* allowed,
                     BLOB_CHOICE_LIST choices[4], OsdResult* result) {
  float scores[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int non_zero = 0;
  float worst = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const BLOB_CHOICE* choice = FirstAllowedChoice(unicharset, allowed, &choices[i]);
    if (choice == nullptr) continue;
    // A certainty of 0 scores 1, and -4 scores 0.8.
    scores[i] = 1.0f + kOrientationCertaintyWeight * choice->certainty();
    if (scores[i] == 0.0f) continue;
    if (non_zero == 0 || scores[i] < worst) worst = scores[i];
    ++non_zero;
  }
  if (non_zero == 0) return;
  // With a single scored position, the others must get less than it, or the blob would say
  // nothing. A lone 0.8 leaves 0.4 for each of the others, so the shares are 0.4 against 0.2.
  if (non_zero == 1) worst /= 2.0f;
  float total = 0.0f;
  for (float& score : scores) {
    // Positions without a choice take the worst score found, so a missing answer weighs no better
    // than the weakest real one. Scores of 0.9, 0.5, 0.7 and none become a total of 2.6.
    if (score == 0.0f) score = worst;
    total += score;
  }
  for (int i = 0; i < 4; ++i) {
    if (scores[i] > 0.0f && total > 0.0f) result->orientations[i] += std::log(scores[i] / total);
  }
}

// Each position votes on its own and at most for one script, plus the combined scripts that
// contain it. A close second script cancels that position's vote.
void VoteScripts(Vellacore* engine, const SpecialScripts& special, const std::vector<int>* allowed,
                 BLOB_CHOICE_LIST choices[4], OsdResult* result) {
  const UnicharSet& unicharset = engine->unicharset();
  const FontInfoTable& fonts = engine->classifier()->fonts();
  for (int i = 0; i < 4; ++i) {
    bool seen[kMaxNumberOfScripts] = {};
    int first_script = -1;
    int first_font = -1;
    float first_score = 0.0f;
    bool first_is_single = false;
    bool rival = false;
    BLOB_CHOICE_IT it(&choices[i]);
    for (it.mark_cycle_pt(); !it.cycled_list() && !rival; it.forward()) {
      const BLOB_CHOICE* choice = it.data();
      const int script = unicharset.get_script(choice->unichar_id());
      // Script ids beyond what a result records are refused when the data loads; one that
      // slips through is skipped rather than recorded out of range.
      if (!ScriptAllowed(allowed, script) || seen[script]) continue;
      seen[script] = true;
      const char* text = unicharset.text_of(choice->unichar_id());
      if (first_script < 0) {
        first_script = script;
        first_font = choice->fontinfo_id();
        // The sign is flipped, so smaller scores are better here.
        first_score = -choice->certainty();
        first_is_single = IsSingleCharacter(text);
        continue;
      }
      // A digit that follows a single-character first choice ends the search with the vote intact,
      // so neither it nor later choices can act as a rival.
      if (first_is_single && text != nullptr && text[0] >= '0' && text[0] <= '9') break;
      // With a first certainty of -2, another script at -2.5 is a rival because 2.5 is below 3,
      // while one at -3 is not.
      if (-choice->certainty() < first_score + kNonAmbiguousMargin) rival = true;
    }
    if (first_script < 0 || rival) continue;
    int script = first_script;
    // The font decides between Latin and Fraktur, since the character alone gives Latin. The font
    // index is checked against the table before use.
    if (script == special.latin && special.fraktur > 0 && first_font >= 0 &&
        first_font < fonts.size() && fonts.at(first_font).is_fraktur()) {
      script = special.fraktur;
    }
    result->script_scores[i][script] += 1.0f;
    // Either kana script adds a full vote for Japanese on top of its own.
    if (script == special.katakana || script == special.hiragana) {
      if (special.japanese > 0) result->script_scores[i][special.japanese] += 1.0f;
    }
    if (script == special.hangul && special.korean > 0) {
      result->script_scores[i][special.korean] += 1.0f;
    }
    if (script == special.han) {
      if (special.korean > 0) result->script_scores[i][special.korean] += kHanRatioInKorean;
      if (special.japanese > 0) result->script_scores[i][special.japanese] += kHanRatioInJapanese;
    }
  }
}

}  // namespace

// Ties keep the lowest orientation id, because only a strictly higher score replaces it.
void OsdResult::UpdateBestOrientation() {
  int best_id = 0;
  for (int i = 1; i < 4; ++i) {
    if (orientations[i] > orientations[best_id]) best_id = i;
  }
  float second = 0.0f;
  // The flag is needed because these sums of logs can all be negative, and a starting value of 0
  // would then wrongly stand as the second best.
  bool have_second = false;
  for (int i = 0; i < 4; ++i) {
    if (i == best_id) continue;
    if (!have_second || orientations[i] > second) second = orientations[i];
    have_second = true;
  }
  best.orientation = best_id;
  // The confidence is a difference of log scores: sums of -10 and -14 give 4.
  best.orientation_confidence = orientations[best_id] - second;
}

void OsdResult::UpdateBestScript(int orientation) {
  // An invalid orientation leaves the earlier best script untouched.
  if (orientation < 0 || orientation > 3) return;
  const float* scores = script_scores[orientation];
  int best_id = -1;
  float best_score = 0.0f;
  // Starts at 1, so script id 0 can never be picked. If every score is zero, id 1 is kept.
  for (int s = 1; s < kMaxNumberOfScripts; ++s) {
    if (best_id < 0 || scores[s] > best_score) {
      best_id = s;
      best_score = scores[s];
    }
  }
  float second = 0.0f;
  for (int s = 1; s < kMaxNumberOfScripts; ++s) {
    if (s != best_id && scores[s] > second) second = scores[s];
  }
  best.script = best_id;
  // Scores of 13 and 10 give 0.3 / 0.3 = 1, and 6 against 5 gives about 0.67. With no second
  // script there is nothing to divide by, and a fixed 2 is used.
  best.script_confidence =
      second == 0.0f ? 2.0f : (best_score / second - 1.0f) / (kScriptAcceptRatio - 1.0f);
}

int OrientationIdToRotation(int orientation_id) {
  // Ids 1 and 3 map to 270 and 90 degrees, not the other way round; an invalid id gives 0.
  static const int kRotation[4] = {0, 270, 180, 90};
  return orientation_id >= 0 && orientation_id < 4 ? kRotation[orientation_id] : 0;
}

// Visits indices in bit-reversed order, so any leading part of the list is spread over the whole
// range and no index repeats. For n = 6 and count = 4 there are 3 bits, and the order is 0, 4, 2,
// 1.
std::vector<int> SpreadSampleOrder(int n, int count) {
  std::vector<int> order;
  if (n <= 0 || count <= 0) return order;
  int bits = 0;
  while ((1LL << bits) < n) ++bits;
  const long long limit = 1LL << bits;
  for (long long j = 0; j < limit && static_cast<int>(order.size()) < count; ++j) {
    long long reversed = 0;
    for (int b = 0; b < bits; ++b) {
      if (j & (1LL << b)) reversed |= 1LL << (bits - 1 - b);
    }
    // Reversed values can pass the end when n is not a power of two; in the example, 6 is dropped.
    if (reversed < n) order.push_back(static_cast<int>(reversed));
  }
  return order;
}

// Returns the number of samples planned, or 0 if it gives up before classifying. Scores are added
// to what result already holds, so a fresh one is needed for an independent answer.
int DetectBlobsOrientation(const std::vector<int>* allowed_scripts,
                           const std::vector<BLOBNBOX*>& blobs, OsdResult* result,
                           Vellacore* engine) {
  OsdResult local;
  // Callers that want only the count may pass null; the votes then go to a local record.
  OsdResult* record = result != nullptr ? result : &local;
  record->unicharset = &engine->unicharset();
  EngineParams& params = engine->engine_params();
  const int n = static_cast<int>(blobs.size());
  const int min_characters = params.min_characters_to_try;
  // With a minimum of 50, 400 blobs give 250 samples and 30 give 30, while 20 are refused because
  // 20 is below 25.
  const int samples = std::min(kSamplesPerMinimum * min_characters, n);
  if (samples < min_characters / 2 || samples <= 0) {
    tprintf("Too few characters. Skipping this page\n");
    return 0;
  }
  // Script ids index fixed-size tables, so a larger character set is turned away before any vote.
  if (engine->unicharset().script_table_size() > kMaxNumberOfScripts) {
    tprintf(
        "Orientation and script detection records at most %d scripts; the character set "
        "has %d\n",
        kMaxNumberOfScripts, engine->unicharset().script_table_size());
    return 0;
  }
  if (engine->classifier() == nullptr) {
    tprintf("Orientation and script detection needs a legacy classifier\n");
    return 0;
  }
  const SpecialScripts special(engine->unicharset());
  // The classifier matches the character-normalised features only.
  const bool cn_matching = params.vell_cn_matching;
  const bool bn_matching = params.vell_bn_matching;
  params.vell_cn_matching = true;
  params.vell_bn_matching = false;
  for (int index : SpreadSampleOrder(n, samples)) {
    BLOBNBOX* blob = blobs[index];
    if (blob == nullptr || blob->cblob() == nullptr) continue;
    BLOB_CHOICE_LIST choices[4];
    ClassifyFourWays(engine, blob, choices);
    VoteOrientation(engine->unicharset(), allowed_scripts, choices, record);
    VoteScripts(engine, special, allowed_scripts, choices, record);
    // The running best is refreshed after each blob, orientation first, because the script is
    // chosen from that orientation's table.
    record->UpdateBestOrientation();
    record->UpdateBestScript(record->best.orientation);
  }
  params.vell_cn_matching = cn_matching;
  params.vell_bn_matching = bn_matching;
  // Repeated so that best is filled in even if every sampled blob was skipped.
  record->UpdateBestOrientation();
  record->UpdateBestScript(record->best.orientation);
  return samples;
}

int DetectBlockOrientation(TO_BLOCK_LIST* blocks, OsdResult* result, Vellacore* engine) {
  LayoutParamsScope layout_scope(&engine->layout_params());
  std::vector<BLOBNBOX*> blobs;
  TO_BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    TO_BLOCK* to_block = block_it.data();
    const BLOCK* block = to_block->block;
    // Blocks known not to hold text are left out; one without a polygon has no type and is
    // sampled.
    if (block != nullptr && block->poly_block() != nullptr && !block->poly_block()->IsText()) {
      continue;
    }
    // The size filter sorts by height, which on a page turned sideways is the width of the
    // text: characters of scripts whose words join up into long components land among the
    // small blobs there, so those are sampled too (they still have to pass the shape test).
    for (BLOBNBOX_LIST* list : {&to_block->blobs, &to_block->small_blobs}) {
      BLOBNBOX_IT it(list);
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        BLOBNBOX* blob = it.data();
        if (blob->cblob() == nullptr) continue;
        const TBOX box = blob->cblob()->bounding_box();
        if (box.null_box()) continue;
        // At least 1 on each side, so neither ratio divides by zero.
        const float w = std::max<float>(1.0f, box.width());
        const float h = std::max<float>(1.0f, box.height());
        const float ratio = std::max(h / w, w / h);
        // A 12 by 30 blob has ratio 2.5 and is dropped as too long, while 20 by 30 has 1.5 and is
        // kept. A blob 9 pixels high is dropped whatever its shape.
        if (ratio <= kSizeRatioToReject && box.height() >= kMinAcceptableBlobHeight) {
          blobs.push_back(blob);
        }
      }
    }
  }
  return DetectBlobsOrientation(nullptr, blobs, result, engine);
}

// Needs a binary page and fails the assertion without one. It works on the engine's own image and
// changes it in place, so the caller's binary page is different afterwards.
int DetectPageOrientation(const char* filename, OsdResult* result, Vellacore* engine) {
  Pix* binary = engine->pix_binary();
  ASSERT_HOST(binary != nullptr);
  LayoutParamsScope layout_scope(&engine->layout_params());
  std::string name = filename != nullptr ? filename : "";
  const size_t dot = name.find_last_of('.');
  // The zone file is looked up by the image name without its extension: "page.tif" becomes "page".
  if (dot != std::string::npos) name.resize(dot);
  const int width = pixGetWidth(binary);
  const int height = pixGetHeight(binary);
  BLOCK_LIST blocks;
  // Without zones, one rectangle covering the whole page stands in for the layout.
  if (!ReadZoneFile(name, width, height, &blocks)) {
    BLOCK_IT it(&blocks);
    it.add_to_end(
        new BLOCK("", true, 0, 0, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)));
  }
  int resolution = pixGetXRes(binary);
  // An image with no stored resolution reports 0 and lands here as well.
  if (resolution < kMinOsdResolution) {
    tprintf("Warning. Invalid resolution %d dpi. Using %d instead.\n", resolution,
            kMinOsdResolution);
    resolution = kMinOsdResolution;
  }
  int vertical_x = 0, vertical_y = 1;
  TabStopLine_LIST v_lines, h_lines;
  // Ruled lines are taken out before blobs are gathered, so they cannot be sampled as characters.
  LineFinder::FindAndRemoveLines(resolution, false, binary, &vertical_x, &vertical_y, nullptr,
                                 &v_lines, &h_lines);
  Pix* photo_mask = ImageFind::PhotoMask(binary, nullptr);
  if (photo_mask != nullptr) {
    // Clears the pixels under the photo mask for the same reason; it has to come before blob
    // finding.
    pixSubtract(binary, binary, photo_mask);
    pixDestroy(&photo_mask);
  }
  TO_BLOCK_LIST to_blocks;
  // If the zones yield no blobs, they are thrown away and the whole page is tried once as a single
  // block.
  if (!FindBlobsInBlocks(binary, &blocks, &to_blocks) || to_blocks.empty()) {
    blocks.clear();
    BLOCK_IT it(&blocks);
    it.add_to_end(
        new BLOCK("", true, 0, 0, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)));
    to_blocks.clear();
    FindBlobsInBlocks(binary, &blocks, &to_blocks);
  } else {
    // Sorts blobs into size classes, from which DetectBlockOrientation reads the normal and the
    // small ones.
    SizeFilterBlobs(IPOINT::Clamped(width, height), &to_blocks, false,
                    BlobFilterParams::FromEngineParams(engine->engine_params()));
  }
  return DetectBlockOrientation(&to_blocks, result, engine);
}

// Picks by score like UpdateBestScript, but goes by name: "Common" and unnamed ids are passed
// over. It returns -1 for an invalid orientation or when no id has a usable name, as with a null
// character set.
int BestScript(const OsdResult& result, int orientation) {
  if (orientation < 0 || orientation > 3) return -1;
  int best_id = -1;
  float best_score = 0.0f;
  for (int s = 0; s < kMaxNumberOfScripts; ++s) {
    const std::string name = ScriptNameOf(result.unicharset, s);
    if (name == "Common" || name == "NULL") continue;
    // The first usable script is taken even at score 0, and ties keep the lower id.
    if (best_id < 0 || result.script_scores[orientation][s] > best_score) {
      best_id = s;
      best_score = result.script_scores[orientation][s];
    }
  }
  return best_id;
}

void PrintScores(const OsdResult& result) {
  for (int i = 0; i < 4; ++i) {
    tprintf("Orientation id #%d", i);
    tprintf(" score %f\n", result.orientations[i]);
    for (int s = 0; s < kMaxNumberOfScripts; ++s) {
      // Scripts without votes are left out to keep the listing short.
      if (result.script_scores[i][s] != 0.0f) {
        tprintf("%12s\t: %f\n", ScriptNameOf(result.unicharset, s), result.script_scores[i][s]);
      }
    }
  }
}

// Adds only the scores. The best fields of result stay as they were, so UpdateBestOrientation and
// then UpdateBestScript must be called before reading them.
void Accumulate(OsdResult* result, const OsdResult& other) {
  for (int i = 0; i < 4; ++i) {
    result->orientations[i] += other.orientations[i];
    for (int s = 0; s < kMaxNumberOfScripts; ++s) {
      result->script_scores[i][s] += other.script_scores[i][s];
    }
  }
}

}  // namespace vellacore
