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
#include <climits>
#include <cstdint>

#include "ccutil/params.h"
#include "ccutil/tprintf.h"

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

// Largest raw image side accepted; far beyond any page, small enough that sizes never overflow.
constexpr int kMaxRawImageSide = 1 << 16;

}  // namespace

ThresholdMethod ThresholdMethodFromValue(int value) {
  switch (value) {
    case 0:
      return ThresholdMethod::Otsu;
    case 2:
      return ThresholdMethod::Sauvola;
    default:
      return ThresholdMethod::LeptonicaOtsu;
  }
}

ImageThresholder::ImageThresholder() = default;

ImageThresholder::~ImageThresholder() { ReleaseImage(); }

void ImageThresholder::ReleaseImage() {
  if (image_ != nullptr) pixDestroy(&image_);
}

void ImageThresholder::AttachImage(Pix* pix) {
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
    copy = pixCopy(nullptr, pix);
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
  AttachImage(pix);
  pixDestroy(&pix);
  return image_ != nullptr;
}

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
    grey = full != nullptr ? pixConvertTo8(full, 0) : nullptr;
    pixDestroy(&full);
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
  ChannelOtsu(grey, 0, 0, pixGetWidth(grey), pixGetHeight(grey), &thresholds, &hi_values);
  const int threshold = !thresholds.empty() && thresholds[0] > 0 ? thresholds[0] : 128;
  Pix* result = pixCreateNoInit(pixGetWidth(grey), pixGetHeight(grey), 8);
  if (result != nullptr) pixSetAllArbitrary(result, threshold);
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
    *binary = OtsuRegionToBinary(bytes, 0, 0, pixGetWidth(bytes), pixGetHeight(bytes));
    pixDestroy(&bytes);
  } else {
    pixDestroy(&cut);
    *binary = OtsuRegionToBinary(image_, region_left_, region_top_, region_width_, region_height_);
  }
  return *binary != nullptr;
}

std::tuple<bool, Pix*, Pix*, Pix*> ImageThresholder::BinarizeWithMethod(
    const ParamRegistry* engine, ThresholdMethod method) const {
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
    const double kfactor =
        std::max(0.0, DoubleParameterValue("thresholding_kfactor", engine, 0.34));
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

void RegionHistograms(Pix* image, int left, int top, int width, int height, int* histograms) {
  const int channels = std::max(1, ChannelsOf(image));
  // Grey images: four partial histograms per channel, so that runs of equal pixels (the page
  // background) do not make every increment wait for the previous one to the same counter.
  constexpr int kPartial = 4;
  std::vector<int> partial(static_cast<size_t>(kPartial) * channels * 256, 0);
  const l_uint32* data = pixGetData(image);
  const int wpl = pixGetWpl(image);
  for (int y = top; y < top + height; ++y) {
    const l_uint32* line = data + static_cast<int64_t>(y) * wpl;
    if (channels == 4) {
      // One word per pixel, channel 0 in the most significant byte. Runs of equal pixels (the
      // page background) are counted first and added once.
      int* h = partial.data();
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
      int* h = partial.data() + (x % kPartial) * channels * 256;
      for (int ch = 0; ch < channels; ++ch) ++h[ch * 256 + GET_DATA_BYTE(line, base + ch)];
    }
  }
  for (int i = 0; i < channels * 256; ++i) {
    int total = 0;
    for (int k = 0; k < kPartial; ++k)
      total += partial[static_cast<size_t>(k) * channels * 256 + i];
    histograms[i] = total;
  }
}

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
    if (omega1 == 0) break;
    const double mu0 = mu_t / static_cast<double>(omega0);
    const double mu1 = (mu_total - mu_t) / static_cast<double>(omega1);
    const double sigma =
        (mu1 - mu0) * (mu1 - mu0) * static_cast<double>(omega0) * static_cast<double>(omega1);
    if (best_t < 0 || sigma > best_sigma) {
      best_sigma = sigma;
      best_t = t;
      *best_below = static_cast<int>(omega0);
    }
  }
  return best_t;
}

int ChannelOtsu(Pix* image, int left, int top, int width, int height, std::vector<int>* thresholds,
                std::vector<int>* hi_values) {
  const int channels = ChannelsOf(image);
  thresholds->assign(channels, -1);
  hi_values->assign(channels, -1);
  bool any_good = false;
  int best_candidate = -1;
  int best_polarity = 0;
  double best_distance = 0.0;
  std::vector<int> histograms(static_cast<size_t>(std::max(1, channels)) * 256);
  RegionHistograms(image, left, top, width, height, histograms.data());
  for (int ch = 0; ch < channels; ++ch) {
    int* histogram = histograms.data() + ch * 256;
    int total = 0;
    int below = 0;
    const int best = OtsuBestSplit(histogram, &total, &below);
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
  return channels;
}

Pix* ApplyChannelThresholds(Pix* image, int left, int top, int width, int height,
                            const std::vector<int>& thresholds, const std::vector<int>& hi_values) {
  Pix* binary = pixCreate(width, height, 1);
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
  for (int y = 0; y < height; ++y) {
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
          for (int ch = 0; ch < stride; ++ch) bit |= black[ch * 256 + GET_DATA_BYTE(in, base + ch)];
          word |= bit << (31 - k);
        }
      }
      out[x0 / 32] = word;
    }
  }
  return binary;
}

Pix* OtsuRegionToBinary(Pix* image, int left, int top, int width, int height) {
  std::vector<int> thresholds;
  std::vector<int> hi_values;
  ChannelOtsu(image, left, top, width, height, &thresholds, &hi_values);
  return ApplyChannelThresholds(image, left, top, width, height, thresholds, hi_values);
}

}  // namespace vellacore
