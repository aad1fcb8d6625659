// The global parameters: one process-wide object per name, registered in GlobalParams().
//
//   extern IntParameter log_level; ... (every entry of params_global.def, named like it)
//   (the layout parameters, per engine, come with it: layoutparams.h)
//   GlobalParamsReady()   true once every global parameter has been constructed
//
// Notes:
//   (1) Read them like plain values (`if (textord_debug_tabfind > 1)`); assignment sets them.
//   (2) All are defined in globalparams.cpp, so their registration order is the order of the
//       list. Code that runs during static initialisation of other files must not rely on them.
#ifndef VELLACORE_CCUTIL_GLOBALPARAMS_H_
#define VELLACORE_CCUTIL_GLOBALPARAMS_H_

#include "ccutil/layoutparams.h"
#include "ccutil/params.h"

namespace vellacore {

#define VELL_INT_PARAM(name, value, description, flags) extern IntParameter name;
#define VELL_BOOL_PARAM(name, value, description, flags) extern BoolParameter name;
#define VELL_DOUBLE_PARAM(name, value, description, flags) extern DoubleParameter name;
#define VELL_STRING_PARAM(name, value, description, flags) extern StringParameter name;
#include "ccutil/params_global.def"
#undef VELL_INT_PARAM
#undef VELL_BOOL_PARAM
#undef VELL_DOUBLE_PARAM
#undef VELL_STRING_PARAM

bool GlobalParamsReady();

}  // namespace vellacore

#endif  // VELLACORE_CCUTIL_GLOBALPARAMS_H_
