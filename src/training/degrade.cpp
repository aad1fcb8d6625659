// Scan-like degradations of rendered text lines: geometry (curl, rotation),
// optics (blur, ink spread), binarisation, paper and contrast, sensor noise,
// JPEG quantisation and specks. See degrade.h for the conventions.
#include "training/degrade.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellacore {

// Bilinear interpolation of the four surrounding pixels, with everything outside the image read as
// paper (1.0). At x = 2.25 columns 2 and 3 weigh 0.75 and 0.25.
float FloatImage::Sample(float x, float y) const {
  // Floor rather than a plain cast, which would round -0.5 to 0 and give a negative weight; floor
  // gives -1 and a weight of 0.5.
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0;
  const float fy = y - y0;
  auto value = [this](int px, int py) {
    return (px < 0 || py < 0 || px >= width || py >= height) ? 1.0f : at(px, py);
  };
  const float top = value(x0, y0) * (1 - fx) + value(x0 + 1, y0) * fx;
  const float bottom = value(x0, y0 + 1) * (1 - fx) + value(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

FloatImage FloatImageFromPix(Pix* pix) {
  if (pix == nullptr) return FloatImage();
  // Bytes of a colour-mapped image are palette indexes, not grey values, so such images are
  // converted as well. The clone gives this function a reference of its own, so the pixDestroy
  // below is right in both cases and leaves the caller's pix alive.
  Pix* grey = pixGetDepth(pix) == 8 && pixGetColormap(pix) == nullptr ? pixClone(pix)
                                                                      : pixConvertTo8(pix, 0);
  if (grey == nullptr) return FloatImage();
  const int width = pixGetWidth(grey);
  const int height = pixGetHeight(grey);
  FloatImage image(width, height, 1.0f);
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  for (int y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x) image.at(x, y) = GET_DATA_BYTE(line, x) / 255.0f;
  }
  pixDestroy(&grey);
  return image;
}

// The caller owns the returned Pix and must destroy it. An empty image or a failed allocation
// gives nullptr.
Pix* PixFromFloatImage(const FloatImage& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  Pix* pix = pixCreate(image.width, image.height, 8);
  if (pix == nullptr) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < image.height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < image.width; ++x) {
      // Values outside 0 to 1 must be cut off before the conversion, or they would not fit the
      // byte. 0.5 becomes 127.5 and rounds to 128.
      const float v = std::clamp(image.at(x, y), 0.0f, 1.0f);
      SET_DATA_BYTE(line, x, static_cast<int>(std::lround(v * 255.0f)));
    }
  }
  return pix;
}

std::string DegradeOptions::Describe() const {
  std::string text;
  char item[64];
  // Takes every value as a double, so integer settings print through "%.0f". Items are separated
  // by one space, as in "rot=0.0100 blur=0.80".
  auto add = [&](bool on, const char* format, double value) {
    if (!on) return;
    snprintf(item, sizeof(item), format, value);
    if (!text.empty()) text += ' ';
    text += item;
  };
  add(curl_amplitude != 0, "curl=%.2f", curl_amplitude);
  add(rotation != 0, "rot=%.4f", rotation);
  add(bleed_through > 0, "bleed=%.2f", bleed_through);
  add(blur_sigma > 0, "blur=%.2f", blur_sigma);
  add(ink_spread != 0, "spread=%.0f", ink_spread);
  add(threshold > 0, "thr=%.2f", threshold);
  // Paper and ink are listed together even if just one differs from its default, since contrast
  // depends on both.
  add(paper != 1.0 || ink != 0.0, "paper=%.2f", paper);
  add(paper != 1.0 || ink != 0.0, "ink=%.2f", ink);
  add(gradient_x != 0 || gradient_y != 0, "grad=%.2f", std::hypot(gradient_x, gradient_y));
  add(noise_sigma > 0, "noise=%.3f", noise_sigma);
  add(jpeg_quality > 0, "jpeg=%.0f", jpeg_quality);
  add(salt_pepper > 0, "specks=%.4f", salt_pepper);
  return text.empty() ? "clean" : text;
}

namespace {

// A pixel of erosion takes two pixels off every stroke, which only large text
// survives; thickening is harmless from moderate sizes up. 0 when neither fits.
int SpreadFor(TrainingRandom& random, double height) {
  const bool thin = random.Chance(0.5);
  if (thin) return height >= 80 ? -1 : 0;
  return height >= 45 ? 1 : 0;
}

}  // namespace

// Settings are drawn one after another from random, and many draws depend on earlier ones. Adding,
// removing or reordering a draw therefore changes the later settings obtained from the same random
// state.
DegradeOptions RandomDegradeOptions(TrainingRandom& random, int width, int height) {
  DegradeOptions options;
  const double h = std::max(height, 1);
  if (random.Chance(0.2)) {
    // The upper limit grows with the line height: 2.5 pixels at h = 50. Even at h = 1 it is 0.54,
    // above the lower limit.
    options.curl_amplitude = random.Uniform(0.3, 0.04 * h + 0.5);
    // A period of two to six image widths means that a line shows at most half a wave, a gentle
    // bend rather than ripples.
    options.curl_period = random.Uniform(2.0, 6.0) * std::max(width, 1);
    options.curl_phase = random.Uniform(0.0, 2 * M_PI);
  }
  // Drawn in degrees, stored in radians: at most about 0.021 either way.
  if (random.Chance(0.5)) options.rotation = random.Uniform(-1.2, 1.2) * M_PI / 180.0;
  if (random.Chance(0.08)) options.bleed_through = random.Uniform(0.05, 0.25);
  // Optical blur scales with the text: a 1.3-pixel blur that merely softens a
  // 400 dpi line erases the strokes of a 150 dpi one.
  const double blur_scale = std::clamp(h / 70.0, 0.4, 1.0);
  // The scale above is 0.5 for h = 35, 0.4 for 28 and below, and 1 from 70 up. This branch returns
  // early, so paper, ink, gradient, noise and JPEG settings keep their defaults for bilevel lines.
  if (random.Chance(0.35)) {
    // Bilevel scan: blur then threshold, so strokes thicken or break.
    options.blur_sigma = random.Uniform(0.3, 1.3) * blur_scale;
    options.threshold = random.Uniform(0.35, 0.65);
    if (random.Chance(0.15)) options.ink_spread = SpreadFor(random, h);
    if (random.Chance(0.3)) options.salt_pepper = random.Uniform(0.0005, 0.006);
    options.speck_ink_share = random.Uniform(0.3, 1.0);
    return options;
  }
  // From here on the line stays grey: threshold is not set, and each effect is chosen
  // independently.
  if (random.Chance(0.75)) options.blur_sigma = random.Uniform(0.2, 1.4) * blur_scale;
  if (random.Chance(0.1)) options.ink_spread = SpreadFor(random, h);
  if (random.Chance(0.6)) {
    options.paper = random.Uniform(0.65, 1.0);
    // Ink is kept at least 0.25 darker than the paper, so the text stays visible before noise is
    // added.
    options.ink = random.Uniform(0.0, std::min(0.4, options.paper - 0.25));
  }
  if (random.Chance(0.3)) {
    options.gradient_x = random.Uniform(-0.2, 0.2);
    options.gradient_y = random.Uniform(-0.1, 0.1);
  }
  if (random.Chance(0.6)) options.noise_sigma = random.Uniform(0.005, 0.08);
  if (random.Chance(0.3)) options.jpeg_quality = random.Int(15, 85);
  if (random.Chance(0.1)) options.salt_pepper = random.Uniform(0.0005, 0.003);
  options.speck_ink_share = random.Uniform(0.3, 1.0);
  return options;
}

// Follows a box through curl and rotation in the order DegradeLine applies them, and returns an
// upright box around the result. The formulas must stay in step with CurlBaseline and Rotate.
PixelBox DegradedBox(const DegradeOptions& options, int width, int height, const PixelBox& box) {
  double left = box.left, right = box.right, top = box.top, bottom = box.bottom;
  if (options.curl_amplitude != 0 && options.curl_period > 0) {
    // Output row y shows input row y + shift(x): content moves by -shift.
    top -= std::fabs(options.curl_amplitude);
    // The shift differs from column to column, so the box grows by the full amplitude both ways,
    // which covers any phase.
    bottom += std::fabs(options.curl_amplitude);
  }
  if (options.rotation != 0) {
    // Forward map of Rotate's sampling: the inverse rotation about the centre.
    const double cx = (width - 1) * 0.5, cy = (height - 1) * 0.5;
    const double c = std::cos(options.rotation), s = std::sin(options.rotation);
    const double xs[2] = {left, right}, ys[2] = {top, bottom};
    // Starting values beyond any real coordinate, so that the first corner replaces all four.
    left = top = 1e30;
    right = bottom = -1e30;
    for (double x : xs) {
      for (double y : ys) {
        const double dx = x - cx, dy = y - cy;
        // Rotate finds the source position for an output pixel; a box travels from source to
        // output, so the sine terms have the opposite signs.
        const double ox = cx + dx * c + dy * s;
        const double oy = cy - dx * s + dy * c;
        left = std::min(left, ox);
        right = std::max(right, ox);
        top = std::min(top, oy);
        bottom = std::max(bottom, oy);
      }
    }
  }
  PixelBox result;
  // Rounding outwards keeps partly covered pixels: 10.3 to 20.2 becomes 10 to 21. The clamps then
  // hold the box within the image, with width and height themselves allowed as edges.
  result.left = std::clamp(static_cast<int>(std::floor(left)), 0, width);
  result.top = std::clamp(static_cast<int>(std::floor(top)), 0, height);
  result.right = std::clamp(static_cast<int>(std::ceil(right)), 0, width);
  result.bottom = std::clamp(static_cast<int>(std::ceil(bottom)), 0, height);
  return result;
}

void CurlBaseline(FloatImage& image, double amplitude, double period, double phase) {
  if (amplitude == 0 || period <= 0 || image.values.empty()) return;
  // Reads come from a copy, because rows already written in a column would otherwise be sampled
  // again.
  const FloatImage source = image;
  for (int x = 0; x < image.width; ++x) {
    // The shift depends on x alone, so each column moves as a whole. With amplitude 2, period 400
    // and phase 0, column 100 is shifted by 2 and its row 10 shows source row 12.
    const float shift = static_cast<float>(amplitude * std::sin(2 * M_PI * x / period + phase));
    for (int y = 0; y < image.height; ++y) image.at(x, y) = source.Sample(x, y + shift);
  }
}

void Rotate(FloatImage& image, double radians) {
  if (radians == 0 || image.values.empty()) return;
  const FloatImage source = image;
  // The centre lies between pixels for even sizes: a width of 100 gives 49.5.
  const float cx = (image.width - 1) * 0.5f;
  const float cy = (image.height - 1) * 0.5f;
  const float c = static_cast<float>(std::cos(radians));
  const float s = static_cast<float>(std::sin(radians));
  // Inverse mapping; y grows downwards, so anticlockwise on paper is -s here.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float dx = x - cx;
      const float dy = y - cy;
      // Looking up a source point for every output pixel leaves no holes. Corners turned in from
      // outside the source receive paper from Sample.
      image.at(x, y) = source.Sample(cx + dx * c - dy * s, cy + dx * s + dy * c);
    }
  }
}

void AddBleedThrough(FloatImage& image, double strength) {
  if (strength <= 0 || image.values.empty()) return;
  FloatImage ghost = image;
  for (int y = 0; y < image.height; ++y) {
    // Print on the back of a sheet shows through reversed left to right.
    for (int x = 0; x < image.width; ++x) ghost.at(x, y) = image.at(image.width - 1 - x, y);
  }
  GaussianBlur(ghost, 1.5);
  const float k = static_cast<float>(strength);
  for (size_t i = 0; i < image.values.size(); ++i) {
    // Taking the darker value lets the ghost show on paper without lightening the front text. With
    // strength 0.2, full ghost ink darkens paper to 0.8, while front ink at 0 stays 0.
    image.values[i] = std::min(image.values[i], 1.0f - k * (1.0f - ghost.values[i]));
  }
}

void GaussianBlur(FloatImage& image, double sigma) {
  if (sigma <= 0 || image.values.empty()) return;
  // Three sigmas hold nearly all of the bell curve's weight. Sigma 0.5 gives radius 2 and a kernel
  // of 5 values.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<float> kernel(2 * radius + 1);
  float sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel[i + radius] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    sum += kernel[i + radius];
  }
  // Weights summing to 1 keep flat areas at their brightness. The centre weight is 1 before this,
  // so sum is not zero.
  for (float& k : kernel) k /= sum;
  // Paper beyond the border, as on a real page around a cut line.
  FloatImage temp(image.width, image.height, 1.0f);
  // A Gaussian separates into a horizontal and a vertical pass, which costs two short sums per
  // pixel instead of one over a square. The first pass writes to temp, so it reads unblurred
  // pixels throughout.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      float acc = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int sx = x + i;
        acc += kernel[i + radius] * (sx < 0 || sx >= image.width ? 1.0f : image.at(sx, y));
      }
      temp.at(x, y) = acc;
    }
  }
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      float acc = 0;
      for (int i = -radius; i <= radius; ++i) {
        const int sy = y + i;
        // Reads temp alone, since image is being overwritten with the final result.
        acc += kernel[i + radius] * (sy < 0 || sy >= image.height ? 1.0f : temp.at(x, sy));
      }
      image.at(x, y) = acc;
    }
  }
}

void SpreadInk(FloatImage& image, int pixels) {
  if (pixels == 0 || image.values.empty()) return;
  const bool thicken = pixels > 0;
  // Each step widens the reach by one pixel in all eight directions, so 2 steps cover a 5x5
  // neighbourhood. Ink is dark, so the minimum thickens strokes and the maximum thins them.
  for (int step = 0; step < std::abs(pixels); ++step) {
    // A fresh copy for each step; working in place would carry one dark pixel along the whole
    // scan.
    const FloatImage source = image;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        float best = source.at(x, y);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int sx = x + dx;
            const int sy = y + dy;
            // Neighbours outside the image are ignored, not taken as paper, so thinning does not
            // eat into strokes from the border.
            if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
            best = thicken ? std::min(best, source.at(sx, sy)) : std::max(best, source.at(sx, sy));
          }
        }
        image.at(x, y) = best;
      }
    }
  }
}

void Threshold(FloatImage& image, double level) {
  if (level <= 0 || image.values.empty()) return;
  // Relative to the image's own range, as an adaptive binariser would pick it:
  // faint thin strokes survive a low level instead of vanishing entirely.
  const auto [low, high] = std::minmax_element(image.values.begin(), image.values.end());
  // With darkest 0.2, lightest 1.0 and level 0.5 the cut is at 0.6. In a uniform image the cut
  // equals every pixel, and the strict comparison below turns them all into paper.
  const float t = static_cast<float>(*low + level * (*high - *low));
  for (float& v : image.values) v = v < t ? 0.0f : 1.0f;
}

void SetContrast(FloatImage& image, double paper, double ink, double gradient_x,
                 double gradient_y) {
  if (image.values.empty()) return;
  if (paper == 1.0 && ink == 0.0 && gradient_x == 0.0 && gradient_y == 0.0) return;
  // At least 1, so a single column or row does not divide by zero.
  const double w = std::max(image.width - 1, 1);
  const double h = std::max(image.height - 1, 1);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The gradient is centred: paper 0.8 with gradient_x 0.2 runs from 0.7 at the left to 0.9 at
      // the right. Clamping from below at ink stops local paper from becoming darker than the
      // text; this needs ink to be at most 1.
      const double local_paper =
          std::clamp(paper + gradient_x * (x / w - 0.5) + gradient_y * (y / h - 0.5), ink, 1.0);
      float& v = image.at(x, y);
      // Maps 0 to ink and 1 to the local paper, with greys in proportion: 0.5 between 0.1 and 0.9
      // stays 0.5.
      v = static_cast<float>(ink + (local_paper - ink) * v);
    }
  }
}

void AddNoise(FloatImage& image, double sigma, TrainingRandom& random) {
  if (sigma <= 0) return;
  for (float& v : image.values) v += static_cast<float>(sigma * random.Gaussian());
  // Noise can push values out of range, so they are cut back before the next step.
  ClipToUnit(image);
}

namespace {

// The luminance quantisation table of the JPEG standard (Annex K), zig-zag free.
const int kJpegLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};

}  // namespace

// Reproduces JPEG's loss without encoding a file: each 8x8 block goes through a cosine transform,
// has its coefficients rounded to multiples of the quantisation steps, and is transformed back.
void JpegQuantise(FloatImage& image, int quality) {
  if (quality <= 0 || image.values.empty()) return;
  quality = std::clamp(quality, 1, 100);
  // Quality 50 gives 100 per cent, the table as it stands; 25 gives 200, doubling the steps; 100
  // gives 0, which the clamp below raises to steps of 1.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  float step[64];
  for (int i = 0; i < 64; ++i) {
    step[i] = static_cast<float>(std::clamp((kJpegLuminance[i] * scale + 50) / 100, 1, 255));
  }
  float basis[8][8];
  for (int u = 0; u < 8; ++u) {
    // These factors make the basis orthonormal, so the same table serves for the forward and the
    // inverse transform.
    const double cu = u == 0 ? std::sqrt(0.125) : 0.5;
    for (int x = 0; x < 8; ++x)
      basis[u][x] = static_cast<float>(cu * std::cos((2 * x + 1) * u * M_PI / 16));
  }
  float block[8][8];
  float coeff[8][8];
  float temp[8][8];
  for (int by = 0; by < image.height; by += 8) {
    for (int bx = 0; bx < image.width; bx += 8) {
      // Pixels past the edge repeat the last row and column, as encoders pad.
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int sx = std::min(bx + x, image.width - 1);
          const int sy = std::min(by + y, image.height - 1);
          // Centres the values around zero on the 0 to 255 scale, for which the quantisation steps
          // are meant.
          block[y][x] = image.at(sx, sy) * 255.0f - 128.0f;
        }
      }
      for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
          float acc = 0;
          // The transform runs over columns first and rows next, with temp holding the
          // half-finished block.
          for (int y = 0; y < 8; ++y) acc += basis[v][y] * block[y][x];
          temp[v][x] = acc;
        }
      }
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          float acc = 0;
          for (int x = 0; x < 8; ++x) acc += basis[u][x] * temp[v][x];
          // This rounding is where detail is lost: with step 16, a coefficient of 37 becomes 2
          // steps, or 32, and one of 7 becomes 0.
          coeff[v][u] = std::round(acc / step[v * 8 + u]) * step[v * 8 + u];
        }
      }
      for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
          float acc = 0;
          for (int u = 0; u < 8; ++u) acc += basis[u][x] * coeff[v][u];
          temp[v][x] = acc;
        }
      }
      // Padding pixels of blocks at the right and bottom edges are not written back.
      for (int y = 0; y < 8 && by + y < image.height; ++y) {
        for (int x = 0; x < 8 && bx + x < image.width; ++x) {
          float acc = 0;
          for (int v = 0; v < 8; ++v) acc += basis[v][y] * temp[v][x];
          // Rounded coefficients can overshoot near sharp strokes, hence the clamp.
          image.at(bx + x, by + y) = std::clamp((acc + 128.0f) / 255.0f, 0.0f, 1.0f);
        }
      }
    }
  }
}

void AddSaltPepper(FloatImage& image, double fraction, double ink_share, TrainingRandom& random) {
  if (fraction <= 0 || image.values.empty()) return;
  // Rounds to the nearest number of specks, for instance 10 for a fraction of 0.001 and 10000
  // pixels. This counts specks, not pixels: they may overlap or be larger than one pixel.
  const size_t count = static_cast<size_t>(fraction * image.values.size() + 0.5);
  for (size_t i = 0; i < count; ++i) {
    const int x = random.Int(0, image.width - 1);
    const int y = random.Int(0, image.height - 1);
    const float value = random.Chance(ink_share) ? 0.0f : 1.0f;
    // Mostly single pixels, sometimes a 2x2 speck.
    const int size = random.Chance(0.25) ? 2 : 1;
    // Specks starting in the last row or column are cut at the border.
    for (int dy = 0; dy < size && y + dy < image.height; ++dy) {
      for (int dx = 0; dx < size && x + dx < image.width; ++dx) image.at(x + dx, y + dy) = value;
    }
  }
}

void ClipToUnit(FloatImage& image) {
  for (float& v : image.values) v = std::clamp(v, 0.0f, 1.0f);
}

// Leaves grey unchanged and returns a new Pix owned by the caller, or nullptr if no image could be
// read. Steps whose settings are off return at once.
Pix* DegradeLine(Pix* grey, const DegradeOptions& options, TrainingRandom& random) {
  FloatImage image = FloatImageFromPix(grey);
  if (image.values.empty()) return nullptr;
  CurlBaseline(image, options.curl_amplitude, options.curl_period, options.curl_phase);
  Rotate(image, options.rotation);
  AddBleedThrough(image, options.bleed_through);
  GaussianBlur(image, options.blur_sigma);
  SpreadInk(image, options.ink_spread);
  // Must come after the blur, whose grey edges decide where strokes thicken or break, and before
  // SetContrast, which turns the resulting 0 and 1 into ink and paper tones.
  Threshold(image, options.threshold);
  SetContrast(image, options.paper, options.ink, options.gradient_x, options.gradient_y);
  AddNoise(image, options.noise_sigma, random);
  // Follows the noise, so that the quantisation acts on it as it would in a scanned file.
  JpegQuantise(image, options.jpeg_quality);
  // Comes last of the effects, so specks stay pure black or white, untouched by paper tone, noise
  // or JPEG rounding.
  AddSaltPepper(image, options.salt_pepper, options.speck_ink_share, random);
  ClipToUnit(image);
  return PixFromFloatImage(image);
}

}  // namespace vellacore
