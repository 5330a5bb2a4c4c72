// WaveRecorder: records 16-bit PCM from the system's default audio input into a WAV file.
//
// The device hands filled buffers back through a message-only window of the recorder, so every buffer is
// written on the thread that started the recording (the main thread, which pumps messages); the recorder
// takes no lock. Data past the 4 GiB that a WAV file can describe is dropped. Main thread only.
#ifndef QUILLMERE_PLUGINS_WAVE_RECORDER_H_
#define QUILLMERE_PLUGINS_WAVE_RECORDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows_headers.h"

#include <mmsystem.h>

namespace quillmere_plugins {

struct RecordError {
  std::string code;
  std::string message;
  int64_t system_code = 0;
};

// The audio input calls the recorder makes: the system's, or a test's stand-in device.
struct WaveInApi {
  UINT(WINAPI* get_num_devs)();
  MMRESULT(WINAPI* open)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* prepare_header)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* unprepare_header)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* add_buffer)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* start)(HWAVEIN);
  MMRESULT(WINAPI* reset)(HWAVEIN);
  MMRESULT(WINAPI* close)(HWAVEIN);
};

// winmm's waveIn functions.
const WaveInApi& SystemWaveIn();

class WaveRecorder {
 public:
  WaveRecorder();
  // Records through `api` instead of the system's calls (not owned; it must outlive the recorder).
  explicit WaveRecorder(const WaveInApi& api);
  // Stops a recording that is still running, finishing its file.
  ~WaveRecorder();

  WaveRecorder(const WaveRecorder&) = delete;
  WaveRecorder& operator=(const WaveRecorder&) = delete;

  // True if the system has at least one audio input device. Opens nothing.
  static bool HasInputDevice();

  // Starts recording into a new file at `path` (replacing one that is there). Fails, with nothing left
  // behind and a file already at `path` untouched, with "already_recording", "no_input_device" (checked
  // before anything is opened or created), "file_failed" or "device_failed": the device is opened and started
  // on a new file beside `path`, which only replaces what is at `path` once the recording runs.
  bool Start(const std::wstring& path, int sample_rate, int channels, RecordError* error);

  // Stops, writes the last buffers and the WAV sizes, and closes the file. False without a recording; false
  // with `error` "file_failed" when the file could not be written completely (what it holds stays).
  bool Stop(RecordError* error);

  bool recording() const { return wave_in_ != nullptr; }

 private:
  struct Buffer;
  static LRESULT CALLBACK SinkProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool EnsureSink();
  void OnBufferDone(HWAVEIN wave_in, WAVEHDR* header);
  void Append(const WAVEHDR& header);
  void CloseDevice();

  // Closes the device and the new file, and removes the file.
  void Abandon(const std::wstring& file_path);

  const WaveInApi& api_;
  HWND sink_ = nullptr;
  HWAVEIN wave_in_ = nullptr;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  uint32_t data_bytes_ = 0;
  bool stopping_ = false;
  bool write_failed_ = false;
};

}  // namespace quillmere_plugins

#endif  // QUILLMERE_PLUGINS_WAVE_RECORDER_H_
