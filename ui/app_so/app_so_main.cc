// The export of data\app.so: the engine enters Quillmere's UI code here (engine/weft_ui_code.h).
#include <type_traits>

#include "engine/weft_ui_code.h"
#include "ui/quillmere_ui.h"

extern "C" __declspec(dllexport) bool WeftUiCodeMain(const WeftUiStartInfo* start, WeftUiCode* code) {
  return quillmere_ui::StartQuillmereUi(start, code);
}

static_assert(std::is_same_v<decltype(&WeftUiCodeMain), WeftUiCodeEntry>,
              "WeftUiCodeMain must have the entry's type");
