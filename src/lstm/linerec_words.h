// linerec_words.h: one line image through the recogniser and the beam search into words.
//
// Defines:
//   ImageData           a private copy of one line image with its vertical-text flag
//   LineWordRecogniser  runs a LineRecogniser on an ImageData (RunNetworkOnLine) and decodes the
//                       output into WERD_RES words (LineToWords); owns the beam decoder, created
//                       on first use and kept between lines
//
// Notes:
//   (1) The recogniser is not owned and must outlive this object. A LineWordRecogniser serves
//       one thread at a time; several of them may share one LineRecogniser on as many threads,
//       since each keeps its own run state, decoder and buffers and only reads the recogniser.
//   (2) ImageData keeps the pixels, not an encoded file: a PNG round trip per line cost about a
//       tenth of a page's recognition time and changes nothing (both are lossless).
//   (3) Word boxes are in the frame of the line box handed to LineToWords (bottom-left origin,
//       page pixels); the caller owns the words produced.
#ifndef VELLACORE_LSTM_LINEREC_WORDS_H_
#define VELLACORE_LSTM_LINEREC_WORDS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ccstruct/rect.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/networkio.h"

struct Pix;

namespace vellacore {

class LineRecogniser;
class RecodeBeamSearch;
class WERD_RES;

class ImageData {
 public:
  ImageData() = default;
  // Keeps a copy of pix (not taken: the caller still owns it). Empty when pix is null or the
  // copy fails.
  ImageData(bool vertical_text, Pix* pix);

  bool empty() const { return image_ == nullptr; }
  bool vertical_text() const { return vertical_text_; }
  // A new copy of the stored image (caller owns it), or null.
  Pix* GetPix() const;
  // The stored image itself, still owned here (null when empty); callers must not change it.
  Pix* image() const { return image_.get(); }
  // Drops the stored image.
  void Clear() { image_.reset(); }

 private:
  struct PixDeleter {
    void operator()(Pix* pix) const;
  };
  // Shared between copies of this object; the image is never changed after construction.
  std::shared_ptr<Pix> image_;
  bool vertical_text_ = false;
};

class LineWordRecogniser {
 public:
  // Worst certainty a dictionary word may have and still be preferred.
  static constexpr float kWorstDictCertainty = -25.0f / 7.0f;

  explicit LineWordRecogniser(LineRecogniser* recogniser);
  ~LineWordRecogniser();
  LineWordRecogniser(const LineWordRecogniser&) = delete;
  LineWordRecogniser& operator=(const LineWordRecogniser&) = delete;

  LineRecogniser* recogniser() const { return recogniser_; }

  // Decodes the image (it must decode: programming error otherwise) and runs the network on it,
  // trying the inverted image when the mean confidence is below invert_threshold (> 0).
  // scale_factor receives page pixels per output position. False (after a message) when the
  // line cannot be recognised.
  bool RunNetworkOnLine(const ImageData& image, float invert_threshold, bool debug, bool re_invert,
                        bool upside_down, float* scale_factor, NetworkIO* inputs,
                        NetworkIO* outputs);

  // Recognises the line and appends its words (new, caller-owned) to words. With choice_mode
  // non-zero every word also receives its per-character time-step alternatives; at most
  // kMaxChoiceIterations cascading decodes run, whatever choice_iterations asks.
  static constexpr int kMaxChoiceIterations = 100;
  void LineToWords(const ImageData& image, float invert_threshold, bool debug,
                   float worst_dict_certainty, const TBOX& line_box, std::vector<WERD_RES*>* words,
                   int choice_mode, int choice_iterations);

 private:
  RecodeBeamSearch* Decoder();
  void PrintOutputLabels(const NetworkIO& outputs) const;

  LineRecogniser* recogniser_;
  LineRecogniser::RunState run_state_;
  std::unique_ptr<RecodeBeamSearch> decoder_;
  // Buffers reused from line to line.
  NetworkIO inputs_;
  NetworkIO outputs_;
};

}  // namespace vellacore

#endif  // VELLACORE_LSTM_LINEREC_WORDS_H_
