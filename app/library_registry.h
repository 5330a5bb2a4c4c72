// The library registry: client libraries announce themselves with a name and a version, and the registry
// derives from all entries one user-agent string, the "name/version" pairs in byte-wise name order joined by
// single spaces. The heartbeat controller stores that string with every heartbeat.
//
// The registry is process-wide and created empty on first use. Every function below takes the core registry
// lock (app/core_registry_lock.h) itself; callers may already hold it (it is recursive) but must not hold any
// lock that comes after it in the lock order. None of them blocks beyond waiting for that lock.
#ifndef QUILLMERE_APP_LIBRARY_REGISTRY_H_
#define QUILLMERE_APP_LIBRARY_REGISTRY_H_

#include <string>

#include "heartbeat/user_agent_source.h"

namespace halden {

// Records one library. Registering a name again with another non-empty version replaces the old version and
// logs a warning; the same version again changes nothing. A null `library` is ignored and a null `version`
// counts as empty. `reserved` is ignored.
void RegisterLibrary(const char* library, const char* version, void* reserved);

// Records the core's five built-in entries, once per registry lifetime. `reserved` is ignored.
void RegisterBuiltInLibraries(void* reserved);

// Returns the current user-agent string (empty while nothing is registered). The characters belong to the
// registry and stay valid only until the next registration that changes the string or the registry's deletion:
// copy them at once.
const char* GetUserAgent();

// The user agent as heartbeat controllers read it: a copy of GetUserAgent() taken under the core registry lock.
// Process-wide, never destroyed; also installed as the heartbeat layer's default source.
const heartbeat::UserAgentSource& LibraryRegistryUserAgent();

// Returns the recorded version of `library`, or an empty string when it is not recorded (or null).
std::string GetLibraryVersion(const char* library);

// Sets `sdk` and `version` to the first of "hld-unity", "hld-mono", "hld-cpp" that is recorded with a
// non-empty version, or clears both when none is. Either pointer may be null.
void GetOutermostSdk(std::string* sdk, std::string* version);

// Records every "name/version" piece of a user-agent-style text. Pieces are separated by one or more spaces;
// the version is everything after the first "/" (empty when there is none). A null text records nothing.
void ParseAndRegisterLibraries(const char* text);

// Deletes the registry with all its entries; the next use starts from an empty one and the built-in entries
// are registered again by the next app creation. The app registry calls this when its last app is removed.
void DeleteLibraryRegistry();

}  // namespace halden

#endif  // QUILLMERE_APP_LIBRARY_REGISTRY_H_
