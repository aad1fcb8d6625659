// EngineParams' constructor: registers every engine parameter in the given registry, in the
// order of params_engine.def (member order, which is also initialisation order).
#include "ccutil/engineparams.h"

namespace vellacore {

#define VELL_INT_PARAM(name, value, description, flags) \
  , name(#name, value, description, registry, flags)
#define VELL_BOOL_PARAM(name, value, description, flags) \
  , name(#name, value, description, registry, flags)
#define VELL_DOUBLE_PARAM(name, value, description, flags) \
  , name(#name, value, description, registry, flags)
#define VELL_STRING_PARAM(name, value, description, flags) \
  , name(#name, value, description, registry, flags)

EngineParams::EngineParams(ParamRegistry* registry)
    : registry_(registry)
#include "ccutil/params_engine.def"
{
}

#undef VELL_INT_PARAM
#undef VELL_BOOL_PARAM
#undef VELL_DOUBLE_PARAM
#undef VELL_STRING_PARAM

}  // namespace vellacore
