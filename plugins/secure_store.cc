#include "plugins/secure_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/standard_codec.h"
#include "platform/windows_headers.h"
#include "plugins/secure_storage_windows_plugin.h"
#include "values/app_data_dir.h"
#include "values/text_encoding.h"

#include <wincrypt.h>

namespace quillmere_plugins {
namespace {

using weft::EncodableMap;
using weft::EncodableValue;

// Callers see these strings, and the plugin's tests compare "storage_unreadable" literally. The
// first means no folder, the second that existing content cannot be used, the third that a change
// did not reach the disk.
constexpr char kUnavailable[] = "storage_unavailable";
constexpr char kUnreadable[] = "storage_unreadable";
constexpr char kWriteFailed[] = "storage_write_failed";

constexpr char kMagic[] = {'Q', 'S', 'S', '1'};
// Binds the blobs to this use: another program of the same user cannot decrypt them without it.
constexpr char kEntropy[] = "Quillmere secure storage values";
// Far above what a few secrets need; a larger file is not ours. A write that would make the file larger is
// refused, so that the store never writes a file that it would then refuse to read.
constexpr LONGLONG kMaxFileSize = 64LL << 20;
// How long a request waits for another process's change of the same file to end.
constexpr DWORD kLockWaitMs = 30000;

// Returns false in every case, so a call can be returned directly or assigned to a running `ok`.
bool Fail(StoreError* error, const char* code, const std::string& message) {
  error->code = code;
  error->message = message;
  return false;
}

// Reads the thread's last error, so it has to run before the next system call, such as
// CloseHandle, can replace it.
std::string WithLastError(const std::string& text) {
  return text + " (error " + std::to_string(GetLastError()) + ")";
}

// Wipes a buffer that held plain values before it is freed.
void Wipe(std::vector<uint8_t>* bytes) {
  // SecureZeroMemory is used because a plain memset on memory about to be freed may be optimized
  // away. An empty vector may have a null data pointer, so it is skipped.
  if (!bytes->empty()) SecureZeroMemory(bytes->data(), bytes->size());
  bytes->clear();
}

// The file's path as UTF-16, or empty (with `*error` set) when the folder is not known or cannot be made.
std::wstring FilePath(bool create_folder, StoreError* error) {
  std::string folder_error;
  const std::string folder = halden::AppDataDir(SECURE_STORAGE_WINDOWS_FOLDER_NAME, create_folder, &folder_error);
  if (folder.empty()) {
    // The detail is appended only when the lookup gave one.
    Fail(error, kUnavailable,
         "The local application-data folder is not available" + (folder_error.empty() ? "" : ": " + folder_error));
    return std::wstring();
  }
  const std::u16string wide = halden::Utf8ToNative(folder + "/" + SECURE_STORAGE_WINDOWS_FILE_NAME);
  // Copies unit by unit, which keeps the UTF-16 intact because wchar_t is 16 bits on Windows.
  return std::wstring(wide.begin(), wide.end());
}

// Only points at the caller's memory, which must outlive the blob. The const_cast is there because
// DATA_BLOB has no const form; the blobs made here are used as inputs.
DATA_BLOB Blob(const void* data, size_t size) {
  DATA_BLOB blob;
  blob.cbData = static_cast<DWORD>(size);
  blob.pbData = static_cast<BYTE*>(const_cast<void*>(data));
  return blob;
}

// Leaves out the terminating zero. Encrypting and decrypting must use the same bytes, so both take
// them from here.
DATA_BLOB EntropyBlob() { return Blob(kEntropy, sizeof(kEntropy) - 1); }

// Reads the whole file. Sets `*missing` (and returns true) when there is none.
bool ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, bool* missing, StoreError* error) {
  *missing = false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing folder counts as a missing file, because reading does not create the folder.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      *missing = true;
      return true;
    }
    return Fail(error, kUnreadable, WithLastError("The storage file cannot be opened"));
  }
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (!ok) {
    // The result can be dropped here because `ok` is already false.
    Fail(error, kUnreadable, WithLastError("The storage file's size cannot be read"));
  } else if (size.QuadPart > kMaxFileSize) {
    // Checked before the buffer is sized, so the limit of 67,108,864 bytes also bounds the memory
    // used. A file of exactly that size is still read.
    ok = Fail(error, kUnreadable, "The storage file is too large (" + std::to_string(size.QuadPart) + " bytes)");
  } else {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    // ReadFile may deliver less than asked, so the loop continues from `done`. Getting 0 bytes
    // means the file ended before its reported size; without that test the loop would not end. A
    // zero-length file skips the loop and counts as present, not missing.
    while (ok && done < bytes->size()) {
      DWORD got = 0;
      if (ReadFile(file, bytes->data() + done, static_cast<DWORD>(bytes->size() - done), &got, nullptr) == 0 ||
          got == 0) {
        ok = Fail(error, kUnreadable, WithLastError("The storage file cannot be read"));
      }
      done += got;
    }
  }
  CloseHandle(file);
  return ok;
}

bool Decrypt(const std::vector<uint8_t>& blob_bytes, std::vector<uint8_t>* plain, StoreError* error) {
  DATA_BLOB in = Blob(blob_bytes.data(), blob_bytes.size());
  DATA_BLOB entropy = EntropyBlob();
  DATA_BLOB out = {0, nullptr};
  // The flag makes the call fail instead of showing a prompt. Decryption also fails when the
  // entropy differs from the one used to encrypt.
  if (CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out) == 0) {
    return Fail(error, kUnreadable, WithLastError("The storage file cannot be decrypted"));
  }
  // The system allocated the output, so it is copied, wiped and then released with LocalFree, in
  // that order. The copy is the caller's to wipe.
  plain->assign(out.pbData, out.pbData + out.cbData);
  if (out.cbData != 0) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool Encrypt(const std::vector<uint8_t>& plain, std::vector<uint8_t>* blob_bytes, StoreError* error) {
  DATA_BLOB in = Blob(plain.data(), plain.size());
  DATA_BLOB entropy = EntropyBlob();
  DATA_BLOB out = {0, nullptr};
  // The text is a label kept with the blob; Decrypt passes null for it and so does not ask for it
  // back.
  if (CryptProtectData(&in, L"Quillmere secure storage", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                       &out) == 0) {
    return Fail(error, kWriteFailed, WithLastError("The values cannot be encrypted"));
  }
  // This output is ciphertext, so it is freed without wiping.
  blob_bytes->assign(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool Parse(const std::vector<uint8_t>& plain, SecureValues* values, StoreError* error) {
  // The length test comes first because memcmp reads 4 bytes.
  if (plain.size() < sizeof(kMagic) || std::memcmp(plain.data(), kMagic, sizeof(kMagic)) != 0) {
    return Fail(error, kUnreadable, "The storage file does not hold stored values");
  }
  EncodableValue decoded;
  std::string decode_error;
  if (!weft::StandardMessageCodec::GetInstance().DecodeMessage(plain.data() + sizeof(kMagic),
                                                               plain.size() - sizeof(kMagic), &decoded,
                                                               &decode_error)) {
    return Fail(error, kUnreadable, "The storage file is damaged: " + decode_error);
  }
  const EncodableMap* map = std::get_if<EncodableMap>(&decoded);
  if (map == nullptr) return Fail(error, kUnreadable, "The storage file does not hold a map of values");
  // Entries collect in a local map that is swapped in at the very end, so a failure part way
  // leaves `*values` as it was.
  SecureValues result;
  for (const auto& entry : *map) {
    const std::string* key = std::get_if<std::string>(&entry.first);
    const std::string* value = std::get_if<std::string>(&entry.second);
    // One wrong entry rejects the whole file; skipping it would let the next save drop it
    // silently.
    if (key == nullptr || value == nullptr) {
      return Fail(error, kUnreadable, "The storage file holds an entry that is not a string");
    }
    result.emplace(*key, *value);
  }
  values->swap(result);
  return true;
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes, StoreError* error) {
  // Written beside the target, so the final move is a rename within one folder, and a failure
  // before it leaves the old file in place.
  const std::wstring next = path + L".new";
  // CREATE_ALWAYS overwrites a leftover from an interrupted save. With no sharing, a second writer
  // fails to open the file instead of mixing its bytes in.
  HANDLE file = CreateFileW(next.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Fail(error, kWriteFailed, WithLastError("The new storage file cannot be created"));
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD wrote = 0;
    if (WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr) == 0 ||
        wrote == 0) {
      ok = Fail(error, kWriteFailed, WithLastError("The new storage file cannot be written"));
    }
    done += wrote;
  }
  // The data is flushed before the rename, so that the final name does not come to stand for
  // content still in the cache.
  if (ok && FlushFileBuffers(file) == 0) {
    ok = Fail(error, kWriteFailed, WithLastError("The new storage file cannot be flushed"));
  }
  // Must come before the move: the handle was opened without sharing, which would block the
  // rename.
  CloseHandle(file);
  if (ok && MoveFileExW(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ok = Fail(error, kWriteFailed, WithLastError("The new storage file cannot replace the old one"));
  }
  // Runs after the error text has captured the system's code.
  if (!ok) DeleteFileW(next.c_str());
  return ok;
}

bool TooLarge(size_t size, StoreError* error) {
  return Fail(error, kWriteFailed,
              "The values would take " + std::to_string(size) + " bytes in the storage file, more than the " +
                  std::to_string(kMaxFileSize) + " bytes it may hold; nothing was changed");
}

// Holds the mutex that every process of this user shares for one storage file, for the whole of a request:
// a change reads, alters and replaces the file, and nothing else may land between those steps.
class FileLock {
 public:
  FileLock(const std::wstring& path, const char* failure_code, StoreError* error) {
    mutex_ = CreateMutexW(nullptr, FALSE, MutexName(path).c_str());
    if (mutex_ == nullptr) {
      Fail(error, failure_code, WithLastError("The storage file's lock cannot be created"));
      return;
    }
    const DWORD waited = WaitForSingleObject(mutex_, kLockWaitMs);
    // An abandoned mutex is ours: its owner ended, and the file it was changing is whole (the new file only
    // replaces the old one once it is complete).
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (!held_) {
      Fail(error, failure_code,
           waited == WAIT_TIMEOUT
               ? "The storage file is in use by another process: its lock was not free within " +
                     std::to_string(kLockWaitMs / 1000) + " s"
               : WithLastError("The storage file's lock cannot be taken"));
    }
  }
  ~FileLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }

 private:
  // A mutex name may not hold a backslash: the name is a hash of the path, case folded as the file system
  // folds it, in the session's namespace.
  static std::wstring MutexName(const std::wstring& path) {
    std::wstring folded = path;
    if (!folded.empty()) CharLowerBuffW(&folded[0], static_cast<DWORD>(folded.size()));
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : folded) {
      hash ^= static_cast<uint16_t>(c);
      hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\QuillmereSecureStorage-%016llx", static_cast<unsigned long long>(hash));
    return name;
  }

  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

bool RemoveFile(const std::wstring& path, StoreError* error) {
  if (DeleteFileW(path.c_str()) != 0) return true;
  const DWORD code = GetLastError();
  // The goal is that no file exists, so one that is already absent counts as success.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  return Fail(error, kWriteFailed, WithLastError("The storage file cannot be removed"));
}

// Both run under the file's lock.
bool LoadFile(const std::wstring& path, SecureValues* values, StoreError* error) {
  std::vector<uint8_t> blob;
  bool missing = false;
  if (!ReadFileBytes(path, &blob, &missing, error)) return false;
  if (missing) {
    values->clear();
    return true;
  }
  std::vector<uint8_t> plain;
  const bool ok = Decrypt(blob, &plain, error) && Parse(plain, values, error);
  Wipe(&plain);
  return ok;
}

bool SaveFile(const std::wstring& path, const SecureValues& values, StoreError* error) {
  if (values.empty()) return RemoveFile(path, error);
  EncodableMap map;
  for (const auto& entry : values) map.emplace(EncodableValue(entry.first), EncodableValue(entry.second));
  std::vector<uint8_t> encoded = weft::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(map));
  std::vector<uint8_t> plain(kMagic, kMagic + sizeof(kMagic));
  plain.insert(plain.end(), encoded.begin(), encoded.end());
  Wipe(&encoded);
  // The encrypted blob is never smaller than what it holds, so an oversized store is refused before the
  // costly encryption, and the blob itself is held to the reader's limit after it.
  std::vector<uint8_t> blob;
  bool ok = static_cast<LONGLONG>(plain.size()) <= kMaxFileSize ? Encrypt(plain, &blob, error)
                                                                 : TooLarge(plain.size(), error);
  if (ok && static_cast<LONGLONG>(blob.size()) > kMaxFileSize) ok = TooLarge(blob.size(), error);
  ok = ok && WriteFileBytes(path, blob, error);
  Wipe(&plain);
  return ok;
}

}  // namespace

bool SecureStore::Load(SecureValues* values, StoreError* error) const {
  const std::wstring path = FilePath(false, error);
  if (path.empty()) return false;
  FileLock lock(path, kUnreadable, error);
  return lock.held() && LoadFile(path, values, error);
}

bool SecureStore::Update(const std::function<bool(SecureValues&)>& change, StoreError* error) const {
  // The folder is made only when a value is stored; FilePath finds its path either way.
  const std::wstring path = FilePath(false, error);
  if (path.empty()) return false;
  FileLock lock(path, kWriteFailed, error);
  if (!lock.held()) return false;
  SecureValues values;
  if (!LoadFile(path, &values, error)) return false;
  if (!change(values)) return true;
  if (!values.empty() && FilePath(true, error).empty()) return false;
  return SaveFile(path, values, error);
}

bool SecureStore::Clear(StoreError* error) const {
  const std::wstring path = FilePath(false, error);
  if (path.empty()) return false;
  FileLock lock(path, kWriteFailed, error);
  return lock.held() && RemoveFile(path, error);
}

}  // namespace quillmere_plugins
