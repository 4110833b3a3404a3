/*
 * Checks the operations of an expansion-unit chip handle and the GPIO file code beneath them. A
 * fixture writes a fake host directory, has VORNEBoxHandleGet build a handle from it, and the
 * tests then call the handle's slots or the functions directly. In the simulator tests the pins
 * are set beforehand and the writes the chip saw are compared in order, because an operation
 * selects a pin with a write before reading it, then sends one output word. Waits are recorded,
 * and a hook on them samples the chip semaphore and changes pins in the middle of an operation.
 * The remaining tests cover the real file code, the log lines, and two processes sharing one chip.
 */
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/ebox.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "ebox_board.h"
#include "ebox_chip_simulator.h"
#include "hardware_box.h"
#include "syslog_capture.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

// One chip as its driver describes it. An empty errorHandle leaves the key
// out (ErrorProcessGet then fails).
struct Chip {
    // The defaults describe a head chip with the 3826 extras; the constants below override just
    // the fields in which they differ.
    std::string unique = "EU11";
    std::string emid = "0";
    std::string deviceId = "0x3826";
    // With "yes" the operations answer without touching the chip: the rows for it expect no writes
    // and an untaken semaphore, and the result depends on the operation (1 for an LED change, 6
    // for the fan speed level, -2 for the switch mode).
    std::string errorHandle = "no";
};

// Pin -> what a read of it answers (nullopt: no "gpio" key).
using Pins = std::map<uint32_t, std::optional<uint32_t>>;

// The parent and the child processes both build their handles from this path, so the same host
// number leads them to the same chip.
std::string HostDir(int host) {
    return "/sys/class/scsi_host/host" + std::to_string(host) + "/";
}

// A box whose driver reports expansion units, with chips on one controller.
class EboxChipBox : public ::testing::Test {
  protected:
    // Clears the error code an earlier test may have left in this process, so that a check of
    // VLIBCErrGet speaks of the current test.
    EboxChipBox() { VLIBCErrSet(ERR_NONE, nullptr, 0); }

    // The handle of a new chip on host `host`.
    EBOX_HANDLE BuildHandle(int host, const Chip &chip) {
        // The modulo keeps the disk letter between 'a' and 'z' when a table has more than 26 rows:
        // host 27 gets /dev/sdb, as host 1 does.
        std::vector<std::pair<std::string, std::string>> keys = {
            {"vendorid", "0x1095"},
            {"deviceid", chip.deviceId},
            {"EMID", chip.emid},
            {"Unique", chip.unique},
            {"vorn_device_list", "/dev/sd" + std::string(1, static_cast<char>('a' + host % 26))},
        };
        if (!chip.errorHandle.empty())
            keys.emplace_back("error_handle", chip.errorHandle);
        // The keys have to be in the host's directory before the handle is asked for on the next
        // lines, since the handle is built from that directory.
        box_.Host(controller_, host).PmInfo(keys);
        EBOX_HANDLE handle;
        // The ASSERT macros return without a value and so compile only in void functions; here a
        // failed build is recorded as a test failure by EXPECT.
        EXPECT_EQ(VORNEBoxHandleGet(HostDir(host).c_str(), &handle, host), 1);
        return handle;
    }

    // Has to stay above controller_, whose initializer calls box_: members are initialized in the
    // order of their declaration.
    HardwareBox box_;
    PciNode controller_ = box_.PciRoot().Child("0000:00:1c.0", kPciAhci);
    SupportedEboxBoard board_;
    // Keeps a list of the waits asked for, in microseconds, that grows for the whole test. A test
    // that looks at one operation has to remember the length before the call.
    RecordedWaits waits_;
};

// The same with the chips answered by the simulator.
class Ebox3xxxTest : public EboxChipBox {
  protected:
    // The handle comes first because the simulator knows a chip by its gpioPath, which is filled
    // in when the handle is built. A pin that is not listed reads as 0: a row that gives pin 3
    // alone still gets answers from pins 4 and 5 while the output word is rebuilt.
    EBOX_HANDLE Handle(int host, const Chip &chip, const Pins &pins = {}) {
        EBOX_HANDLE handle = BuildHandle(host, chip);
        sim_.AddChip(handle.gpioPath);
        for (const auto &[pin, value] : pins)
            sim_.Pin(handle.gpioPath, pin, value);
        return handle;
    }

    // Belongs to the derived fixture, so it is destroyed before the box, board and recorded waits
    // of the base.
    ChipSimulator sim_;
};

// The Unique string decides which way an operation works: in the fan rows EU11 is read on pin 1,
// EU01 on pin 6 and EU08 on two bits of pin 4. The rows for redundant supplies and the buzzer use
// EU02, those for the power button EU11.
const Chip kEu11{};
const Chip kEu11InErrorHandling{.errorHandle = "yes"};
const Chip kEu11NoErrorKey{.errorHandle = ""};
const Chip kEu02{.unique = "EU02", .deviceId = "0x3726"};
const Chip kEu02InErrorHandling{.unique = "EU02", .deviceId = "0x3726", .errorHandle = "yes"};
const Chip kEu01{.unique = "EU01", .deviceId = "0x3726"};
const Chip kEu08{.unique = "EU08", .deviceId = "0x3726"};

// Selectors of the pins as the chip sees them.
constexpr uint32_t S1 = 0x80, S3 = 0x180, S4 = 0x200, S5 = 0x280, S6 = 0x300;
// In microseconds, the unit in which waits are recorded.
constexpr uint64_t k100ms = 100000;

// The rows fill this aggregate by position and leave out trailing fields that keep their defaults.
// A new field therefore belongs at the end, with a default; put in the middle it would shift the
// values of the existing rows.
struct OpCase {
    const char *name;
    Chip chip;
    // The pin values before the call; onWait can replace them while the operation runs.
    Pins pins;
    // The operation through the handle's slot; `h` is null in the null-handle
    // rows. `out` receives an out-parameter when the operation has one.
    std::function<int(EBOX_HANDLE *h, uint32_t *out)> call;
    // The meaning depends on the operation: 1 and 0 for done and refused, a level for the fan
    // speed, a bit mask for failed fans, a count for the supplies, and -1 where a state could not
    // be found out.
    int result;
    // Holds pin selectors as well as output words. A selector is the pin number times 0x80, so
    // reading pin 4 appears as 0x200, and a change of the outputs appears as S3, S4, S5 followed
    // by the new word.
    std::vector<uint32_t> writes;
    std::vector<uint64_t> waits = {};
    // The semaphore's value at each wait (held or not), and whether it was
    // taken at all; afterwards it is always free again.
    std::vector<int> semAtWaits = {};
    // False for the rows refused before the chip is reached, and also for the direct ReadGpio and
    // WriteGpio rows: those two slots do not lock by themselves, their callers do.
    bool semTaken = true;
    // Left at nullopt, the out-parameter is not compared.
    std::optional<uint32_t> out = std::nullopt;
    uint32_t errCode = ERR_NONE;  // checked when not ERR_NONE, or with checkErr
    // Needed to demand that the error code is still ERR_NONE, because ERR_NONE in errCode alone
    // means "not checked".
    bool checkErr = false;
    // Such rows call the function by its name, since reaching a slot through a null pointer would
    // crash before the function could refuse it.
    bool nullHandle = false;
    // Changes the handle before the call (a slot taken away).
    std::function<void(EBOX_HANDLE &)> tweak = {};
    // Changes the chip after the k-th wait (1 for the first).
    std::function<void(ChipSimulator &, const std::string &gpio, size_t k)> onWait = {};
};

// Operation and arguments x chip state -> result, error code, the writes the
// chip saw in order, the waits asked for and the semaphore's use.
TEST_F(Ebox3xxxTest, OperationsOnTheChip) {
    // One wait follows each sample, the last one included, so three samples make three waits. The
    // matching {1, 1, 1} shows the semaphore free during each wait, which lets other users of the
    // chip in between samples.
    const std::vector<uint64_t> threeSamples = {k100ms, k100ms, k100ms};
    // Output words in the rows follow from the pins. In disk_led_on pin 3 reads 0x4, which shifted
    // right by 2 is 0x1; mode 4 for disk 2 sets bit 2 and 0x5 is written. In disk_led_off 0xC
    // becomes 0x3, and mode 3 for disk 0 clears bit 0, leaving 0x2. The fan speeds use two bits:
    // speed 1 sets both (0x420), 3 sets 0x400, 5 sets 0x20 and 9 sets neither. A pressed power
    // button is 0x40 alone, so the LED bits that pin 3 shows (0x7C) are not carried into it.
    const OpCase cases[] = {
        // ReadGpio and WriteGpio: the selector, the read-back and its parse.
        {"read_pin4", kEu11, {{4, 0x1a}},
         [](EBOX_HANDLE *h, uint32_t *v) { return h->ReadGpio(h, 4, v); }, 1, {S4}, {}, {},
         false, 26u},
        {"read_pin0_refused", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *v) { return h->ReadGpio(h, 0, v); }, 0, {}, {}, {}, false,
         std::nullopt, ERR_BAD_PARAM},
        {"read_without_gpio_key", kEu11, {{4, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *v) { return h->ReadGpio(h, 4, v); }, 0, {S4}, {}, {},
         false, std::nullopt, ERR_EXEC},
        {"read_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *v) { return VORNEBox3xxxReadGpio(h, 4, v); }, 0, {}, {},
         {}, false, std::nullopt, ERR_BAD_PARAM, false, true},
        {"write", kEu11, {}, [](EBOX_HANDLE *h, uint32_t *) { return h->WriteGpio(h, 0x5); }, 1,
         {0x5}, {}, {}, false},
        {"write_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return VORNEBox3xxxWriteGpio(h, 0x5); }, 0, {}, {}, {},
         false, std::nullopt, ERR_BAD_PARAM, false, true},
        {"write_value_transform", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WriteGpio(h, 0x5); }, 1, {0xA}, {}, {},
         false, std::nullopt, ERR_NONE, false, false,
         [](EBOX_HANDLE &h) {
             // WriteGpio has to pass its value through this slot before the chip sees it: 0x5
             // shifted left by one arrives as 0xA.
             h.GpioValueTransform = [](EBOX_HANDLE *, uint32_t v) { return v << 1; };
         }},

        // IsPowerOn: bit 1 of pin 4 (or of the value given) is "off".
        {"power_on", kEu11, {{4, 0x1}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerOn(h, nullptr); }, 1, {S4}},
        {"power_off", kEu11, {{4, 0x2}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerOn(h, nullptr); }, 0, {S4}},
        {"power_of_given_value", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) {
             // Bit 1 is set, so the answer is "off". The given value takes the place of the pin
             // read, which is why this row expects no selector and an untaken semaphore.
             uint32_t gpio = 0x2;
             return h->IsPowerOn(h, &gpio);
         },
         0, {}, {}, {}, false},
        {"power_in_error_handling", kEu11InErrorHandling, {{4, 0x2}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerOn(h, nullptr); }, 1, {}, {}, {},
         false},
        {"power_without_error_key", kEu11NoErrorKey, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerOn(h, nullptr); }, -1, {}, {}, {},
         false},
        {"power_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return VORNEBox3xxxIsPowerOn(h, nullptr); }, -1, {}, {},
         {}, false, std::nullopt, ERR_NONE, false, true},
        {"power_pin_unreadable", kEu11, {{4, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerOn(h, nullptr); }, -1, {S4}},

        // Disk LEDs: the word rebuilt from pins 3, 4 and 5, one bit changed.
        {"disk_led_on", kEu11, {{3, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 2); }, 1,
         {S3, S4, S5, 0x5}},
        {"disk_led_on_keeps_fan_raid_lock", kEu11, {{3, 0x4}, {4, 0x18}, {5, 0x1C}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 2); }, 1,
         {S3, S4, S5, 0x5 | 0x420 | 0x1800 | 0x8000}},
        {"disk_led_off", kEu11, {{3, 0xC}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 3, 0); }, 1,
         {S3, S4, S5, 0x2}},
        {"disk_led_index_at_max", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 5); }, 0, {}, {},
         {}, false},
        {"disk_led_bad_mode", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 5, 0); }, 0, {}, {},
         {}, false},
        {"disk_led_in_error_handling", kEu11InErrorHandling, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 0); }, 1, {}, {},
         {}, false},
        {"disk_led_without_error_key", kEu11NoErrorKey, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 0); }, 0, {}, {},
         {}, false},
        {"disk_led_unit_off", kEu11, {{3, 0x2}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 0); }, 0, {S3}},
        {"disk_led_pin5_unreadable", kEu11, {{5, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 0); }, 0,
         {S3, S4, S5}},
        {"disk_led_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return VORNEBox3xxxLedDiskStatusControl(h, 4, 0); }, 0,
         {}, {}, {}, false, std::nullopt, ERR_NONE, false, true},
        {"disk_led_without_max_disk", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 0); }, 0, {}, {},
         {}, false, std::nullopt, ERR_NONE, false, false,
         [](EBOX_HANDLE &h) { h.MaxDiskGet = nullptr; }},
        {"disk_led_semaphore_broken", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusControl(h, 4, 0); }, 0, {}, {},
         {}, false, std::nullopt, ERR_NONE, false, false,
         [](EBOX_HANDLE &h) { h.Wait = [](EBOX_HANDLE *) { return 0; }; }},
        {"all_disk_leds_on", kEu11, {{3, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusAllControl(h, 4); }, 1,
         {S3, S4, S5, 0x1F}},
        {"all_disk_leds_off", kEu11, {{3, 0x7C}, {4, 0x8}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusAllControl(h, 3); }, 1,
         {S3, S4, S5, 0x20}},
        {"all_disk_leds_bad_mode", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedDiskStatusAllControl(h, 0); }, 0, {}, {},
         {}, false},

        // RAID-ready LED: bits 11-12.
        {"raid_led_mode2", kEu11, {{5, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedRaidReadyControl(h, 2); }, 1,
         {S3, S4, S5, 0x1000}},
        {"raid_led_off", kEu11, {{5, 0xC}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedRaidReadyControl(h, 0); }, 1,
         {S3, S4, S5, 0x0}},
        {"raid_led_bad_mode", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->LedRaidReadyControl(h, 3); }, 0, {}, {}, {},
         false},

        // Fan speed: bits 5 and 10 of the word.
        {"fan_speed5", kEu11, {{4, 0x18}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 5); }, 1, {S3, S4, S5, 0x20}},
        {"fan_speed1", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 1); }, 1,
         {S3, S4, S5, 0x420}},
        {"fan_speed3", kEu11, {{4, 0x8}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 3); }, 1, {S3, S4, S5, 0x400}},
        {"fan_speed9", kEu11, {{4, 0x18}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 9); }, 1, {S3, S4, S5, 0x0}},
        {"fan_speed0", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 0); }, 0, {}, {}, {}, false},
        {"fan_speed10", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 10); }, 0, {}, {}, {}, false},
        {"fan_speed_negative", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, -1); }, 0, {}, {}, {}, false},
        {"fan_speed_in_error_handling", kEu11InErrorHandling, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanControl(h, 5); }, 1, {}, {}, {}, false},

        // Fan speed level from pin 4.
        {"speed_level4", kEu11, {{4, 0x8}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanSpeedGet(h); }, 4, {S4}},
        {"speed_level1", kEu11, {{4, 0x9}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanSpeedGet(h); }, 1, {S4}},
        {"speed_level6", kEu11, {{4, 0x0}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanSpeedGet(h); }, 6, {S4}},
        {"speed_unit_off", kEu11, {{4, 0xA}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanSpeedGet(h); }, 1, {S4}},
        {"speed_in_error_handling", kEu11InErrorHandling, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->FanSpeedGet(h); }, 6, {}, {}, {}, false},

        // Power: the button line pressed 5 ms (on) or 7 s (off), under the
        // semaphore, with no other output bit.
        {"power_on_when_on", kEu11, {{3, 0x7C}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 1); }, 0, {S4}},
        {"power_off_when_on", kEu11, {{3, 0x7C}, {4, 0x18}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 0); }, 1, {S4, 0x40, 0x0},
         {7000000}, {0}},
        {"power_on_when_off", kEu11, {{4, 0x2}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 1); }, 1, {S4, 0x40, 0x0},
         {5000}, {0}},
        {"power_off_when_off", kEu11, {{4, 0x2}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 0); }, 0, {S4}},
        {"power_state_unknown", kEu11, {{4, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 0); }, 0, {S4}},
        {"power_in_error_handling", kEu11InErrorHandling, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 0); }, 1, {}, {}, {}, false},
        {"power_press_refused", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerControl(h, 0); }, 0, {S4}, {}, {}, true,
         std::nullopt, ERR_NONE, false, false,
         [](EBOX_HANDLE &h) { h.WriteGpio = [](EBOX_HANDLE *, uint32_t) { return 0; }; }},

        // Fans sampled three times 100 ms apart: EU01 on pin 6 with fans 0
        // and 2 swapped, EU11 on pin 1.
        {"fan_err_eu01_once_in_three", kEu01, {{6, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0x4,
         {S6, S6, S6}, threeSamples, {1, 1, 1}, true, std::nullopt, ERR_NONE, false, false, {},
         [](ChipSimulator &sim, const std::string &gpio, size_t) { sim.Pin(gpio, 6, 0x0); }},
        {"fan_err_eu11_once_in_three", kEu11, {{1, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0x1,
         {S1, S1, S1}, threeSamples, {1, 1, 1}, true, std::nullopt, ERR_NONE, false, false, {},
         [](ChipSimulator &sim, const std::string &gpio, size_t) { sim.Pin(gpio, 1, 0x0); }},
        {"fan_err_eu01_fan2_last_sample", kEu01, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0x1,
         {S6, S6, S6}, threeSamples, {1, 1, 1}, true, std::nullopt, ERR_NONE, false, false, {},
         [](ChipSimulator &sim, const std::string &gpio, size_t k) {
             // The fault appears in the third sample alone: the first two read 0, the second wait
             // sets bit 4, the third sample sees it. Bits 2 to 4 of pin 6 stand for fans 0 to 2,
             // so bit 4 is fan 2, and the swap on EU01 reports it as fan 0, mask 0x1. It would be
             // missed if a sample were skipped or the samples were not combined.
             sim.Pin(gpio, 6, k == 2 ? 0x10 : 0x0);
         }},
        {"fan_err_eu11_fan_beyond_count", kEu11, {{1, 0x3C}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0x3,
         {S1, S1, S1}, threeSamples, {1, 1, 1}},
        {"fan_err_unit_off", kEu01, {{6, 0x6}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0, {S6}},
        {"fan_err_turns_off", kEu11, {{1, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0, {S1, S1},
         {k100ms}, {1}, true, std::nullopt, ERR_NONE, false, false, {},
         [](ChipSimulator &sim, const std::string &gpio, size_t) { sim.Pin(gpio, 1, 0x6); }},
        {"fan_err_unreadable", kEu11, {{1, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, -1, {S1}},
        {"fan_err_in_error_handling", kEu11InErrorHandling, {{1, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0, {}, {}, {},
         false},
        {"fan_err_without_error_key", kEu11NoErrorKey, {{1, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, -1, {}, {}, {},
         false},
        // The single-pin variant: bits 0-1 of pin 4 equal to 01.
        {"fan_err_single_pin_failed", kEu08, {{4, 0x5}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 1, {S4}},
        {"fan_err_single_pin_fine", kEu08, {{4, 0x3}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0, {S4, S4, S4},
         threeSamples, {1, 1, 1}},
        {"fan_err_single_pin_second_sample", kEu08, {{4, 0x0}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 1, {S4, S4},
         {k100ms}, {1}, true, std::nullopt, ERR_NONE, false, false, {},
         [](ChipSimulator &sim, const std::string &gpio, size_t) { sim.Pin(gpio, 4, 0x1); }},
        {"fan_err_single_pin_unreadable_later", kEu08, {{4, 0x0}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, 0, {S4, S4},
         {k100ms}, {1}, true, std::nullopt, ERR_NONE, false, false, {},
         [](ChipSimulator &sim, const std::string &gpio, size_t) {
             // The first sample was fine and the second cannot be read. Sampling stops there with
             // 0, after one wait, whereas an unreadable first sample gives -1.
             sim.Pin(gpio, 4, std::nullopt);
         }},
        {"fan_err_single_pin_unreadable_first", kEu08, {{4, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->WhichFanErr(h, nullptr); }, -1, {S4}},
        {"fan_err_single_pin_given", kEu08, {},
         [](EBOX_HANDLE *h, uint32_t *) {
             // The low two bits are 10, not 01, so no fault is reported. The given value replaces
             // the pin reads but not the sampling: the three waits still happen, with no selector
             // written and the semaphore never taken.
             uint32_t gpio = 0x2;
             return h->WhichFanErr(h, &gpio);
         },
         0, {}, threeSamples, {1, 1, 1}, false},

        // Power supplies of EU02: bits 5 and 6 of pin 4.
        {"supplies_both", kEu02, {{4, 0x60}},
         [](EBOX_HANDLE *h, uint32_t *mask) { return h->RedundantPowerStatGet(h, mask); }, 2,
         {S4}, {}, {}, true, 3u},
        {"supplies_one_unit_off", kEu02, {{4, 0x22}},
         [](EBOX_HANDLE *h, uint32_t *mask) { return h->RedundantPowerStatGet(h, mask); }, 1,
         {S4}, {}, {}, true, 1u},
        {"supplies_in_error_handling", kEu02InErrorHandling, {{4, 0x60}},
         [](EBOX_HANDLE *h, uint32_t *mask) {
             *mask = 0xdead;
             // The mask was set to 0xdead just before, so the expected 0 can only come from the
             // call itself. The count is 0xFF here although the mask names no supply.
             return h->RedundantPowerStatGet(h, mask);
         },
         0xFF, {}, {}, {}, false, 0u},
        {"supplies_unreadable", kEu02, {{4, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *mask) { return h->RedundantPowerStatGet(h, mask); }, -1,
         {S4}, {}, {}, true, 0u},
        {"supplies_null_mask", kEu02, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->RedundantPowerStatGet(h, nullptr); }, -1, {},
         {}, {}, false},

        // The buzzer mute line pulsed 0, 1, 0, 10 us apart, under the
        // semaphore, the other outputs kept.
        {"buzzer_mute", kEu02, {{3, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PsuBuzzerMute(h); }, 1,
         {S3, S4, S5, 0x1, 0x2001, 0x1}, {10, 10}, {0, 0}},
        {"buzzer_mute_in_error_handling", kEu02InErrorHandling, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PsuBuzzerMute(h); }, 1, {}, {}, {}, false},
        {"buzzer_mute_write_refused", kEu02, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PsuBuzzerMute(h); }, 0, {S3, S4, S5}, {}, {},
         true, std::nullopt, ERR_NONE, false, false,
         [](EBOX_HANDLE &h) { h.WriteGpio = [](EBOX_HANDLE *, uint32_t) { return 0; }; }},

        // The 3826 extras: bits 4 and 5 of pin 5, and the button lock in bit
        // 15 of the word; they record their failures.
        {"button_disabled", kEu11, {{5, 0x10}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerBtnDisabled(h); }, 1, {S5}},
        {"button_enabled", kEu11, {{5, 0x20}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerBtnDisabled(h); }, 0, {S5}},
        {"button_in_error_handling", kEu11InErrorHandling, {{5, 0x10}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerBtnDisabled(h); }, 0, {}, {}, {},
         false, std::nullopt, ERR_NONE, true},
        {"button_unreadable", kEu11, {{5, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->IsPowerBtnDisabled(h); }, -1, {S5}},
        {"button_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return VORNEBox3826IsPowerBtnDisabled(h); }, -1, {}, {},
         {}, false, std::nullopt, ERR_BAD_PARAM, false, true},
        {"switch_mode", kEu11, {{5, 0x20}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->SwitchModeGet(h); }, 1, {S5}},
        {"switch_mode_off", kEu11, {{5, 0x10}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->SwitchModeGet(h); }, 0, {S5}},
        {"switch_mode_in_error_handling", kEu11InErrorHandling, {{5, 0x20}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->SwitchModeGet(h); }, -2, {}, {}, {}, false,
         std::nullopt, ERR_EXEC},
        {"switch_mode_without_error_key", kEu11NoErrorKey, {{5, 0x20}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->SwitchModeGet(h); }, -1, {}, {}, {}, false},
        {"switch_mode_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return VORNEBox3826SwitchModeGet(h); }, -1, {}, {}, {},
         false, std::nullopt, ERR_BAD_PARAM, false, true},
        {"button_disable", kEu11, {{3, 0x4}, {5, 0x4}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 1); }, 1,
         {S5, S3, S4, S5, 0x8801}, {}, {}, true, std::nullopt, ERR_NONE, true},
        {"button_enable", kEu11, {{5, 0x14}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 0); }, 1,
         {S5, S3, S4, S5, 0x800}},
        {"button_already_disabled", kEu11, {{5, 0x10}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 1); }, 1, {S5}},
        {"button_state_unreadable", kEu11, {{5, std::nullopt}},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 1); }, 0, {S5}},
        {"button_disable_in_error_handling", kEu11InErrorHandling, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 1); }, 1, {}, {}, {},
         false, std::nullopt, ERR_NONE, true},
        {"button_disable_null_handle", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return VORNEBox3826PowerBtnDisableSet(h, 1); }, 0, {},
         {}, {}, false, std::nullopt, ERR_BAD_PARAM, false, true},
        {"button_disable_without_query", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 1); }, 0, {}, {}, {},
         false, std::nullopt, ERR_NOT_SUPPORTED, false, false,
         [](EBOX_HANDLE &h) { h.IsPowerBtnDisabled = nullptr; }},
        {"button_disable_semaphore_broken", kEu11, {},
         [](EBOX_HANDLE *h, uint32_t *) { return h->PowerBtnDisableSet(h, 1); }, 0, {S5}, {}, {},
         true, std::nullopt, ERR_EXEC, false, false,
         [](EBOX_HANDLE &h) {
             // The query's locked read goes through; the change's Wait fails.
             h.Wait = [](EBOX_HANDLE *handle) {
                 // The lambda captures nothing, so the count has to be static. It starts from zero
                 // once per process, which is enough for the single row using it.
                 static int calls = 0;
                 // The first call really takes the semaphore, and the handle's own Signal gives it
                 // back after the query. The second returns 0 without touching it, so the row ends
                 // with the semaphore free, S5 as the sole write and ERR_EXEC recorded.
                 return ++calls == 1 ? VORNEBox3xxxWait(handle) : 0;
             };
         }},
    };
    // Each row gets a host, and so a chip, of its own. The write list then starts empty, and
    // "never taken" can be checked without traces of the rows before.
    int host = 0;
    for (const OpCase &c : cases) {
        SCOPED_TRACE(c.name);
        EBOX_HANDLE handle = Handle(host, c.chip, c.pins);
        ++host;
        // Comes after the handle is built and before the call, so a replaced slot affects the
        // operation but not the setup.
        if (c.tweak)
            c.tweak(handle);
        const std::string gpio = handle.gpioPath;
        std::vector<int> semAtWaits;
        // The recorded waits run on over all rows; this count marks where the current row's waits
        // begin.
        const size_t waitsBefore = waits_.Microseconds().size();
        // The hook refers to locals of this pass of the loop, so it is set anew for each row. Its
        // first argument counts from the start of the test: with three waits recorded before the
        // row, k is 4 at the row's first wait and onWait is given 1.
        waits_.OnWait([&](size_t k, uint64_t) {
            // 1 means free and 0 held. A power button press or the buzzer pulse must show 0 here,
            // the pauses between fan samples 1.
            semAtWaits.push_back(semctl(handle.Semid, 0, GETVAL));
            if (c.onWait)
                c.onWait(sim_, gpio, k - waitsBefore);
        });
        // Building the handle may have left an error code; after this line the code checked below
        // stems from the call.
        VLIBCErrSet(ERR_NONE, nullptr, 0);
        // A value that no row expects, so an out-parameter left unwritten does not pass for an
        // answer.
        uint32_t out = 0xdeadbeef;
        // The handle exists in the null-handle rows too, because its path and semaphore are needed
        // to show that nothing was written or taken.
        const int result = c.call(c.nullHandle ? nullptr : &handle, &out);
        EXPECT_EQ(result, c.result);
        if (c.errCode != ERR_NONE || c.checkErr) {
            EXPECT_EQ(VLIBCErrGet(), c.errCode);
        }
        if (c.out) {
            EXPECT_EQ(out, *c.out);
        }
        EXPECT_EQ(sim_.Writes(gpio), c.writes);
        // The part of the list recorded since this row began, the earlier rows' waits cut off.
        const std::vector<uint64_t> waits(waits_.Microseconds().begin() + waitsBefore,
                                          waits_.Microseconds().end());
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(semAtWaits, c.semAtWaits);
        const SemState sem = SemStateOf(handle.Semid);
        // Holds for the failing rows as well: a refused write or an unreadable pin must not leave
        // the semaphore taken, or the next user of the chip would block.
        EXPECT_EQ(sem.value, 1);
        EXPECT_EQ(sem.everTaken, c.semTaken);
    }
}

}  // namespace

namespace {

// The output word from the input pins, bit for bit: on a head pin 3 shows
// the outputs, on a further chip of EU02 pin 6 does.
TEST_F(Ebox3xxxTest, OutputWordRebuiltFromTheInputPins) {
    struct Case {
        const char *name;
        Chip chip;
        Pins pins;
        int result;
        // Compared only when the result is 1; the failing rows carry a 0 that is not looked at.
        uint32_t word;
        std::vector<uint32_t> writes;
    };
    // Pin 3/6: outputs from bit 2; pin 4: bits 3 and 4 (fan); pin 5: bits
    // 2-3 (RAID-ready LED) and 4 (button lock). Bits 0-1, 5 of pins 4 and 5
    // are not outputs.
    const Pins pins = {{3, 0x7C}, {4, 0x7B}, {5, 0x3F}, {6, 0xFFF0}};
    // An EMID other than "0" moves the outputs from pin 3 to pin 6. The row with "00" expects pin
    // 6 too, so an EMID that is merely zero as a number does not make a head.
    const Chip further{.unique = "EU02", .emid = "1", .deviceId = "0x3726"};
    // For the head, 0x7C shifted right by 2 gives 0x1F. Bits 3 and 4 of 0x7B give 0x20 and 0x400,
    // bits 2 and 3 of 0x3F give 0x800 and 0x1000, and its bit 4 gives 0x8000: together 0x9C3F. For
    // the further chip 0xFFF0 gives 0x3FFC, which with the lock bit makes 0xBFFC. Bit 1 of the
    // first pin read means the unit is off and ends the call: 0x6 on pin 3 leaves S3 as the sole
    // write. Bit 1 of pin 4 does not count here, as 0x7B has it set and the call succeeds.
    const Case cases[] = {
        {"head", kEu02, pins, 1, 0x1F | 0x420 | 0x1800 | 0x8000, {S3, S4, S5}},
        {"head_fan_bit3_only", kEu02, {{4, 0x8}}, 1, 0x20, {S3, S4, S5}},
        {"head_fan_bit4_only", kEu02, {{4, 0x10}}, 1, 0x400, {S3, S4, S5}},
        {"head_raid_bit2_only", kEu02, {{5, 0x4}}, 1, 0x800, {S3, S4, S5}},
        {"further_chip", further, pins, 1, 0x3FFC | 0x420 | 0x1800 | 0x8000, {S6, S4, S5}},
        {"further_chip_off", further, {{3, 0x0}, {6, 0x2}}, 0, 0, {S6}},
        {"further_chip_emid_00",
         {.unique = "EU03", .emid = "00", .deviceId = "0x3726"},
         pins,
         1,
         0x3FFC | 0x420 | 0x1800 | 0x8000,
         {S6, S4, S5}},
        {"head_off", kEu02, {{3, 0x6}}, 0, 0, {S3}},
        {"head_pin4_unreadable", kEu02, {{4, std::nullopt}}, 0, 0, {S3, S4}},
    };
    int host = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EBOX_HANDLE handle = Handle(host++, c.chip, c.pins);
        uint32_t word = 0xdeadbeef;
        // Called directly and not through a slot, since this helper is the read half of the output
        // changes tested above.
        EXPECT_EQ(VORNEBox3xxxAllInputInfoGet(&handle, &word), c.result);
        if (c.result == 1) {
            EXPECT_EQ(word, c.word);
        }
        EXPECT_EQ(sim_.Writes(handle.gpioPath), c.writes);
        // It reads without the semaphore: its callers hold it.
        EXPECT_FALSE(SemStateOf(handle.Semid).everTaken);
    }
    // After the loop host is the first unused number, so this is one more fresh chip for the
    // refused arguments.
    EBOX_HANDLE handle = Handle(host, kEu02);
    uint32_t word = 0;
    EXPECT_EQ(VORNEBox3xxxAllInputInfoGet(nullptr, &word), 0);
    EXPECT_EQ(VORNEBox3xxxAllInputInfoGet(&handle, nullptr), 0);
    // The power check goes through the slot of the handle, so a handle without it cannot be
    // answered and the reason is logged.
    handle.IsPowerOn = nullptr;
    SyslogCapture syslog;
    EXPECT_EQ(VORNEBox3xxxAllInputInfoGet(&handle, &word), 0);
    EXPECT_TRUE(syslog.Contains(
        "^ebox/ebox_3xxx_all_input_info_get.cpp:[0-9]+ IsPowerOn is not implemented$"));
}

// The locked pin read and write, with the lines they log.
TEST_F(Ebox3xxxTest, LockedReadAndWrite) {
    // Started before the first call, because the counts at the end cover the log lines of the
    // whole test.
    SyslogCapture syslog;
    EBOX_HANDLE handle = Handle(0, kEu11, {{4, 0x1a}});
    uint32_t value = 0;
    // The last argument asks for the semaphore: 1 takes it around the read, 0 leaves locking to
    // the caller.
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, &handle, &value, 1), 1);
    EXPECT_EQ(value, 0x1au);
    EXPECT_TRUE(SemStateOf(handle.Semid).everTaken);
    EXPECT_EQ(VORNEBoxGpioInfoSet(0, &handle, 0x21, 1), 1);
    // The read shows as its selector, the set as the value itself: 0x21 goes out unchanged with no
    // selector before it.
    EXPECT_EQ(sim_.Writes(handle.gpioPath), (std::vector<uint32_t>{S4, 0x21}));
    EXPECT_EQ(SemStateOf(handle.Semid).value, 1);

    // Refused arguments.
    EXPECT_EQ(VORNEBoxGpioInfoGet(0, &handle, &value, 1), 0);
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, nullptr, &value, 1), 0);
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, &handle, nullptr, 1), 0);
    EXPECT_EQ(VORNEBoxGpioInfoSet(0, nullptr, 0x21, 1), 0);

    // Without ReadGpio the answer is 1 and the value 0, never what the
    // caller's variable held; without WriteGpio a write is 1.
    EBOX_HANDLE bare = handle;
    // The slots are changed in copies, so each scenario starts from the intact handle. The copies
    // share its Semid, which lets the check after them cover the real semaphore.
    bare.ReadGpio = nullptr;
    bare.WriteGpio = nullptr;
    // Garbage on purpose, to show that the missing slot leads to a written 0.
    value = 0xdeadbeef;
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, &bare, &value, 0), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(VORNEBoxGpioInfoSet(0, &bare, 0x21, 0), 1);

    // A failing Wait ends the call; a failing Signal is only logged.
    EBOX_HANDLE stuck = handle;
    stuck.Wait = [](EBOX_HANDLE *) { return 0; };
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, &stuck, &value, 1), 0);
    EXPECT_EQ(VORNEBoxGpioInfoSet(0, &stuck, 0x21, 1), 0);
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, &stuck, &value, 0), 1);  // unlocked: no Wait
    EBOX_HANDLE unsignalled = handle;
    // Wait is replaced together with Signal. A real Wait followed by a Signal that does nothing
    // would leave the semaphore taken, and the next locked call would block.
    unsignalled.Wait = [](EBOX_HANDLE *) { return 1; };
    unsignalled.Signal = [](EBOX_HANDLE *) { return 0; };
    EXPECT_EQ(VORNEBoxGpioInfoGet(4, &unsignalled, &value, 1), 1);
    EXPECT_EQ(VORNEBoxGpioInfoSet(0, &unsignalled, 0x21, 1), 1);
    EBOX_HANDLE refusing = handle;
    // Wait and Signal are the real ones here, so the value of 1 checked below shows that a refused
    // write still gives the semaphore back.
    refusing.WriteGpio = [](EBOX_HANDLE *, uint32_t) { return 0; };
    EXPECT_EQ(VORNEBoxGpioInfoSet(0, &refusing, 0x21, 1), 0);
    EXPECT_EQ(SemStateOf(handle.Semid).value, 1);

    const std::vector<std::string> lines = syslog.Messages();
    auto count = [&](const std::string &regex) {
        // regex_match has to cover the whole line, so a line with anything after the message is
        // not counted.
        const std::regex re(regex);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &line) { return std::regex_match(line, re); });
    };
    // Exactly one: the unlocked read through the same handle must not have called Wait, or there
    // would be two.
    EXPECT_EQ(count("ebox/ebox_gpio_info_get.cpp:[0-9]+ Wait fail"), 1);
    EXPECT_EQ(count("ebox/ebox_gpio_info_set.cpp:[0-9]+ Wait fail"), 1);
    EXPECT_EQ(count("ebox/ebox_gpio_info_get.cpp:[0-9]+ Signal fail"), 1);
    EXPECT_EQ(count("ebox/ebox_gpio_info_set.cpp:[0-9]+ Signal fail"), 1);
    EXPECT_EQ(count("ebox/ebox_gpio_info_set.cpp:[0-9]+ Write GPIO fail"), 1);
}

// The frame's lines carry the operation's own source; the 3826 extras log
// nothing.
TEST_F(Ebox3xxxTest, FrameLinesNameTheOperation) {
    SyslogCapture syslog;
    EBOX_HANDLE handle = Handle(0, kEu11);
    // With Wait failing, the three calls below end before anything is written, and each leaves one
    // line.
    handle.Wait = [](EBOX_HANDLE *) { return 0; };
    EXPECT_EQ(handle.FanControl(&handle, 5), 0);
    EXPECT_EQ(handle.LedDiskStatusControl(&handle, 4, 1), 0);
    // Its line comes from the locked read of the button query and names that source; the operation
    // adds none of its own.
    EXPECT_EQ(handle.PowerBtnDisableSet(&handle, 1), 0);
    // Lets the operations run without the real semaphore, so that the failing Signal on the next
    // line leaves nothing taken.
    handle.Wait = [](EBOX_HANDLE *) { return 1; };
    handle.Signal = [](EBOX_HANDLE *) { return 0; };
    // The word has been written by the time Signal fails, so the operation still reports success
    // and only logs.
    EXPECT_EQ(handle.LedRaidReadyControl(&handle, 1), 1);
    // The calls above may have set an error code; the check after the next call must see the code
    // that this call records.
    VLIBCErrSet(ERR_NONE, nullptr, 0);
    // Succeeds although Signal fails twice, in the query's read and in the change. The first is
    // logged by the read's own source, the second shows only as ERR_EXEC.
    EXPECT_EQ(handle.PowerBtnDisableSet(&handle, 1), 1);
    EXPECT_EQ(VLIBCErrGet(), ERR_EXEC);
    // This call and the two after it use unsupported arguments and are refused before the
    // semaphore. Otherwise the still failing Signal would add lines to the list.
    EXPECT_EQ(handle.FanControl(&handle, 11), 0);
    EXPECT_EQ(handle.LedRaidReadyControl(&handle, 7), 0);
    EXPECT_EQ(handle.LedDiskStatusAllControl(&handle, 1), 0);

    // In the order of the calls above. The whole list is compared, so an additional line or a
    // changed order fails the test as well.
    std::vector<std::string> expected = {
        "ebox/ebox_3xxx_fan_control.cpp:N Wait fail",
        "ebox/ebox_3xxx_led_disk_status_control.cpp:N Wait fail",
        "ebox/ebox_gpio_info_get.cpp:N Wait fail",  // the button query's locked read
        "ebox/ebox_3xxx_led_raid_ready_control.cpp:N Signal fail",
        "ebox/ebox_gpio_info_get.cpp:N Signal fail",
        "ebox/ebox_3xxx_fan_control.cpp:N Unsupport fan control",
        "ebox/ebox_3xxx_led_raid_ready_control.cpp:N Unsupport raid ready led control",
        "ebox/ebox_3xxx_led_disk_status_all_control.cpp:N Unsupport disk status led control",
    };
    std::vector<std::string> seen;
    for (const std::string &line : syslog.Messages())
        seen.push_back(std::regex_replace(line, std::regex(":[0-9]+ "), ":N "));
    EXPECT_EQ(seen, expected);
}

}  // namespace

namespace {

// The GPIO file code itself, on the files of a tmpfs.
TEST_F(EboxChipBox, GpioFileWriteAndReadBack) {
    MakeDirs("/run/chip");
    const std::string path = "/run/chip/vorn_pm_gpio";
    // Longer than anything written afterwards, so a write that did not truncate the file would
    // leave old text behind the value.
    WriteFile(path, "0x1234567 and older text\nsecond line\n");
    EXPECT_EQ(VORNEBoxGpioFileWrite(path.c_str(), 0x5), 1);
    EXPECT_EQ(ReadFile(path), "0x5");
    EXPECT_EQ(VORNEBoxGpioFileWrite(path.c_str(), 0xABCDEF), 1);
    // The value is written in lower-case hex with a 0x prefix, without padding or a newline.
    EXPECT_EQ(ReadFile(path), "0xabcdef");
    EXPECT_EQ(VORNEBoxGpioFileWrite(nullptr, 0x5), 0);
    EXPECT_EQ(VORNEBoxGpioFileWrite("/run/gone/vorn_pm_gpio", 0x5), 0);
    // Text the driver does not take shows only when the stream is flushed.
    EXPECT_EQ(VORNEBoxGpioFileWrite("/dev/full", 0x5), 0);

    struct Read {
        const char *content;
        int result;
        uint32_t value;
    };
    // The value is hex with or without 0x, so 1a and 0x1A are both 26; blanks around it and other
    // keys before it are accepted. Refused are an empty value, a text without the key (such as a
    // bare selector, 0x200), a trailing character that is not a hex digit, and 100000000, which
    // needs 33 bits.
    const Read reads[] = {
        {"gpio=1a\n", 1, 26},
        {"gpio=0x1A\n", 1, 26},
        {"pin=4\ngpio = ffffffff \n", 1, 0xffffffff},
        {"gpio=\n", 0, 0},
        {"0x200", 0, 0},
        {"gpio=1g\n", 0, 0},
        {"gpio=100000000\n", 0, 0},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(r.content);
        WriteFile(path, r.content);
        // A failed read must leave the caller's variable alone, so 7 has to be still there.
        uint32_t value = 7;
        EXPECT_EQ(VORNEBoxGpioFileRead(path.c_str(), &value), r.result);
        EXPECT_EQ(value, r.result ? r.value : 7u);
    }
    uint32_t value = 0;
    EXPECT_EQ(VORNEBoxGpioFileRead("/run/gone/vorn_pm_gpio", &value), 0);
    EXPECT_EQ(VORNEBoxGpioFileRead(nullptr, &value), 0);
    EXPECT_EQ(VORNEBoxGpioFileRead(path.c_str(), nullptr), 0);
}

// A chip whose GPIO file is gone (its unit unplugged): the operations fail
// through the real file code and give the semaphore back.
TEST_F(EboxChipBox, VanishedGpioFileReleasesTheSemaphore) {
    // Built without the simulator, so the operations below run into the file system.
    EBOX_HANDLE handle = BuildHandle(0, kEu11);
    // Fatal if it fails, because with the file still there the rest of the test would show
    // nothing.
    ASSERT_EQ(std::remove(handle.gpioPath), 0);
    // sysfs never lets a vanished attribute be created again; a directory
    // in its place keeps the tmpfs from doing so.
    MakeDirs(handle.gpioPath);
    VLIBCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(handle.LedDiskStatusControl(&handle, 4, 1), 0);
    EXPECT_EQ(handle.FanControl(&handle, 1), 0);
    // Neither on nor off: an unreadable pin gives -1, while the LED and fan changes above report
    // 0.
    EXPECT_EQ(handle.IsPowerOn(&handle, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_EXEC);
    const SemState sem = SemStateOf(handle.Semid);
    // Without this the value of 1 below would prove little, as it would also be 1 if no operation
    // had ever locked.
    EXPECT_TRUE(sem.everTaken);
    EXPECT_EQ(sem.value, 1);
}

// The real file code in a whole read of a pin: the selector written, then
// "gpio" read back (the driver's answer is put in by hand here).
TEST_F(EboxChipBox, ReadGpioThroughTheFile) {
    EBOX_HANDLE handle = BuildHandle(0, kEu11);
    // A well-formed answer, so the failure below is due to the selector write and not to the text
    // put in.
    WriteFile(handle.gpioPath, "gpio=1a\n");
    uint32_t value = 0;
    // The selector overwrites the file: no "gpio" key is left to read.
    EXPECT_EQ(handle.ReadGpio(&handle, 4, &value), 0);
    // Pin 4 times 0x80, as the file code writes it.
    EXPECT_EQ(ReadFile(handle.gpioPath), "0x200");
    EXPECT_EQ(VLIBCErrGet(), ERR_EXEC);
}

// Two processes switching different disk LEDs of one chip: every change is
// a read-modify-write under the chip semaphore, so no change undoes the
// other process's bit.
TEST_F(Ebox3xxxTest, TwoProcessesKeepEachOthersLedBits) {
    // Registers the chip with the simulator before the children start; they build their own
    // handles on host 0 but do not register anything.
    EBOX_HANDLE handle = Handle(0, kEu11);
    // Has to be even. The loop runs from 0 to kSwitches inclusive and switches on at even steps,
    // so step 100 leaves the LED on, after 101 writes per process.
    constexpr int kSwitches = 100;
    auto switcher = [](uint32_t disk) {
        // Captures the disk number by value, since the returned function outlives the parameter it
        // is made from.
        return [disk](ChildProcess &) {
            // A handle of its own, as another program would build.
            EBOX_HANDLE own;
            // Returns 2 here and 1 for a failed switch, so the value that Wait reports tells the
            // two failures apart.
            if (VORNEBoxHandleGet(HostDir(0).c_str(), &own, 0) != 1)
                return 2;
            // On and off in turn, then on to stay.
            for (int i = 0; i <= kSwitches; ++i) {
                // Mode 4 switches the LED on and mode 3 off, so each step really changes the
                // process's bit. The check that each write flips one bit relies on this.
                if (own.LedDiskStatusControl(&own, i % 2 ? 3 : 4, disk) != 1)
                    return 1;
            }
            return 0;
        };
    };
    {
        // Both children are created before either is waited for, so that their changes can
        // interleave.
        ChildProcess first(switcher(0));
        ChildProcess second(switcher(3));
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);
    }
    // Bit 0 from the first process and bit 3 from the second, both left on.
    EXPECT_EQ(sim_.Output(handle.gpioPath), 0x9u);
    std::vector<uint32_t> outputs;
    for (uint32_t write : sim_.Writes(handle.gpioPath)) {
        // Picks the output words out of the writes. Selectors use bits 7 to 9 (0x380) and are
        // never 0, as pin 0 is refused; the words of this test are made of bits 0 and 3, so 0,
        // 0x1, 0x8 and 0x9 are kept. With LEDs alone switched, no output word can look like a
        // selector.
        if (write == 0 || (write & ~0x380u) != 0)
            outputs.push_back(write);
    }
    // 202 words, 101 from each process. Fatal if wrong, as the pairwise check below would then
    // follow a broken sequence.
    ASSERT_EQ(outputs.size(), 2u * (kSwitches + 1));
    // Each write changes exactly the bit of its own process.
    uint32_t previous = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        // A lost update would show as two changed bits. If the word is 0x9, one process writes 0x8
        // and the other, still working from 0x9, writes 0x1, then 0x8 ^ 0x1 is 0x9 with two bits
        // set. The first word is compared with 0, because the LEDs start off.
        EXPECT_EQ(std::popcount(outputs[i] ^ previous), 1) << "write " << i;
        previous = outputs[i];
    }
    EXPECT_EQ(SemStateOf(handle.Semid).value, 1);
}

}  // namespace
