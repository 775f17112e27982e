// Performance Data Helper counter arrays: PdhOpenQueryW, PdhAddEnglishCounterW,
// PdhCollectQueryData and PdhGetFormattedCounterArrayW.
#include "platform/gpu.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

namespace zelto::platform {

// Reads one performance counter over its instances through a PDH query that holds just that
// counter. The constructor opens the query, adds the counter by its English path and collects
// once; sample() collects again and turns the formatted array into one CounterValue per instance,
// and the destructor closes the query. A rate counter needs two collections to give a figure, so a
// sample covers the time since the collection before it.
struct PdhCounterArray::State {
    PDH_HQUERY query = nullptr;
    PDH_HCOUNTER counter = nullptr;
};

PdhCounterArray::PdhCounterArray(const std::string& english_path) : state_(std::make_unique<State>()) {
    if (PdhOpenQueryW(nullptr, 0, &state_->query) != ERROR_SUCCESS)
        throw PdhError(PdhError::open_query, "PdhOpenQuery failed");
    std::wstring path = win::widen(english_path);
    if (PdhAddEnglishCounterW(state_->query, path.c_str(), 0, &state_->counter) != ERROR_SUCCESS) {
        // The destructor does not run for a constructor that throws, so the query is closed here.
        PdhCloseQuery(state_->query);
        throw PdhError(PdhError::add_counter, "PdhAddEnglishCounter failed");
    }
    PdhCollectQueryData(state_->query);
}

PdhCounterArray::~PdhCounterArray() {
    PdhCloseQuery(state_->query);
}

std::vector<CounterValue> PdhCounterArray::sample() {
    if (PdhCollectQueryData(state_->query) != ERROR_SUCCESS) return {};
    DWORD bytes = 0, count = 0;
    PDH_STATUS st = PdhGetFormattedCounterArrayW(state_->counter, PDH_FMT_DOUBLE, &bytes, &count, nullptr);
    // The call without a buffer only asks for the size, so PDH_MORE_DATA is the answer that lets
    // the read go on.
    if (static_cast<DWORD>(st) != static_cast<DWORD>(PDH_MORE_DATA) || bytes == 0) return {};
    // A byte buffer, because bytes also covers the name strings that szName points to, behind the
    // items.
    std::vector<unsigned char> buf(bytes);
    auto* items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buf.data());
    if (PdhGetFormattedCounterArrayW(state_->counter, PDH_FMT_DOUBLE, &bytes, &count, items) != ERROR_SUCCESS)
        return {};
    std::vector<CounterValue> out;
    out.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        CounterValue v;
        v.instance = items[i].szName ? win::narrow(items[i].szName) : std::string();
        v.value = items[i].FmtValue.doubleValue;
        v.status = static_cast<unsigned long>(items[i].FmtValue.CStatus);
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace zelto::platform
