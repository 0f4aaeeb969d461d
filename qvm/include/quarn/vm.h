#pragma once

// Everything a host needs to embed the Quarn virtual machine.
#include "quarn/code_block.h"
#include "quarn/context.h"
#include "quarn/externals.h"
#include "quarn/hooks.h"
#include "quarn/variant.h"
