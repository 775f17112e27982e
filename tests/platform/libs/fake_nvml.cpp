// A stand-in NVIDIA Management Library with one fixed device, for the GPU reader tests. The
// variable ZELTO_FAKE_NVML_FAIL makes one step fail: "init", "device", "name", "sample".
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#include <cstdlib>
// Keeps the functions exported even when the library is built with hidden visibility; extern "C"
// leaves their names unmangled for lookup by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Read anew at every call, so a changed variable takes effect without reloading the library.
std::string fail_step() {
#ifdef _WIN32
    char buf[64] = {};
    DWORD n = GetEnvironmentVariableA("ZELTO_FAKE_NVML_FAIL", buf, sizeof(buf));
    // An unset variable gives 0, and a value too long for the buffer gives the size needed, at
    // least 64; both count as no failure.
    return n > 0 && n < sizeof(buf) ? std::string(buf, n) : std::string();
#else
    const char* v = std::getenv("ZELTO_FAKE_NVML_FAIL");
    return v ? v : "";
#endif
}

// Only its address matters: it is the device handle that the other calls compare against.
int g_device = 42;
constexpr int ERROR_FAIL = 999;

} // namespace

// Callers pass their own struct by pointer, so the order and width of these fields must match
// theirs.
struct Utilization {
    unsigned int gpu;
    unsigned int memory;
};

FAKE_EXPORT int nvmlInit_v2() {
    return fail_step() == "init" ? ERROR_FAIL : 0;
}
FAKE_EXPORT int nvmlShutdown() {
    return 0;
}

FAKE_EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned index, void** device) {
    if (fail_step() == "device" || index != 0) return ERROR_FAIL;
    *device = &g_device;
    return 0;
}

FAKE_EXPORT int nvmlDeviceGetName(void* device, char* name, unsigned length) {
    if (device != &g_device || fail_step() == "name") return ERROR_FAIL;
    const char* text = "NVIDIA GeForce RTX 4070";
    // The text has 23 characters, so a length of 23 is refused and 24 leaves room for the
    // terminator.
    if (length <= std::strlen(text)) return ERROR_FAIL;
    std::strcpy(name, text);
    return 0;
}

FAKE_EXPORT int nvmlDeviceGetUtilizationRates(void* device, Utilization* u) {
    if (device != &g_device || fail_step() == "sample") return ERROR_FAIL;
    u->gpu = 37;
    u->memory = 12;
    return 0;
}

FAKE_EXPORT int nvmlDeviceGetTemperature(void* device, unsigned sensor, unsigned* temp) {
    if (device != &g_device || sensor != 0 || fail_step() == "sample") return ERROR_FAIL;
    *temp = 61;
    return 0;
}

FAKE_EXPORT int nvmlDeviceGetPowerUsage(void* device, unsigned* milliwatts) {
    if (device != &g_device || fail_step() == "sample") return ERROR_FAIL;
    *milliwatts = 142500;
    return 0;
}
