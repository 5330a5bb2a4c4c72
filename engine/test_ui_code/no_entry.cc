// A library in the place of UI code that lacks the entry function.
extern "C" __declspec(dllexport) int NotTheEntry() { return 0; }
