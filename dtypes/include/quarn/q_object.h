#pragma once

namespace quarn {

// Root of the objects the containers hold. A linked list frees its values
// through this class when it is cleared, so stored objects need a virtual
// destructor.
class QObject {
 public:
  QObject() = default;
  QObject(const QObject&) = default;
  QObject& operator=(const QObject&) = default;
  virtual ~QObject() = default;
};

}  // namespace quarn
