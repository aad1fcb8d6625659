// ImageThresholder: holds the page image and a rectangle of interest, and turns the rectangle
// into a binary image (1 = black, foreground), with a grey image and an image of thresholds.
//
// Defines:
//   ThresholdMethod         value of thresholding_method: 0 Otsu, 1 LeptonicaOtsu, 2 Sauvola,
//                           3 Automatic (anything else is LeptonicaOtsu)
//   ThresholdSurvey, SurveyThresholding   the page measurements behind the automatic choice
//   ImageThresholder        AttachImage / AttachRawImage, SetRegion, CutRegion(Grey),
//                           BinarizeOtsu, BinarizeWithMethod, MakeThresholdsImage, resolution
//   ChannelOtsu, OtsuBestSplit, RegionHistogram, OtsuRegionToBinary   per-channel Otsu pieces
//
// Notes:
//   (1) The held image is always a private copy, of depth 1, 8 (maybe colour-mapped), 24 or 32.
//       Depths 2 to 7 and 16 are converted to 8 bits on attaching, so every channel is a byte.
//   (2) The rectangle is in source pixels, top-down (x right, y down, origin top-left), and is
//       always clipped to the image.
//   (3) Returned images belong to the caller (release with pixDestroy).
//   (4) A `threads` argument spreads the rows over that many threads (ParallelRows); every count
//       is summed exactly, so results never depend on it.
#pragma once

#include <tuple>
#include <vector>

struct Pix;

namespace vellacore {

class ParamRegistry;
struct ThresholdSurvey;

enum class ThresholdMethod {
  Otsu = 0,
  LeptonicaOtsu = 1,
  Sauvola = 2,
  // Chooses one of the three for each page from measurements of the page (SurveyThresholding).
  Automatic = 3,
};
// The method a thresholding_method value selects.
ThresholdMethod ThresholdMethodFromValue(int value);

// Images larger than this in either direction cannot be thresholded with the Otsu method (layout
// coordinates are 16-bit).
constexpr int kMaxOtsuImageSize = 32767;

class ImageThresholder {
 public:
  ImageThresholder();
  virtual ~ImageThresholder();
  ImageThresholder(const ImageThresholder&) = delete;
  ImageThresholder& operator=(const ImageThresholder&) = delete;

  // Drops the held image.
  virtual void ReleaseImage();
  // Replaces the held image by a copy of pix (converted as in note 1) and resets the rectangle
  // and the resolution (from the image). A null pix only drops the held image.
  void AttachImage(Pix* pix);
  // The same without the copy where pix is kept as it is (no depth conversion): a new reference
  // to pix is held, so the caller must leave its pixels unchanged while they are held.
  void AttachSharedImage(Pix* pix);
  // Builds an image from raw rows: bytes_per_pixel 0 (1 bit, most significant bit first, a set
  // bit is white), 1 (grey), 3 (RGB) or 4 (RGBA); rows bytes_per_line apart. Refuses (false,
  // nothing attached, message) inconsistent or absurd geometry and unsupported depths.
  bool AttachRawImage(const unsigned char* data, int width, int height, int bytes_per_pixel,
                      int bytes_per_line);

  // Sets the rectangle, clipped to the image. A rectangle that misses the image is empty, and
  // thresholding then fails.
  void SetRegion(int left, int top, int width, int height);
  virtual void ResetRegion();
  virtual void RegionAndImageSizes(int* left, int* top, int* width, int* height, int* image_width,
                                   int* image_height) const;
  bool HasNoImage() const { return image_ == nullptr; }
  bool RegionIsEmpty() const { return region_width_ <= 0 || region_height_ <= 0; }
  bool IsBinary() const { return image_ != nullptr && channels_ == 0; }

  // The rectangle of the held image (a new reference when it is the whole image).
  Pix* CutRegion() const;
  // CutRegion as an 8-bit grey image without colour map.
  virtual Pix* CutRegionGrey() const;
  // An 8-bit image of the region's size filled with the global Otsu threshold of the grey
  // region (128 when there is none); null for a binary source.
  virtual Pix* MakeThresholdsImage() const;
  // The same from grey, the grey region as CutRegionGrey gives it (not taken), so a caller that
  // keeps the grey region converts the image only once.
  Pix* MakeThresholdsImage(Pix* grey) const;

  // Per-channel Otsu over the rectangle; false (with a message) for images over
  // kMaxOtsuImageSize or an empty rectangle.
  virtual bool BinarizeOtsu(Pix** binary) const;
  // The Leptonica methods; parameters are read by name from the global registry, then `engine`.
  // Returns (ok, grey, binary, thresholds); grey and thresholds are null for a binary source.
  // Automatic runs the method ChooseMethod picks (Otsu as BinarizeOtsu with
  // MakeThresholdsImage; Sauvola with the survey's factor).
  virtual std::tuple<bool, Pix*, Pix*, Pix*> BinarizeWithMethod(const ParamRegistry* engine,
                                                                ThresholdMethod method) const;
  // The method the automatic choice takes for the rectangle (Otsu for a binary source or when
  // nothing is held); parameters as for BinarizeWithMethod. With thresholding_debug the
  // measurements are printed. `survey`, when given, receives them.
  ThresholdMethod ChooseMethod(const ParamRegistry* engine, ThresholdSurvey* survey) const;

  // Threads the Otsu method, the grey conversion and the automatic choice's survey use (1 by
  // default); the images and the choice are the same with any number.
  void set_threads(int threads) { threads_ = threads < 1 ? 1 : threads; }
  int threads() const { return threads_; }

  int scale() const { return scale_; }
  int channels() const { return channels_; }
  int image_width() const { return image_width_; }
  int image_height() const { return image_height_; }
  int words_per_line() const { return words_per_line_; }
  int y_resolution() const { return y_resolution_; }
  int estimated_resolution() const { return estimated_resolution_; }
  // Sets both the source and the estimated resolution.
  void SetSourceYResolution(int ppi) { y_resolution_ = estimated_resolution_ = ppi; }
  void SetEstimatedResolution(int ppi) { estimated_resolution_ = ppi; }
  int GetScaledYResolution() const { return scale_ * y_resolution_; }
  int GetScaledEstimatedResolution() const { return scale_ * estimated_resolution_; }
  // The held image (borrowed), or null.
  Pix* image() const { return image_; }

 private:
  void Attach(Pix* pix, bool shared);

  Pix* image_ = nullptr;
  int image_width_ = 0;
  int image_height_ = 0;
  int channels_ = 0;
  int words_per_line_ = 0;
  int scale_ = 1;
  int y_resolution_ = 300;
  int estimated_resolution_ = 300;
  int region_left_ = 0;
  int region_top_ = 0;
  int region_width_ = 0;
  int region_height_ = 0;
  int threads_ = 1;
};

// What the automatic choice measured on a page, in grey levels of samples taken on a grid, and
// what it chose. The page is cut into tiles of about a third of an inch; a tile is text when
// its own Otsu split separates ink from paper by a good part of the page's text contrast, and
// bare otherwise (paper, stains, show-through; or solid ink, which is left out).
struct ThresholdSurvey {
  int tiles = 0;
  int text_tiles = 0;
  int bare_tiles = 0;
  int global_threshold = -1;  // the Otsu threshold of the whole region (grey)
  int paper_low = 0;          // 5th and 95th percentiles of the tiles' paper levels
  int paper_high = 0;
  int text_contrast = 0;  // median paper-to-ink difference of the text tiles
  // Ink that the global Otsu binarisation loses plus paper that it blackens, per unit of the
  // ink that the tiles' own splits find.
  double otsu_loss = 0.0;
  // Tiles where the global split gets more than a tenth of the confident samples wrong.
  int damaged_tiles = 0;
  // The Sauvola factor to use: kStrongSauvolaKfactor when that keeps at least kMinSauvolaKeep
  // of the ink, else the given one; and the share of the ink a Sauvola threshold with it keeps
  // (estimated from each tile's mean and spread).
  double sauvola_kfactor = 0.0;
  double sauvola_keep = 1.0;
  ThresholdMethod choice = ThresholdMethod::Otsu;
};
// Measures the rectangle of an 8-bit (no colour map) or 32-bit image at `resolution` ppi and
// chooses: Otsu when the global split loses at most kMaxOtsuLoss and damages no tile;
// otherwise Sauvola (with `kfactor`) when it keeps at least kMinSauvolaKeep of the ink;
// otherwise LeptonicaOtsu when every tile has text (bare tiles would turn into noise), else
// Otsu after all.
ThresholdSurvey SurveyThresholding(Pix* image, int left, int top, int width, int height,
                                   int resolution, double kfactor, int threads = 1);
constexpr double kMaxOtsuLoss = 0.05;
constexpr double kMinSauvolaKeep = 0.9;
// A Sauvola factor above the usual one that drops show-through from the back of the leaf.
constexpr double kStrongSauvolaKfactor = 0.45;

// Per channel (depth / 8 of them) of the rectangle: the Otsu threshold and the polarity of the
// foreground (hi_value 0: dark text on a bright ground, 1: the reverse, -1: ignore the channel).
// Returns the number of channels.
int ChannelOtsu(Pix* image, int left, int top, int width, int height, std::vector<int>* thresholds,
                std::vector<int>* hi_values, int threads = 1);
// Best Otsu split of a 256-bin histogram: the threshold (-1 if none), with the total count and
// the count at or below the threshold.
int OtsuBestSplit(const int* histogram, int* total, int* best_below);
// 256-bin histogram of one byte channel of the rectangle (the channel is clipped into range).
void RegionHistogram(Pix* image, int channel, int left, int top, int width, int height,
                     int* histogram);
// The histograms of every channel (ChannelsOf(image), at least 1) of the rectangle in one pass:
// histograms[ch * 256 + v] counts value v of channel ch.
void RegionHistograms(Pix* image, int left, int top, int width, int height, int* histograms,
                      int threads = 1);
// A 1-bit image of the rectangle: black where some decisive channel says foreground.
Pix* ApplyChannelThresholds(Pix* image, int left, int top, int width, int height,
                            const std::vector<int>& thresholds, const std::vector<int>& hi_values,
                            int threads = 1);
// ChannelOtsu over the rectangle followed by ApplyChannelThresholds.
Pix* OtsuRegionToBinary(Pix* image, int left, int top, int width, int height, int threads = 1);

}  // namespace vellacore
