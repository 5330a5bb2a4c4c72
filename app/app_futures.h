// The process-wide table of per-app futures implementations, for feature modules that report their asynchronous
// work per app through futures (concurrency/future.h).
//
// Each app gets at most one `ReferenceCountedFutureImpl`, created on the first request and kept until
// DestroyAppFutures for that app; nothing destroys it with the app. Both functions take the table's own
// recursive lock, which is created at static initialisation and never destroyed; a futures implementation is
// destroyed after that lock has been released, so its delete functions may use the table again.
#ifndef QUILLMERE_APP_APP_FUTURES_H_
#define QUILLMERE_APP_APP_FUTURES_H_

#include "concurrency/future.h"

namespace halden {

class App;

// The app's futures implementation, created with `slots` last-result slots if the app has none yet. A later
// call returns the existing object unchanged, whatever its `slots`.
ReferenceCountedFutureImpl* GetAppFutures(App* app, int slots);

// Destroys the app's futures implementation, if any (its outstanding futures become invalid), and forgets it.
void DestroyAppFutures(App* app);

}  // namespace halden

#endif  // QUILLMERE_APP_APP_FUTURES_H_
