// The thread's active layout parameter set.
#include "ccutil/layoutparams.h"

namespace vellacore {

namespace {
thread_local LayoutParams* active_layout_params = nullptr;

LayoutParams& ProcessLayoutParams() {
  // Registered in a registry of their own: never found by name, so only code sets them.
  static ParamRegistry* registry = new ParamRegistry;
  static LayoutParams* params = new LayoutParams(registry);
  return *params;
}
}  // namespace

LayoutParams& ActiveLayoutParams() {
  return active_layout_params != nullptr ? *active_layout_params : ProcessLayoutParams();
}

LayoutParamsScope::LayoutParamsScope(LayoutParams* params) : previous_(active_layout_params) {
  active_layout_params = params;
}

LayoutParamsScope::~LayoutParamsScope() { active_layout_params = previous_; }

}  // namespace vellacore
