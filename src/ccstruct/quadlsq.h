// Least-squares fitting of a quadratic y = a*x^2 + b*x + c.
//
// Defines:
//   QLSQ  an accumulator of points with add, remove and fit to degree 0, 1 or 2.
//
// Notes:
//   (1) The higher sums are kept in long double so that the determinant tests below are
//       made with a 64-bit mantissa; the quadratic test G >= n^4/1024 practically never
//       passes for real points, so fits come out straight (a = 0).
#ifndef VELLACORE_CCSTRUCT_QUADLSQ_H
#define VELLACORE_CCSTRUCT_QUADLSQ_H

#include <cstdint>

namespace vellacore {

class QLSQ {
 public:
  QLSQ() { clear(); }
  void clear();
  void add(double x, double y);
  // Subtracts a point added before; on an empty accumulator prints a message and does nothing.
  void remove(double x, double y);
  int32_t count() const { return n_; }

  // Fits a polynomial of the given degree; read the result with get_a/get_b/get_c.
  void fit(int degree);
  double get_a() const { return a_; }
  double get_b() const { return b_; }
  double get_c() const { return c_; }

 private:
  int32_t n_ = 0;
  double a_ = 0.0, b_ = 0.0, c_ = 0.0;
  double sigx_ = 0.0, sigy_ = 0.0, sigxx_ = 0.0, sigxy_ = 0.0, sigyy_ = 0.0;
  long double sigxxx_ = 0.0L, sigxxy_ = 0.0L, sigxxxx_ = 0.0L;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_QUADLSQ_H
