#pragma once
// Where the engine's event lines go: standard output, flushed per line, and the -ZeOut file
// (opened, appended to and closed per line, so a reader polling it sees each line whole).
#include <nlohmann/json.hpp>
#include <string>

namespace zelto::simtools::engine {

class Events {
public:
    // out_host: host path of the event file, empty for none. noise: PowerShell-like lines that are
    // no events between the events.
    Events(std::string out_host, bool noise);

    // One "@@ZE " line with the object.
    void emit(const nlohmann::json& event);
    // A line as given (newline added when asked).
    void raw(const std::string& text, bool newline = true);
    // A log event of a kind (changed ok failed skipped would note cost head text section dim),
    // with an optional detail.
    void log(const std::string& kind, const std::string& text, const std::string& detail = {});
    void done() { emit({{"t", "done"}}); }
    void error(const std::string& message, const std::string& at = {});

private:
    void write(const std::string& bytes);
    void noise_line();

    std::string out_;
    bool noise_;
    unsigned count_ = 0;
};

} // namespace zelto::simtools::engine
