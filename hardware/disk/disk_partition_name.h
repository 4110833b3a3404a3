// What the partition functions share: which names number their partitions
// after a "p".
#pragma once

#include <string_view>

namespace vornhw::disk {

// "mmcblk0p1", "nvc1p2", "nvme0n1p2", "sysd2p1"; every other name numbers
// its partitions right after its letters ("sda3").
inline bool PartitionAfterP(std::string_view name) {
    for (std::string_view kind : {"mmcblk", "nvc", "nvme", "sysd"}) {
        if (name.find(kind) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace vornhw::disk
