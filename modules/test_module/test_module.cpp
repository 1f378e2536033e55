// A module with two exports of the script-module form, for the module loader's tests.
extern "C" {

// Returns its argument plus 1, so a test sees the call went through.
__attribute__((visibility("default"))) int InitializeDLL(int value) { return value + 1; }

__attribute__((visibility("default"))) void ShutdownDLL() {}
}
