// Counter arrays of the simulated PC: machine.json "pdh" maps an English counter path to its
// instances ([{"instance", "value", "status"}]), read afresh at each sample. A path that is not
// listed does not exist on this PC.
#include "platform/gpu.h"
#include "platform/sim/store.h"

namespace zelto::platform {

struct PdhCounterArray::State {
    std::string path;
};

namespace {

const nlohmann::json* instances(const nlohmann::json& doc, const std::string& path) {
    auto pdh = doc.find("pdh");
    if (pdh == doc.end() || !pdh->is_object()) return nullptr;
    auto it = pdh->find(path);
    if (it == pdh->end() || !it->is_array()) return nullptr;
    return &*it;
}

} // namespace

PdhCounterArray::PdhCounterArray(const std::string& english_path) : state_(std::make_unique<State>()) {
    auto doc = sim::read_doc("machine.json");
    if (!instances(doc, english_path)) throw PdhError(PdhError::add_counter, "PdhAddEnglishCounter failed");
    state_->path = english_path;
}

PdhCounterArray::~PdhCounterArray() = default;

std::vector<CounterValue> PdhCounterArray::sample() {
    auto doc = sim::read_doc("machine.json");
    const auto* list = instances(doc, state_->path);
    if (!list) return {};
    std::vector<CounterValue> out;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        try {
            CounterValue v;
            v.instance = item.value("instance", std::string());
            v.value = item.value("value", 0.0);
            v.status = item.value("status", 0ul);
            out.push_back(std::move(v));
        } catch (const nlohmann::json::exception&) {
            // an instance of the wrong shape is not there
        }
    }
    return out;
}

} // namespace zelto::platform
