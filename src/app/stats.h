#pragma once
// Live system statistics for the Dashboard (the system monitor and its two paces), the GPU
// readers, the system facts read once at start, the two number formats, and the main window's
// pacing helpers for the application's own process.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zelto {

namespace platform {
class Nvml;
class PdhCounterArray;
struct CounterValue;
} // namespace platform

// Paces of the monitor's timers, in milliseconds.
constexpr int FAST_MS = 1000;
constexpr int IDLE_MS = 5000;
constexpr int FAST_LOAD_MS = 15000;
constexpr int IDLE_LOAD_MS = 60000;

// A source of GPU figures. Building one fails (throws std::runtime_error) when it cannot work on
// this PC; sample() gives some of "gpu" (percent), "gpu_temp" (whole degrees C) and "gpu_power"
// (watts).
class GpuReader {
public:
    virtual ~GpuReader() = default;
    virtual QJsonObject sample() = 0;
    std::optional<QString> name;
};

// The NVIDIA Management Library's first device.
class NvmlGpu : public GpuReader {
public:
    NvmlGpu();
    ~NvmlGpu() override;
    QJsonObject sample() override;

private:
    std::unique_ptr<platform::Nvml> nvml;
};

// The "GPU Engine" utilisation counter (the figure Task Manager shows).
class PdhGpu : public GpuReader {
public:
    PdhGpu();
    ~PdhGpu() override;
    QJsonObject sample() override;

private:
    std::unique_ptr<platform::PdhCounterArray> counter;
};

// The busiest engine type of any adapter from the counter's instances: the values of one adapter
// and engine type are summed, the largest sum is capped at 100; 0 when no instance matches.
double gpu_engine_utilisation(const std::vector<platform::CounterValue>& instances);

// The first reader that can be built (NvmlGpu, then PdhGpu), or none.
std::unique_ptr<GpuReader> open_gpu();

// The system facts: os, os_version, cpu, cores, threads, ram_total, gpu, vram (or null), board.
QJsonObject system_info(const std::optional<QString>& gpu_name);

// The values under the Run keys of the user and of the machine (both views).
int startup_count();

// "--" for nothing; B, KB and MB whole, GB and TB with `digits` decimals.
QString fmt_bytes(std::optional<double> bytes, int digits = 1);
// "{d}d {h}h", "{h}h {m}m" or "{m}m".
QString fmt_uptime(double seconds);

// The lower-case executable name of the process that owns the foreground window; empty when
// there is none or on any failure.
QString foreground_exe();
// Efficiency mode for the application's own process, on or off; failures ignored.
void efficiency_mode(bool on);
// Hands the application's working set back to Windows; failures ignored.
void trim_memory();

// The one system monitor of a run: `sample` (CPU, memory, GPU) on the sample timer and `load`
// (process, service and start-up counts, uptime, system-drive use) from a background reading on
// the load timer. Nothing runs until start().
class SystemMonitor : public QObject {
    Q_OBJECT

public:
    explicit SystemMonitor(QObject* parent = nullptr);
    ~SystemMonitor() override;

    // Switches both timers to the idle or the fast pace; true only when the pace changed.
    bool set_idle(bool idle);
    bool idle() const { return m_idle; }
    // Starts both timers; a first sample follows after 250 ms and a first load reading after 400 ms.
    void start();

    // One sample now, on this thread.
    void take_sample();
    // Starts a load reading on a background thread unless one is under way.
    void read_load();
    // Whether a load reading is under way.
    bool loading() const;

    GpuReader* gpu() const { return m_gpu.get(); }
    std::optional<QString> gpu_name;

    // The sample and load timers; the owner stops them directly while the window is hidden.
    QTimer* const _t;
    QTimer* const _lt;

signals:
    void sample(const QJsonObject& value);
    void load(const QJsonObject& value);

private:
    struct LoadState;
    void finish_load(const std::optional<QJsonObject>& value);

    std::unique_ptr<GpuReader> m_gpu;
    bool m_idle = false;
    std::optional<std::pair<unsigned long long, unsigned long long>> m_cpu; // idle, total
    std::shared_ptr<LoadState> m_state;
};

// One load reading, on the caller's thread: processes, uptime, services (null when they cannot be
// listed), startup and disk; nothing when the processes or the uptime cannot be read.
std::optional<QJsonObject> read_load_figures();

} // namespace zelto
