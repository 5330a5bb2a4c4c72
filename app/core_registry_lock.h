// The core registry lock: one process-wide recursive Mutex that guards the app registry and the library
// registry alike, so that creating or removing an app and changing the registered libraries never interleave.
//
// Lock order: this lock comes first, before the callback-module, app-initializer and cleanup-notifier locks;
// the log locks are innermost. The lock is recursive, so registry operations may call each other while it is
// held.
#ifndef QUILLMERE_APP_CORE_REGISTRY_LOCK_H_
#define QUILLMERE_APP_CORE_REGISTRY_LOCK_H_

#include "base/mutex.h"

namespace halden {

// Returns the lock. It is created during static initialisation (or by an earlier call from another static
// initialiser) and never destroyed, so it stays usable while static objects are torn down. Does not block.
Mutex& CoreRegistryLock();

}  // namespace halden

#endif  // QUILLMERE_APP_CORE_REGISTRY_LOCK_H_
