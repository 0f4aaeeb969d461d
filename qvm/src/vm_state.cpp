#include "vm_state.h"

#include "quarn/context.h"

namespace quarn {
namespace detail {

// The hooks are already the defaults (constant-initialised slots); the
// number texts of the VM do not depend on the process locale, so start-up
// only has the tables to make.
VmState::VmState() = default;

// Shutdown empties the text GETC reads; the tables and their objects go
// with the process.
VmState::~VmState() { InputText.clear(); }

VmState& Vm() {
  static VmState state;
  return state;
}

const QExternalMethod* FindExternal(std::string_view name) {
  VmState& vm = Vm();
  std::shared_lock lock(vm.MethodsLock);
  return vm.ExternalMethods.GetAs<QExternalMethod>(name);
}

void RefreshInputText(uint64_t& version, Variant& text) {
  VmState& vm = Vm();
  const uint64_t current = vm.InputVersion.load(std::memory_order_acquire);
  if (version == current) [[likely]] return;
  std::string copy;
  {
    std::lock_guard lock(vm.InputLock);
    copy = vm.InputText;
    version = vm.InputVersion.load(std::memory_order_relaxed);
  }
  text = Variant::String(copy);
}

}  // namespace detail

void SetInputText(std::string_view text) {
  detail::VmState& vm = detail::Vm();
  std::lock_guard lock(vm.InputLock);
  vm.InputText.assign(text);
  vm.InputVersion.fetch_add(1, std::memory_order_release);
}

}  // namespace quarn
