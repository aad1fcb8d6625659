// linerec_words.cpp: ImageData storage and the line-to-words path of the neural recogniser.
//
// Notes:
//   (1) Reseeding happens inside LineRecogniser::RunNetworkOnImage before every network run, so
//       the words of a line do not depend on the lines recognised before it.
//   (2) In choice mode the decoder's per-character time steps are handed to the words in order:
//       a word takes as many character entries as its `end` count.
#include "lstm/linerec_words.h"

#include <allheaders.h>

#include <algorithm>
#include <string>

#include "ccstruct/pageres.h"
#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/recodebeam.h"

namespace vellacore {

namespace {

// Copies decoder choices (texts owned by the character set) into owned strings.
std::vector<ScoredText> ToScored(const std::vector<std::pair<const char*, float>>& choices) {
  std::vector<ScoredText> result;
  result.reserve(choices.size());
  for (const auto& choice : choices) {
    // A null text becomes an empty string, because a std::string cannot be built from a null
    // pointer. The score is kept, so the result has one entry for every choice, in the same order.
    result.emplace_back(choice.first != nullptr ? choice.first : "", choice.second);
  }
  return result;
}

}  // namespace

// pixDestroy takes the address of a pointer and sets it to null; here that is just the local
// parameter, while the shared pointer drops its own copy by itself.
void ImageData::PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

ImageData::ImageData(bool vertical_text, Pix* pix) : vertical_text_(vertical_text) {
  if (pix == nullptr) return;
  // With a null destination pixCopy allocates a new image, so later changes to the caller's pixels
  // do not show here. If the copy fails, image_ stays null and empty() reports it.
  Pix* copy = pixCopy(nullptr, pix);
  if (copy != nullptr) image_.reset(copy, PixDeleter());
}

Pix* ImageData::GetPix() const {
  if (image_ == nullptr) return nullptr;
  return pixCopy(nullptr, image_.get());
}

LineWordRecogniser::LineWordRecogniser(LineRecogniser* recogniser) : recogniser_(recogniser) {
  ASSERT_HOST(recogniser_ != nullptr);
}

LineWordRecogniser::~LineWordRecogniser() = default;

RecodeBeamSearch* LineWordRecogniser::Decoder() {
  if (decoder_ == nullptr) {
    // The loss kind and null code are read once, on the first call. Later calls return the same
    // decoder, so these values must be settled in the recogniser before the first line is decoded.
    const bool simple_text = recogniser_->OutputLossKind() == LOSS_SOFTMAX;
    decoder_ = std::make_unique<RecodeBeamSearch>(recogniser_->recoder(), recogniser_->null_char(),
                                                  simple_text, recogniser_->dict());
  }
  return decoder_.get();
}

bool LineWordRecogniser::RunNetworkOnLine(const ImageData& image, float invert_threshold,
                                          bool debug, bool re_invert, bool upside_down,
                                          float* scale_factor, NetworkIO* inputs,
                                          NetworkIO* outputs) {
  if (recogniser_->network() == nullptr) return false;
  // The recogniser only reads the image (it scales, converts and inverts into new images).
  Pix* src_pix = image.image();
  ASSERT_HOST(src_pix != nullptr);
  const LineRecogniser& recogniser = *recogniser_;
  const bool ok =
      recogniser.RunNetworkOnImage(src_pix, invert_threshold, debug, re_invert, upside_down,
                                   scale_factor, inputs, outputs, &run_state_);
  if (ok && debug) PrintOutputLabels(*outputs);
  return ok;
}

void LineWordRecogniser::PrintOutputLabels(const NetworkIO& outputs) const {
  // Best class per position, with repeats and nulls collapsed as the decoder would see them.
  const int classes = outputs.NumFeatures();
  const bool direct = recogniser_->OutputLossKind() == LOSS_SOFTMAX;
  const UnicharSet& charset = recogniser_->unicharset();
  std::string text;
  // No class has index -1, so the first label is printed unless it is the null code. Best classes
  // 5, 5, null, 5 print label 5 twice; without the null they would print it once.
  int previous = -1;
  for (int t = 0; t < outputs.Width() && classes > 0; ++t) {
    const float* row = outputs.f(t);
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (best != previous && best != recogniser_->null_char()) {
      // With softmax loss a class index is used directly as a character id. Otherwise, or when the
      // index lies beyond the character set, the number itself is printed, for example <112>.
      if (direct && best < charset.size()) {
        text += charset.text_of(best);
      } else {
        text += "<" + std::to_string(best) + ">";
      }
      text += ' ';
    }
    // This runs for nulls too, which is what lets a null separate two equal labels.
    previous = best;
  }
  tprintf("Output labels: %s\n", text.c_str());
}

void LineWordRecogniser::LineToWords(const ImageData& image, float invert_threshold, bool debug,
                                     float worst_dict_certainty, const TBOX& line_box,
                                     std::vector<WERD_RES*>* words, int choice_mode,
                                     int choice_iterations) {
  float scale_factor = 0.0f;
  if (!RunNetworkOnLine(image, invert_threshold, debug, false, false, &scale_factor, &inputs_,
                        &outputs_)) {
    return;
  }
  RecodeBeamSearch* decoder = Decoder();
  decoder->ClearExclusions();
  const UnicharSet* charset = &recogniser_->unicharset();
  if (!decoder->DecodeLine(outputs_, RecodeBeamSearch::kDictRatio, RecodeBeamSearch::kCertOffset,
                           worst_dict_certainty, charset, choice_mode)) {
    return;
  }
  std::vector<WERD_RES*> line_words;
  decoder->PathToWords(line_box, scale_factor, debug, charset, &line_words, choice_mode);
  if (choice_mode != 0) {
    decoder->ExtractSymbolChoices(charset);
    // Each cascade re-decodes the whole line, so an unbounded count never finishes.
    const int iterations = std::min(choice_iterations, kMaxChoiceIterations);
    for (int i = 0; i < iterations; ++i) {
      decoder->DecodeAlternatives(outputs_, RecodeBeamSearch::kDictRatio,
                                  RecodeBeamSearch::kCertOffset, worst_dict_certainty, charset);
      decoder->ExtractSymbolChoices(charset);
    }
    decoder->SegmentTimestepsByCharacters();
    const auto& by_char = decoder->segmented_timesteps();
    const auto& ctc = decoder->ctc_choices();
    size_t char_index = 0;
    for (WERD_RES* word : line_words) {
      for (int c = 0; c < word->end && char_index < by_char.size(); ++c, ++char_index) {
        std::vector<std::vector<ScoredText>> steps;
        steps.reserve(by_char[char_index].size());
        for (const auto& step : by_char[char_index]) steps.push_back(ToScored(step));
        word->step_alternatives.insert(word->step_alternatives.end(), steps.begin(), steps.end());
        word->step_alternatives_by_char.push_back(std::move(steps));
        if (char_index < ctc.size()) word->symbol_alternatives.push_back(ToScored(ctc[char_index]));
      }
    }
    decoder->ClearChoiceState();
  }
  words->insert(words->end(), line_words.begin(), line_words.end());
}

}  // namespace vellacore
