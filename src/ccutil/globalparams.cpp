// Definitions of the global parameters, all in this one file so that they register in the
// order of params_global.def.
#include "ccutil/globalparams.h"

namespace vellacore {

namespace {
// Constant-initialised to false before any dynamic initialisation, so it can be read safely
// from static initialisers elsewhere.
bool global_params_ready = false;
}  // namespace

#define VELL_INT_PARAM(name, value, description, flags) \
  IntParameter name(#name, value, description, GlobalParams(), flags);
#define VELL_BOOL_PARAM(name, value, description, flags) \
  BoolParameter name(#name, value, description, GlobalParams(), flags);
#define VELL_DOUBLE_PARAM(name, value, description, flags) \
  DoubleParameter name(#name, value, description, GlobalParams(), flags);
#define VELL_STRING_PARAM(name, value, description, flags) \
  StringParameter name(#name, value, description, GlobalParams(), flags);
#include "ccutil/params_global.def"
#undef VELL_INT_PARAM
#undef VELL_BOOL_PARAM
#undef VELL_DOUBLE_PARAM
#undef VELL_STRING_PARAM

namespace {
// Defined after every parameter above, so it runs after their constructors.
const bool mark_ready = (global_params_ready = true);
}  // namespace

bool GlobalParamsReady() { return global_params_ready && mark_ready; }

}  // namespace vellacore
