#include "app/library_registry.h"

#include <cstddef>
#include <map>
#include <string>

#include "app/core_registry_lock.h"
#include "base/log.h"
#include "base/mutex.h"

namespace halden {

namespace {

struct LibraryRegistry {
  // std::less<std::string> compares through char_traits<char>, which orders bytes as unsigned char, shorter
  // first on a common prefix: the order the user-agent string is written in.
  std::map<std::string, std::string> libraries;
  std::string user_agent;
  bool built_ins_registered = false;
};

struct LibraryEntry {
  const char* name;
  const char* version;
};

// The core's own entries. They describe the shipped Windows build and are the same on every target, so that
// stored heartbeats always carry the same agent text.
constexpr LibraryEntry kBuiltInLibraries[] = {
    {"hld-cpp", "13.9.0"},
    {"hld-cpp-os", "windows"},
    {"hld-cpp-arch", "x86_64"},
    {"hld-cpp-stl", "MD"},
    {"hld-cpp-buildsrc", "github_action_built"},
};

constexpr const char* kOutermostSdkCandidates[] = {"hld-unity", "hld-mono", "hld-cpp"};

// Guarded by CoreRegistryLock().
LibraryRegistry* g_library_registry = nullptr;

// Caller holds the core registry lock.
LibraryRegistry& Registry() {
  if (g_library_registry == nullptr) g_library_registry = new LibraryRegistry();
  return *g_library_registry;
}

// Caller holds the core registry lock. Returns whether the recorded value changed (or was added).
bool SetLibraryVersion(LibraryRegistry& registry, const std::string& library, const std::string& version) {
  bool changed = true;
  auto it = registry.libraries.find(library);
  if (it != registry.libraries.end() && !it->second.empty()) {
    if (it->second == version) {
      changed = false;
    } else {
      LogWarning("Library %s is already registered with version %s. This will be overridden with version %s.",
                 library.c_str(), it->second.c_str(), version.c_str());
    }
  }
  registry.libraries[library] = version;
  return changed;
}

// Caller holds the core registry lock.
void RebuildUserAgent(LibraryRegistry& registry) {
  std::string& agent = registry.user_agent;
  agent.clear();
  for (const auto& entry : registry.libraries) {
    agent += entry.first;
    agent += '/';
    agent += entry.second;
    agent += ' ';
  }
  if (!agent.empty()) agent.pop_back();
}

}  // namespace

void RegisterLibrary(const char* library, const char* version, void* /*reserved*/) {
  if (library == nullptr) return;
  MutexLock lock(CoreRegistryLock());
  LibraryRegistry& registry = Registry();
  if (SetLibraryVersion(registry, library, version != nullptr ? version : "")) RebuildUserAgent(registry);
}

void RegisterBuiltInLibraries(void* /*reserved*/) {
  MutexLock lock(CoreRegistryLock());
  if (g_library_registry != nullptr && g_library_registry->built_ins_registered) return;
  LibraryRegistry& registry = Registry();
  for (const LibraryEntry& entry : kBuiltInLibraries) RegisterLibrary(entry.name, entry.version, nullptr);
  registry.built_ins_registered = true;
}

namespace {

class RegistryUserAgentSource : public heartbeat::UserAgentSource {
 public:
  std::string CurrentUserAgent() const override {
    // The registry may change the string on another thread; copy it while no registration can run.
    MutexLock lock(CoreRegistryLock());
    return GetUserAgent();
  }
};

// Installed during static initialisation, so controllers built without a source read the registry too.
const bool g_default_user_agent_installed =
    (heartbeat::SetDefaultUserAgentSource(&LibraryRegistryUserAgent()), true);

}  // namespace

const heartbeat::UserAgentSource& LibraryRegistryUserAgent() {
  static const RegistryUserAgentSource* source = new RegistryUserAgentSource();
  return *source;
}

const char* GetUserAgent() {
  MutexLock lock(CoreRegistryLock());
  return Registry().user_agent.c_str();
}

std::string GetLibraryVersion(const char* library) {
  if (library == nullptr) return std::string();
  MutexLock lock(CoreRegistryLock());
  const LibraryRegistry& registry = Registry();
  auto it = registry.libraries.find(library);
  return it != registry.libraries.end() ? it->second : std::string();
}

void GetOutermostSdk(std::string* sdk, std::string* version) {
  MutexLock lock(CoreRegistryLock());
  const LibraryRegistry& registry = Registry();
  for (const char* candidate : kOutermostSdkCandidates) {
    auto it = registry.libraries.find(candidate);
    if (it != registry.libraries.end() && !it->second.empty()) {
      if (sdk != nullptr) *sdk = it->first;
      if (version != nullptr) *version = it->second;
      return;
    }
  }
  if (sdk != nullptr) sdk->clear();
  if (version != nullptr) version->clear();
}

void ParseAndRegisterLibraries(const char* text) {
  if (text == nullptr) return;
  MutexLock lock(CoreRegistryLock());
  LibraryRegistry& registry = Registry();
  const std::string copy(text);
  bool changed = false;
  size_t pos = 0;
  while (pos < copy.size()) {
    size_t start = copy.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = copy.find(' ', start);
    if (end == std::string::npos) end = copy.size();
    const std::string piece = copy.substr(start, end - start);
    const size_t slash = piece.find('/');
    const std::string name = piece.substr(0, slash);
    const std::string version = slash == std::string::npos ? std::string() : piece.substr(slash + 1);
    if (SetLibraryVersion(registry, name, version)) changed = true;
    pos = end;
  }
  if (changed) RebuildUserAgent(registry);
}

void DeleteLibraryRegistry() {
  MutexLock lock(CoreRegistryLock());
  delete g_library_registry;
  g_library_registry = nullptr;
}

}  // namespace halden
