#pragma once

// LoadLowFirst, the one word load of the text readers, lives beside the
// word hash that uses it too.
#include "qdebug/include/quarn/word_hash.h"
