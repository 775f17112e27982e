// Services through the service control manager.
#include "platform/services.h"
#include "platform/win/wstr.h"

#include <windows.h>

#include <memory>

namespace zelto::platform {
namespace {

// Lists, queries and reconfigures Windows services. Each public function opens the manager and
// then the service with the rights its own calls need, and ScHandle closes both on every return,
// the service first. list_services and query_service share read_config for the start type, while
// state_of and start_of turn the system's numbers into the program's enums. Failures come back as
// an empty list, nullopt or, from set_start_type, a message, so an empty list can mean no access
// as well as no services.
struct ScCloser {
    void operator()(SC_HANDLE h) const {
        if (h) CloseServiceHandle(h);
    }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScCloser>;

ServiceState state_of(DWORD s) {
    switch (s) {
    case SERVICE_STOPPED:
        return ServiceState::Stopped;
    case SERVICE_START_PENDING:
        return ServiceState::StartPending;
    case SERVICE_STOP_PENDING:
        return ServiceState::StopPending;
    case SERVICE_RUNNING:
        return ServiceState::Running;
    case SERVICE_CONTINUE_PENDING:
        return ServiceState::ContinuePending;
    case SERVICE_PAUSE_PENDING:
        return ServiceState::PausePending;
    case SERVICE_PAUSED:
        return ServiceState::Paused;
    default:
        return ServiceState::Unknown;
    }
}

// A value outside these five becomes Unknown, which set_start_type refuses, so such a type cannot
// be written back.
StartType start_of(DWORD t) {
    switch (t) {
    case SERVICE_BOOT_START:
        return StartType::Boot;
    case SERVICE_SYSTEM_START:
        return StartType::System;
    case SERVICE_AUTO_START:
        return StartType::Automatic;
    case SERVICE_DEMAND_START:
        return StartType::Manual;
    case SERVICE_DISABLED:
        return StartType::Disabled;
    default:
        return StartType::Unknown;
    }
}

// With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, hence the cast
// of &buf and the LocalFree. System messages end in a line break, which is trimmed. A code without
// a text, say 99999, gives "Error 99999."
std::string last_error_text(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n && buf) {
        text = win::narrow(std::wstring_view(buf, n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    if (buf) LocalFree(buf);
    if (text.empty()) text = "Error " + std::to_string(code) + ".";
    return text;
}

// Start type and the delayed flag of an open service; false when the configuration cannot be read.
bool read_config(SC_HANDLE svc, ServiceInfo& info) {
    DWORD need = 0;
    // Called without a buffer only to learn the size. The strings the structure points to lie in
    // the same buffer, so need is more than the structure's own size.
    QueryServiceConfigW(svc, nullptr, 0, &need);
    if (need == 0) return false;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[need]);
    auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.get());
    if (!QueryServiceConfigW(svc, cfg, need, &need)) return false;
    info.start_type = start_of(cfg->dwStartType);
    // Fills a gap only: a display name that list_services already took from the enumeration stays.
    if (info.display_name.empty() && cfg->lpDisplayName) info.display_name = win::narrow(cfg->lpDisplayName);
    SERVICE_DELAYED_AUTO_START_INFO delayed{};
    DWORD got = 0;
    // The flag counts only together with an automatic start. If this query fails, the flag keeps
    // its value and the configuration still counts as read.
    if (QueryServiceConfig2W(svc, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, reinterpret_cast<BYTE*>(&delayed),
                             sizeof delayed, &got))
        info.delayed = info.start_type == StartType::Automatic && delayed.fDelayedAutostart;
    return true;
}

} // namespace

std::vector<ServiceInfo> list_services() {
    std::vector<ServiceInfo> out;
    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_CONNECT));
    if (!scm) return out;
    DWORD need = 0, count = 0, resume = 0;
    std::vector<unsigned char> buf;
    for (;;) {
        // The first pass has no buffer and normally ends in ERROR_MORE_DATA, with need set to the
        // bytes still to come. resume carries the position from pass to pass, so services already
        // added are not returned again.
        BOOL ok = EnumServicesStatusExW(scm.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                        buf.empty() ? nullptr : buf.data(), static_cast<DWORD>(buf.size()),
                                        &need, &count, &resume, nullptr);
        DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && err != ERROR_MORE_DATA) break;
        auto* items = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
        for (DWORD i = 0; i < count && !buf.empty(); ++i) {
            ServiceInfo info;
            info.name = win::narrow(items[i].lpServiceName);
            info.display_name = items[i].lpDisplayName ? win::narrow(items[i].lpDisplayName) : info.name;
            info.state = state_of(items[i].ServiceStatusProcess.dwCurrentState);
            // A service that refuses this access is still listed with its names and state; only
            // the start type and delayed flag keep their defaults.
            ScHandle svc(OpenServiceW(scm.get(), items[i].lpServiceName, SERVICE_QUERY_CONFIG));
            if (svc) read_config(svc.get(), info);
            out.push_back(info);
        }
        if (ok) break;
        // If need is 60000 the next buffer has 61024 bytes, which leaves some room for services
        // added between the calls. The records just read point into the old contents, so they must
        // be copied out before this.
        buf.assign(need + 1024, 0);
        count = 0;
    }
    return out;
}

std::optional<ServiceInfo> query_service(const std::string& name) {
    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return std::nullopt;
    std::wstring wname = win::widen(name);
    ScHandle svc(OpenServiceW(scm.get(), wname.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!svc) return std::nullopt;
    ServiceInfo info;
    info.name = name;
    SERVICE_STATUS_PROCESS status{};
    DWORD got = 0;
    // A failed status query leaves the state at its default, while an unreadable configuration
    // below gives up the whole result.
    if (QueryServiceStatusEx(svc.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof status, &got))
        info.state = state_of(status.dwCurrentState);
    if (!read_config(svc.get(), info)) return std::nullopt;
    if (info.display_name.empty()) info.display_name = name;
    return info;
}

// Returns an empty string on success and otherwise a text for the user. Unknown is turned down
// before the manager is opened.
std::string set_start_type(const std::string& name, StartType type) {
    DWORD start = 0;
    switch (type) {
    case StartType::Boot:
        start = SERVICE_BOOT_START;
        break;
    case StartType::System:
        start = SERVICE_SYSTEM_START;
        break;
    case StartType::Automatic:
        start = SERVICE_AUTO_START;
        break;
    case StartType::Manual:
        start = SERVICE_DEMAND_START;
        break;
    case StartType::Disabled:
        start = SERVICE_DISABLED;
        break;
    case StartType::Unknown:
        return "The start type is not valid.";
    }
    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return last_error_text(GetLastError());
    ScHandle svc(OpenServiceW(scm.get(), win::widen(name).c_str(), SERVICE_CHANGE_CONFIG));
    if (!svc) return last_error_text(GetLastError());
    // SERVICE_NO_CHANGE and the null pointers leave the service's other settings as they are.
    if (!ChangeServiceConfigW(svc.get(), SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr))
        return last_error_text(GetLastError());
    return {};
}

std::vector<std::string> dependent_services(const std::string& name, bool running_only) {
    std::vector<std::string> out;
    ScHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return out;
    std::wstring wname = win::widen(name);
    ScHandle svc(OpenServiceW(scm.get(), wname.c_str(), SERVICE_ENUMERATE_DEPENDENTS));
    if (!svc) return out;
    // SERVICE_ACTIVE covers every state but stopped, so a paused or still starting dependent
    // counts as running here.
    const DWORD which = running_only ? SERVICE_ACTIVE : SERVICE_STATE_ALL;
    DWORD need = 0, count = 0;
    // Success without a buffer means there are no dependents. Otherwise ERROR_MORE_DATA is the
    // expected answer, and need holds the size for the second call.
    if (EnumDependentServicesW(svc.get(), which, nullptr, 0, &need, &count)) return out;
    if (GetLastError() != ERROR_MORE_DATA || need == 0) return out;
    std::vector<unsigned char> buf(need);
    auto* list = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buf.data());
    if (!EnumDependentServicesW(svc.get(), which, list, need, &need, &count)) return out;
    for (DWORD i = 0; i < count; ++i)
        if (list[i].lpServiceName) out.push_back(win::narrow(list[i].lpServiceName));
    return out;
}

} // namespace zelto::platform
