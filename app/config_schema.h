// Internal: the schema text that ParseConfigText parses the configuration against.
#ifndef QUILLMERE_APP_CONFIG_SCHEMA_H_
#define QUILLMERE_APP_CONFIG_SCHEMA_H_

namespace halden {
namespace config_internal {

// The embedded text of app/halden_services.fbs, unless a test has put another text in its place (to exercise
// the failure of a broken schema). Not guarded: tests change it only while no configuration is being parsed.
extern const char* g_config_schema_text;

}  // namespace config_internal
}  // namespace halden

#endif  // QUILLMERE_APP_CONFIG_SCHEMA_H_
