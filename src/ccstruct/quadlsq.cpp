// Least-squares quadratic accumulator. See quadlsq.h.
#include "ccstruct/quadlsq.h"

#include "ccutil/tprintf.h"

namespace vellacore {

// Accumulates power sums of points, so that points can be added, removed and refitted without
// being stored. add() and remove() change only the count and the sums, so the coefficients keep
// their last values until fit() or clear() runs. fit() reads the sums without changing them, so
// more points may follow it.
void QLSQ::clear() {
  n_ = 0;
  a_ = b_ = c_ = 0.0;
  sigx_ = sigy_ = sigxx_ = sigxy_ = sigyy_ = 0.0;
  sigxxx_ = sigxxy_ = sigxxxx_ = 0.0L;
}

void QLSQ::add(double x, double y) {
  ++n_;
  sigx_ += x;
  sigy_ += y;
  sigxx_ += x * x;
  sigxy_ += x * y;
  sigyy_ += y * y;
  long double lx = x, ly = y;
  sigxxx_ += lx * lx * lx;
  sigxxy_ += lx * lx * ly;
  sigxxxx_ += lx * lx * lx * lx;
}

void QLSQ::remove(double x, double y) {
  if (n_ <= 0) {
    tprintf("Can't remove an element from an empty QLSQ accumulator!\n");
    return;
  }
  --n_;
  sigx_ -= x;
  sigy_ -= y;
  sigxx_ -= x * x;
  sigxy_ -= x * y;
  sigyy_ -= y * y;
  long double lx = x, ly = y;
  sigxxx_ -= lx * lx * lx;
  sigxxy_ -= lx * lx * ly;
  sigxxxx_ -= lx * lx * lx * lx;
}

void QLSQ::fit(int degree) {
  long double n = n_;
  // This is n squared times the variance of x, so the test below asks for a variance of at least
  // 1/1024. Failing that, c becomes the mean y, or 0 with no points or a negative degree.
  long double x_variance = n * sigxx_ - static_cast<long double>(sigx_) * sigx_;
  if (n_ > 1 && degree > 0 && x_variance >= n * n / 1024.0L) {
    long double top = n * sigxy_ - static_cast<long double>(sigx_) * sigy_;
    long double cross = n * sigxxx_ - static_cast<long double>(sigxx_) * sigx_;
    long double g = 0.0L, t = 0.0L;
    if (n_ >= 4 && degree >= 2) {
      g = cross * cross - x_variance * (n * sigxxxx_ - static_cast<long double>(sigxx_) * sigxx_);
      t = cross * top + x_variance * (static_cast<long double>(sigxx_) * sigy_ - n * sigxxy_);
    }
    if (g >= n * n * n * n / 1024.0L) {
      a_ = static_cast<double>(t / g);
      b_ = static_cast<double>((top - cross * a_) / x_variance);
    } else {
      a_ = 0.0;
      // For points (0,1) and (2,5), top = 2*10 - 2*6 = 8 and x_variance = 2*4 - 2*2 = 4, so b = 2
      // and c = (6 - 2*2) / 2 = 1.
      b_ = static_cast<double>(top / x_variance);
    }
    c_ = (sigy_ - a_ * sigxx_ - b_ * sigx_) / n_;
  } else {
    a_ = b_ = 0.0;
    c_ = (degree >= 0 && n_ > 0) ? sigy_ / n_ : 0.0;
  }
}

}  // namespace vellacore
