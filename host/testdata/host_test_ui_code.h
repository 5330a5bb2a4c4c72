// What the host window tests' UI code (host_test_ui_code.cc) counts, shared by that library and the test that
// reads it through HostTestUiCodeGetCounts.
#ifndef QUILLMERE_HOST_TESTDATA_HOST_TEST_UI_CODE_H_
#define QUILLMERE_HOST_TESTDATA_HOST_TEST_UI_CODE_H_

#include <cstdint>

extern "C" {

struct HostTestUiCodeCounts {
  int32_t starts;
  int32_t frames;
  int32_t frames_after_shutdown;
  int32_t shutdowns;
  int32_t resizes;
  int32_t last_width;
  int32_t last_height;
};

}  // extern "C"

#endif  // QUILLMERE_HOST_TESTDATA_HOST_TEST_UI_CODE_H_
