/*
 * Exercises expansion-unit handles, whose operations either go to the head chip at `next` or walk
 * the chain of chips behind it. Each test first describes its chips to a fake driver through
 * Chips, which also puts a simulator behind each chip's GPIO path. It then builds handles straight
 * from a host directory, or gets whole units from Enumerate, and calls their slots. Results are
 * judged by return values, by log lines and by the words and pin values recorded in the
 * simulators, so the GPIO path is the key that ties a chip description to its traffic.
 */
#include <gtest/gtest.h>
#include <sys/sem.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/ebox.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_9705.h>
#include <vornhw/ebox_unit.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "ebox_9705_simulator.h"
#include "ebox_board.h"
#include "ebox_chip_simulator.h"
#include "ebox_slots.h"
#include "hardware_box.h"
#include "syslog_capture.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

// One chip as its driver describes it; an empty value leaves the key out.
struct Chip {
    // The defaults describe a working EU05 head chip, so a test names just the fields it cares
    // about. A further chip of the same unit takes EMID 1, and chips with different sataHost
    // values end up in different units.
    int host = 0;
    std::string emid = "0";
    std::string unique = "EU05";
    std::string disks = "";
    std::string deviceId = "0x9705";
    std::string errorHandle = "no";
    std::string sataHost = "1";
};

// The trailing slash is part of the contract: callers append a file name directly, and the same
// string is handed to the handle builders as the host directory.
std::string HostDir(int host) {
    return "/sys/class/scsi_host/host" + std::to_string(host) + "/";
}

std::string GpioPath(int host) {
    return HostDir(host) + "vorn_pm_gpio";
}

// The list from the enumeration is owned by the caller. Tying it to a unique_ptr releases it even
// when an ASSERT leaves the test early; handle pointers taken from it are valid only while the
// Units object lives.
struct ListFree {
    void operator()(EBOX_HOST_INFO *list) const { VORNEBoxHostInfoFree(list); }
};
using Units = std::unique_ptr<EBOX_HOST_INFO, ListFree>;

// A box whose driver reports expansion units, chips on one controller, each
// chip answered by the simulator of its family.
class EboxUnitTest : public ::testing::Test {
  protected:
    // The error code outlives a single test, so it is cleared here to keep a code left by an
    // earlier test from being read as the result of this one.
    EboxUnitTest() { VLIBCErrSet(ERR_NONE, nullptr, 0); }

    // Adds to what is already there, so a test may call it repeatedly as long as the host numbers
    // differ. It must run before handles are built or units enumerated, since those read the keys
    // written here.
    void Chips(const std::vector<Chip> &chips) {
        for (const Chip &chip : chips) {
            const std::pair<std::string, std::string> all[] = {
                {"vendorid", "0x1b4b"},
                {"deviceid", chip.deviceId},
                {"EMID", chip.emid},
                {"Unique", chip.unique},
                {"vorn_device_list", chip.disks},
                {"sata_host", chip.sataHost},
                {"port_no", "1"},
                {"error_handle", chip.errorHandle},
            };
            std::vector<std::pair<std::string, std::string>> keys;
            for (const auto &key : all) {
                // An empty value drops the key altogether instead of writing it blank, which is
                // how a chip without a disk list is described.
                if (!key.second.empty())
                    keys.push_back(key);
            }
            box_.Host(controller_, chip.host).PmInfo(keys);
            // The family is chosen by the text of the device id: "0x9705" goes to the 9705
            // simulator, while "0x3826" and "0x3726" go to the 3xxx one.
            if (chip.deviceId.find("9705") != std::string::npos)
                sim9705_.AddChip(GpioPath(chip.host));
            else
                sim3xxx_.AddChip(GpioPath(chip.host));
        }
    }

    // The units of the chips, in list order.
    Units Enumerate(int expected) {
        // A wrong count is recorded but does not stop here, because the list still has to reach
        // its owner. Callers therefore assert that the result is not null before they dereference
        // it.
        EBOX_HOST_INFO *list = nullptr;
        EXPECT_EQ(VORNEBoxHostInfoEnum(&list), expected);
        return Units(list);
    }

    // Declaration order matters from here on: controller_ is initialised from box_, so box_ has to
    // be constructed before it.
    HardwareBox box_;
    PciNode controller_ = box_.PciRoot().Child("0000:00:1c.0", kPciAhci);
    SupportedEboxBoard board_;
    RecordedWaits waits_;
    ChipSimulator sim3xxx_;
    Chip9705Simulator sim9705_;  // hands the 3xxx chips' paths on
};

// Comparing a std::string with a C string compares the characters, so the model lists can be plain
// literals.
bool Listed(const std::string &unique, std::initializer_list<const char *> models) {
    for (const char *model : models) {
        if (unique == model)
            return true;
    }
    return false;
}

// The chip slots the fill table gives a model's head or further chip.
std::map<std::string, const void *> ExpectedChipSlots(const std::string &unique, bool is9705,
                                                      bool head) {
    // A head gets operations for any model, but a further chip gets them only for the models
    // listed here. For the rest, such as EU04 or EU11, the expected map is empty and the chip
    // handle must have no filled slot at all.
    if (!head && !(is9705 ? Listed(unique, {"EU05", "EU06", "EU18", "EU19", "EU15", "EU20", "EU16"})
                          : Listed(unique, {"EU01", "EU02", "EU03"})))
        return {};
    // These eight are common to both families. Even the 9705 chips take the 3xxx Wait and Signal,
    // which is why those two are not repeated in the family branches.
    std::map<std::string, const void *> slots = {
        {"VendorIdGet", Addr(VORNEBoxVendorIdGet)},
        {"DeviceIdGet", Addr(VORNEBoxDeviceIdGet)},
        {"DiskPathGet", Addr(VORNEBoxDiskPathGet)},
        {"ErrorProcessGet", Addr(VORNEBoxErrorProcessGet)},
        {"DeviceListGet", Addr(VORNEBoxDeviceListGet)},
        {"MaxDiskGet", Addr(VORNEBoxMaxDiskGet)},
        {"Wait", Addr(VORNEBox3xxxWait)},
        {"Signal", Addr(VORNEBox3xxxSignal)},
    };
    auto add = [&](const char *name, auto op) { slots[name] = Addr(op); };
    if (is9705) {
        add("GpioTransform", VORNEBox9705GpioTransform);
        add("ReadGpio", VORNEBox9705ReadGpio);
        add("WriteGpio", VORNEBox9705WriteGpio);
        add("IsPowerOn", VORNEBox9705IsPowerOn);
        add("UniqueGet", VORNEBox9705UniqueGet);
        add("LedDiskStatusControl", VORNEBox9705LedDiskStatusControl);
        add("LedDiskStatusAllControl", VORNEBox9705LedDiskStatusAllControl);
        add("LedDiskLight", VORNEBox9705LedDiskLight);
        // A further 9705 chip stops at 16 slots, the eight common ones and eight of its family.
        // Fans, power, buttons and the deep-sleep LED belong to the head, which reaches 26, or 28
        // with the redundant-supply pair.
        if (!head)
            return slots;
        add("WhichFanErr", VORNEBox9705WhichFanErr);
        add("FanSpeedGet", VORNEBox9705FanSpeedGet);
        add("PowerControl", VORNEBox9705PowerControl);
        add("LedRaidReadyControl", VORNEBox9705LedRaidReadyControl);
        add("FanControl", VORNEBox9705FanControl);
        add("FanNumGet", VORNEBoxFanNumGet);
        add("PowerBtnDisableSet", VORNEBox9705PowerBtnDisableSet);
        add("IsPowerBtnDisabled", VORNEBox9705IsPowerBtnDisabled);
        add("SwitchModeGet", VORNEBox9705SwitchModeGet);
        add("DeepSleepLedCtl", VORNEBox9705DeepSleepLedCtl);
        if (Listed(unique, {"EU06", "EU19"})) {
            add("RedundantPowerStatGet", VORNEBox9705RedundantPowerStatGet);
            add("PsuBuzzerMute", VORNEBox9705PsuBuzzerMute);
        }
        return slots;
    }
    add("GpioTransform", VORNEBox3xxxGpioTransform);
    add("ReadGpio", VORNEBox3xxxReadGpio);
    add("WriteGpio", VORNEBox3xxxWriteGpio);
    add("IsPowerOn", VORNEBox3xxxIsPowerOn);
    add("UniqueGet", VORNEBox3xxxUniqueGet);
    add("LedDiskStatusControl", VORNEBox3xxxLedDiskStatusControl);
    add("LedDiskStatusAllControl", VORNEBox3xxxLedDiskStatusAllControl);
    // A further 3xxx chip stops at 15 slots, one fewer than on the 9705 because this family has no
    // LedDiskLight.
    if (!head)
        return slots;
    // The 3xxx heads differ in how a fan error is read. A model missing from this list is expected
    // to use the single-pin variant, so a new model has to be placed deliberately.
    if (Listed(unique, {"EU01", "EU02", "EU03", "EU11", "EU07"}))
        add("WhichFanErr", VORNEBox3xxxWhichFanErr);
    else
        add("WhichFanErr", VORNEBox3xxxWhichFanErrSinglePin);
    add("FanSpeedGet", VORNEBox3xxxFanSpeedGet);
    add("PowerControl", VORNEBox3xxxPowerControl);
    add("LedRaidReadyControl", VORNEBox3xxxLedRaidReadyControl);
    add("FanControl", VORNEBox3xxxFanControl);
    add("FanNumGet", VORNEBoxFanNumGet);
    if (unique == "EU02") {
        add("RedundantPowerStatGet", VORNEBox3xxxRedundantPowerStatGet);
        add("PsuBuzzerMute", VORNEBox3xxxPsuBuzzerMute);
    }
    // These heads reach 24 slots: 15 shared with further chips, six for any 3xxx head, and these
    // three.
    if (Listed(unique, {"EU11", "EU13", "EU07"})) {
        add("PowerBtnDisableSet", VORNEBox3826PowerBtnDisableSet);
        add("IsPowerBtnDisabled", VORNEBox3826IsPowerBtnDisabled);
        add("SwitchModeGet", VORNEBox3826SwitchModeGet);
    }
    return slots;
}

// The unit operations with names of their own; the other filled slots are
// the forwarders to the head chip.
const std::map<std::string, const void *> kNamedUnitSlots = {
    {"UniqueGet", Addr(VORNEBoxUnitUniqueGet)},
    {"LedDiskStatusControl", Addr(VORNEBoxUnitLedDiskStatusControl)},
    {"LedDiskStatusAllControl", Addr(VORNEBoxUnitLedDiskStatusAllControl)},
    {"VendorIdGet", Addr(VORNEBoxVendorIdGet)},
    {"DeviceIdGet", Addr(VORNEBoxDeviceIdGet)},
    {"RedundantPowerStatGet", Addr(VORNEBoxUnitRedundantPowerStatGet)},
    {"DiskPathGet", Addr(VORNEBoxUnitDiskPathGet)},
    {"ErrorProcessGet", Addr(VORNEBoxUnitErrorProcessGet)},
    {"DeviceListGet", Addr(VORNEBoxDeviceListGet)},
    {"MaxDiskGet", Addr(VORNEBoxUnitMaxDiskGet)},
    {"Wait", Addr(VORNEBoxUnitWait)},
    {"Signal", Addr(VORNEBoxUnitSignal)},
    {"PsuBuzzerMute", Addr(VORNEBoxUnitPsuBuzzerMute)},
    {"PowerBtnDisableSet", Addr(VORNEBoxUnitPowerBtnDisableSet)},
    {"IsPowerBtnDisabled", Addr(VORNEBoxUnitIsPowerBtnDisabled)},
    {"IsSupportPowerBtnDisable", Addr(VORNEBoxUnitIsSupportPowerBtnDisable)},
    {"SwitchModeGet", Addr(VORNEBoxUnitSwitchModeGet)},
    {"DeepSleepLedCtl", Addr(VORNEBoxUnitDeepSleepLedCtl)},
    {"LedDiskLight", Addr(VORNEBoxUnitLedDiskLight)},
};

// Every model, head and further chip, chip handle and unit handle: which of
// the 30 slots are filled, and with which operation; each handle answers
// through the simulators.
TEST_F(EboxUnitTest, WholeFillTable) {
    const char *k3xxx[] = {"EU01", "EU02", "EU03", "EU07", "EU08",
                           "EU09", "EU10", "EU11", "EU12", "EU13"};
    const char *k9705[] = {"EU04", "EU05", "EU06", "EU14", "EU15",
                           "EU16", "EU17", "EU18", "EU19", "EU20"};
    std::vector<std::pair<std::string, bool>> models;
    for (const char *model : k3xxx)
        models.emplace_back(model, false);
    for (const char *model : k9705)
        models.emplace_back(model, true);
    ASSERT_EQ(models.size(), 20u);

    // Holds the ten forwarders found in the first unit handle. Their addresses have no names to
    // compare with here, so later units are compared with the first; what they do is checked in
    // ForwardersAndTheirDefaults.
    std::optional<std::map<std::string, const void *>> forwarders;
    // Runs on across the models, two hosts each, so the 20 models use hosts 0 to 39 and no chip
    // inherits the GPIO traffic of another.
    int host = 0;
    for (const auto &[unique, is9705] : models) {
        SCOPED_TRACE(unique);
        const std::string deviceId = is9705 ? "0x9705" : "0x3826";
        const int headHost = host++;
        const int furtherHost = host++;
        // All these chips share the default sataHost. That does no harm because this test builds
        // handles from host directories and does not enumerate units.
        Chips({{.host = headHost, .unique = unique, .disks = "/dev/sda", .deviceId = deviceId},
               {.host = furtherHost,
                .emid = "1",
                .unique = unique,
                .disks = "/dev/sdb",
                .deviceId = deviceId}});
        for (const auto &[chipHost, head] : {std::pair{headHost, true}, {furtherHost, false}}) {
            SCOPED_TRACE(head ? "head" : "further chip");
            EBOX_HANDLE chip;
            ASSERT_EQ(VORNEBoxHandleGet(HostDir(chipHost).c_str(), &chip, chipHost), 1);
            // Comparing whole maps catches a slot that is filled but should be empty as well as a
            // wrong or missing operation.
            EXPECT_EQ(FilledSlots(chip), ExpectedChipSlots(unique, is9705, head));
            // A further chip of a model without further-chip operations has null slots, so calling
            // them here would crash; its unit handle is still checked below.
            if (chip.GpioTransform) {
                // On the 3xxx the pin number is shifted up by seven, so pin 20 gives 20 * 128 =
                // 0xA00. The 9705 gives 0x1000 for the same pin.
                EXPECT_EQ(chip.GpioTransform(&chip, 20), is9705 ? 0x1000u : 20u << 7);
                uint32_t value = 0;
                // This read must be the first traffic on the path, because the write list below is
                // compared exactly. A 9705 read takes three words, a 3xxx read the single word 17
                // * 128 = 0x880.
                EXPECT_EQ(chip.ReadGpio(&chip, 17, &value), 1);
                const std::vector<uint32_t> writes = is9705 ? sim9705_.Writes(GpioPath(chipHost))
                                                            : sim3xxx_.Writes(GpioPath(chipHost));
                const std::vector<uint32_t> expected =
                    is9705 ? std::vector<uint32_t>{0x700, 0x500, 0x700}
                           : std::vector<uint32_t>{17u << 7};
                EXPECT_EQ(writes, expected);
            }

            // The unit handle is the same for every model: every slot but
            // GpioValueTransform, answering for its head chip.
            EBOX_HANDLE unit;
            ASSERT_EQ(VORNEBoxUnitHandleGet(HostDir(chipHost).c_str(), &unit, chipHost), 1);
            // The order is fixed: building the unit handle sets up `next`, and only then can the
            // head chip be built into it. This also lets a further chip stand in as the head,
            // which exercises units whose head has no operations.
            ASSERT_EQ(VORNEBoxHandleGet(HostDir(chipHost).c_str(), unit.next, chipHost), 1);
            std::map<std::string, const void *> filled = FilledSlots(unit);
            // Of the 30 slots all but one are filled: 19 with the named operations and ten with
            // forwarders.
            EXPECT_EQ(filled.size(), 29u);
            EXPECT_EQ(filled.count("GpioValueTransform"), 0u);
            std::map<std::string, const void *> rest;
            for (const auto &[name, op] : filled) {
                auto named = kNamedUnitSlots.find(name);
                if (named == kNamedUnitSlots.end())
                    rest[name] = op;
                else
                    EXPECT_EQ(op, named->second) << name;
            }
            EXPECT_EQ(rest.size(), 10u);
            if (!forwarders)
                forwarders = rest;
            EXPECT_EQ(rest, *forwarders);
            // When the chip has no slots the unit must answer with its defaults: "Unknown" as the
            // name, the pin number unchanged, no button support and zero disks.
            EXPECT_STREQ(unit.UniqueGet(&unit), chip.UniqueGet ? chip.UniqueGet(&chip) : "Unknown");
            EXPECT_EQ(unit.GpioTransform(&unit, 20),
                      chip.GpioTransform ? chip.GpioTransform(&chip, 20) : 20u);
            // Support is derived from the head having an IsPowerBtnDisabled slot, not from asking
            // the chip.
            EXPECT_EQ(unit.IsSupportPowerBtnDisable(&unit), chip.IsPowerBtnDisabled ? 1 : 0);
            EXPECT_EQ(unit.MaxDiskGet(&unit), chip.MaxDiskGet ? chip.MaxDiskGet(&chip) : 0);
            // The unit handle itself is on the stack, so only the chain behind it is released.
            VORNEBoxHandleChainFree(unit.next);
        }
    }
}

// The forwarders to the head chip through a head whose every operation
// answers with its slot number: each reaches its own slot; a head without
// the slot, no head and a null unit give their defaults.
TEST_F(EboxUnitTest, ForwardersAndTheirDefaults) {
    // Value initialisation leaves the unset slots null. The distinct return values reveal a
    // forwarder that calls a neighbouring slot.
    EBOX_HANDLE probe{};
    probe.GpioTransform = [](EBOX_HANDLE *, uint32_t) { return 101u; };
    probe.ReadGpio = [](EBOX_HANDLE *, uint32_t, uint32_t *) { return 103; };
    probe.WriteGpio = [](EBOX_HANDLE *, uint32_t) { return 104; };
    probe.IsPowerOn = [](EBOX_HANDLE *, uint32_t *) { return 105; };
    probe.WhichFanErr = [](EBOX_HANDLE *, uint32_t *) { return 106; };
    probe.FanSpeedGet = [](EBOX_HANDLE *) { return 107; };
    probe.UniqueGet = [](EBOX_HANDLE *) { return "Vornatic-Probe"; };
    probe.PowerControl = [](EBOX_HANDLE *, int) { return 109; };
    probe.LedRaidReadyControl = [](EBOX_HANDLE *, int) { return 110; };
    probe.FanControl = [](EBOX_HANDLE *, int) { return 113; };
    probe.RedundantPowerStatGet = [](EBOX_HANDLE *, uint32_t *mask) {
        *mask = 3;
        return 116;
    };
    probe.FanNumGet = [](EBOX_HANDLE *) { return 121; };
    probe.PsuBuzzerMute = [](EBOX_HANDLE *) { return 124; };
    probe.PowerBtnDisableSet = [](EBOX_HANDLE *, int) { return 125; };
    probe.IsPowerBtnDisabled = [](EBOX_HANDLE *) { return 126; };
    probe.SwitchModeGet = [](EBOX_HANDLE *) { return 128; };
    probe.DeepSleepLedCtl = [](EBOX_HANDLE *, int) { return 129; };
    // A head that exists but has no operations, to be told apart from having no head at all:
    // DeepSleepLedCtl gives 1 for both, but RedundantPowerStatGet gives 0 here and -1 without a
    // head.
    EBOX_HANDLE bare{};

    Chips({{.host = 0, .disks = "/dev/sda"}});
    EBOX_HANDLE unit;
    ASSERT_EQ(VORNEBoxUnitHandleGet(HostDir(0).c_str(), &unit, 0), 1);
    // The unit is wanted for its slot table only. Its own chain is released now because `next` is
    // about to point at stack handles, which must not go through the free function.
    VORNEBoxHandleChainFree(unit.next);

    // One row gives the expected answer in four situations. The slot is looked up in `s` and the
    // argument is `u`, because a null unit has no table of its own to call through.
    struct Case {
        const char *slot;
        // Through the unit's slot `s` with the handle `u` (null for a null unit).
        std::function<int(EBOX_HANDLE &s, EBOX_HANDLE *u)> call;
        int withHead, headLacks, noHead, nullUnit;
        uint32_t nullCode = ERR_NONE;
        const char *nullLog = nullptr;  // source of the null-unit log line
    };
    uint32_t mask = 0;
    // Most rows expect the probe's number. IsSupportPowerBtnDisable expects 1 instead, since the
    // probe merely has the button slot and its 126 is not passed on.
    const Case cases[] = {
        {"GpioTransform",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return static_cast<int>(s.GpioTransform(u, 20)); },
         101, 20, 20, 20},
        {"ReadGpio",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) {
             uint32_t v;
             return s.ReadGpio(u, 17, &v);
         },
         103, 0, 0, 0},
        {"WriteGpio", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.WriteGpio(u, 1); }, 104, 0, 0,
         0},
        {"IsPowerOn", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.IsPowerOn(u, nullptr); }, 105,
         -1, -1, -1},
        {"WhichFanErr", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.WhichFanErr(u, nullptr); },
         106, -1, -1, -1},
        {"FanSpeedGet", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.FanSpeedGet(u); }, 107, 1, 1,
         1},
        {"UniqueGet",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) {
             // Names are folded into numbers to fit the table: "Unknown" becomes 0 and any other
             // name 108.
             return std::strcmp(s.UniqueGet(u), "Unknown") == 0 ? 0 : 108;
         },
         108, 0, 0, 0},
        {"PowerControl", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.PowerControl(u, 1); }, 109,
         0, 0, 0},
        {"LedRaidReadyControl",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.LedRaidReadyControl(u, 1); }, 110, 0, 0, 0},
        {"FanControl", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.FanControl(u, 5); }, 113, 0, 0,
         0},
        {"RedundantPowerStatGet",
         [&](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.RedundantPowerStatGet(u, &mask); }, 116, 0,
         -1, -1, ERR_NONE, "ebox_unit_redundant_power_stat_get"},
        {"FanNumGet", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.FanNumGet(u); }, 121, -1, -1,
         -1},
        {"PsuBuzzerMute", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.PsuBuzzerMute(u); }, 124,
         -1, -1, -1, ERR_NONE, "ebox_unit_psu_buzzer_mute"},
        {"PowerBtnDisableSet",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.PowerBtnDisableSet(u, 1); }, 125, 0, 0, 0,
         ERR_BAD_PARAM},
        {"IsPowerBtnDisabled",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.IsPowerBtnDisabled(u); }, 126, 0, 0, 0,
         ERR_BAD_PARAM},
        {"IsSupportPowerBtnDisable",
         [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.IsSupportPowerBtnDisable(u); }, 1, 0, -1, -1,
         ERR_BAD_PARAM},
        {"SwitchModeGet", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.SwitchModeGet(u); }, 128,
         -1, -1, -1, ERR_BAD_PARAM},
        {"DeepSleepLedCtl", [](EBOX_HANDLE &s, EBOX_HANDLE *u) { return s.DeepSleepLedCtl(u, 1); },
         129, 1, 1, 0, ERR_BAD_PARAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        unit.next = &probe;
        // The probe writes 3 into the mask, so it is reset before the next call; a mask changed by
        // the bare head would otherwise go unnoticed.
        mask = 0xdead;
        EXPECT_EQ(c.call(unit, &unit), c.withHead);
        unit.next = &bare;
        mask = 0xdead;
        EXPECT_EQ(c.call(unit, &unit), c.headLacks);
        EXPECT_EQ(mask, 0xdeadu);  // a head without the slot leaves the mask
        unit.next = nullptr;
        EXPECT_EQ(c.call(unit, &unit), c.noHead);

        // A null unit, through the unit's own slot.
        SyslogCapture log;
        // Cleared right before the call, so that the code read afterwards can only come from the
        // null unit, including the rows that expect no code.
        VLIBCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(c.call(unit, nullptr), c.nullUnit);
        EXPECT_EQ(VLIBCErrGet(), c.nullCode);
        if (c.nullLog) {
            EXPECT_TRUE(
                log.Contains(std::string("^ebox/") + c.nullLog + R"(\.cpp:\d+ Wrong parameter$)"));
        } else {
            EXPECT_FALSE(log.Contains("Wrong parameter"));
        }
    }
    // A null mask is refused as a null unit is.
    SyslogCapture log;
    // The last pass of the loop left the unit without a head, which alone would give -1. With the
    // probe back in place, the refusal can only be due to the null mask.
    unit.next = &probe;
    EXPECT_EQ(unit.RedundantPowerStatGet(&unit, nullptr), -1);
    EXPECT_TRUE(
        log.Contains(R"(^ebox/ebox_unit_redundant_power_stat_get\.cpp:\d+ Wrong parameter$)"));
}

// An EU05 unit of two chips, three disks each.
const std::vector<Chip> kEu05Pair = {
    {.host = 0, .disks = "/dev/sda,/dev/sdb,/dev/sdc"},
    {.host = 1, .emid = "1", .disks = "/dev/sdd,/dev/sde,/dev/sdf"},
};

TEST_F(EboxUnitTest, DiskLedsWalkToTheChipThatHoldsTheDisk) {
    Chips(kEu05Pair);
    Units units = Enumerate(1);
    ASSERT_TRUE(units);
    EBOX_HANDLE *unit = &units->handle;
    // The unit's count is the sum over its chips, 3 + 3.
    EXPECT_EQ(unit->MaxDiskGet(unit), 6);

    // Disk 4 of the unit is disk 1 of the second chip.
    EXPECT_EQ(unit->LedDiskStatusControl(unit, 4, 4), 1);
    EXPECT_EQ(sim9705_.Writes(GpioPath(0)), std::vector<uint32_t>{});
    // The first three words are the ones a read of pin 17 produces in WholeFillTable, so the LED
    // change begins with a read and the other three words follow it. The exact list also rules out
    // extra traffic.
    EXPECT_EQ(sim9705_.Writes(GpioPath(1)),
              (std::vector<uint32_t>{0x700, 0x500, 0x700, 0x702, 0x602, 0x702}));
    EXPECT_EQ(unit->LedDiskStatusControl(unit, 4, 0), 1);
    // Index 0 is below the head's count of 3, so the walk stops at the first chip; the second
    // chip's total is checked to be still six further down.
    EXPECT_EQ(sim9705_.Writes(GpioPath(0)).size(), 6u);

    // Beyond the last disk nothing is touched.
    EXPECT_EQ(unit->LedDiskStatusControl(unit, 4, 6), 0);
    EXPECT_EQ(sim9705_.Writes(GpioPath(0)).size(), 6u);
    EXPECT_EQ(sim9705_.Writes(GpioPath(1)).size(), 6u);
    EXPECT_EQ(VORNEBoxUnitLedDiskStatusControl(nullptr, 4, 0), 0);
}

TEST_F(EboxUnitTest, ChipThatCannotCountEndsTheDiskWalk) {
    // The head under error handling counts -1: taking it as every index left
    // would report the LED of a disk that nothing touched.
    Chips({{.host = 0, .disks = "/dev/sda,/dev/sdb,/dev/sdc", .errorHandle = "yes"},
           {.host = 1, .emid = "1", .disks = "/dev/sdd,/dev/sde,/dev/sdf"}});
    Units units = Enumerate(1);
    ASSERT_TRUE(units);
    EBOX_HANDLE *unit = &units->handle;
    EXPECT_EQ(unit->LedDiskStatusControl(unit, 4, 4), 0);
    // Even the head's own first disk is refused, because the chip's count is needed before the
    // index can be placed.
    EXPECT_EQ(unit->LedDiskStatusControl(unit, 4, 0), 0);
    EXPECT_EQ(sim9705_.Writes(GpioPath(0)), std::vector<uint32_t>{});
    EXPECT_EQ(sim9705_.Writes(GpioPath(1)), std::vector<uint32_t>{});

    SyslogCapture log;
    // One failing chip fails the whole count. Adding its -1 to the other chip's 3 would give a
    // plausible but wrong 2.
    EXPECT_EQ(unit->MaxDiskGet(unit), -1);
    EXPECT_TRUE(log.Contains(
        R"(^ebox/ebox_unit_disk_count_get\.cpp:\d+ failed to get disk number of host 0$)"));
    EXPECT_EQ(VORNEBoxUnitMaxDiskGet(nullptr), -1);
}

TEST_F(EboxUnitTest, ErrorHandlingOfAnyChip) {
    Chips({{.host = 0, .disks = "/dev/sda"},
           {.host = 1, .emid = "1", .disks = "/dev/sdb", .errorHandle = "yes"},
           {.host = 2, .disks = "/dev/sdc", .sataHost = "2"},
           {.host = 3, .emid = "1", .disks = "/dev/sdd", .sataHost = "2"},
           {.host = 4, .disks = "/dev/sde", .sataHost = "3"},
           {.host = 5, .emid = "1", .disks = "/dev/sdf", .errorHandle = "maybe", .sataHost = "3"}});
    Units units = Enumerate(3);
    ASSERT_TRUE(units);
    // Units are looked up by the host number of their head, so the checks do not depend on the
    // order of the list.
    std::map<uint32_t, EBOX_HANDLE *> byHead;
    for (EBOX_HOST_INFO *u = units.get(); u; u = u->next)
        byHead[u->hostNumber] = &u->handle;
    ASSERT_EQ(byHead.size(), 3u);

    // Starting from 7, which is neither answer, shows that the flag was really written. Here the
    // head says no and the second chip says yes, so one chip is enough to set it.
    uint32_t flag = 7;
    EXPECT_EQ(byHead[0]->ErrorProcessGet(byHead[0], &flag), 1);
    EXPECT_EQ(flag, 1u);
    flag = 7;
    EXPECT_EQ(byHead[2]->ErrorProcessGet(byHead[2], &flag), 1);
    EXPECT_EQ(flag, 0u);
    flag = 7;
    // A value that is neither yes nor no fails the call, even though it sits on the second chip
    // and the head answered properly.
    EXPECT_EQ(byHead[4]->ErrorProcessGet(byHead[4], &flag), 0);
    // A null unit and a null flag both return 1, unlike the unreadable value above, so a return of
    // 1 alone does not prove that a flag was written.
    EXPECT_EQ(VORNEBoxUnitErrorProcessGet(nullptr, &flag), 1);
    EXPECT_EQ(byHead[0]->ErrorProcessGet(byHead[0], nullptr), 1);
}

TEST_F(EboxUnitTest, LightsAndAllLedsOverEveryChip) {
    Chips(kEu05Pair);
    Units units = Enumerate(1);
    ASSERT_TRUE(units);
    EBOX_HANDLE *unit = &units->handle;

    EXPECT_EQ(unit->LedDiskLight(unit, 0), 1);
    EXPECT_EQ(sim9705_.PinValue(GpioPath(0), 17), 0x40u);
    EXPECT_EQ(sim9705_.PinValue(GpioPath(1), 17), 0x40u);
    // The first chip that fails ends the walk.
    sim9705_.Pin(GpioPath(0), 17, std::nullopt);
    // The count is taken before the failing call, so an unchanged count proves that the second
    // chip was not reached after the first one failed.
    const size_t second = sim9705_.Writes(GpioPath(1)).size();
    EXPECT_EQ(unit->LedDiskLight(unit, 1), 0);
    EXPECT_EQ(sim9705_.Writes(GpioPath(1)).size(), second);

    // All LEDs: every chip is asked, the last one's answer counts.
    EXPECT_EQ(unit->LedDiskStatusAllControl(unit, 4), 1);
    // The light bit set earlier survives: 0x40 | 0x1F = 0x5F. The first chip's pin still fails at
    // this point, yet the call returned 1.
    EXPECT_EQ(sim9705_.PinValue(GpioPath(1), 17), 0x5Fu);
    sim9705_.Pin(GpioPath(0), 17, 0x00);
    sim9705_.Pin(GpioPath(1), 17, std::nullopt);
    // Now the roles are swapped: the first chip works and its pin goes to 0x1F, but the result is
    // 0 because the last chip failed. A caller cannot tell from the result that some LEDs did
    // change.
    EXPECT_EQ(unit->LedDiskStatusAllControl(unit, 4), 0);
    EXPECT_EQ(sim9705_.PinValue(GpioPath(0), 17), 0x1Fu);

    VLIBCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(VORNEBoxUnitLedDiskLight(nullptr, 1), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNEBoxUnitLedDiskStatusAllControl(nullptr, 4), 0);
}

TEST_F(EboxUnitTest, DiskPathsOfAllChips) {
    Chips(kEu05Pair);
    Units units = Enumerate(1);
    ASSERT_TRUE(units);
    EBOX_HANDLE *unit = &units->handle;
    char buf[600];
    std::memset(buf, 'Z', sizeof buf);
    // Starts as an empty string with Z behind it, so the end of the joined list must be terminated
    // by the call itself.
    buf[0] = '\0';
    EXPECT_EQ(unit->DiskPathGet(unit, buf, 512), 1);
    EXPECT_STREQ(buf, "/dev/sda,/dev/sdb,/dev/sdc,/dev/sdd,/dev/sde,/dev/sdf");
    // The joined list has only 53 characters, six paths of eight and five commas, so 511 is
    // refused for the size of the buffer and not for lack of room.
    EXPECT_EQ(unit->DiskPathGet(unit, buf, 511), 0);
    EXPECT_EQ(unit->DiskPathGet(unit, nullptr, 512), 0);
    EXPECT_EQ(VORNEBoxUnitDiskPathGet(nullptr, buf, 512), 0);
}

TEST_F(EboxUnitTest, DiskPathsCutAtTheCallersSize) {
    // Two chips whose lists together exceed the buffer.
    auto list = [](char letter) {
        std::string text;
        // After 26 entries the letters start again, and the appended number keeps the names
        // distinct, as in xa0 and xa26. Each list comes to 349 characters.
        for (int i = 0; i < 30; ++i)
            text += std::string(text.empty() ? "" : ",") + "/dev/sd" + letter +
                    static_cast<char>('a' + i % 26) + std::to_string(i);
        return text;
    };
    const std::string first = list('x');
    const std::string second = list('y');
    // Each list fits by itself, so the cut below can only come from joining them: 349 + 1 + 349 =
    // 699 characters.
    ASSERT_LT(first.size(), 511u);
    const std::string joined = first + "," + second;
    ASSERT_GT(joined.size(), 520u);
    Chips({{.host = 0, .disks = first}, {.host = 1, .emid = "1", .disks = second}});
    Units units = Enumerate(1);
    ASSERT_TRUE(units);
    EBOX_HANDLE *unit = &units->handle;
    // Large enough for the whole joined list and its terminator, so a call that ignored the given
    // size would write over the Z bytes checked below and not past the array.
    char buf[700];
    std::memset(buf, 'Z', sizeof buf);
    buf[0] = '\0';
    EXPECT_EQ(unit->DiskPathGet(unit, buf, 520), 1);
    // A size of 520 leaves 519 characters and the terminator: the first list, the comma and 169
    // characters of the second. Truncation counts as success, so the return value does not tell
    // the caller about it.
    EXPECT_EQ(std::string(buf), joined.substr(0, 519));
    for (size_t i = 520; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], 'Z') << i;
    // A failing chip fails the whole list, with the host named.
    SyslogCapture log;
    // The second chip's driver no longer lists disks.
    WriteFile(HostDir(1) + "vorn_pm_info",
              "vendorid=0x1b4b\ndeviceid=0x9705\nEMID=1\nUnique=EU05\nerror_handle=no\n");
    buf[0] = '\0';
    // The unit was enumerated while the file still held the list, so this failure shows that the
    // paths are read from the driver at the time of the call.
    EXPECT_EQ(unit->DiskPathGet(unit, buf, 520), 0);
    EXPECT_TRUE(log.Contains(
        R"(^ebox/ebox_unit_disk_path_get\.cpp:\d+ Failed to get disk path of Host 1$)"));
}

TEST_F(EboxUnitTest, LockOperationsOnlyLog) {
    Chips(kEu05Pair);
    Units units = Enumerate(1);
    ASSERT_TRUE(units);
    EBOX_HANDLE *unit = &units->handle;
    semid_ds before{};
    // The time of the last operation is kept for comparison, because a take followed by a give
    // would restore the value and leave no other trace.
    ASSERT_EQ(semctl(unit->Semid, 0, IPC_STAT, &before), 0);
    SyslogCapture log;
    EXPECT_EQ(unit->Wait(unit), 1);
    // A second Wait in a row would block on a semaphore of value 1 if the first had really taken
    // it.
    EXPECT_EQ(unit->Wait(unit), 1);
    EXPECT_EQ(unit->Signal(unit), 1);
    EXPECT_TRUE(
        log.Contains(R"(^ebox/ebox_unit_wait\.cpp:\d+ This function should not be called!!!$)"));
    EXPECT_TRUE(log.Contains(
        R"(^ebox/ebox_unit_signal\.cpp:\d+ This function should not be called!!!\.$)"));
    // The two messages differ in the final full stop, which only the signal one has; callers that
    // match the log text depend on it.
    EXPECT_FALSE(log.Contains(R"(^ebox/ebox_unit_wait\.cpp:.*!!!\.$)"));
    // The semaphore is neither taken nor given.
    EXPECT_EQ(semctl(unit->Semid, 0, GETVAL), 1);
    semid_ds ds{};
    ASSERT_EQ(semctl(unit->Semid, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_otime, before.sem_otime);
}

TEST_F(EboxUnitTest, UnitsOfEachFamily) {
    Chips(
        {{.host = 0, .unique = "EU11", .disks = "/dev/sda", .deviceId = "0x3826", .sataHost = "1"},
         {.host = 1, .unique = "EU01", .disks = "/dev/sdb", .deviceId = "0x3726", .sataHost = "2"},
         {.host = 2, .unique = "EU05", .disks = "/dev/sdc", .sataHost = "3"}});
    Units units = Enumerate(3);
    ASSERT_TRUE(units);
    std::map<std::string, EBOX_HANDLE *> byName;
    for (EBOX_HOST_INFO *u = units.get(); u; u = u->next)
        byName[u->handle.UniqueGet(&u->handle)] = &u->handle;
    EBOX_HANDLE *eu11 = byName["Vornatic-EU11"];
    EBOX_HANDLE *eu01 = byName["Vornatic-EU01"];
    EBOX_HANDLE *eu05 = byName["Vornatic-EU05"];
    // Looking up a missing name in the map yields a null pointer, so this check covers both a
    // missing unit and a wrong name.
    ASSERT_TRUE(eu11 && eu01 && eu05);
    EXPECT_EQ(eu11->IsSupportPowerBtnDisable(eu11), 1);
    EXPECT_EQ(eu01->IsSupportPowerBtnDisable(eu01), 0);
    EXPECT_EQ(eu05->IsSupportPowerBtnDisable(eu05), 1);

    // No 3xxx chip has the disk lights or the deep-sleep LED: the unit says
    // done, and the chip sees nothing.
    EXPECT_EQ(eu01->LedDiskLight(eu01, 1), 1);
    EXPECT_EQ(eu01->DeepSleepLedCtl(eu01, 1), 1);
    // The empty list also shows that enumerating the unit and asking for its name caused no GPIO
    // writes.
    EXPECT_EQ(sim3xxx_.Writes(GpioPath(1)), std::vector<uint32_t>{});

    // EU05's head has a single supply: 0 with the mask as it was.
    uint32_t mask = 0xdead;
    EXPECT_EQ(eu05->RedundantPowerStatGet(eu05, &mask), 0);
    EXPECT_EQ(mask, 0xdeadu);
    EXPECT_EQ(sim9705_.Writes(GpioPath(2)), std::vector<uint32_t>{});
    // The forwarders reach the head chip with the caller's arguments; a pin
    // without a selector is refused there, before the chip sees anything.
    EXPECT_EQ(eu05->GpioTransform(eu05, 20), 0x1000u);
    uint32_t value = 0;
    EXPECT_EQ(eu05->ReadGpio(eu05, 15, &value), 0);
    EXPECT_EQ(sim9705_.Writes(GpioPath(2)), std::vector<uint32_t>{});
    sim9705_.Pin(GpioPath(2), 16, 0x5A);
    EXPECT_EQ(eu05->ReadGpio(eu05, 16, &value), 1);
    EXPECT_EQ(value, 0x5Au);
    sim9705_.Pin(GpioPath(2), 17, 0x40);
    EXPECT_EQ(eu05->DeepSleepLedCtl(eu05, 1), 1);
    // The new bit is added to what the pin already held: 0x40 | 0x80 = 0xC0, so the disk light is
    // not disturbed.
    EXPECT_EQ(sim9705_.PinValue(GpioPath(2), 17), 0xC0u);
}

TEST_F(EboxUnitTest, HeadWithoutTheSlots) {
    // A unit handle whose head chip is not built yet has no operation at all.
    Chips({{.host = 0, .disks = "/dev/sda"}});
    EBOX_HANDLE unit;
    ASSERT_EQ(VORNEBoxUnitHandleGet(HostDir(0).c_str(), &unit, 0), 1);
    EXPECT_EQ(unit.GpioTransform(&unit, 20), 20u);
    uint32_t mask = 0xdead;
    EXPECT_EQ(unit.RedundantPowerStatGet(&unit, &mask), 0);
    EXPECT_EQ(mask, 0xdeadu);
    // A chip without the slot counts as having no disks, which differs from a chip that has the
    // slot and fails, where the unit's count is -1.
    EXPECT_EQ(unit.MaxDiskGet(&unit), 0);
    EXPECT_EQ(unit.LedDiskLight(&unit, 1), 1);
    // The chain exists as soon as the unit handle is built, even though no chip was built into it,
    // and has to be released all the same.
    VORNEBoxHandleChainFree(unit.next);
}

}  // namespace
