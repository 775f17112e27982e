// The engine's event lines.
#include "engine/events.h"

#include <cstdio>
#include <fstream>

namespace zelto::simtools::engine {
namespace {

// What a PowerShell session prints between a script's own lines, and near-misses of the marker
// that a reader must not take for events.
const char* const NOISE[] = {
    "",
    "WARNING: The names of some imported commands include unapproved verbs.",
    "@@ZE {\"t\":\"log\",\"k\":\"text\"",
    "@@ZE[1,2,3]",
    "@@ZE{\"t\":\"log\",\"k\":\"text\",\"m\":\"no blank after the marker\"}",
    "@@ZE 42",
    "   ",
    "Get-Item : Cannot find path because it does not exist.",
};

} // namespace

Events::Events(std::string out_host, bool noise) : out_(std::move(out_host)), noise_(noise) {}

void Events::write(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    if (out_.empty()) return;
    std::ofstream f(out_, std::ios::binary | std::ios::app);
    f << bytes;
}

void Events::noise_line() {
    write(std::string(NOISE[count_ % (sizeof NOISE / sizeof NOISE[0])]) + "\r\n");
}

void Events::emit(const nlohmann::json& event) {
    if (noise_) noise_line();
    ++count_;
    // The type first, as a person reading the output expects it.
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    if (event.contains("t")) line["t"] = event["t"];
    for (auto& [k, v] : event.items())
        if (k != "t") line[k] = v;
    write("@@ZE " + line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void Events::raw(const std::string& text, bool newline) {
    write(newline ? text + "\n" : text);
}

void Events::log(const std::string& kind, const std::string& text, const std::string& detail) {
    nlohmann::json e = {{"t", "log"}, {"k", kind}, {"m", text}};
    if (!detail.empty()) e["d"] = detail;
    emit(e);
}

void Events::error(const std::string& message, const std::string& at) {
    nlohmann::json e = {{"t", "error"}, {"m", message}};
    if (!at.empty()) e["at"] = at;
    emit(e);
}

} // namespace zelto::simtools::engine
