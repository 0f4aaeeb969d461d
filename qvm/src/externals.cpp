#include "quarn/externals.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "current_context.h"
#include "positions.h"
#include "quarn/context.h"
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

// The converted arguments of one call and their words. The values keep the
// texts the String words point to alive until the routine has returned. A few
// arguments stay off the heap, and only as many cells as there are arguments
// are made.
class ArgumentList {
 public:
  explicit ArgumentList(size_t count) : count_(count) {
    if (count > kInline) {
      heap_values_.resize(count);
      heap_words_.resize(count);
      values_ = heap_values_.data();
      words_ = heap_words_.data();
    } else {
      values_ = inline_.Cells;
      words_ = inline_words_;
      for (size_t i = 0; i < count; ++i) new (&inline_.Cells[i]) Variant();
    }
  }
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;
  ~ArgumentList() {
    if (count_ <= kInline)
      for (size_t i = 0; i < count_; ++i) inline_.Cells[i].~Variant();
  }

  void Set(size_t index, Variant value) {
    values_[index] = std::move(value);
    words_[index] = WordOf(values_[index]);
  }
  const QArgWord* Words() const { return words_; }

 private:
  static constexpr size_t kInline = 8;
  // Raw room for the inline cells: the constructor makes only those in use.
  union InlineCells {
    InlineCells() {}
    ~InlineCells() {}
    Variant Cells[kInline];
  };

  size_t count_;
  InlineCells inline_;
  QArgWord inline_words_[kInline];
  std::vector<Variant> heap_values_;
  std::vector<QArgWord> heap_words_;
  Variant* values_;
  QArgWord* words_;
};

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
      Variant value = context.Pop();
      if (context.LastStop() == QStopReason::StackFault) [[unlikely]] return;
      const auto kind = static_cast<VariantKind>(signature.ParamTypes[i]);
      if (value.Kind() == kind)
        arguments.Set(i, std::move(value));
      else if (kind == VariantKind::Single && value.Kind() == VariantKind::Integer)
        arguments.Set(i, Variant::Single(static_cast<float>(value.IntegerValue())));
      else
        arguments.Set(i, CastTo(value, kind));
    }

    QNativeResult result = code(owner, arguments.Words(), static_cast<int32_t>(count));
    if (signature.ResultType == kKindInteger)
      context.Push(Variant::Integer(result.Integer));
    else if (signature.ResultType == kKindSingle)
      context.Push(Variant::Single(result.Single));
    else if (signature.ResultType == kKindString)
      context.Push(Variant::String(result.String));
  } catch (...) {
    detail::ContextAccess::MarkFaultInExternal(context);
    throw;
  }
}

}  // namespace quarn
