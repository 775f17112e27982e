// The NVIDIA Management Library over a run-time library; the same on both backends.
#include "platform/gpu.h"
#include "platform/library.h"

#include <cstring>

namespace zelto::platform {
namespace {

// The library's own types, as its documentation gives them.
struct NvmlUtilization {
    unsigned int gpu;
    unsigned int memory;
};
constexpr unsigned NVML_TEMPERATURE_GPU = 0;
constexpr int NAME_BUFFER = 96;

} // namespace

// Entry points resolved by load, which hands out an Nvml only when all of them are non-null, so
// the methods call them without checking.
struct Nvml::Api {
    int (*init)();
    int (*shutdown)();
    int (*handle_by_index)(unsigned, void**);
    int (*name)(void*, char*, unsigned);
    int (*utilization)(void*, NvmlUtilization*);
    int (*temperature)(void*, unsigned, unsigned*);
    int (*power)(void*, unsigned*);
};

std::unique_ptr<Nvml> Nvml::load(const std::string& windows_path) {
    auto lib = SharedLibrary::open(windows_path);
    if (!lib) return nullptr;
    auto api = std::make_unique<Api>();
    // Takes the pointer type from the field it fills, so the signatures declared in Api are the
    // only ones to keep in step with the library.
    auto get = [&](auto& fn, const char* symbol) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib->symbol(symbol));
        return fn != nullptr;
    };
    // The first missing symbol ends the chain; nothing has been initialised yet, so no shutdown is
    // owed.
    if (!get(api->init, "nvmlInit_v2") || !get(api->shutdown, "nvmlShutdown") ||
        !get(api->handle_by_index, "nvmlDeviceGetHandleByIndex_v2") || !get(api->name, "nvmlDeviceGetName") ||
        !get(api->utilization, "nvmlDeviceGetUtilizationRates") ||
        !get(api->temperature, "nvmlDeviceGetTemperature") || !get(api->power, "nvmlDeviceGetPowerUsage"))
        return nullptr;
    // The constructor is private, which rules out make_unique here.
    return std::unique_ptr<Nvml>(new Nvml(std::move(lib), std::move(api)));
}

Nvml::Nvml(std::unique_ptr<SharedLibrary> lib, std::unique_ptr<Api> api)
    : lib_(std::move(lib)), api_(std::move(api)) {}

Nvml::~Nvml() {
    // Runs before the members are destroyed, while lib_ still holds the code that shutdown points
    // into.
    if (initialised_) api_->shutdown();
}

int Nvml::init() {
    int rc = api_->init();
    // Once set it stays set: results 0 then 5 leave it true, so the destructor still shuts down.
    initialised_ = initialised_ || rc == 0;
    return rc;
}

int Nvml::select_device(unsigned index) {
    void* dev = nullptr;
    int rc = api_->handle_by_index(index, &dev);
    // A failed selection keeps the previous device, and the readings go on using it.
    if (rc == 0) device_ = dev;
    return rc;
}

std::optional<std::string> Nvml::name() {
    if (!device_) return std::nullopt;
    char buf[NAME_BUFFER] = {};
    if (api_->name(device_, buf, NAME_BUFFER) != 0) return std::nullopt;
    // The bounded length covers a name that fills the buffer without a terminating NUL.
    return std::string(buf, strnlen(buf, NAME_BUFFER));
}

std::optional<unsigned> Nvml::utilization() {
    NvmlUtilization u{};
    // With no device selected the library is not called at all.
    if (!device_ || api_->utilization(device_, &u) != 0) return std::nullopt;
    return u.gpu;
}

std::optional<unsigned> Nvml::temperature() {
    unsigned t = 0;
    if (!device_ || api_->temperature(device_, NVML_TEMPERATURE_GPU, &t) != 0) return std::nullopt;
    return t;
}

std::optional<unsigned> Nvml::power_usage() {
    unsigned mw = 0;
    if (!device_ || api_->power(device_, &mw) != 0) return std::nullopt;
    return mw;
}

} // namespace zelto::platform
