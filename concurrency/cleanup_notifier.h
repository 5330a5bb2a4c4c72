// CleanupNotifier: tells objects that depend on a longer-lived owner that the owner is going away.
//
// Dependents register themselves with a cleanup function. `CleanupAll` calls each registered function once, in
// ascending order of object address, and then forgets the objects; it does its work only once per notifier.
// A process-wide registry maps owners (any address, e.g. an app) to their notifier, so that code which only
// knows the owner can find the notifier. An owner belongs to at most one notifier at a time.
//
// Locks: each notifier has its own recursive mutex for its objects; the owner registry has one process-wide
// recursive mutex that lives until the process ends. A notifier never holds both itself. Cleanup functions
// run with the notifier's mutex held (so they may unregister objects of the same notifier) and may call the
// owner operations; nothing may take the registry mutex first and then a notifier's mutex.
#ifndef QUILLMERE_CONCURRENCY_CLEANUP_NOTIFIER_H_
#define QUILLMERE_CONCURRENCY_CLEANUP_NOTIFIER_H_

#include <map>
#include <vector>

#include "base/mutex.h"

namespace halden {

class CleanupNotifier {
 public:
  // Called with the registered object's address.
  using CleanupCallback = void (*)(void* object);

  // Creates the owner registry if it does not exist yet.
  CleanupNotifier();
  // Runs CleanupAll(), unregisters every owner of this notifier, then deletes the owner registry if no owner
  // is left in it (the next notifier constructed creates it again).
  ~CleanupNotifier();

  CleanupNotifier(const CleanupNotifier&) = delete;
  CleanupNotifier& operator=(const CleanupNotifier&) = delete;

  // Adds the object, or replaces its function if it is already registered. Accepted after cleanup too, but
  // such an object is never called.
  void RegisterObject(void* object, CleanupCallback callback);
  // Removes the object if it is registered.
  void UnregisterObject(void* object);
  // The first call runs every registered function, lowest object address first, and empties the map; later
  // calls do nothing. Runs on the calling thread, with this notifier's mutex held.
  void CleanupAll();
  // True once CleanupAll() has run.
  bool cleaned_up() const;

  // Makes this notifier the owner's notifier, moving the owner away from any other notifier first.
  void RegisterOwner(void* owner);
  // Removes the owner from the registry and from its notifier's owners, if it is registered.
  static void UnregisterOwner(void* owner);
  // Removes each of this notifier's owners from the registry, in registration order.
  void UnregisterAllOwners();
  // The owner's notifier, or null when the owner (or the registry) does not exist.
  static CleanupNotifier* FindByOwner(void* owner);

  // Owners registered with this notifier, in registration order (a copy, read under the registry mutex).
  std::vector<void*> owners() const;

 private:
  mutable Mutex mutex_;
  std::map<void*, CleanupCallback> callbacks_;  // guarded by mutex_
  bool cleaned_up_ = false;                     // guarded by mutex_
  std::vector<void*> owners_;                   // guarded by the registry mutex
};

namespace cleanup_notifier_internal {
// Whether the process-wide owner registry exists right now. For tests.
bool RegistryExists();
}  // namespace cleanup_notifier_internal

}  // namespace halden

#endif  // QUILLMERE_CONCURRENCY_CLEANUP_NOTIFIER_H_
