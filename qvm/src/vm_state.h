#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/externals.h"
#include "quarn/hash_table.h"
#include "quarn/q_object.h"
#include "quarn/variant.h"

namespace quarn {

// A registered host routine with a copy of its signature.
class QExternalMethod : public QObject {
 public:
  std::string Name;
  void* Owner = nullptr;
  QNativeRoutine Code = nullptr;
  QSignature Signature;
};

namespace detail {

// The VM unit's process-wide tables. The tables only refer to their objects,
// so the state owns them beside the tables; nothing is removed before the
// process ends.
struct VmState {
  VmState();
  ~VmState();

  QHashTable CodeBlockCache{128};
  QHashTable ExternalMethods{256};
  std::vector<std::unique_ptr<QCodeBlock>> CachedBlocks;
  std::vector<std::unique_ptr<QExternalMethod>> Methods;
  Variant InputText;  // the String GETC pushes
};

// The state, created on first use: every entry point of the VM reaches it
// through here, so start-up always happens before it is needed.
VmState& Vm();

}  // namespace detail
}  // namespace quarn
