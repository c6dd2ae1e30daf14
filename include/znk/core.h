#pragma once

// Umbrella header: every public header of libznk_core.
#include <znk/export.h>
#include <znk/memory/PooledHeap.h>
#include <znk/exception/Exception.h>
