// Everything of the output formats in one include: the page-text builders (api/pagetext.h) and
// the renderer classes (api/renderers.h). Sources of this module include the one they need.
#pragma once

#include "api/pagetext.h"
#include "api/renderers.h"
