// The view window of the windowed engine: frames, their presentation, text drawing and input.
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "engine/runtime/windowed_engine_win.h"
#include "values/text_encoding.h"

namespace weft {
namespace runtime {
namespace {

// Turns the view window's Windows messages into input events for the UI code and shows the frames
// that code draws. Input goes from ViewWindowProc through HandleViewMessage to SendInput.
// DrawFrame readies a 32-bit bitmap, lets the UI code fill it, and Present copies it to the
// window; WM_PAINT copies the same kept frame again. Fills write the bitmap's memory directly
// while text goes through GDI, which may batch its work, so GdiFlush has to stand between the two.
// The font cache supplies the fonts and text widths, and remembers which font it left selected in
// which DC.
constexpr wchar_t kViewWindowClass[] = L"WEFT_VIEW_WINDOW";

// GetKeyState returns a negative value while a key is down. It reports the state as of the message
// being handled, not of this instant, so the modifiers match the event they are sent with.
uint32_t ModifierState() {
  uint32_t modifiers = 0;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= kWeftUiModifierShift;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= kWeftUiModifierControl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kWeftUiModifierAlt;
  return modifiers;
}

// COLORREF keeps red in its lowest byte, the reverse of WeftUiColor, and the top byte is dropped:
// 0x00112233 becomes 0x00332211.
COLORREF ToColorRef(WeftUiColor color) {
  return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

}  // namespace

HFONT FontCache::Get(int height_px, WeftUiTextFace face) {
  // The key is built from the clamped height, so heights 0 and 1 share one font, as do 1000 and
  // 5000. The cache owns the font it returns; the handle holds until Clear.
  height_px = std::max(1, std::min(height_px, 1000));
  const auto key = std::make_pair(height_px, static_cast<int>(face));
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;
  // The system's message font is the user-interface face; the monospaced face is the system's fixed font.
  NONCLIENTMETRICSW metrics{};
  // SystemParametersInfoW checks the size and fails without it.
  metrics.cbSize = sizeof(metrics);
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    font = metrics.lfMessageFont;
  } else {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  }
  if (face == kWeftUiTextMonospace) {
    LOGFONTW fixed{};
    GetObjectW(GetStockObject(ANSI_FIXED_FONT), sizeof(fixed), &fixed);
    // Only the face name, pitch and family come from the fixed font; the remaining fields stay
    // those of the message font.
    std::memcpy(font.lfFaceName, fixed.lfFaceName, sizeof(font.lfFaceName));
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  }
  // A negative height asks for the height of the characters themselves; a positive one would
  // include the font's internal leading. Width 0 lets GDI pick the width that suits the height.
  font.lfHeight = -height_px;
  font.lfWidth = 0;
  font.lfWeight = face == kWeftUiTextBold ? FW_BOLD : FW_NORMAL;
  font.lfQuality = ANTIALIASED_QUALITY;
  HFONT made = CreateFontIndirectW(&font);
  if (made == nullptr) made = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  fonts_[key] = made;
  return made;
}

int32_t FontCache::Width(HDC dc, const std::u16string& text, int height_px, WeftUiTextFace face) {
  // Bounded: a UI that shows ever new texts (a clock, a counter) starts again from empty now and then.
  constexpr size_t kMaxWidths = 4096;
  // Face and height go in front of the text as three units, so one text in two styles gets two
  // entries. The height is split into 16-bit halves: 70000 (0x11170) gives 0x1170 and 0x1.
  std::u16string key;
  key.reserve(text.size() + 3);
  key.push_back(static_cast<char16_t>(face));
  key.push_back(static_cast<char16_t>(height_px & 0xFFFF));
  key.push_back(static_cast<char16_t>((height_px >> 16) & 0xFFFF));
  key += text;
  auto found = widths_.find(key);
  if (found != widths_.end()) return found->second;
  HGDIOBJ previous = SelectObject(dc, Get(height_px, face));
  SIZE size{};
  GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &size);
  // Putting the previous font back keeps SelectInto's record true when this is the DC it tracks.
  SelectObject(dc, previous);
  if (widths_.size() >= kMaxWidths) widths_.clear();
  widths_.emplace(std::move(key), size.cx);
  return size.cx;
}

void FontCache::SelectInto(HDC dc, int height_px, WeftUiTextFace face) {
  HFONT font = Get(height_px, face);
  // A run of texts in one style selects its font once. This relies on other code leaving the DC's
  // font as it found it, as Width does.
  if (dc == selected_dc_ && font == selected_font_) return;
  HGDIOBJ previous = SelectObject(dc, font);
  // Only the first selection into a DC displaces that DC's own font. Later ones displace a cached
  // font, which must not be recorded as the original. On a change of DC the old one gets its own
  // font back first.
  if (dc != selected_dc_) {
    if (selected_dc_ != nullptr) SelectObject(selected_dc_, original_font_);
    selected_dc_ = dc;
    original_font_ = previous;
  }
  selected_font_ = font;
}

void FontCache::Clear() {
  // A font must not be selected into a DC when it is deleted.
  if (selected_dc_ != nullptr) SelectObject(selected_dc_, original_font_);
  selected_dc_ = nullptr;
  selected_font_ = nullptr;
  original_font_ = nullptr;
  for (auto& entry : fonts_) DeleteObject(entry.second);  // stock objects ignore it
  fonts_.clear();
  widths_.clear();
}

bool WindowedEngine::CreateViewWindow(HINSTANCE instance, int width, int height) {
  WNDCLASSW view_class{};
  view_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  view_class.lpfnWndProc = &WindowedEngine::ViewWindowProc;
  view_class.hInstance = instance;
  view_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  view_class.lpszClassName = kViewWindowClass;
  // The result is not checked: for a second engine in the process the class already exists and
  // registering fails, yet the window can still be created.
  RegisterClassW(&view_class);
  view_.window = CreateWindowExW(0, kViewWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                 std::max(width, 0), std::max(height, 0), host_window_, nullptr, instance, nullptr);
  if (view_.window == nullptr) return false;
  // Set only after creation, so the messages Windows sends during CreateWindowExW find no engine
  // and get default handling; the first WM_SIZE is among them.
  SetWindowLongPtrW(view_.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

LRESULT CALLBACK WindowedEngine::ViewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* engine = reinterpret_cast<WindowedEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (engine == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  // The view goes with its parent when the host's window is destroyed before the engine.
  if (message == WM_NCDESTROY && window == engine->view_.window) engine->view_.window = nullptr;
  // Input reaches the UI code, which may run a nested loop in which the engine is released.
  DispatchScope scope(engine);
  if (!scope.live()) return DefWindowProcW(window, message, wparam, lparam);
  // The result is computed before the scope ends. The scope's end may destroy the engine, so
  // nothing here may use it afterwards.
  return engine->HandleViewMessage(window, message, wparam, lparam);
}

// The event is taken by value because it may be queued beyond the message that caused it. Without
// running UI code or an input handler it is dropped.
void WindowedEngine::SendInput(WeftUiInputEvent event) {
  if (!ui_running_ || ui_code_.handle_input == nullptr) return;
  event.struct_size = sizeof(event);
  if (ui_call_depth_ > 0) {
    // Sent by Windows inside a call into the UI code (its own Win32 call, or a modal loop): after that call.
    deferred_input_.push_back(event);
    return;
  }
  UiCall call(this);
  ui_code_.handle_input(ui_code_.instance, &event);
}

LRESULT WindowedEngine::HandleViewMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WeftUiInputEvent event{};
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC target = BeginPaint(window, &paint);
      // BeginPaint and EndPaint run even without a frame: they validate the window, and Windows
      // would otherwise keep sending WM_PAINT.
      if (have_frame_) Present(target);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // every pixel comes from the frame
    case WM_SETCURSOR:
      // The UI code's pointer over the client area; the frame and other windows keep theirs.
      if (reinterpret_cast<HWND>(wparam) == window && LOWORD(lparam) == HTCLIENT) {
        SetCursor(CursorHandle(cursor_));
        return TRUE;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_SIZE: {
      event.kind = kWeftUiEventResize;
      // The new client size is packed in lparam: 0x02580320 means 800 wide and 600 high.
      event.width = LOWORD(lparam);
      event.height = HIWORD(lparam);
      SendInput(event);
      RequestFrame();
      return 0;
    }
    case WM_MOUSEMOVE:
      event.kind = kWeftUiEventMouseMove;
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      // The class asks for double clicks, so the second press of one comes as a double-click message.
      event.kind = kWeftUiEventMouseDown;
      event.click_count =
          (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK) ? 2 : 1;
      // A click does not give a child window the keyboard by itself. If the focus was elsewhere,
      // WM_SETFOCUS arrives inside this call, so the focus event is sent before the press.
      SetFocus(window);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      event.kind = kWeftUiEventMouseUp;
      break;
    case WM_MOUSEWHEEL: {
      // Wheel positions are in screen coordinates, unlike those of the other mouse messages. They
      // are read as signed because a monitor left of or above the primary one has negative
      // coordinates.
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(window, &point);
      event.kind = kWeftUiEventMouseWheel;
      event.x = point.x;
      event.y = point.y;
      event.wheel_delta = GET_WHEEL_DELTA_WPARAM(wparam);
      event.modifiers = ModifierState();
      SendInput(event);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      event.kind = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? kWeftUiEventKeyDown : kWeftUiEventKeyUp;
      event.key_code = static_cast<uint32_t>(wparam);
      event.modifiers = ModifierState();
      SendInput(event);
      // System keys (Alt combinations, F10) keep their default meaning for the top-level window.
      if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) return DefWindowProcW(window, message, wparam, lparam);
      return 0;
    case WM_CHAR: {
      const wchar_t unit = static_cast<wchar_t>(wparam);
      // A character beyond U+FFFF arrives as two WM_CHAR messages. The first half is only stored;
      // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate_ = unit;
        return 0;
      }
      uint32_t code_point = unit;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A second half with no first half before it is ignored.
        if (high_surrogate_ == 0) return 0;
        code_point = 0x10000 + ((static_cast<uint32_t>(high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
      }
      // Any other character also clears a stored first half, so a later second half cannot pair
      // with a stale one.
      high_surrogate_ = 0;
      event.kind = kWeftUiEventCharacter;
      event.character = code_point;
      event.modifiers = ModifierState();
      SendInput(event);
      return 0;
    }
    case WM_SETFOCUS:
      event.kind = kWeftUiEventFocusGained;
      SendInput(event);
      return 0;
    case WM_KILLFOCUS:
      event.kind = kWeftUiEventFocusLost;
      SendInput(event);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
  // The mouse button and move events.
  event.x = GET_X_LPARAM(lparam);
  event.y = GET_Y_LPARAM(lparam);
  // The left button and plain moves keep button 0 from the zeroed event.
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK || message == WM_RBUTTONUP) event.button = 1;
  if (message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK || message == WM_MBUTTONUP) event.button = 2;
  event.modifiers = ModifierState();
  SendInput(event);
  return 0;
}

// Reuses the bitmap while the size is unchanged. A new size replaces the pixel memory, so earlier
// pixel pointers end with the old bitmap. On failure the previous bitmap and its size stay in
// place.
bool WindowedEngine::EnsureFrameBuffer(int width, int height) {
  if (frame_bitmap_ != nullptr && width == frame_width_ && height == frame_height_) return true;
  if (frame_dc_ == nullptr) {
    frame_dc_ = CreateCompatibleDC(nullptr);
    if (frame_dc_ == nullptr) return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  // At four bytes a pixel the rows need no padding, which is why DrawFrame can give the stride as
  // width * 4.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(frame_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return false;
  // Selecting the new bitmap releases the old one from the DC; a bitmap cannot be deleted while it
  // is selected. The first time, what comes out is the DC's own bitmap, which is kept instead of
  // deleted.
  HGDIOBJ previous = SelectObject(frame_dc_, bitmap);
  if (frame_bitmap_ != nullptr) {
    DeleteObject(frame_bitmap_);
  } else {
    frame_old_bitmap_ = previous;
  }
  frame_bitmap_ = bitmap;
  frame_pixels_ = static_cast<uint8_t*>(bits);
  frame_width_ = width;
  frame_height_ = height;
  return true;
}

void WindowedEngine::DrawFrame() {
  // The drawing_ check stops a nested call, for instance from a message loop run inside
  // draw_frame, from starting a second frame in the same buffer.
  if (!ui_running_ || view_.window == nullptr || drawing_) return;
  RECT client{};
  GetClientRect(view_.window, &client);
  // A view shrunk to nothing still gets a 1 by 1 frame, since a bitmap with no width or height
  // cannot be created.
  const int width = std::max<int>(1, client.right - client.left);
  const int height = std::max<int>(1, client.bottom - client.top);
  if (!EnsureFrameBuffer(width, height)) return;
  WeftUiFrame frame{};
  frame.struct_size = sizeof(frame);
  frame.width = width;
  frame.height = height;
  frame.stride = width * 4;
  frame.pixels = frame_pixels_;
  frame.dpi = dpi_;
  GdiFlush();
  drawing_ = true;
  if (ui_code_.draw_frame != nullptr) {
    // The block ends the UI call before the frame is presented and the next-frame callback runs.
    UiCall call(this);
    ui_code_.draw_frame(ui_code_.instance, &frame);
  }
  drawing_ = false;
  GdiFlush();
  have_frame_ = true;
  HDC target = GetDC(view_.window);
  if (target != nullptr) {
    Present(target);
    ReleaseDC(view_.window, target);
  }
  // The callback may replace itself; take it first.
  WeftDesktopNextFrameCallback callback = next_frame_callback_;
  void* user_data = next_frame_user_data_;
  next_frame_callback_ = nullptr;
  next_frame_user_data_ = nullptr;
  if (callback != nullptr) callback(user_data);
}

void WindowedEngine::Present(HDC target) {
  if (frame_dc_ == nullptr || frame_bitmap_ == nullptr || target == nullptr) return;
  // Copied without scaling: after a resize, the old frame keeps its size at the top left until a
  // new one is drawn.
  BitBlt(target, 0, 0, frame_width_, frame_height_, frame_dc_, 0, 0, SRCCOPY);
}

void WindowedEngine::FillUiRect(WeftUiFrame* frame, const WeftUiRect* rect, WeftUiColor color) {
  if (frame == nullptr || rect == nullptr || frame->pixels == nullptr) return;
  // The rectangle is cut to the frame, and right and bottom are exclusive: left -5 and right 8
  // fill columns 0 to 7.
  const int32_t left = std::max<int32_t>(0, rect->left);
  const int32_t top = std::max<int32_t>(0, rect->top);
  const int32_t right = std::min<int32_t>(frame->width, rect->right);
  const int32_t bottom = std::min<int32_t>(frame->height, rect->bottom);
  if (left >= right || top >= bottom) return;
  if (frame->pixels == frame_pixels_) GdiFlush();  // GDI may still be writing into the same pixels
  // One row is filled pixel by pixel; the others are copies of it, which run at the speed of memory.
  const uint32_t pixel = color & 0x00FFFFFFu;
  // The row offset counts bytes and left counts pixels, hence the cast between them: with stride
  // 400, top 2 and left 3 the fill starts at byte 812.
  auto* first = reinterpret_cast<uint32_t*>(frame->pixels + static_cast<size_t>(top) * frame->stride) + left;
  std::fill(first, first + (right - left), pixel);
  const size_t bytes = static_cast<size_t>(right - left) * sizeof(uint32_t);
  for (int32_t y = top + 1; y < bottom; ++y) {
    std::memcpy(frame->pixels + static_cast<size_t>(y) * frame->stride + static_cast<size_t>(left) * 4, first, bytes);
  }
}

int32_t WindowedEngine::MeasureUiText(const char* text, const WeftUiTextStyle* style) {
  if (text == nullptr || style == nullptr) return 0;
  const std::u16string utf16 = halden::Utf8ToNative(text);
  if (utf16.empty()) return 0;
  // Before the first frame there is no frame DC, so the screen's is borrowed; only a borrowed one
  // is released below.
  HDC dc = frame_dc_ != nullptr ? frame_dc_ : GetDC(nullptr);
  const int32_t width = fonts_.Width(dc, utf16, style->height_px, style->face);
  if (dc != frame_dc_) ReleaseDC(nullptr, dc);
  return width;
}

int32_t WindowedEngine::DrawUiText(WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                                   const WeftUiTextStyle* style) {
  return DrawUiTextClipped(frame, x, y, text, style, nullptr);
}

int32_t WindowedEngine::DrawUiTextClipped(WeftUiFrame* frame, int32_t x, int32_t y, const char* text,
                                          const WeftUiTextStyle* style, const WeftUiRect* clip) {
  // Text goes through GDI onto the engine's own frame, so only that frame can take it.
  if (frame == nullptr || frame->pixels != frame_pixels_ || frame_dc_ == nullptr || text == nullptr ||
      style == nullptr) {
    return 0;
  }
  const std::u16string utf16 = halden::Utf8ToNative(text);
  if (utf16.empty()) return 0;
  const auto* wide = reinterpret_cast<const wchar_t*>(utf16.c_str());
  const int length = static_cast<int>(utf16.size());
  fonts_.SelectInto(frame_dc_, style->height_px, style->face);
  // Without this GDI would paint a background box behind the letters.
  SetBkMode(frame_dc_, TRANSPARENT);
  SetTextColor(frame_dc_, ToColorRef(style->color));
  // The full width is returned even where the clip hides part or all of the text, so a caller can
  // place what follows.
  const int32_t width = fonts_.Width(frame_dc_, utf16, style->height_px, style->face);
  if (clip == nullptr) {
    TextOutW(frame_dc_, x, y, wide, length);
  } else {
    // GDI gets the clip cut to the frame; if nothing is left, drawing is skipped.
    const RECT bounds{std::max<LONG>(0, clip->left), std::max<LONG>(0, clip->top),
                      std::min<LONG>(frame->width, clip->right), std::min<LONG>(frame->height, clip->bottom)};
    if (bounds.left < bounds.right && bounds.top < bounds.bottom) {
      ExtTextOutW(frame_dc_, x, y, ETO_CLIPPED, &bounds, wide, static_cast<UINT>(length), nullptr);
    }
  }
  GdiFlush();  // the UI code may read or write the pixels next
  return width;
}

}  // namespace runtime
}  // namespace weft
