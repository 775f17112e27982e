// The parts of the tuning facility both backends share: the CPU-set buffer layout and the keyboard
// hook's decision.
#include "platform/tuning.h"

#include <cstring>

namespace zelto::platform {
namespace {

std::uint32_t dword_at(const unsigned char* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

std::vector<CpuSet> parse_cpu_sets(const unsigned char* data, std::size_t length) {
    // Size, Type, then for Type 0: Id, Group (WORD), LogicalProcessorIndex, CoreIndex,
    // LastLevelCacheIndex, NumaNodeIndex, EfficiencyClass, AllFlags (a byte each), a DWORD and the
    // 64-bit AllocationTag: 32 bytes.
    constexpr std::size_t ENTRY = 32;
    std::vector<CpuSet> out;
    if (!data) return out;
    std::size_t at = 0;
    while (at + ENTRY <= length) {
        const unsigned char* p = data + at;
        const std::uint32_t size = dword_at(p);
        if (size == 0) break;
        if (dword_at(p + 4) == 0) {
            CpuSet s;
            s.id = dword_at(p + 8);
            std::uint16_t group = 0;
            std::memcpy(&group, p + 12, sizeof group);
            s.group = group;
            s.lp = p[14];
            s.core = p[15];
            s.llc = p[16];
            s.numa = p[17];
            s.eff = p[18];
            out.push_back(s);
        }
        at += size;
    }
    return out;
}

bool swallow_key(int code, unsigned message, unsigned vk, bool active, Pid foreground, Pid guarded) {
    if (code != KEY_HOOK_ACTION || !active) return false;
    if (message != KEY_DOWN && message != SYS_KEY_DOWN) return false;
    if (vk != VK_LEFT_WIN && vk != VK_RIGHT_WIN) return false;
    return guarded != 0 && foreground == guarded;
}

} // namespace zelto::platform
