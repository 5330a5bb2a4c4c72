// The date source of the heartbeat controller: today's UTC calendar date as "YYYY-MM-DD" text.
//
// Ten characters with leading zeros, so comparing two dates byte by byte gives their calendar order.
#ifndef QUILLMERE_HEARTBEAT_DATE_PROVIDER_H_
#define QUILLMERE_HEARTBEAT_DATE_PROVIDER_H_

#include <string>

namespace halden {
namespace heartbeat {

// Held by reference, never owned, by the controller; its destructor is therefore not virtual, and protected so
// that nobody deletes an implementation through this interface.
class DateProvider {
 public:
  // Today's date. May be called from any thread.
  virtual std::string CurrentDate() const = 0;

 protected:
  DateProvider() = default;
  ~DateProvider() = default;
};

// Reads the system clock on every call and formats it in UTC ("%Y-%m-%d"); local time is never used. Returns
// an empty string only if the clock cannot be read or converted.
class DateProviderImpl : public DateProvider {
 public:
  DateProviderImpl() = default;
  ~DateProviderImpl() = default;

  std::string CurrentDate() const override;
};

}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_DATE_PROVIDER_H_
