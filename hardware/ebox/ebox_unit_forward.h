// The unit operations that hand the call to the unit's head chip, written
// once over the slot members.
#pragma once

#include <type_traits>

#include <vornhw/ebox.h>

namespace vornhw::ebox {

// What a forwarder answers without a head chip's operation: a constant, or
// a function of the call's arguments.
inline constexpr char kUnknownText[] = "Unknown";

template <auto Slot>
struct UnitSlot;

template <class R, class... A, R (*EBOX_HANDLE::*Slot)(EBOX_HANDLE *, A...)>
struct UnitSlot<Slot> {
    // The head chip's operation in the same slot with the head's handle in
    // place of the unit's; `missing` when the unit is null, has no head
    // chip or the head lacks the operation.
    template <auto Missing>
    static R Forward(EBOX_HANDLE *unit, A... args) {
        EBOX_HANDLE *head = unit ? unit->next : nullptr;
        if (head && head->*Slot)
            return (head->*Slot)(head, args...);
        if constexpr (std::is_invocable_r_v<R, decltype(Missing), A...>)
            return Missing(args...);
        else
            return Missing;
    }
};

// The forwarder of `Slot`, with the slot's own type.
template <auto Slot, auto Missing>
inline constexpr auto kForward = &UnitSlot<Slot>::template Forward<Missing>;

}  // namespace vornhw::ebox
