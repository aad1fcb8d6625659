// EngineParams: every engine parameter as a member named like the parameter.
//
//   struct EngineParams   one member per entry of params_engine.def, registered in the
//                         ParamRegistry given to the constructor, in the order of the list
//
// Notes:
//   (1) The engine owns one EngineParams and its registry; the registry must be declared
//       before the EngineParams so that it outlives it. Components receive EngineParams&.
//   (2) Not copyable: parameters are registered by address.
#ifndef VELLACORE_CCUTIL_ENGINEPARAMS_H_
#define VELLACORE_CCUTIL_ENGINEPARAMS_H_

#include "ccutil/params.h"

namespace vellacore {

struct EngineParams {
  explicit EngineParams(ParamRegistry* registry);
  EngineParams(const EngineParams&) = delete;
  EngineParams& operator=(const EngineParams&) = delete;

  ParamRegistry* registry() const { return registry_; }

 private:
  ParamRegistry* registry_;  // first member: the members below are constructed after it

 public:
#define VELL_INT_PARAM(name, value, description, flags) IntParameter name;
#define VELL_BOOL_PARAM(name, value, description, flags) BoolParameter name;
#define VELL_DOUBLE_PARAM(name, value, description, flags) DoubleParameter name;
#define VELL_STRING_PARAM(name, value, description, flags) StringParameter name;
#include "ccutil/params_engine.def"
#undef VELL_INT_PARAM
#undef VELL_BOOL_PARAM
#undef VELL_DOUBLE_PARAM
#undef VELL_STRING_PARAM
};

}  // namespace vellacore

#endif  // VELLACORE_CCUTIL_ENGINEPARAMS_H_
