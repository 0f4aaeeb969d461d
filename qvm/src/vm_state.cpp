#include "vm_state.h"

#include "quarn/context.h"

namespace quarn {
namespace detail {

// The hooks are already the defaults (constant-initialised slots); the
// number texts of the VM do not depend on the process locale, so start-up
// only has the tables and the input text to make.
VmState::VmState() : InputText(Variant::String("")) {}

// Shutdown empties the text GETC reads; the tables and their objects go
// with the process.
VmState::~VmState() { InputText = Variant::String(""); }

VmState& Vm() {
  static VmState state;
  return state;
}

}  // namespace detail

void SetInputText(std::string_view text) { detail::Vm().InputText = Variant::String(text); }

}  // namespace quarn
