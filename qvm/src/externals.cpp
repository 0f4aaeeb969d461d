#include "quarn/externals.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cell_access.h"
#include "current_context.h"
#include "positions.h"
#include "quarn/context.h"
#include "value_ops.h"
#include "vm_state.h"

namespace quarn {

namespace {

bool IsParamKind(int32_t kind) {
  return kind == kKindInteger || kind == kKindSingle || kind == kKindBoolean || kind == kKindString;
}

bool IsResultKind(int32_t kind) {
  return kind == kKindNone || kind == kKindInteger || kind == kKindSingle || kind == kKindString;
}

bool Refuse(std::string_view name, const std::string& why) {
  detail::ReportWithoutContext("cannot register external method \"" + std::string(name) + "\": " + why);
  return false;
}

// The converted arguments of one call as words. A String argument's cell is
// held until the routine has returned, which keeps the text its word points
// to alive whatever the routine does to the stack; the other kinds are
// copied into their words and need nothing held. A few arguments and texts
// stay off the heap, and a call that has no more than those sets up and
// tears down nothing else.
class ArgumentList {
 public:
  explicit ArgumentList(size_t count) {
    if (count > kInline) {
      heap_words_ = std::make_unique<QArgWord[]>(count);
      words_ = heap_words_.get();
    }
  }
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;
  ~ArgumentList() {
    for (size_t i = 0; i < held_; ++i) held_texts_.Cells[i].~Variant();
  }

  // [value] is of its parameter's kind.
  void Set(size_t index, const Variant& value) {
    QArgWord& word = words_[index];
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
        if (!value.StringValue().empty()) word.String = Hold(value).StringCStr();
        break;
      default:
        break;
    }
  }
  const QArgWord* Words() const { return words_; }

 private:
  static constexpr size_t kInline = 8;

  // The words point into the string, not the cell, so the heap cells may move.
  const Variant& Hold(const Variant& text) {
    if (held_ < kInline) return *new (&held_texts_.Cells[held_++]) Variant(text);
    if (heap_texts_ == nullptr) heap_texts_ = std::make_unique<std::vector<Variant>>();
    heap_texts_->push_back(text);
    return heap_texts_->back();
  }

  // Raw room for the held cells: only those in use are made.
  union HeldCells {
    HeldCells() {}
    ~HeldCells() {}
    Variant Cells[kInline];
  };

  QArgWord inline_words_[kInline];
  QArgWord* words_ = inline_words_;
  std::unique_ptr<QArgWord[]> heap_words_;
  size_t held_ = 0;
  HeldCells held_texts_;
  std::unique_ptr<std::vector<Variant>> heap_texts_;
};

// Pushes a routine's result as a cell of the signature's result kind; a
// full stack is the stack fault of the push.
void PushResult(QContext& context, int32_t kind, QNativeResult& result) {
  Variant* top = detail::ContextAccess::PushCell(context);
  if (kind == kKindInteger || kind == kKindSingle) {
    const Variant value = kind == kKindInteger ? Variant::Integer(result.Integer) : Variant::Single(result.Single);
    if (top != nullptr) [[likely]]
      CellAccess::Overwrite(*top, value);  // a number: written as two words
    else
      context.Push(value);  // reports the stack fault
    return;
  }
  Variant text = result.Text.IsString() ? std::move(result.Text) : Variant::String({});
  if (top != nullptr) [[likely]]
    *top = std::move(text);
  else
    context.Push(text);  // reports the stack fault
}

}  // namespace

bool RegisterExternal(std::string_view name, void* owner, QNativeRoutine code, const QSignature& signature) {
  for (int32_t kind : signature.ParamTypes)
    if (!IsParamKind(kind)) return Refuse(name, "parameter kind " + std::to_string(kind) + " is not supported");
  if (!IsResultKind(signature.ResultType))
    return Refuse(name, "result kind " + std::to_string(signature.ResultType) + " is not supported");

  auto method = std::make_unique<QExternalMethod>();
  method->Name = std::string(name);
  method->Owner = owner;
  method->Code = code;
  method->Signature = signature;
  Variant key = Variant::String(name);
  detail::VmState& vm = detail::Vm();
  std::unique_lock lock(vm.MethodsLock);
  if (vm.ExternalMethods.Get(name) != nullptr) return false;  // the first registration stays
  vm.Methods.reserve(vm.Methods.size() + 1);  // so that the insert below is the last step that can fail
  vm.ExternalMethods.Insert(key, method.get());
  vm.Methods.push_back(std::move(method));
  return true;
}

void CallExternal(QContext& context, void* owner, QNativeRoutine code, const QSignature& signature) {
  if (code == nullptr) return;
  const size_t count = signature.ParamTypes.size();
  ArgumentList arguments(count);

  // A failure that leaves here as an exception is the CALLE's, whose operand
  // IP has passed; the mark lets its report name the CALLE's line. Only the
  // path of a failure pays for it.
  try {
    // The last argument lies on top. A routine whose arguments ran out is not
    // called: the stack fault has ended the run.
    for (size_t i = count; i-- > 0;) {
      const Variant* cell = detail::ContextAccess::PopCell(context);
      if (cell == nullptr) [[unlikely]] {
        context.Pop();  // reports the stack fault
        return;
      }
      const auto kind = static_cast<VariantKind>(signature.ParamTypes[i]);
      Variant converted;
      if (cell->Kind() == kind)
        arguments.Set(i, *cell);
      else if (TryCastTo(*cell, kind, converted))
        arguments.Set(i, converted);
      else
        arguments.Set(i, CastTo(*cell, kind));
    }

    QNativeResult result = code(owner, arguments.Words(), static_cast<int32_t>(count));
    if (signature.ResultType != kKindNone) PushResult(context, signature.ResultType, result);
  } catch (...) {
    detail::ContextAccess::MarkFaultInExternal(context);
    throw;
  }
}

}  // namespace quarn
