#include "quarn/externals.h"

#include <string>

#include "hook_slots.h"
#include "quarn/context.h"
#include "vm_state.h"

namespace quarn {

namespace {

bool IsParamKind(int32_t kind) {
  return kind == kKindInteger || kind == kKindSingle || kind == kKindBoolean || kind == kKindString;
}

bool IsResultKind(int32_t kind) { return kind == kKindNone || kind == kKindInteger || kind == kKindSingle; }

bool Refuse(std::string_view name, const std::string& why) {
  detail::ReportFatal(0, "cannot register external method \"" + std::string(name) + "\": " + why);
  return false;
}

// The argument word of a value already converted to its parameter's kind.
QArgWord WordOf(const Variant& value) {
  QArgWord word;
  word.String = nullptr;
  switch (value.Kind()) {
    case VariantKind::Integer:
      word.Integer = value.IntegerValue();
      break;
    case VariantKind::Single:
      word.Single = value.SingleValue();
      break;
    case VariantKind::Boolean:
      word.Boolean = static_cast<uint16_t>(value.BooleanValue());
      break;
    case VariantKind::String:
      word.String = value.StringValue().empty() ? nullptr : value.StringCStr();
      break;
    default:
      break;
  }
  return word;
}

}  // namespace

bool RegisterExternal(std::string_view name, void* owner, QNativeRoutine code, const QSignature& signature) {
  for (int32_t kind : signature.ParamTypes)
    if (!IsParamKind(kind)) return Refuse(name, "parameter kind " + std::to_string(kind) + " is not supported");
  if (!IsResultKind(signature.ResultType))
    return Refuse(name, "result kind " + std::to_string(signature.ResultType) + " is not supported");

  detail::VmState& vm = detail::Vm();
  if (vm.ExternalMethods.Get(name) != nullptr) return false;  // the first registration stays
  auto method = std::make_unique<QExternalMethod>();
  method->Name = std::string(name);
  method->Owner = owner;
  method->Code = code;
  method->Signature = signature;
  vm.ExternalMethods.Insert(Variant::String(name), method.get());
  vm.Methods.push_back(std::move(method));
  return true;
}

void CallExternal(QContext& context, void* owner, QNativeRoutine code, const QSignature& signature) {
  if (code == nullptr) return;
  const size_t count = signature.ParamTypes.size();

  // Most routines take a few arguments; those stay off the heap.
  constexpr size_t kInline = 8;
  Variant inline_values[kInline];
  QArgWord inline_words[kInline];
  std::vector<Variant> heap_values;
  std::vector<QArgWord> heap_words;
  Variant* values = inline_values;
  QArgWord* words = inline_words;
  if (count > kInline) {
    heap_values.resize(count);
    heap_words.resize(count);
    values = heap_values.data();
    words = heap_words.data();
  }

  // The last argument lies on top.
  for (size_t i = count; i-- > 0;) {
    values[i] = CastTo(context.Pop(), static_cast<VariantKind>(signature.ParamTypes[i]));
    words[i] = WordOf(values[i]);
  }

  QNativeResult result = code(owner, words, static_cast<int32_t>(count));
  if (signature.ResultType == kKindInteger)
    context.Push(Variant::Integer(result.Integer));
  else if (signature.ResultType == kKindSingle)
    context.Push(Variant::Single(result.Single));
}

}  // namespace quarn
