// Test support: a date source whose date the test sets; safe to read on the controller's worker meanwhile.
#ifndef QUILLMERE_HEARTBEAT_FAKE_DATE_PROVIDER_H_
#define QUILLMERE_HEARTBEAT_FAKE_DATE_PROVIDER_H_

#include <mutex>
#include <string>

#include "heartbeat/date_provider.h"

namespace halden {
namespace heartbeat {
namespace testing {

class FakeDateProvider : public DateProvider {
 public:
  std::string CurrentDate() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return date_;
  }
  void Set(const std::string& date) {
    std::lock_guard<std::mutex> lock(mutex_);
    date_ = date;
  }

 private:
  mutable std::mutex mutex_;
  std::string date_ = "2024-03-07";
};

}  // namespace testing
}  // namespace heartbeat
}  // namespace halden

#endif  // QUILLMERE_HEARTBEAT_FAKE_DATE_PROVIDER_H_
