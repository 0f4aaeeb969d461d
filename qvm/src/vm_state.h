#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/code_block.h"
#include "quarn/externals.h"
#include "quarn/hash_table.h"
#include "quarn/q_object.h"
#include "quarn/variant.h"

namespace quarn {

class QContext;

// A registered host routine with a copy of its signature. Never changed or
// freed once registered, so a CALLE that found it may keep it.
class QExternalMethod : public QObject {
 public:
  std::string Name;
  void* Owner = nullptr;
  QNativeRoutine Code = nullptr;
  QSignature Signature;
};

namespace detail {

// One name of the code-block cache. The entry stays in the table for the
// life of the process; unloading empties its Block.
struct CacheSlot {
  std::shared_ptr<const QCodeBlock> Block;
};

// The VM unit's process-wide tables, each behind its own lock, held only
// while a table is read or changed: never while a file is read or a hook or
// routine runs, so hooks may load, register and set the input text. The
// tables only refer to their objects, so the state owns them beside the
// tables; nothing is removed before the process ends.
struct VmState {
  VmState();
  ~VmState();

  std::mutex CacheLock;
  QHashTable CodeBlockCache{128};
  std::vector<std::unique_ptr<CacheSlot>> CacheSlots;

  std::shared_mutex MethodsLock;
  QHashTable ExternalMethods{256};
  std::vector<std::unique_ptr<QExternalMethod>> Methods;

  // The text GETC pushes. Each context pushes a String of its own, made
  // again whenever InputVersion has moved past the one it copied.
  std::mutex InputLock;
  std::string InputText;
  std::atomic<uint64_t> InputVersion{1};
};

// The state, created on first use: every entry point of the VM reaches it
// through here, so start-up always happens before it is needed.
VmState& Vm();

// The method registered under [name], or nullptr.
const QExternalMethod* FindExternal(std::string_view name);

// Brings [version] and [text], a context's copy of the input text, up to
// date when the process-wide text has changed since.
void RefreshInputText(uint64_t& version, Variant& text);

}  // namespace detail
}  // namespace quarn
