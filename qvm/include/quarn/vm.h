#pragma once

// Everything a host needs to embed the Quarn virtual machine.
#include "quarn/version.h"  // first: it stops a compile below C++20 with a plain message
#include "quarn/code_block.h"
#include "quarn/context.h"
#include "quarn/debug_info.h"
#include "quarn/externals.h"
#include "quarn/hooks.h"
#include "quarn/variant.h"
