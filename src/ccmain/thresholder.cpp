// ImageThresholder and the per-channel Otsu method; see thresholder.h.
//
// Notes:
//   (1) Channel bytes are read with Leptonica's byte accessors, so byte 0 of a 32-bit pixel is red
//       whatever the machine's byte order.
//   (2) The Otsu method examines channels in order and the first decisive channel wins, so a
//       colour page with one informative channel thresholds on that channel alone.
#include "ccmain/thresholder.h"

#include <allheaders.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "ccutil/parallelfor.h"
#include "ccutil/params.h"
#include "ccutil/tprintf.h"
#include "kernels/imageops.h"

namespace vellacore {

namespace {

// Bytes per pixel of an image as the Otsu code sees it (0 for binary).
int ChannelsOf(Pix* image) { return pixGetDepth(image) / 8; }

// The parameter named `name` as a double (global registry first), or fallback when missing.
double DoubleParameterValue(const char* name, const ParamRegistry* engine, double fallback) {
  DoubleParameter* param = FindDoubleParameter(name, engine);
  return param != nullptr ? param->value() : fallback;
}
bool BoolParameterValue(const char* name, const ParamRegistry* engine, bool fallback) {
  BoolParameter* param = FindBoolParameter(name, engine);
  return param != nullptr ? param->value() : fallback;
}

// Rows of an image per thread at the least: fewer are not worth a thread.
constexpr int kMinRowsPerThread = 64;

// An image whose pixel memory is allocated but not touched: the caller writes every word of
// every row, so the memory is first touched (and faulted in) by the threads that fill it rather
// than by one thread setting the padding bits beforehand.
Pix* CreateUnwrittenPix(int width, int height, int depth) {
  Pix* pix = pixCreateHeader(width, height, depth);
  if (pix == nullptr) return nullptr;
  const size_t bytes = static_cast<size_t>(pixGetWpl(pix)) * 4 * static_cast<size_t>(height);
  auto* data = static_cast<l_uint32*>(LEPT_MALLOC(bytes));
  if (data == nullptr) {
    pixDestroy(&pix);
    return nullptr;
  }
  pixSetData(pix, data);
  return pix;
}

// The luminance of a 32-bit colour image as an 8-bit image, the bytes and resolution the image
// library's conversion gives, by the vector kernel.
Pix* ColourToGrey(Pix* colour, int threads) {
  const int width = pixGetWidth(colour);
  const int height = pixGetHeight(colour);
  Pix* grey = CreateUnwrittenPix(width, height, 8);
  if (grey == nullptr) return nullptr;
  pixCopyResolution(grey, colour);
  const l_uint32* src = pixGetData(colour);
  const int src_wpl = pixGetWpl(colour);
  l_uint32* dst = pixGetData(grey);
  const int dst_wpl = pixGetWpl(grey);
  ParallelRows(threads, height, kMinRowsPerThread, [&](int, int begin, int end) {
    for (int y = begin; y < end; ++y) {
      l_uint32* row = dst + static_cast<int64_t>(y) * dst_wpl;
      RgbToGreyWords(src + static_cast<int64_t>(y) * src_wpl, width, row);
      // Words past the row's pixels (none with this library's packing) stay defined.
      for (int w = (width + 3) / 4; w < dst_wpl; ++w) row[w] = 0;
    }
  });
  return grey;
}

// Largest raw image side accepted; far beyond any page, small enough that sizes never overflow.
constexpr int kMaxRawImageSide = 1 << 16;

}  // namespace

ThresholdMethod ThresholdMethodFromValue(int value) {
  switch (value) {
    case 0:
      return ThresholdMethod::Otsu;
    case 2:
      return ThresholdMethod::Sauvola;
    case 3:
      return ThresholdMethod::Automatic;
    default:
      return ThresholdMethod::LeptonicaOtsu;
  }
}

ImageThresholder::ImageThresholder() = default;

ImageThresholder::~ImageThresholder() { ReleaseImage(); }

// pixDestroy also sets image_ to null, so calling this again does nothing.
void ImageThresholder::ReleaseImage() {
  if (image_ != nullptr) pixDestroy(&image_);
}

void ImageThresholder::AttachImage(Pix* pix) { Attach(pix, false); }

void ImageThresholder::AttachSharedImage(Pix* pix) { Attach(pix, true); }

void ImageThresholder::Attach(Pix* pix, bool shared) {
  ReleaseImage();
  if (pix == nullptr) return;
  const int depth = pixGetDepth(pix);
  Pix* copy = nullptr;
  if (depth > 1 && depth < 8) {
    copy = pixConvertTo8(pix, 0);
  } else if (depth == 16) {
    // Otsu works on bytes: keep the most significant byte of each sample.
    copy = pixConvert16To8(pix, L_MS_BYTE);
  } else if (depth == 1 && pixGetColormap(pix) != nullptr) {
    // A palette may make bit 1 white; resolve it so that 1 always means black.
    copy = pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC);
    if (copy != nullptr && pixGetDepth(copy) != 1) {
      Pix* binary = pixThresholdToBinary(copy, 128);
      pixDestroy(&copy);
      copy = binary;
    }
  } else {
    copy = shared ? pixClone(pix) : pixCopy(nullptr, pix);
  }
  if (copy == nullptr) {
    tprintf("Cannot copy image of depth %d\n", depth);
    return;
  }
  image_ = copy;
  image_width_ = pixGetWidth(image_);
  image_height_ = pixGetHeight(image_);
  channels_ = ChannelsOf(image_);
  words_per_line_ = pixGetWpl(image_);
  scale_ = 1;
  y_resolution_ = estimated_resolution_ = pixGetYRes(image_);
  ResetRegion();
}

bool ImageThresholder::AttachRawImage(const unsigned char* data, int width, int height,
                                      int bytes_per_pixel, int bytes_per_line) {
  ReleaseImage();
  if (bytes_per_pixel != 0 && bytes_per_pixel != 1 && bytes_per_pixel != 3 &&
      bytes_per_pixel != 4) {
    tprintf("Cannot convert RAW image to Pix with bpp = %d\n", bytes_per_pixel * 8);
    return false;
  }
  if (data == nullptr || width <= 0 || height <= 0 || width > kMaxRawImageSide ||
      height > kMaxRawImageSide) {
    tprintf("Raw image refused: impossible size %dx%d\n", width, height);
    return false;
  }
  const int64_t min_bytes_per_line = bytes_per_pixel == 0
                                         ? (static_cast<int64_t>(width) + 7) / 8
                                         : static_cast<int64_t>(width) * bytes_per_pixel;
  // A longer stride is fine (a view into a wider buffer); a shorter one would read past rows.
  if (bytes_per_line < min_bytes_per_line) {
    tprintf("Raw image refused: %d bytes per line for %d pixels of %d bytes\n", bytes_per_line,
            width, bytes_per_pixel);
    return false;
  }
  const int depth = bytes_per_pixel == 0 ? 1 : bytes_per_pixel == 3 ? 32 : bytes_per_pixel * 8;
  Pix* pix = pixCreate(width, height, depth);
  if (pix == nullptr) {
    tprintf("Raw image refused: cannot make a %dx%d image\n", width, height);
    return false;
  }
  l_uint32* rows = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = data + static_cast<int64_t>(y) * bytes_per_line;
    l_uint32* out = rows + static_cast<int64_t>(y) * wpl;
    switch (bytes_per_pixel) {
      case 0:
        // Input bits are 1 for white; image bits are 1 for black.
        for (int x = 0; x < width; ++x) {
          if ((in[x / 8] & (0x80 >> (x % 8))) == 0) SET_DATA_BIT(out, x);
        }
        break;
      case 1:
        for (int x = 0; x < width; ++x) SET_DATA_BYTE(out, x, in[x]);
        break;
      case 3:
        for (int x = 0; x < width; ++x, in += 3) {
          composeRGBPixel(in[0], in[1], in[2], out + x);
        }
        break;
      case 4:
        for (int x = 0; x < width; ++x, in += 4) {
          out[x] = (static_cast<l_uint32>(in[0]) << 24) | (static_cast<l_uint32>(in[1]) << 16) |
                   (static_cast<l_uint32>(in[2]) << 8) | in[3];
        }
        break;
    }
  }
  if (bytes_per_pixel == 4) pixSetSpp(pix, 4);
  AttachSharedImage(pix);  // the image built here is no one else's
  pixDestroy(&pix);
  return image_ != nullptr;
}

// Both edges are clipped separately and the size is derived from them. On an image 100 wide, left
// -10 with width 50 gives left 0 and width 40; left 120 gives an empty region at 100. A negative
// width also ends as 0.
void ImageThresholder::SetRegion(int left, int top, int width, int height) {
  // Clip in 64 bits so absurd caller values cannot overflow.
  const int64_t x0 = std::clamp<int64_t>(left, 0, image_width_);
  const int64_t y0 = std::clamp<int64_t>(top, 0, image_height_);
  const int64_t x1 = std::clamp<int64_t>(static_cast<int64_t>(left) + width, 0, image_width_);
  const int64_t y1 = std::clamp<int64_t>(static_cast<int64_t>(top) + height, 0, image_height_);
  region_left_ = static_cast<int>(x0);
  region_top_ = static_cast<int>(y0);
  region_width_ = static_cast<int>(std::max<int64_t>(0, x1 - x0));
  region_height_ = static_cast<int>(std::max<int64_t>(0, y1 - y0));
}

void ImageThresholder::ResetRegion() {
  region_left_ = 0;
  region_top_ = 0;
  region_width_ = image_width_;
  region_height_ = image_height_;
}

void ImageThresholder::RegionAndImageSizes(int* left, int* top, int* width, int* height,
                                           int* image_width, int* image_height) const {
  *left = region_left_;
  *top = region_top_;
  *width = region_width_;
  *height = region_height_;
  *image_width = image_width_;
  *image_height = image_height_;
}

// The caller must destroy the result, but should not write to it: when the region is the whole
// image it is a clone that shares its pixels with image_. An empty region or a missing image gives
// nullptr.
Pix* ImageThresholder::CutRegion() const {
  if (image_ == nullptr || RegionIsEmpty()) return nullptr;
  if (region_left_ == 0 && region_top_ == 0 && region_width_ == image_width_ &&
      region_height_ == image_height_) {
    return pixClone(image_);
  }
  Box* box = boxCreate(region_left_, region_top_, region_width_, region_height_);
  Pix* cut = pixClipRectangle(image_, box, nullptr);
  boxDestroy(&box);
  return cut;
}

Pix* ImageThresholder::CutRegionGrey() const {
  Pix* cut = CutRegion();
  if (cut == nullptr) return nullptr;
  const int depth = pixGetDepth(cut);
  Pix* grey = nullptr;
  if (depth == 24) {
    Pix* full = pixConvert24To32(cut);
    grey = full != nullptr ? ColourToGrey(full, threads_) : nullptr;
    pixDestroy(&full);
  } else if (depth == 32 && pixGetColormap(cut) == nullptr) {
    grey = ColourToGrey(cut, threads_);
  } else if (depth == 8 && pixGetColormap(cut) == nullptr) {
    return cut;
  } else {
    grey = pixConvertTo8(cut, 0);
  }
  pixDestroy(&cut);
  return grey;
}

Pix* ImageThresholder::MakeThresholdsImage() const {
  if (image_ == nullptr || channels_ == 0) return nullptr;
  Pix* grey = CutRegionGrey();
  Pix* result = MakeThresholdsImage(grey);
  pixDestroy(&grey);
  return result;
}

Pix* ImageThresholder::MakeThresholdsImage(Pix* grey) const {
  if (image_ == nullptr || channels_ == 0 || grey == nullptr) return nullptr;
  std::vector<int> thresholds;
  std::vector<int> hi_values;
  ChannelOtsu(grey, 0, 0, pixGetWidth(grey), pixGetHeight(grey), &thresholds, &hi_values, threads_);
  const int threshold = !thresholds.empty() && thresholds[0] > 0 ? thresholds[0] : 128;
  Pix* result = CreateUnwrittenPix(pixGetWidth(grey), pixGetHeight(grey), 8);
  if (result == nullptr) return nullptr;
  // Every byte of every row, padding included, as the library's fill of the whole image.
  l_uint32* words = pixGetData(result);
  const int wpl = pixGetWpl(result);
  const l_uint32 word = 0x01010101u * static_cast<l_uint32>(threshold);
  ParallelRows(threads_, pixGetHeight(result), kMinRowsPerThread, [&](int, int begin, int end) {
    std::fill(words + static_cast<int64_t>(begin) * wpl, words + static_cast<int64_t>(end) * wpl,
              word);
  });
  return result;
}

bool ImageThresholder::BinarizeOtsu(Pix** binary) const {
  *binary = nullptr;
  if (image_ == nullptr) return false;
  if (image_width_ > kMaxOtsuImageSize || image_height_ > kMaxOtsuImageSize) {
    tprintf("Image too large: (%d, %d)\n", image_width_, image_height_);
    return false;
  }
  if (RegionIsEmpty()) {
    tprintf("Region of interest is empty or outside the image\n");
    return false;
  }
  Pix* cut = CutRegion();
  if (cut == nullptr) return false;
  if (channels_ == 0) {
    *binary = pixCopy(nullptr, cut);
    pixDestroy(&cut);
    return *binary != nullptr;
  }
  if (pixGetColormap(cut) != nullptr) {
    Pix* plain = pixRemoveColormap(cut, REMOVE_CMAP_BASED_ON_SRC);
    pixDestroy(&cut);
    if (plain == nullptr) return false;
    const int depth = pixGetDepth(plain);
    Pix* bytes = depth > 1 && depth < 8 ? pixConvertTo8(plain, 0) : pixCopy(nullptr, plain);
    pixDestroy(&plain);
    if (bytes == nullptr) return false;
    if (pixGetDepth(bytes) == 1) {
      // A two-colour palette may come back as a binary image: that already is the answer.
      *binary = bytes;
      return true;
    }
    *binary = OtsuRegionToBinary(bytes, 0, 0, pixGetWidth(bytes), pixGetHeight(bytes), threads_);
    pixDestroy(&bytes);
  } else {
    pixDestroy(&cut);
    *binary = OtsuRegionToBinary(image_, region_left_, region_top_, region_width_, region_height_,
                                 threads_);
  }
  return *binary != nullptr;
}

std::tuple<bool, Pix*, Pix*, Pix*> ImageThresholder::BinarizeWithMethod(
    const ParamRegistry* engine, ThresholdMethod method) const {
  // The Sauvola factor: the parameter's, or the automatic choice's own.
  double kfactor = std::max(0.0, DoubleParameterValue("thresholding_kfactor", engine, 0.34));
  if (method == ThresholdMethod::Automatic) {
    ThresholdSurvey survey;
    method = ChooseMethod(engine, &survey);
    if (method == ThresholdMethod::Sauvola) kfactor = survey.sauvola_kfactor;
    if (method == ThresholdMethod::Otsu) {
      Pix* binary = nullptr;
      if (!BinarizeOtsu(&binary)) return {false, nullptr, nullptr, nullptr};
      if (channels_ == 0) return {true, nullptr, binary, nullptr};
      Pix* grey = CutRegionGrey();  // converted once for both
      return {true, grey, binary, MakeThresholdsImage(grey)};
    }
  }
  if (image_ == nullptr || RegionIsEmpty()) {
    if (image_ != nullptr) tprintf("Region of interest is empty or outside the image\n");
    return {false, nullptr, nullptr, nullptr};
  }
  if (channels_ == 0) {
    Pix* cut = CutRegion();
    Pix* binary = cut != nullptr ? pixCopy(nullptr, cut) : nullptr;
    pixDestroy(&cut);
    return {binary != nullptr, nullptr, binary, nullptr};
  }
  Pix* grey = CutRegionGrey();
  if (grey == nullptr) return {false, nullptr, nullptr, nullptr};
  const int width = pixGetWidth(grey);
  const int height = pixGetHeight(grey);
  const bool debug = BoolParameterValue("thresholding_debug", engine, false);
  if (debug) {
    tprintf("\nimage width: %d  height: %d  ppi: %d\n", width, height, y_resolution_);
  }
  Pix* binary = nullptr;
  Pix* thresholds = nullptr;
  int status = 1;
  if (method == ThresholdMethod::Sauvola) {
    const double window_size = DoubleParameterValue("thresholding_window_size", engine, 0.33);
    int window = static_cast<int>(y_resolution_ * window_size);
    window = std::max(7, window);
    window = std::min(std::min(width, height) - 3, window);
    const int half = window / 2;
    int nx = std::max(1, (width + 125) / 250);
    int ny = std::max(1, (height + 125) / 250);
    if (width / nx < half + 2) nx = width / (half + 2);
    if (height / ny < half + 2) ny = height / (half + 2);
    if (debug) {
      tprintf("window size: %d  kfactor: %.3f  nx:%d  ny: %d\n", window, kfactor, nx, ny);
    }
    // Pages too small for one window cannot be thresholded this way.
    if (half >= 2 && nx >= 1 && ny >= 1) {
      status = pixSauvolaBinarizeTiled(grey, half, static_cast<l_float32>(kfactor), nx, ny,
                                       &thresholds, &binary);
    } else {
      tprintf("Image too small for Sauvola thresholding: %dx%d\n", width, height);
    }
  } else {
    const double tile_size = DoubleParameterValue("thresholding_tile_size", engine, 0.33);
    const int tile = std::max(16, static_cast<int>(y_resolution_ * tile_size));
    const double smooth_factor =
        std::max(0.0, DoubleParameterValue("thresholding_smooth_kernel_size", engine, 0.0));
    const int smooth = static_cast<int>(y_resolution_ * smooth_factor);
    const int half_smooth = smooth / 2;
    const double score_fraction = DoubleParameterValue("thresholding_score_fraction", engine, 0.1);
    if (debug) {
      tprintf("tile size: %d  smooth_size: %d  score_fraction: %.2f\n", tile, smooth,
              score_fraction);
    }
    status = pixOtsuAdaptiveThreshold(grey, tile, tile, half_smooth, half_smooth,
                                      static_cast<l_float32>(score_fraction), &thresholds, &binary);
  }
  const bool ok = status == 0 && binary != nullptr;
  return {ok, grey, binary, thresholds};
}

ThresholdMethod ImageThresholder::ChooseMethod(const ParamRegistry* engine,
                                               ThresholdSurvey* survey) const {
  ThresholdSurvey measured;
  if (image_ != nullptr && channels_ != 0 && !RegionIsEmpty()) {
    const double kfactor = DoubleParameterValue("thresholding_kfactor", engine, 0.34);
    if (pixGetColormap(image_) != nullptr) {
      Pix* grey = CutRegionGrey();
      if (grey != nullptr) {
        measured = SurveyThresholding(grey, 0, 0, pixGetWidth(grey), pixGetHeight(grey),
                                      y_resolution_, kfactor, threads_);
        pixDestroy(&grey);
      }
    } else {
      measured = SurveyThresholding(image_, region_left_, region_top_, region_width_,
                                    region_height_, y_resolution_, kfactor, threads_);
    }
    if (BoolParameterValue("thresholding_debug", engine, false)) {
      static const char* const kNames[] = {"Otsu", "LeptonicaOtsu", "Sauvola", "Automatic"};
      tprintf(
          "Automatic thresholding: %d tiles (%d text, %d bare), global threshold %d, paper "
          "%d-%d, text contrast %d, Otsu loss %.3f (%d tiles damaged), Sauvola (k %.2f) keeps "
          "%.3f: %s\n",
          measured.tiles, measured.text_tiles, measured.bare_tiles, measured.global_threshold,
          measured.paper_low, measured.paper_high, measured.text_contrast, measured.otsu_loss,
          measured.damaged_tiles, measured.sauvola_kfactor, measured.sauvola_keep,
          kNames[static_cast<int>(measured.choice)]);
    }
  }
  if (survey != nullptr) *survey = measured;
  return measured.choice;
}

namespace {

// Whether the eight words from p all equal value (a loop the compiler turns into one compare).
inline bool AllEqual8(const l_uint32* p, l_uint32 value) {
  l_uint32 differ = 0;
  for (int k = 0; k < 8; ++k) differ |= p[k] ^ value;
  return differ == 0;
}

}  // namespace

void RegionHistogram(Pix* image, int channel, int left, int top, int width, int height,
                     int* histogram) {
  const int channels = std::max(1, ChannelsOf(image));
  channel = std::clamp(channel, 0, channels - 1);
  std::vector<int> all(static_cast<size_t>(channels) * 256);
  RegionHistograms(image, left, top, width, height, all.data());
  std::copy(all.begin() + channel * 256, all.begin() + (channel + 1) * 256, histogram);
}

namespace {

// RegionHistograms over rows [top, top + height) into partial (kPartial sets of histograms).
void AddRegionHistograms(Pix* image, int left, int top, int width, int height, int* partial) {
  const int channels = std::max(1, ChannelsOf(image));
  // Grey images: four partial histograms per channel, so that runs of equal pixels (the page
  // background) do not make every increment wait for the previous one to the same counter.
  constexpr int kPartial = 4;
  const l_uint32* data = pixGetData(image);
  const int wpl = pixGetWpl(image);
  for (int y = top; y < top + height; ++y) {
    const l_uint32* line = data + static_cast<int64_t>(y) * wpl;
    if (channels == 4) {
      // One word per pixel, channel 0 in the most significant byte. Runs of equal pixels (the
      // page background) are counted first and added once.
      int* h = partial;
      l_uint32 run_pixel = 0;
      int run = 0;
      for (int x = 0; x < width; ++x) {
        const l_uint32 pixel = line[x + left];
        if (pixel == run_pixel && run > 0) {
          // Within a run, eight pixels at a time while all eight continue it.
          ++run;
          while (x + 8 < width && AllEqual8(line + x + 1 + left, run_pixel)) {
            run += 8;
            x += 8;
          }
          continue;
        }
        if (run > 0) {
          h[run_pixel >> 24] += run;
          h[256 + ((run_pixel >> 16) & 0xff)] += run;
          h[512 + ((run_pixel >> 8) & 0xff)] += run;
          h[768 + (run_pixel & 0xff)] += run;
        }
        run_pixel = pixel;
        run = 1;
      }
      if (run > 0) {
        h[run_pixel >> 24] += run;
        h[256 + ((run_pixel >> 16) & 0xff)] += run;
        h[512 + ((run_pixel >> 8) & 0xff)] += run;
        h[768 + (run_pixel & 0xff)] += run;
      }
      continue;
    }
    if (channels == 1) {
      // Grey: whole words of four equal pixels in a row (the background) are counted four at a
      // time; the rest pixel by pixel.
      int x = 0;
      for (; x < width && ((x + left) & 3) != 0; ++x) ++partial[GET_DATA_BYTE(line, x + left)];
      for (; x + 4 <= width; x += 4) {
        const l_uint32 word = line[(x + left) >> 2];
        const l_uint32 first = word >> 24;
        if (word == first * 0x01010101u) {
          partial[first] += 4;
        } else {
          ++partial[first];
          ++partial[256 + ((word >> 16) & 0xff)];
          ++partial[512 + ((word >> 8) & 0xff)];
          ++partial[768 + (word & 0xff)];
        }
      }
      for (; x < width; ++x) ++partial[GET_DATA_BYTE(line, x + left)];
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const int base = (x + left) * channels;
      int* h = partial + (x % kPartial) * channels * 256;
      for (int ch = 0; ch < channels; ++ch) ++h[ch * 256 + GET_DATA_BYTE(line, base + ch)];
    }
  }
}

}  // namespace

void RegionHistograms(Pix* image, int left, int top, int width, int height, int* histograms,
                      int threads) {
  const int channels = std::max(1, ChannelsOf(image));
  // Four partial histograms per channel (see AddRegionHistograms), one such set per range of
  // rows; the counts are summed at the end.
  constexpr int kPartial = 4;
  const size_t set = static_cast<size_t>(kPartial) * channels * 256;
  std::vector<std::vector<int>> partials(std::max(1, std::min(threads, height)));
  const int parts =
      ParallelRows(threads, height, kMinRowsPerThread, [&](int part, int begin, int end) {
        partials[part].assign(set, 0);
        AddRegionHistograms(image, left, top + begin, width, end - begin, partials[part].data());
      });
  for (int i = 0; i < channels * 256; ++i) {
    int total = 0;
    for (int part = 0; part < parts; ++part) {
      for (int k = 0; k < kPartial; ++k)
        total += partials[part][static_cast<size_t>(k) * channels * 256 + i];
    }
    histograms[i] = total;
  }
}

// Returns the highest value of the lower class for the split with the greatest variance between
// classes, or -1 when there are not two levels to separate. With 30 pixels at 10 and 70 at 200 it
// returns 10, with best_below 30.
int OtsuBestSplit(const int* histogram, int* total, int* best_below) {
  int64_t sum = 0;
  double mu_total = 0.0;
  for (int i = 0; i < 256; ++i) {
    sum += histogram[i];
    mu_total += static_cast<double>(i) * histogram[i];
  }
  *total = static_cast<int>(std::min<int64_t>(sum, INT_MAX));
  *best_below = 0;
  int best_t = -1;
  double best_sigma = 0.0;
  int64_t omega0 = 0;
  double mu_t = 0.0;
  for (int t = 0; t < 255; ++t) {
    omega0 += histogram[t];
    mu_t += static_cast<double>(t) * histogram[t];
    if (omega0 == 0) continue;
    const int64_t omega1 = sum - omega0;
    // Once the upper class is empty, no later split can fill it. A single-valued histogram leaves
    // here with best_t still -1.
    if (omega1 == 0) break;
    const double mu0 = mu_t / static_cast<double>(omega0);
    const double mu1 = (mu_total - mu_t) / static_cast<double>(omega1);
    // Left undivided by the squared pixel count: that factor is the same for each t and does not
    // move the maximum.
    const double sigma =
        (mu1 - mu0) * (mu1 - mu0) * static_cast<double>(omega0) * static_cast<double>(omega1);
    // The strict comparison keeps the lowest t of equal splits, so the threshold lies at the top
    // of the dark class and not at the end of the gap above it.
    if (best_t < 0 || sigma > best_sigma) {
      best_sigma = sigma;
      best_t = t;
      *best_below = static_cast<int>(omega0);
    }
  }
  return best_t;
}

namespace {

// The per-channel decision of ChannelOtsu from the channels' histograms.
void DecideChannels(const std::vector<std::array<int, 256>>& histograms,
                    std::vector<int>* thresholds, std::vector<int>* hi_values) {
  const int channels = static_cast<int>(histograms.size());
  thresholds->assign(channels, -1);
  hi_values->assign(channels, -1);
  bool any_good = false;
  int best_candidate = -1;
  int best_polarity = 0;
  double best_distance = 0.0;
  for (int ch = 0; ch < channels; ++ch) {
    int total = 0;
    int below = 0;
    const int best = OtsuBestSplit(histograms[ch].data(), &total, &below);
    if (below == 0 || below == total) continue;  // the channel carries no information
    (*thresholds)[ch] = best;
    if (below > 0.75 * total) {
      (*hi_values)[ch] = 0;
      any_good = true;
    } else if (below < 0.25 * total) {
      (*hi_values)[ch] = 1;
      any_good = true;
    } else {
      const int polarity = below < 0.5 * total ? 1 : 0;
      const double distance = polarity == 1 ? total - below : below;
      if (distance > best_distance) {
        best_distance = distance;
        best_candidate = ch;
        best_polarity = polarity;
      }
    }
  }
  if (!any_good) {
    if (best_candidate >= 0) {
      (*hi_values)[best_candidate] = best_polarity;
    } else if (channels > 0) {
      (*hi_values)[0] = 1;
    }
  }
}

// Tiles of the automatic choice: a tile is text when its split is at least this contrast (grey
// levels) and this share of the page's text contrast, with an ink share in this range.
constexpr int kMinTextContrast = 40;
constexpr double kTextContrastShare = 0.45;
constexpr double kMinTileInk = 0.003;
constexpr double kMaxTileInk = 0.7;
// Leptonica's Sauvola threshold is mean * (1 + k * (sd / 128 - 1)).
constexpr double kSauvolaRange = 128.0;
// A tile is damaged by the global split when it gets more than this share of the tile's
// confident samples (at least kMinTileSamples of them) wrong.
constexpr double kMaxTileLoss = 0.1;
constexpr int kMinTileSamples = 16;
constexpr double kMaxTiles = 10000;

struct TileMeasure {
  int samples = 0;
  double mean = 0.0;
  double sd = 0.0;
  int split = -1;          // the tile's own Otsu threshold (ink is at or below)
  int contrast = 0;        // mean above the split minus mean below
  double ink_level = 0.0;  // mean below the split
  double ink_share = 0.0;
  bool text = false;
  bool solid = false;     // bare and as dark as ink: a solid area, left out of the measures
  int ink_below = -1;     // confident ink: at or below this level
  int paper_above = 256;  // confident paper: above this level
};

TileMeasure MeasureTile(const std::array<int, 256>& histogram) {
  TileMeasure tile;
  int total = 0;
  int below = 0;
  tile.split = OtsuBestSplit(histogram.data(), &total, &below);
  tile.samples = total;
  if (total == 0) return tile;
  double sum = 0.0;
  double sum2 = 0.0;
  double sum_below = 0.0;
  for (int v = 0; v < 256; ++v) {
    sum += static_cast<double>(v) * histogram[v];
    sum2 += static_cast<double>(v) * v * histogram[v];
    if (v <= tile.split) sum_below += static_cast<double>(v) * histogram[v];
  }
  tile.mean = sum / total;
  tile.sd = std::sqrt(std::max(0.0, sum2 / total - tile.mean * tile.mean));
  if (tile.split >= 0 && below > 0 && below < total) {
    const double mu0 = sum_below / below;
    const double mu1 = (sum - sum_below) / (total - below);
    tile.contrast = static_cast<int>(std::lround(mu1 - mu0));
    tile.ink_level = mu0;
    tile.ink_share = static_cast<double>(below) / total;
  }
  return tile;
}

// The percentile p (0..1) of values, 0 when there are none.
int Percentile(std::vector<int> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}

}  // namespace

ThresholdSurvey SurveyThresholding(Pix* image, int left, int top, int width, int height,
                                   int resolution, double kfactor, int threads) {
  ThresholdSurvey survey;
  if (image == nullptr || width <= 0 || height <= 0 || pixGetColormap(image) != nullptr) {
    return survey;
  }
  const int depth = pixGetDepth(image);
  if (depth != 8 && depth != 32) return survey;
  if (left < 0 || top < 0 ||
      static_cast<int64_t>(left) + width > static_cast<int64_t>(pixGetWidth(image)) ||
      static_cast<int64_t>(top) + height > static_cast<int64_t>(pixGetHeight(image))) {
    return survey;
  }
  resolution = std::clamp(resolution, 70, 2400);
  // Tiles of a third of an inch, fewer and larger on an absurdly large image so that the
  // histograms stay small; about 50 x 50 samples per tile.
  int tile_size = std::max(16, resolution / 3);
  const double area = static_cast<double>(width) * height;
  if (area / (static_cast<double>(tile_size) * tile_size) > kMaxTiles) {
    tile_size = static_cast<int>(std::ceil(std::sqrt(area / kMaxTiles)));
  }
  const int step = std::max(1, tile_size / 50);
  // Partial tiles at the right and bottom join their neighbours.
  const int nx = std::max(1, width / tile_size);
  const int ny = std::max(1, height / tile_size);
  const int channels = depth / 8;
  const l_uint32* data = pixGetData(image);
  const int wpl = pixGetWpl(image);
  auto grey_of = [channels](const l_uint32* line, int x) {
    if (channels == 1) return static_cast<int>(GET_DATA_BYTE(line, x));
    const int r = GET_DATA_BYTE(line, x * 4);
    const int g = GET_DATA_BYTE(line, x * 4 + 1);
    const int b = GET_DATA_BYTE(line, x * 4 + 2);
    return (3 * r + 5 * g + 2 * b + 5) / 10;  // the weights of Leptonica's luminance
  };
  std::vector<int> tile_x(width);
  for (int x = 0; x < width; ++x) tile_x[x] = std::min(nx - 1, x / tile_size);
  // Calls visit(tile column, pixel x, count) for each run of equal sampled pixels of row y
  // within one tile (the page background comes in long runs, each of which is one call).
  auto for_each_run = [&](const l_uint32* line, auto&& visit) {
    int x = 0;
    while (x < width) {
      const int tile = tile_x[x];
      const int px = x + left;
      const l_uint32 pixel = channels == 1 ? GET_DATA_BYTE(line, px) : line[px];
      int count = 1;
      int next = x + step;
      while (next < width && tile_x[next] == tile &&
             (channels == 1 ? GET_DATA_BYTE(line, next + left) : line[next + left]) == pixel) {
        ++count;
        next += step;
      }
      visit(tile, px, count);
      x = next;
    }
  };

  // The sampled rows of tile rows [first, end): threads take whole tile rows, so that each
  // tile is counted by one thread; counts over the region are summed per thread and added.
  auto for_each_sampled_row = [&](int first, int end, auto&& visit) {
    const int y_end = end >= ny ? height : end * tile_size;
    for (int y = (first * tile_size + step - 1) / step * step; y < y_end; y += step) visit(y);
  };
  const int tile_rows_per_thread = std::max(1, kMinRowsPerThread / tile_size);

  // Pass 1: grey histograms per tile and channel histograms of the whole region.
  std::vector<std::array<int, 256>> tiles(static_cast<size_t>(nx) * ny);
  for (auto& histogram : tiles) histogram.fill(0);
  std::vector<std::array<int, 256>> channel_histograms(channels);
  for (auto& histogram : channel_histograms) histogram.fill(0);
  std::vector<std::vector<std::array<int, 256>>> part_channels(std::max(1, std::min(threads, ny)));
  const int pass1_parts =
      ParallelRows(threads, ny, tile_rows_per_thread, [&](int part, int first, int end) {
        std::vector<std::array<int, 256>>& channel_counts = part_channels[part];
        channel_counts.resize(channels);
        for (auto& histogram : channel_counts) histogram.fill(0);
        for_each_sampled_row(first, end, [&](int y) {
          const l_uint32* line = data + static_cast<int64_t>(y + top) * wpl;
          std::array<int, 256>* row =
              &tiles[static_cast<size_t>(std::min(ny - 1, y / tile_size)) * nx];
          for_each_run(line, [&](int tile, int px, int count) {
            row[tile][grey_of(line, px)] += count;
            for (int ch = 0; ch < channels; ++ch) {
              channel_counts[ch][GET_DATA_BYTE(line, px * channels + ch)] += count;
            }
          });
        });
      });
  for (int part = 0; part < pass1_parts; ++part) {
    for (int ch = 0; ch < channels; ++ch) {
      for (int v = 0; v < 256; ++v) channel_histograms[ch][v] += part_channels[part][ch][v];
    }
  }
  std::vector<int> thresholds;
  std::vector<int> hi_values;
  DecideChannels(channel_histograms, &thresholds, &hi_values);
  std::array<int, 256> page{};
  for (const auto& histogram : tiles) {
    for (int v = 0; v < 256; ++v) page[v] += histogram[v];
  }
  const TileMeasure whole = MeasureTile(page);
  survey.global_threshold = whole.split;

  // Tiles: which carry text, and how dark is solid ink.
  std::vector<TileMeasure> measures(tiles.size());
  std::vector<int> candidate_contrasts;
  for (size_t t = 0; t < tiles.size(); ++t) {
    measures[t] = MeasureTile(tiles[t]);
    const TileMeasure& m = measures[t];
    if (m.ink_share >= kMinTileInk && m.ink_share <= kMaxTileInk &&
        m.contrast >= kMinTextContrast) {
      candidate_contrasts.push_back(m.contrast);
    }
  }
  const int page_contrast = Percentile(candidate_contrasts, 0.9);
  std::vector<int> ink_levels;
  for (TileMeasure& m : measures) {
    m.text = m.ink_share >= kMinTileInk && m.ink_share <= kMaxTileInk &&
             m.contrast >= std::max<double>(kMinTextContrast, kTextContrastShare * page_contrast);
    if (m.text) ink_levels.push_back(static_cast<int>(std::lround(m.ink_level)));
  }
  // A bare tile hardly lighter than the darkest ink of the text is a solid area (a picture, a
  // black border), not paper.
  const double solid_level =
      ink_levels.empty() ? -1.0 : Percentile(ink_levels, 0.1) + 0.25 * page_contrast;
  const double k = std::max(0.0, kfactor);
  const double strong_k = std::max(k, kStrongSauvolaKfactor);
  int64_t ink = 0;
  int64_t sauvola_kept = 0;
  int64_t strong_sauvola_kept = 0;
  std::vector<int> paper_levels;
  std::vector<int> text_contrasts;
  for (size_t t = 0; t < tiles.size(); ++t) {
    TileMeasure& m = measures[t];
    if (m.samples == 0) continue;
    ++survey.tiles;
    if (m.text) {
      ++survey.text_tiles;
      text_contrasts.push_back(m.contrast);
      // Confident ink and paper lie a quarter of the contrast beyond the middle of the two
      // classes (the split itself sits at the edge of a class when the levels are clean).
      const int middle = static_cast<int>(std::lround(m.ink_level + m.contrast / 2.0));
      const int margin = std::max(8, m.contrast / 4);
      m.ink_below = middle - margin;
      m.paper_above = middle + margin;
      const double sauvola = m.mean * (1.0 + k * (m.sd / kSauvolaRange - 1.0));
      const double strong_sauvola = m.mean * (1.0 + strong_k * (m.sd / kSauvolaRange - 1.0));
      for (int v = 0; v <= m.ink_below; ++v) {
        ink += tiles[t][v];
        if (v < sauvola) sauvola_kept += tiles[t][v];
        if (v < strong_sauvola) strong_sauvola_kept += tiles[t][v];
      }
      int above = 0;
      double sum_above = 0.0;
      for (int v = m.split + 1; v < 256; ++v) {
        above += tiles[t][v];
        sum_above += static_cast<double>(v) * tiles[t][v];
      }
      if (above > 0) paper_levels.push_back(static_cast<int>(std::lround(sum_above / above)));
    } else {
      m.solid = m.mean <= solid_level;
      if (!m.solid) {
        ++survey.bare_tiles;
        paper_levels.push_back(static_cast<int>(std::lround(m.mean)));
        m.ink_below = -1;
        m.paper_above = -1;  // every sample is paper
      }
    }
  }
  survey.paper_low = Percentile(paper_levels, 0.05);
  survey.paper_high = Percentile(paper_levels, 0.95);
  survey.text_contrast = Percentile(text_contrasts, 0.5);

  // Pass 2: what the global Otsu binarisation makes of the confident ink and paper.
  std::vector<int64_t> part_lost(std::max(1, std::min(threads, ny)), 0);
  std::vector<int> tile_lost(tiles.size(), 0);
  std::vector<int> tile_confident(tiles.size(), 0);
  const int pass2_parts =
      ParallelRows(threads, ny, tile_rows_per_thread, [&](int part, int first, int end) {
        int64_t& lost = part_lost[part];
        for_each_sampled_row(first, end, [&](int y) {
          const l_uint32* line = data + static_cast<int64_t>(y + top) * wpl;
          const size_t row_start = static_cast<size_t>(std::min(ny - 1, y / tile_size)) * nx;
          const TileMeasure* row = &measures[row_start];
          for_each_run(line, [&](int tile, int px, int count) {
            const TileMeasure& m = row[tile];
            if (m.solid || m.samples == 0) return;
            const int v = grey_of(line, px);
            const bool ink_here = v <= m.ink_below;
            const bool paper_here = v > m.paper_above;
            if (!ink_here && !paper_here) return;
            bool black = false;
            for (int ch = 0; ch < channels; ++ch) {
              if (hi_values[ch] < 0) continue;
              const bool above =
                  static_cast<int>(GET_DATA_BYTE(line, px * channels + ch)) > thresholds[ch];
              if (above == (hi_values[ch] == 0)) {
                black = true;
                break;
              }
            }
            tile_confident[row_start + tile] += count;
            if (black != ink_here) {
              lost += count;
              tile_lost[row_start + tile] += count;
            }
          });
        });
      });
  int64_t lost = 0;
  for (int part = 0; part < pass2_parts; ++part) lost += part_lost[part];
  for (size_t t = 0; t < tiles.size(); ++t) {
    if (tile_confident[t] >= kMinTileSamples && tile_lost[t] > kMaxTileLoss * tile_confident[t]) {
      ++survey.damaged_tiles;
    }
  }
  survey.otsu_loss = static_cast<double>(lost) / static_cast<double>(std::max<int64_t>(ink, 1));
  auto keep_share = [ink](int64_t kept) {
    return ink > 0 ? static_cast<double>(kept) / static_cast<double>(ink) : 1.0;
  };
  // The stronger factor drops more show-through and stains' texture; it is used when the ink
  // is dark enough to survive it.
  survey.sauvola_kfactor = k;
  survey.sauvola_keep = keep_share(sauvola_kept);
  if (keep_share(strong_sauvola_kept) >= kMinSauvolaKeep) {
    survey.sauvola_kfactor = strong_k;
    survey.sauvola_keep = keep_share(strong_sauvola_kept);
  }
  // Otsu unless it loses, over the page or in one place (a stain of a tile or more blackened
  // whole would break the lines through it); then Sauvola when it keeps the ink, adaptive Otsu
  // when the ink is too faint for Sauvola but every tile has text (bare tiles would turn into
  // noise), and otherwise Otsu after all: a known loss rather than a larger one.
  if (survey.otsu_loss <= kMaxOtsuLoss && survey.damaged_tiles == 0) {
    survey.choice = ThresholdMethod::Otsu;
  } else if (survey.sauvola_keep >= kMinSauvolaKeep &&
             (survey.damaged_tiles > 0 || 1.0 - survey.sauvola_keep < survey.otsu_loss)) {
    survey.choice = ThresholdMethod::Sauvola;
  } else if (survey.bare_tiles == 0) {
    survey.choice = ThresholdMethod::LeptonicaOtsu;
  } else {
    survey.choice = ThresholdMethod::Otsu;
  }
  return survey;
}

int ChannelOtsu(Pix* image, int left, int top, int width, int height, std::vector<int>* thresholds,
                std::vector<int>* hi_values, int threads) {
  const int channels = ChannelsOf(image);
  // Every channel's histogram from one pass over the image.
  std::vector<int> all(static_cast<size_t>(std::max(1, channels)) * 256);
  RegionHistograms(image, left, top, width, height, all.data(), threads);
  std::vector<std::array<int, 256>> histograms(channels);
  for (int ch = 0; ch < channels; ++ch) {
    std::copy(all.begin() + ch * 256, all.begin() + (ch + 1) * 256, histograms[ch].begin());
  }
  DecideChannels(histograms, thresholds, hi_values);
  return channels;
}

Pix* ApplyChannelThresholds(Pix* image, int left, int top, int width, int height,
                            const std::vector<int>& thresholds, const std::vector<int>& hi_values,
                            int threads) {
  // Every word of every row is written below, padding bits as zeros.
  Pix* binary = CreateUnwrittenPix(width, height, 1);
  if (binary == nullptr) return nullptr;
  pixCopyResolution(binary, image);
  const int channels = static_cast<int>(std::min(thresholds.size(), hi_values.size()));
  const int stride = std::max(1, ChannelsOf(image));
  // black[ch][v]: a value v of channel ch makes the pixel black (above its threshold when the
  // channel's hi value is 0, at or below it when it is 1); a pixel is black when any channel
  // says so. The tables hold 0 or 1.
  std::vector<uint8_t> black(static_cast<size_t>(std::max(1, stride)) * 256, 0);
  for (int ch = 0; ch < channels && ch < stride; ++ch) {
    if (hi_values[ch] < 0) continue;
    for (int v = 0; v < 256; ++v) {
      const bool above = v > thresholds[ch];
      black[ch * 256 + v] = above == (hi_values[ch] == 0) ? 1 : 0;
    }
  }
  const uint8_t* b0 = black.data();
  const uint8_t* b1 = stride > 1 ? b0 + 256 : b0;
  const uint8_t* b2 = stride > 2 ? b0 + 512 : b0;
  const uint8_t* b3 = stride > 3 ? b0 + 768 : b0;
  const l_uint32* src = pixGetData(image);
  const int src_wpl = pixGetWpl(image);
  l_uint32* dst = pixGetData(binary);
  const int dst_wpl = pixGetWpl(binary);
  auto apply_rows = [&](int first_row, int end_row) {
    for (int y = first_row; y < end_row; ++y) {
      const l_uint32* in = src + static_cast<int64_t>(y + top) * src_wpl;
      l_uint32* out = dst + static_cast<int64_t>(y) * dst_wpl;
      // 32 pixels to one output word, the first pixel in the most significant bit.
      for (int x0 = 0; x0 < width; x0 += 32) {
        const int n = std::min(32, width - x0);
        l_uint32 word = 0;
        if (stride == 4) {
          // A word of 32 equal pixels (the page background) is all black or all white.
          if (n == 32 && AllEqual8(in + x0 + left, in[x0 + left]) &&
              AllEqual8(in + x0 + left + 8, in[x0 + left]) &&
              AllEqual8(in + x0 + left + 16, in[x0 + left]) &&
              AllEqual8(in + x0 + left + 24, in[x0 + left])) {
            const l_uint32 pixel = in[x0 + left];
            const l_uint32 bit = b0[pixel >> 24] | b1[(pixel >> 16) & 0xff] |
                                 b2[(pixel >> 8) & 0xff] | b3[pixel & 0xff];
            out[x0 / 32] = bit != 0 ? 0xffffffffu : 0u;
            continue;
          }
          for (int k = 0; k < n; ++k) {
            const l_uint32 pixel = in[x0 + k + left];
            const l_uint32 bit = b0[pixel >> 24] | b1[(pixel >> 16) & 0xff] |
                                 b2[(pixel >> 8) & 0xff] | b3[pixel & 0xff];
            word |= bit << (31 - k);
          }
        } else {
          for (int k = 0; k < n; ++k) {
            const int base = (x0 + k + left) * stride;
            l_uint32 bit = 0;
            for (int ch = 0; ch < stride; ++ch)
              bit |= black[ch * 256 + GET_DATA_BYTE(in, base + ch)];
            word |= bit << (31 - k);
          }
        }
        out[x0 / 32] = word;
      }
    }
  };
  ParallelRows(threads, height, kMinRowsPerThread,
               [&](int, int begin, int end) { apply_rows(begin, end); });
  return binary;
}

Pix* OtsuRegionToBinary(Pix* image, int left, int top, int width, int height, int threads) {
  std::vector<int> thresholds;
  std::vector<int> hi_values;
  ChannelOtsu(image, left, top, width, height, &thresholds, &hi_values, threads);
  return ApplyChannelThresholds(image, left, top, width, height, thresholds, hi_values, threads);
}

}  // namespace vellacore
