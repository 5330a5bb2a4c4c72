// SecureStore: the encrypted file of the secure storage plugin (secure_storage_windows_plugin.h says where it
// lives and what the error codes mean).
//
// The file holds one blob from CryptProtectData (current user, no prompt, entropy of our own). Decrypted, it is
// the magic "QSS1" followed by one map of strings to strings in the standard message codec. Anything else,
// including a blob that decrypts to something without the magic, is an unreadable file: the system's data
// protection is not relied on to notice every damaged blob. Stateless; each call reads or writes the file.
#ifndef QUILLMERE_PLUGINS_SECURE_STORE_H_
#define QUILLMERE_PLUGINS_SECURE_STORE_H_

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
  // Replaces the file with `values`, creating the folder when needed; an empty map removes the file.
  bool Save(const SecureValues& values, StoreError* error) const;
  // Removes the file, whatever it holds.
  bool Clear(StoreError* error) const;
};

}  // namespace quillmere_plugins

#endif  // QUILLMERE_PLUGINS_SECURE_STORE_H_
