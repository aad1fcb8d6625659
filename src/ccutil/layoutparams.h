// The layout parameters (params_layout.def): one set of values per engine.
//
//   LayoutParams          every layout parameter as a member, registered in a given registry
//                         (an engine's registry holds its engine's set)
//   LayoutParamsScope     makes a set the one the calling thread reads, for its lifetime
//   ActiveLayoutParams()  the set the calling thread reads
//   textord_debug_tabfind, ... (every entry of params_layout.def) a reference to that
//                         parameter of the active set, read and assigned like a plain value
//
// Notes:
//   (1) An engine opens a scope with its own set around its layout and recognition stages, so
//       engines with different values may lay out pages on different threads at once.
//   (2) Outside any scope (layout functions called directly, as in unit tests) the thread reads
//       a process-wide set that holds the defaults unless code assigns to it.
//   (3) Scopes nest; each restores the set that was active before it.
//   (4) The references cannot be copied, so passing one through "..." does not compile; read
//       the value first (static_cast<int>(textord_test_x)).
#ifndef VELLACORE_CCUTIL_LAYOUTPARAMS_H_
#define VELLACORE_CCUTIL_LAYOUTPARAMS_H_

#include <cstdint>
#include <string>

#include "ccutil/params.h"

namespace vellacore {

struct LayoutParams {
  explicit LayoutParams(ParamRegistry* registry) : registry_(registry) {}
  LayoutParams(const LayoutParams&) = delete;
  LayoutParams& operator=(const LayoutParams&) = delete;

 private:
  ParamRegistry* registry_;  // declared first: the parameters below register in it

 public:
#define VELL_INT_PARAM(name, value, description, flags) \
  IntParameter name{#name, value, description, registry_, flags};
#define VELL_BOOL_PARAM(name, value, description, flags) \
  BoolParameter name{#name, value, description, registry_, flags};
#define VELL_DOUBLE_PARAM(name, value, description, flags) \
  DoubleParameter name{#name, value, description, registry_, flags};
#define VELL_STRING_PARAM(name, value, description, flags) \
  StringParameter name{#name, value, description, registry_, flags};
#include "ccutil/params_layout.def"
#undef VELL_INT_PARAM
#undef VELL_BOOL_PARAM
#undef VELL_DOUBLE_PARAM
#undef VELL_STRING_PARAM
};

LayoutParams& ActiveLayoutParams();

class LayoutParamsScope {
 public:
  explicit LayoutParamsScope(LayoutParams* params);
  ~LayoutParamsScope();
  LayoutParamsScope(const LayoutParamsScope&) = delete;
  LayoutParamsScope& operator=(const LayoutParamsScope&) = delete;

 private:
  LayoutParams* previous_;
};

// A named layout parameter of the active set.
template <typename Param, typename Value>
class LayoutParamRef {
 public:
  constexpr explicit LayoutParamRef(Param LayoutParams::*member) : member_(member) {}
  LayoutParamRef(const LayoutParamRef&) = delete;
  LayoutParamRef& operator=(const LayoutParamRef&) = delete;

  Param& param() const { return ActiveLayoutParams().*member_; }
  operator Value() const { return param(); }
  const LayoutParamRef& operator=(Value value) const {
    param() = value;
    return *this;
  }

 private:
  Param LayoutParams::*member_;
};

using LayoutIntRef = LayoutParamRef<IntParameter, int32_t>;
using LayoutBoolRef = LayoutParamRef<BoolParameter, bool>;
using LayoutDoubleRef = LayoutParamRef<DoubleParameter, double>;
using LayoutStringRef = LayoutParamRef<StringParameter, const std::string&>;

#define VELL_INT_PARAM(name, value, description, flags) \
  inline constexpr LayoutIntRef name{&LayoutParams::name};
#define VELL_BOOL_PARAM(name, value, description, flags) \
  inline constexpr LayoutBoolRef name{&LayoutParams::name};
#define VELL_DOUBLE_PARAM(name, value, description, flags) \
  inline constexpr LayoutDoubleRef name{&LayoutParams::name};
#define VELL_STRING_PARAM(name, value, description, flags) \
  inline constexpr LayoutStringRef name{&LayoutParams::name};
#include "ccutil/params_layout.def"
#undef VELL_INT_PARAM
#undef VELL_BOOL_PARAM
#undef VELL_DOUBLE_PARAM
#undef VELL_STRING_PARAM

}  // namespace vellacore

#endif  // VELLACORE_CCUTIL_LAYOUTPARAMS_H_
