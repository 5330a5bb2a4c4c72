// SecureStore: the encrypted file of the secure storage plugin (secure_storage_windows_plugin.h says where it
// lives and what the error codes mean).
//
// The file holds one blob from CryptProtectData (current user, no prompt, entropy of our own). Decrypted, it is
// the magic "QSS1" followed by one map of strings to strings in the standard message codec. Anything else,
// including a blob that decrypts to something without the magic, is an unreadable file: the system's data
// protection is not relied on to notice every damaged blob. Stateless; each call reads or writes the file.
//
// Every call holds a mutex named after the file's path while it runs, so that requests of any number of
// engines and processes on the same file take turns and a change never overwrites another one that was
// acknowledged meanwhile. A call waits for the lock 30 s at most, then fails.
#ifndef QUILLMERE_PLUGINS_SECURE_STORE_H_
#define QUILLMERE_PLUGINS_SECURE_STORE_H_

#include <functional>
#include <map>
#include <string>

namespace quillmere_plugins {

using SecureValues = std::map<std::string, std::string>;

struct StoreError {
  std::string code;
  std::string message;
};

class SecureStore {
 public:
  // Reads every value into `*values`; a missing file (or folder) is an empty store. False, with `*error` set,
  // when the folder cannot be found or the file cannot be read.
  bool Load(SecureValues* values, StoreError* error) const;
  // Reads the values, lets `change` alter them and, when it returns true, replaces the file with them
  // (creating the folder when needed; no values remove the file). False, with `*error` set, when the file
  // cannot be read, or the new one cannot be written or would be larger than the reader accepts (the old one
  // is then unchanged). `change` must not use the store.
  bool Update(const std::function<bool(SecureValues&)>& change, StoreError* error) const;
  // Removes the file, whatever it holds.
  bool Clear(StoreError* error) const;
};

}  // namespace quillmere_plugins

#endif  // QUILLMERE_PLUGINS_SECURE_STORE_H_
