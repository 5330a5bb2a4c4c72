// Windows virtual-key codes, as the engine's key events carry them in key_code.
#ifndef QUILLMERE_UI_KEY_CODES_H_
#define QUILLMERE_UI_KEY_CODES_H_

#include <cstdint>

namespace quillmere_ui {

constexpr uint32_t kKeyBackspace = 0x08;
constexpr uint32_t kKeyTab = 0x09;
constexpr uint32_t kKeyEnter = 0x0D;
constexpr uint32_t kKeySpace = 0x20;
constexpr uint32_t kKeyPageUp = 0x21;
constexpr uint32_t kKeyPageDown = 0x22;
constexpr uint32_t kKeyEnd = 0x23;
constexpr uint32_t kKeyHome = 0x24;
constexpr uint32_t kKeyLeft = 0x25;
constexpr uint32_t kKeyUp = 0x26;
constexpr uint32_t kKeyRight = 0x27;
constexpr uint32_t kKeyDown = 0x28;
constexpr uint32_t kKeyInsert = 0x2D;
constexpr uint32_t kKeyDelete = 0x2E;
constexpr uint32_t kKeyA = 0x41;
constexpr uint32_t kKeyC = 0x43;
constexpr uint32_t kKeyO = 0x4F;
constexpr uint32_t kKeyV = 0x56;
constexpr uint32_t kKeyX = 0x58;
constexpr uint32_t kKeyZ = 0x5A;
constexpr uint32_t kKeyF5 = 0x74;

}  // namespace quillmere_ui

#endif  // QUILLMERE_UI_KEY_CODES_H_
