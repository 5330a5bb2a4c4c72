#include "concurrency/callback.h"

namespace halden {
namespace callback {

// Out of line so that the vtables live in one object file.
Callback::~Callback() = default;

CallbackStdFunction::~CallbackStdFunction() = default;

void CallbackStdFunction::Run() { function_(); }

}  // namespace callback
}  // namespace halden
