#pragma once

// Umbrella header: every public header of libznk_core.
#include <znk/export.h>
