// The per-application folder below the current user's local application-data folder.
//
// Paths are UTF-8. The known folder keeps the platform's own separators; the levels appended here are joined
// with '/', and the result is not normalised (on Windows: C:\Users\u\AppData\Local/halden-heartbeat). The
// base folder is FOLDERID_LocalAppData on Windows and $XDG_DATA_HOME, or $HOME/.local/share when that is
// unset or not absolute, elsewhere.
//
// Every operation that can fail takes an optional `out_error`: on failure it is assigned a message (when not
// null); on success it is left untouched. Failure always shows in the result too. The functions keep no
// state, block only for the file-system calls they make and take no locks; any thread may call them.
#ifndef QUILLMERE_VALUES_APP_DATA_DIR_H_
#define QUILLMERE_VALUES_APP_DATA_DIR_H_

#include <string>
#include <vector>

namespace halden {

// Returns the UTF-8 path of the folder `app_name` below the local application-data folder, or "" on failure.
// `app_name` may hold several levels separated by '/' but no backslash. With `should_create` every level is
// created when missing (an existing directory is fine; levels made before a failure stay); without it nothing
// on disk is checked. Returns "" without a message when the platform reports an empty base folder.
std::string AppDataDir(const char* app_name, bool should_create, std::string* out_error = nullptr);

// Creates one directory level. Returns true if `path` is a directory afterwards, including when it already was.
bool MakeDirectory(const std::u16string& path, std::string* out_error = nullptr);

// The non-empty pieces of `text` between runs of `delimiter`, in order: "/a//b/" gives "a" and "b".
std::vector<std::string> SplitString(const std::string& text, char delimiter);

// Test seam: while `dir` is not null, AppDataDir uses *dir as the local application-data folder instead of
// asking the platform. The caller keeps *dir alive until it passes null again, which restores the lookup.
void SetLocalAppDataDirOverrideForTesting(const std::u16string* dir);

}  // namespace halden

#endif  // QUILLMERE_VALUES_APP_DATA_DIR_H_
