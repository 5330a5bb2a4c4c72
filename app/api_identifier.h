// Unique text identifiers for API objects that feature modules hand out.
#ifndef QUILLMERE_APP_API_IDENTIFIER_H_
#define QUILLMERE_APP_API_IDENTIFIER_H_

#include <string>

namespace halden {

// `prefix`, then the address as "0x" and sixteen lower-case hexadecimal digits, then "_" and a process-wide
// sequence number that starts at 0 and grows by one per call, e.g. "x0x0000000000000010_0". Any thread may call
// it; concurrent calls get distinct numbers. A null prefix counts as empty.
std::string MakeApiIdentifier(const char* prefix, const void* address);

}  // namespace halden

#endif  // QUILLMERE_APP_API_IDENTIFIER_H_
