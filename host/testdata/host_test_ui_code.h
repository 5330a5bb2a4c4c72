// What the host window tests' UI code (host_test_ui_code.cc) counts and receives, shared by that library and
// the test that reads it through HostTestUiCodeGetCounts. The test drives it on two channels of its own:
// "host.test.listen" makes it set its handler for the host's log channel (answering each line with an empty
// response), "host.test.about" makes it ask the host's about channel.
#ifndef QUILLMERE_HOST_TESTDATA_HOST_TEST_UI_CODE_H_
#define QUILLMERE_HOST_TESTDATA_HOST_TEST_UI_CODE_H_

#include <cstdint>

extern "C" {

// Raw standard-codec bytes of what the host's channels sent: the log messages and the about reply.
struct HostTestUiCodeMessage {
  uint8_t bytes[1024];
  uint32_t size;
};
constexpr int kHostTestUiCodeMaxLogMessages = 128;

struct HostTestUiCodeCounts {
  int32_t starts;
  int32_t frames;
  int32_t frames_after_shutdown;
  int32_t shutdowns;
  int32_t resizes;
  int32_t last_width;
  int32_t last_height;
  int32_t dpi_changes;
  int32_t resizes_at_last_dpi_change;  // the resize count when the last DPI change arrived
  uint32_t last_frame_dpi;
  int32_t log_messages;  // received on "dev.quillmere.host/log", the first kHostTestUiCodeMaxLogMessages kept
  HostTestUiCodeMessage log[kHostTestUiCodeMaxLogMessages];
  int32_t about_replies;
  HostTestUiCodeMessage about;
  // Set by the test before the window opens: 1 closes the window from the first frame; 2 asks the host's
  // about channel from the first frame and closes the window on its reply.
  int32_t close_mode;
};

}  // extern "C"

#endif  // QUILLMERE_HOST_TESTDATA_HOST_TEST_UI_CODE_H_
