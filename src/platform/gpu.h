#pragma once
// Graphics-card readings: the NVIDIA Management Library (loaded at run time from a file the caller
// names) and Performance Data Helper counter arrays such as "\GPU Engine(*)\Utilization Percentage".
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelto::platform {

class SharedLibrary;

// One loaded NVIDIA Management Library. Results of the library's calls are its own codes
// (0 is success).
class Nvml {
public:
    // Loads the library at a Windows path; nullptr when the file is missing, cannot be loaded or
    // lacks the entry points used here.
    static std::unique_ptr<Nvml> load(const std::string& windows_path);
    ~Nvml();
    Nvml(const Nvml&) = delete;
    Nvml& operator=(const Nvml&) = delete;

    int init();                            // nvmlInit_v2
    int select_device(unsigned index);     // nvmlDeviceGetHandleByIndex_v2; later calls use it
    std::optional<std::string> name();     // nvmlDeviceGetName (raw bytes, up to 96)
    std::optional<unsigned> utilization(); // GPU share of nvmlDeviceGetUtilizationRates, percent
    std::optional<unsigned> temperature(); // nvmlDeviceGetTemperature of the GPU die, degrees C
    std::optional<unsigned> power_usage(); // nvmlDeviceGetPowerUsage, milliwatts

private:
    struct Api;
    Nvml(std::unique_ptr<SharedLibrary> lib, std::unique_ptr<Api> api);
    std::unique_ptr<SharedLibrary> lib_;
    std::unique_ptr<Api> api_;
    void* device_ = nullptr;
    bool initialised_ = false;
};

// One instance of a counter array.
struct CounterValue {
    std::string instance;
    double value = 0;
    unsigned long status = 0; // 0 valid data, 1 new data, anything else unusable
};

// Why a counter query could not be set up.
class PdhError : public std::runtime_error {
public:
    enum Stage { open_query, add_counter };
    PdhError(Stage stage, const std::string& what) : std::runtime_error(what), stage(stage) {}
    Stage stage;
};

// A query on the local machine holding one wildcard counter, added by its English name so that
// it works on any Windows language. Construction collects once (a rate counter needs two).
class PdhCounterArray {
public:
    explicit PdhCounterArray(const std::string& english_path); // throws PdhError
    ~PdhCounterArray();
    PdhCounterArray(const PdhCounterArray&) = delete;
    PdhCounterArray& operator=(const PdhCounterArray&) = delete;

    // Collects again and gives every instance as a double; empty on any failure.
    std::vector<CounterValue> sample();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zelto::platform
