#include "plugins/wave_recorder.h"

#include <cstring>
#include <string>

namespace quillmere_plugins {
namespace {

constexpr wchar_t kSinkClass[] = L"QuillmereWaveRecorderSink";
// Four buffers of 100 ms give the message loop about 400 ms of delay before sound is lost.
constexpr int kBufferCount = 4;
constexpr int kBufferMilliseconds = 100;
// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
constexpr uint32_t kHeaderSize = 44;
// The RIFF size field counts everything after itself: the data plus 36 bytes of header.
constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - 36;

bool Fail(RecordError* error, const char* code, const std::string& message, int64_t system_code = 0) {
  error->code = code;
  error->message = message;
  error->system_code = system_code;
  return false;
}

// WAV fields are little-endian, as is Windows, so the bytes are copied unchanged; memcpy also
// copes with any alignment.
void PutU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
void PutU16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }

bool WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD wrote = 0;
  // A short write, as on a full disk, counts as a failure.
  return WriteFile(file, data, size, &wrote, nullptr) != 0 && wrote == size;
}

// Moves the file position, so it may be used only after the last sound data has been appended.
bool WriteAt(HANDLE file, LONG offset, uint32_t value) {
  return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         WriteAll(file, &value, 4);
}

// Finds the module that contains this very function, which may be a DLL and not the program. The
// reference count is left alone, so there is nothing to release.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// A name beside `path` that no other recording of this process or another one uses.
std::wstring PartialPath(const std::wstring& path) {
  static LONG counter = 0;
  return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(InterlockedIncrement(&counter)) + L".partial";
}

}  // namespace

const WaveInApi& SystemWaveIn() {
  static const WaveInApi api = {&waveInGetNumDevs,      &waveInOpen,     &waveInPrepareHeader,
                                &waveInUnprepareHeader, &waveInAddBuffer, &waveInStart,
                                &waveInReset,           &waveInClose};
  return api;
}

// dwUser of the header is 1 while the buffer is with the device (or done but not yet written).
struct WaveRecorder::Buffer {
  // The device keeps pointers to this header and its data, so a Buffer must stay at one address
  // while queued. Holding it by unique_ptr means that growth of the list moves just the pointers.
  WAVEHDR header;
  std::vector<char> data;
};

WaveRecorder::WaveRecorder() : WaveRecorder(SystemWaveIn()) {}

WaveRecorder::WaveRecorder(const WaveInApi& api) : api_(api) {}

WaveRecorder::~WaveRecorder() {
  RecordError ignored;
  // The device is stopped before its window goes, because it posts to that window. With no
  // recording running this does nothing.
  Stop(&ignored);
  if (sink_ != nullptr) DestroyWindow(sink_);
}

bool WaveRecorder::HasInputDevice() { return SystemWaveIn().get_num_devs() > 0; }

LRESULT CALLBACK WaveRecorder::SinkProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MM_WIM_DATA) {
    auto* recorder = reinterpret_cast<WaveRecorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Null until EnsureSink has stored the recorder, which happens after the window is created.
    if (recorder != nullptr) {
      recorder->OnBufferDone(reinterpret_cast<HWAVEIN>(wparam), reinterpret_cast<WAVEHDR*>(lparam));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool WaveRecorder::EnsureSink() {
  // The window is kept from one recording to the next.
  if (sink_ != nullptr) return true;
  const HMODULE module = ThisModule();
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &SinkProc;
  window_class.hInstance = module;
  window_class.lpszClassName = kSinkClass;
  // A second recorder finds the class already there.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // A message-only window is never shown and receives no broadcasts.
  sink_ = CreateWindowExW(0, kSinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (sink_ == nullptr) return false;
  SetWindowLongPtrW(sink_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

bool WaveRecorder::Start(const std::wstring& path, int sample_rate, int channels, RecordError* error) {
  if (recording()) return Fail(error, "already_recording", "A recording is already running.");
  if (api_.get_num_devs() == 0) return Fail(error, "no_input_device", "There is no audio input device.");
  if (!EnsureSink()) {
    return Fail(error, "device_failed", "The recorder's message window cannot be created.", GetLastError());
  }

  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(sample_rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

  // The device first, then a new file beside `path`: until both work, nothing at `path` is touched.
  HWAVEIN wave_in = nullptr;
  const MMRESULT opened =
      api_.open(&wave_in, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(sink_), 0, CALLBACK_WINDOW);
  if (opened != MMSYSERR_NOERROR) {
    return Fail(error, "device_failed", "The audio input device cannot be opened.", opened);
  }
  wave_in_ = wave_in;
  stopping_ = false;
  write_failed_ = false;
  data_bytes_ = 0;

  const std::wstring partial = PartialPath(path);
  // Shared for deletion, so that the open file can be moved into place.
  file_ = CreateFileW(partial.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    CloseDevice();
    return Fail(error, "file_failed", "The recording file cannot be created.", code);
  }
  uint8_t header[kHeaderSize];
  std::memcpy(header, "RIFF", 4);
  PutU32(header + 4, 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, WAVE_FORMAT_PCM);
  PutU16(header + 22, format.nChannels);
  PutU32(header + 24, format.nSamplesPerSec);
  PutU32(header + 28, format.nAvgBytesPerSec);
  PutU16(header + 32, format.nBlockAlign);
  PutU16(header + 34, format.wBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, 0);
  if (!WriteAll(file_, header, kHeaderSize)) {
    const DWORD code = GetLastError();
    Abandon(partial);
    return Fail(error, "file_failed", "The recording file cannot be written.", code);
  }

  const size_t buffer_size =
      static_cast<size_t>(format.nAvgBytesPerSec) * kBufferMilliseconds / 1000 / format.nBlockAlign *
      format.nBlockAlign;
  MMRESULT queued = MMSYSERR_NOERROR;
  for (int i = 0; i < kBufferCount && queued == MMSYSERR_NOERROR; ++i) {
    auto buffer = std::make_unique<Buffer>();
    buffer->data.resize(buffer_size);
    buffer->header = {};
    buffer->header.lpData = buffer->data.data();
    buffer->header.dwBufferLength = static_cast<DWORD>(buffer_size);
    queued = api_.prepare_header(wave_in_, &buffer->header, sizeof(WAVEHDR));
    if (queued != MMSYSERR_NOERROR) break;
    buffer->header.dwUser = 1;
    queued = api_.add_buffer(wave_in_, &buffer->header, sizeof(WAVEHDR));
    buffers_.push_back(std::move(buffer));
  }
  if (queued == MMSYSERR_NOERROR) queued = api_.start(wave_in_);
  if (queued != MMSYSERR_NOERROR) {
    Abandon(partial);
    return Fail(error, "device_failed", "The audio input device cannot start recording.", queued);
  }
  // Filled buffers come back as messages of this thread, so none is written before the file is in place.
  if (MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    const DWORD code = GetLastError();
    Abandon(partial);
    return Fail(error, "file_failed", "The recording file cannot be created.", code);
  }
  return true;
}

void WaveRecorder::Abandon(const std::wstring& file_path) {
  CloseDevice();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  DeleteFileW(file_path.c_str());
}

void WaveRecorder::Append(const WAVEHDR& header) {
  DWORD size = header.dwBytesRecorded;
  // `data_bytes_` never passes the limit, so the subtraction cannot wrap. With 1000 bytes of room
  // left, a buffer of 8820 adds 1000 and later ones add nothing.
  if (size > kMaxDataBytes - data_bytes_) size = kMaxDataBytes - data_bytes_;
  if (size == 0 || write_failed_) return;
  if (!WriteAll(file_, header.lpData, size)) {
    // Later buffers are dropped from here on, and Stop reports the failure.
    write_failed_ = true;
    return;
  }
  data_bytes_ += size;
}

void WaveRecorder::OnBufferDone(HWAVEIN wave_in, WAVEHDR* header) {
  // Messages can arrive after the recording they belong to has stopped; only a buffer of this recording that
  // is done and not yet written counts.
  if (wave_in_ == nullptr || wave_in != wave_in_) return;
  Buffer* buffer = nullptr;
  for (const auto& candidate : buffers_) {
    if (&candidate->header == header) buffer = candidate.get();
  }
  if (buffer == nullptr || buffer->header.dwUser != 1 || (buffer->header.dwFlags & WHDR_DONE) == 0) return;
  buffer->header.dwUser = 0;
  Append(buffer->header);
  if (stopping_) return;
  buffer->header.dwBytesRecorded = 0;
  buffer->header.dwUser = 1;
  if (api_.add_buffer(wave_in_, &buffer->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) buffer->header.dwUser = 0;
}

void WaveRecorder::CloseDevice() {
  stopping_ = true;
  api_.reset(wave_in_);
  for (const auto& buffer : buffers_) {
    if (buffer->header.dwUser == 1 && (buffer->header.dwFlags & WHDR_DONE) != 0 && file_ != INVALID_HANDLE_VALUE) {
      Append(buffer->header);
    }
    buffer->header.dwUser = 0;
    if ((buffer->header.dwFlags & WHDR_PREPARED) != 0) {
      api_.unprepare_header(wave_in_, &buffer->header, sizeof(WAVEHDR));
    }
  }
  api_.close(wave_in_);
  wave_in_ = nullptr;
  buffers_.clear();
}

bool WaveRecorder::Stop(RecordError* error) {
  // With nothing to stop, this returns false and leaves `*error` as it was.
  if (!recording()) return false;
  CloseDevice();
  // Done after CloseDevice, which may still add to the count. One second of mono at 16,000 Hz is
  // 32,000 bytes, so 32,036 goes to offset 4 and 32,000 to offset 40.
  const bool sizes_written = WriteAt(file_, 4, 36 + data_bytes_) && WriteAt(file_, 40, data_bytes_);
  const DWORD code = sizes_written ? 0 : GetLastError();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  // The file stays on disk even then, with whatever was written.
  if (write_failed_ || !sizes_written) {
    return Fail(error, "file_failed", "The recording file could not be written completely.", code);
  }
  return true;
}

}  // namespace quillmere_plugins
